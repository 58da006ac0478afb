// Absolutize on a cell array of 100,000 names, through the stand-in host,
// against what an Octave user writes instead, timed in the same run by
// octave-cli on bench/absolutize_octave.m: cellfun over
// make_absolute_filename, and fullfile(pwd, names), which only joins. The
// Octave build of Absolutize is timed there too, in the same interpreter.
//
// The floor, natively: a loop that reads the current folder once and folds
// each name into its absolute path (plain code of this file, not the
// plug-in's), with and without making the output a cell of char rows
// through the same host, which any answer has to be.
//
// The stand-in host's figures include its own checks of every call (it
// snapshots the inputs before and compares them after); BM_HostChecksAlone
// shows about what they cost. The allocations of one call are counted by
// making the k-th fail: the smallest k at which the call still succeeds is
// one more than the count.
#include "bench_support.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

const size_t kNames = 100000;
const int kOctaveRepeats = 3;

// The plug-in and the input, made once for all benchmarks.
struct Setup {
    host::Plugin* plugin = nullptr;
    std::string error;
    mxArray* names = nullptr;
    mxArray* badStyle = nullptr;
};

Setup& Shared()
{
    static Setup s;
    if (s.plugin == nullptr && s.error.empty()) {
        s.plugin = host::Load(bench::BinDir() + "/Absolutize.mexa64", &s.error);
        s.names = mxCreateCellMatrix(1, kNames);
        char name[64];
        for (size_t k = 0; k < kNames; k++) {
            snprintf(name, sizeof name, "data/run%05zu/../sample_%05zu.dat", k + 1, k + 1);
            mxSetCell(s.names, k, mxCreateString(name));
        }
        s.badStyle = mxCreateString("x");
    }
    return s;
}

bool Succeeds(Setup& s, int failAt)
{
    host::FailAllocationNumber(failAt);
    host::CallResult r = host::Call(s.plugin, 1, {s.names});
    host::FailAllocationNumber(0);
    host::Release();
    return !r.raised;
}

// mxMalloc/mxCalloc blocks one call takes.
long long AllocationsOfOneCall(Setup& s)
{
    int hi = (int)kNames + 1;
    while (!Succeeds(s, hi))
        hi *= 2;
    int lo = 1;  // smallest k that may still succeed
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (Succeeds(s, mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return (long long)lo - 1;
}

void BM_Absolutize_StandInHost(benchmark::State& state)
{
    Setup& s = Shared();
    if (s.plugin == nullptr) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    size_t blocks = host::LiveBlocks();
    bool ok = true;
    for (auto _ : state) {
        host::CallResult r = host::Call(s.plugin, 1, {s.names});
        ok = ok && !r.raised && r.faults.empty();
        benchmark::DoNotOptimize(r.outputs);
        state.PauseTiming();
        host::Release();
        state.ResumeTiming();
    }
    if (!ok) {
        state.SkipWithError("the call raised or the host found a fault");
        return;
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * kNames));
    long long allocations = AllocationsOfOneCall(s);
    state.counters["names"] = (double)kNames;
    state.counters["allocs"] = (double)allocations;
    state.counters["allocs_per_name"] = (double)allocations / (double)kNames;
    state.counters["blocks_left"] = (double)host::LiveBlocks() - (double)blocks;
}

// The same call refused at its Style check, before any name is read: the
// host's snapshot of the input and the unwinding, without the work.
void BM_HostChecksAlone(benchmark::State& state)
{
    Setup& s = Shared();
    if (s.plugin == nullptr) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        host::CallResult r = host::Call(s.plugin, 1, {s.names, s.badStyle});
        benchmark::DoNotOptimize(r.raised);
    }
}

// `name` (UTF-16) joined to `dir` and folded: "." and empty parts dropped,
// ".." taking away the part before it. The plain way, for the floor.
std::u16string FoldUnder(const std::u16string& dir, const mxChar* name, size_t count)
{
    std::u16string joined = dir + u'/';
    joined.append(name, name + count);
    std::vector<std::u16string> parts;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t end = joined.find(u'/', start);
        if (end == std::u16string::npos)
            end = joined.size();
        std::u16string part = joined.substr(start, end - start);
        if (part == u"..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::u16string out;
    for (const std::u16string& part : parts)
        out += u'/' + part;
    return out.empty() ? u"/" : out;
}

std::u16string CurrentFolder()
{
    char buffer[4096];
    std::u16string dir;
    if (getcwd(buffer, sizeof buffer) != nullptr)
        for (const char* p = buffer; *p; ++p)
            dir += (char16_t)(unsigned char)*p;  // the bench runs in an ASCII folder
    return dir;
}

void BM_Floor_ReadFolderOnceAndFold(benchmark::State& state)
{
    Setup& s = Shared();
    size_t total = 0;
    for (auto _ : state) {
        std::u16string dir = CurrentFolder();
        for (size_t k = 0; k < kNames; k++) {
            const mxArray* name = mxGetCell(s.names, k);
            total += FoldUnder(dir, mxGetChars(name), mxGetNumberOfElements(name)).size();
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed((int64_t)(state.iterations() * kNames));
}

// The same, each path stored as a char row in a new cell array.
void BM_Floor_ReadFolderOnceFoldAndMakeTheCell(benchmark::State& state)
{
    Setup& s = Shared();
    for (auto _ : state) {
        std::u16string dir = CurrentFolder();
        mxArray* out = mxCreateCellMatrix(1, kNames);
        for (size_t k = 0; k < kNames; k++) {
            const mxArray* name = mxGetCell(s.names, k);
            std::u16string path = FoldUnder(dir, mxGetChars(name), mxGetNumberOfElements(name));
            mwSize dims[2] = {1, path.size()};
            mxArray* row = mxCreateCharArray(2, dims);
            memcpy(mxGetChars(row), path.data(), path.size() * sizeof(mxChar));
            mxSetCell(out, k, row);
        }
        state.PauseTiming();
        mxDestroyArray(out);
        state.ResumeTiming();
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * kNames));
}

// ---------------------------------------------------------------------------
// Octave, run once for all its benchmarks.

// The lines of bench/absolutize_octave.m: "LABEL SECONDS ..." and
// "agree 0|1", kept as the value "agree".
void ReadLine(const std::string& line, bench::OctaveRun& run)
{
    std::istringstream words(line);
    std::string label;
    words >> label;
    if (label == "agree") {
        int agree = -1;
        words >> agree;
        run.values["agree"] = agree;
        return;
    }
    double t;
    while (words >> t)
        run.times[label].push_back(t);
}

const bench::OctaveRun& Octave()
{
    static bench::OctaveRun run;
    if (!run.ran)
        bench::RunOctave(run, "absolutize", {{"Absolutize", "files/Absolutize.cpp", true}},
                         "absolutize_octave",
                         std::to_string(kNames) + ", " + std::to_string(kOctaveRepeats),
                         ReadLine);
    return run;
}

void OctaveTimes(benchmark::State& state, const char* label)
{
    const bench::OctaveRun& run = Octave();
    if (!bench::ReplayOctaveTimes(state, run, label))
        return;
    state.SetItemsProcessed((int64_t)(state.iterations() * kNames));
    double agree = bench::OctaveValue(run, "agree");
    if (std::string(label) == "octave_Absolutize_mex" && agree >= 0)
        state.counters["agrees_with_make_absolute_filename"] = agree;
}

void BM_Octave_cellfun_make_absolute_filename(benchmark::State& state)
{
    OctaveTimes(state, "octave_make_absolute_filename");
}

void BM_Octave_fullfile_pwd_joins_only(benchmark::State& state)
{
    OctaveTimes(state, "octave_fullfile_pwd");
}

void BM_Octave_Absolutize_mex(benchmark::State& state)
{
    OctaveTimes(state, "octave_Absolutize_mex");
}

}  // namespace

BENCHMARK(BM_Absolutize_StandInHost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostChecksAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_ReadFolderOnceAndFold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_ReadFolderOnceFoldAndMakeTheCell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Octave_cellfun_make_absolute_filename)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kOctaveRepeats);
BENCHMARK(BM_Octave_fullfile_pwd_joins_only)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kOctaveRepeats);
BENCHMARK(BM_Octave_Absolutize_mex)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kOctaveRepeats);

BENCHMARK_MAIN();
