// rangeBreach on 10^7-element arrays against what an Octave user writes
// instead, find(x < lo | x > hi, 1) and its variants for the keys, timed in
// the same run by octave-cli on bench/arrays_octave.m, which times the
// Octave build of rangeBreach on the same data too.
//
// The plug-in is loaded through the stand-in host. Its rows time the
// plug-in's own entry on arrays made with the host's mx API: host::Call
// snapshots every input before the call and compares it after, which on
// 80 MB costs more than the scan; the StandInHost row shows that cost once.
// Every case is first run through host::Call and checked: no fault, and the
// index that a plain loop finds.
#include "bench_support.h"

#include <math.h>

#include <string>
#include <vector>

namespace {

const uint64_t kN = 10000000;
const uint64_t kFar = kN - 9;  // 1-based position of the element 2 in the double data
const int kOctaveRepeats = 5;

enum Data { kDouble, kDoubleInf, kSingle, kInt16 };

struct Case {
    const char* label;
    Data data;
    double lo, hi;
    const char* key;  // "" for none
    const char* octave;
};

// The same cases, data and limits as bench/arrays_octave.m.
const Case kCases[] = {
    {"double_full_scan", kDouble, -3, 3, "", "find(x < lo | x > hi, 1)"},
    {"double_found_near_end", kDouble, -1, 1, "", "find(x < lo | x > hi, 1)"},
    {"double_found_early", kDouble, -0.49, 0.49, "", "find(x < lo | x > hi, 1)"},
    {"double_key_e", kDouble, -3, 3, "e", "find(x <= lo | x >= hi, 1)"},
    {"double_key_a", kDouble, 0, 3, "a", "find(abs(x) < lo | abs(x) > hi, 1)"},
    {"double_key_f", kDoubleInf, -3, 3, "f", "find((x < lo | x > hi) & isfinite(x), 1)"},
    {"single_full_scan", kSingle, -3, 3, "", "find(x < lo | x > hi, 1)"},
    {"int16_full_scan", kInt16, -2000, 2000, "", "find(x < lo | x > hi, 1)"},
    {"int16_key_a", kInt16, 0, 1000, "a", "find(abs(x) < lo | abs(x) > hi, 1)"},
};
const size_t kCaseCount = sizeof kCases / sizeof kCases[0];

struct Prepared {
    std::vector<const mxArray*> inputs;
    uint64_t expected = 0;  // from a plain loop
    size_t bytes = 0;
    std::string fault;  // what went wrong in the checked call
};

struct Setup {
    bench::Plugin plugin;
    std::vector<Prepared> cases;
};

// The index a plain loop finds, for the check.
template <typename T>
uint64_t Reference(const T* x, double lo, double hi, const std::string& key)
{
    for (uint64_t i = 0; i < kN; i++) {
        double v = (double)x[i];
        if (key == "a")
            v = fabs(v);
        bool found = key == "e" ? (v <= lo || v >= hi) : (v < lo || v > hi);
        if (found && (key != "f" || isfinite(v)))
            return i + 1;
    }
    return 0;
}

mxArray* Limit(mxClassID cls, double v)
{
    mxArray* a = mxCreateNumericMatrix(1, 1, cls, mxREAL);
    if (cls == mxDOUBLE_CLASS)
        *(double*)mxGetData(a) = v;
    else if (cls == mxSINGLE_CLASS)
        *(float*)mxGetData(a) = (float)v;
    else
        *(int16_t*)mxGetData(a) = (int16_t)v;
    return a;
}

Setup& Shared()
{
    static Setup s;
    if (s.plugin.loaded != nullptr || !s.plugin.error.empty())
        return s;
    s.plugin = bench::LoadPlugin("rangeBreach");
    if (s.plugin.entry == nullptr)
        return s;

    mxArray* arrays[4];
    arrays[kDouble] = mxCreateNumericMatrix(kN, 1, mxDOUBLE_CLASS, mxREAL);
    arrays[kDoubleInf] = mxCreateNumericMatrix(kN, 1, mxDOUBLE_CLASS, mxREAL);
    arrays[kSingle] = mxCreateNumericMatrix(kN, 1, mxSINGLE_CLASS, mxREAL);
    arrays[kInt16] = mxCreateNumericMatrix(kN, 1, mxINT16_CLASS, mxREAL);
    double* x = (double*)mxGetData(arrays[kDouble]);
    double* xInf = (double*)mxGetData(arrays[kDoubleInf]);
    float* xs = (float*)mxGetData(arrays[kSingle]);
    int16_t* xi = (int16_t*)mxGetData(arrays[kInt16]);
    for (uint64_t k = 1; k <= kN; k++) {
        x[k - 1] = (double)((k * 7919) % 10007) / 10007.0 - 0.5;
        xi[k - 1] = (int16_t)((int64_t)((k * 7919) % 2001) - 1000);
    }
    x[kFar - 1] = 2;
    for (uint64_t k = 1; k <= kN; k++) {
        xInf[k - 1] = k % 2000 == 0 ? -INFINITY : k % 1000 == 0 ? INFINITY : x[k - 1];
        xs[k - 1] = (float)x[k - 1];
    }

    for (const Case& c : kCases) {
        Prepared p;
        const mxArray* array = arrays[c.data];
        mxClassID cls = mxGetClassID(array);
        p.inputs = {array, Limit(cls, c.lo), Limit(cls, c.hi)};
        if (*c.key)
            p.inputs.push_back(mxCreateString(c.key));
        p.bytes = kN * mxGetElementSize(array);
        if (c.data == kSingle)
            p.expected = Reference(xs, (float)c.lo, (float)c.hi, c.key);
        else if (c.data == kInt16)
            p.expected = Reference(xi, c.lo, c.hi, c.key);
        else
            p.expected = Reference(c.data == kDouble ? x : xInf, c.lo, c.hi, c.key);
        host::CallResult r = host::Call(s.plugin.loaded, 2, p.inputs);
        if (r.raised)
            p.fault = r.id + ": " + r.message;
        else if (!r.faults.empty())
            p.fault = r.faults[0];
        else if (mxGetScalar(r.outputs[1]) != (double)p.expected)
            p.fault = "index differs from the plain loop's";
        host::Release();
        s.cases.push_back(p);
    }
    return s;
}

// The plug-in's own cost, as MATLAB would see it: no host checks.
void BM_Plugin(benchmark::State& state, size_t which)
{
    Setup& s = Shared();
    if (s.plugin.entry == nullptr) {
        state.SkipWithError(s.plugin.error.c_str());
        return;
    }
    const Prepared& p = s.cases[which];
    if (!p.fault.empty()) {
        state.SkipWithError(p.fault.c_str());
        return;
    }
    std::vector<const mxArray*> in(p.inputs);  // MATLAB's prhs is not const itself
    double index = -1;
    for (auto _ : state) {
        mxArray* out[2] = {nullptr, nullptr};
        s.plugin.entry(2, out, (int)in.size(), in.data());
        index = mxGetScalar(out[1]);
        mxDestroyArray(out[0]);
        mxDestroyArray(out[1]);
    }
    state.SetLabel("index " + std::to_string((long long)index));
    if (p.expected == 0)
        state.SetBytesProcessed((int64_t)(state.iterations() * p.bytes));
}

// The floor for a full scan: reading the array once, vectorised, and
// nothing else. A scan near it is bound by memory, not by its comparisons.
void BM_ReadOnce(benchmark::State& state, size_t which)
{
    Setup& s = Shared();
    if (s.plugin.entry == nullptr) {
        state.SkipWithError(s.plugin.error.c_str());
        return;
    }
    const Prepared& p = s.cases[which];
    const uint64_t* words = (const uint64_t*)mxGetData(p.inputs[0]);
    size_t count = p.bytes / sizeof(uint64_t);
    for (auto _ : state) {
        uint64_t acc = 0;
        for (size_t i = 0; i < count; i++)
            acc ^= words[i];
        benchmark::DoNotOptimize(acc);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * p.bytes));
}

// The same call through host::Call, with its snapshot and comparison of the
// 80 MB input.
void BM_StandInHost(benchmark::State& state, size_t which)
{
    Setup& s = Shared();
    if (s.plugin.entry == nullptr || !s.cases[which].fault.empty()) {
        state.SkipWithError(s.plugin.entry == nullptr ? s.plugin.error.c_str()
                                                      : s.cases[which].fault.c_str());
        return;
    }
    bool ok = true;
    for (auto _ : state) {
        host::CallResult r = host::Call(s.plugin.loaded, 2, s.cases[which].inputs);
        ok = ok && !r.raised && r.faults.empty();
        benchmark::DoNotOptimize(r.outputs);
    }
    host::Release();
    if (!ok)
        state.SkipWithError("the call raised or the host found a fault");
}

// ---------------------------------------------------------------------------
// Octave, run once for all its rows.

bench::OctaveRun& Octave()
{
    static bench::OctaveRun run;
    if (!run.ran)
        bench::RunOctave(run, "range", {{"rangeBreach", "range/rangeBreach.cpp", false}},
                         "arrays_octave", "'rangeBreach', " + std::to_string(kOctaveRepeats),
                         bench::ReadTimeOrValue);
    return run;
}

void BM_Octave(benchmark::State& state, size_t which, const std::string& suffix)
{
    const bench::OctaveRun& run = Octave();
    std::string label = std::string("range_") + kCases[which].label + "_" + suffix;
    if (!bench::ReplayOctaveTimes(state, run, label))
        return;
    const Prepared& p = Shared().cases[which];
    double index = bench::OctaveValue(run, label);
    // The Octave data are made by the same formulas: the same answer shows it.
    state.counters["agrees"] = index == (double)p.expected ? 1 : 0;
    state.SetLabel("index " + std::to_string((long long)index) +
                   (suffix == "find" ? std::string("  ") + kCases[which].octave : ""));
    if (p.expected == 0)
        state.SetBytesProcessed((int64_t)(state.iterations() * p.bytes));
}

// Rows are registered case by case, so that each case's rows stand together.
bool Register()
{
    for (size_t c = 0; c < kCaseCount; c++) {
        std::string name = std::string("rangeBreach/") + kCases[c].label;
        benchmark::RegisterBenchmark((name + "/plugin").c_str(), BM_Plugin, c)
            ->Unit(benchmark::kMicrosecond);
        if (c == 0)
            benchmark::RegisterBenchmark((name + "/plugin_through_StandInHost_checks").c_str(),
                                         BM_StandInHost, c)
                ->Unit(benchmark::kMicrosecond);
        if (std::string(kCases[c].label).find("full_scan") != std::string::npos)
            benchmark::RegisterBenchmark((name + "/floor_read_once").c_str(), BM_ReadOnce, c)
                ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/octave_find").c_str(), BM_Octave, c,
                                     std::string("find"))
            ->Unit(benchmark::kMicrosecond)
            ->UseManualTime()
            ->Iterations(kOctaveRepeats);
        benchmark::RegisterBenchmark((name + "/octave_rangeBreach_mex").c_str(), BM_Octave, c,
                                     std::string("mex"))
            ->Unit(benchmark::kMicrosecond)
            ->UseManualTime()
            ->Iterations(kOctaveRepeats);
    }
    return true;
}

const bool registered = Register();

}  // namespace

BENCHMARK_MAIN();
