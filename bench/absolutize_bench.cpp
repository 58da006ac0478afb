// Absolutize on a cell array of 100,000 names, through the stand-in host,
// against what an Octave user writes instead, timed in the same run by
// octave-cli on bench/absolutize_octave.m: cellfun over
// make_absolute_filename, and fullfile(pwd, names), which only joins. The
// Octave build of Absolutize is timed there too, in the same interpreter.
//
// The stand-in host's figures include its own checks of every call (it
// snapshots the inputs before and compares them after); BM_HostChecksAlone
// shows about what they cost. The allocations of one call are counted by
// making the k-th fail: the smallest k at which the call still succeeds is
// one more than the count.
#include "../host/loader.h"

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const size_t kNames = 100000;
const int kOctaveRepeats = 3;

std::string BinDir()
{
    char self[4096] = {0};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? (size_t)n : 0);
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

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
        s.plugin = host::Load(BinDir() + "/Absolutize.mexa64", &s.error);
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

// ---------------------------------------------------------------------------
// Octave, run once for all its benchmarks.

struct OctaveRun {
    bool ran = false;
    std::string error;
    std::map<std::string, std::vector<double>> times;
    int agree = -1;
    std::string pluginError;  // the two Octave functions still ran
};

std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

OctaveRun& Octave()
{
    static OctaveRun run;
    if (run.ran)
        return run;
    run.ran = true;
    if (system("command -v octave-cli >/dev/null 2>&1") != 0) {
        run.error = "octave-cli not found (scripts/ensure-deps installs it)";
        return run;
    }
    const std::string source = VANTREL_SOURCE_DIR;
    char dirTemplate[] = "/tmp/absolutize-bench-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (dir == nullptr) {
        run.error = "no temporary folder";
        return run;
    }
    // The Octave build of the plug-in, as buildToolbox makes it.
    std::string build = "cd " + Quote(dir) + " && mkoctfile --mex -I" + Quote(source + "/gateway") +
                        " -o Absolutize.mex " + Quote(source + "/files/Absolutize.cpp") + " " +
                        Quote(source + "/gateway/gateway.cpp") + " " + Quote(source) +
                        "/gateway/posix/*.cpp >/dev/null 2>&1";
    bool plugin = system(build.c_str()) == 0;
    std::ostringstream eval;
    eval << "addpath('" << source << "/bench'); absolutize_octave(" << kNames << ", "
         << kOctaveRepeats << ", '" << (plugin ? dir : "") << "');";
    std::string command = "LC_ALL=C.UTF-8 octave-cli --no-gui --norc --quiet --eval " +
                          Quote(eval.str()) + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) {
        run.error = "cannot start octave-cli";
    } else {
        char line[4096];
        while (fgets(line, sizeof line, out) != nullptr) {
            std::istringstream words(line);
            std::string label;
            words >> label;
            if (label == "agree") {
                words >> run.agree;
                continue;
            }
            double t;
            while (words >> t)
                run.times[label].push_back(t);
        }
        if (pclose(out) != 0 || run.times.empty())
            run.error = "octave-cli failed on bench/absolutize_octave.m";
    }
    std::string clean = "rm -rf " + Quote(dir);
    if (system(clean.c_str()) != 0)
        fprintf(stderr, "absolutize_bench: could not remove %s\n", dir);
    if (!plugin)
        run.pluginError = "mkoctfile could not build Absolutize for Octave";
    return run;
}

void OctaveTimes(benchmark::State& state, const char* label)
{
    OctaveRun& run = Octave();
    auto found = run.times.find(label);
    if (!run.error.empty() || found == run.times.end() || found->second.empty()) {
        const std::string& why = !run.error.empty() ? run.error : run.pluginError;
        state.SkipWithError(why.empty() ? "not measured" : why.c_str());
        return;
    }
    const std::vector<double>& times = found->second;
    size_t k = 0;
    for (auto _ : state)
        state.SetIterationTime(times[k++ % times.size()]);
    state.SetItemsProcessed((int64_t)(state.iterations() * kNames));
    if (std::string(label) == "octave_Absolutize_mex" && run.agree >= 0)
        state.counters["agrees_with_make_absolute_filename"] = run.agree;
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
