// hasCommon and PackRow against what an Octave user writes instead, timed
// in the same run by octave-cli on bench/arrays_octave.m, which times the
// Octave builds of both plug-ins on the same data too:
//   hasCommon: any(ismember(A(:), B(:))) (sorts, allocates; O(n log n)),
//     against the plug-in's O(nA*nB) search that allocates nothing and stops
//     at the first match: small probes and early matches favour the plug-in,
//     two large arrays favour ismember.
//   PackRow: [c2{:}] after cellfun(@(x) x(:).', c, 'UniformOutput', false),
//     the concatenation alone on rows, horzcat, and vertcat(c{:}).'.
//
// The plug-ins are loaded through the stand-in host; every case is first
// run through host::Call and checked (no fault, the expected answer). The
// timed rows call the plug-in's entry directly, since host::Call snapshots
// and compares every input, which costs more than the work on these sizes.
#include "bench_support.h"

#include <string.h>

#include <string>
#include <vector>

namespace {

const int kOctaveRepeats = 3;

using bench::MexFunction;
using bench::Plugin;

// Arrays and blocks a direct call leaves alive besides its output: the
// plug-ins take nothing else.
void CountWhatOneCallMakes(benchmark::State& state, MexFunction entry,
                           std::vector<const mxArray*>& in)
{
    size_t arrays = host::LiveArrays(), blocks = host::LiveBlocks();
    mxArray* out[1] = {nullptr};
    entry(1, out, (int)in.size(), in.data());
    state.counters["new_arrays"] = (double)(host::LiveArrays() - arrays);
    state.counters["new_blocks"] = (double)(host::LiveBlocks() - blocks);
    mxDestroyArray(out[0]);
}

// Integers 1..count in a scrambled order (7919 is prime and divides none of
// the counts), so that a sort meets no sorted input.
void Scrambled(double* v, uint64_t count, double offset)
{
    for (uint64_t k = 1; k <= count; k++)
        v[k - 1] = (double)((k * 7919) % count) + 1 + offset;
}

bool True(const mxArray* tf)
{
    return mxGetLogicals(tf)[0] != 0;
}

// ---------------------------------------------------------------------------
// hasCommon. The same cases and data as bench/arrays_octave.m.

enum CommonData { kDoubles, kEarlyMatch, kLogicalNone, kLogicalAtEnd };

struct CommonCase {
    const char* label;
    CommonData data;
    uint64_t nA, nB;
    bool expected;
};

const CommonCase kCommon[] = {
    {"double_1x1e7_no_match", kDoubles, 1, 10000000, false},
    {"double_10x1e6_no_match", kDoubles, 10, 1000000, false},
    {"double_100x1e6_no_match", kDoubles, 100, 1000000, false},
    {"double_1e3x1e4_no_match", kDoubles, 1000, 10000, false},
    {"double_1e4x1e5_no_match", kDoubles, 10000, 100000, false},
    {"double_1e3x1e7_early_match", kEarlyMatch, 1000, 10000000, true},
    {"logical_1e7_no_match", kLogicalNone, 10000000, 10000000, false},
    {"logical_1e7_match_at_end", kLogicalAtEnd, 10000000, 10000000, true},
};
const size_t kCommonCount = sizeof kCommon / sizeof kCommon[0];

struct CommonSetup {
    Plugin plugin;
    std::vector<std::vector<const mxArray*>> inputs;
    std::vector<std::string> faults;
};

CommonSetup& Common()
{
    static CommonSetup s;
    static bool made = false;
    if (made)
        return s;
    made = true;
    s.plugin = bench::LoadPlugin("hasCommon");
    if (s.plugin.entry == nullptr)
        return s;
    for (const CommonCase& c : kCommon) {
        mxArray *a, *b;
        if (c.data == kDoubles || c.data == kEarlyMatch) {
            a = mxCreateDoubleMatrix(c.nA, 1, mxREAL);
            b = mxCreateDoubleMatrix(c.nB, 1, mxREAL);
            double* pa = mxGetPr(a);
            double* pb = mxGetPr(b);
            if (c.nA == 1)
                pa[0] = 0.5;
            else
                Scrambled(pa, c.nA, 0.5);
            Scrambled(pb, c.nB, 0);
            if (c.data == kEarlyMatch)
                pa[0] = pb[99];
        } else {
            a = mxCreateLogicalMatrix(c.nA, 1);
            b = mxCreateLogicalMatrix(c.nB, 1);  // all false
            memset(mxGetLogicals(a), 1, c.nA);
            if (c.data == kLogicalAtEnd)
                mxGetLogicals(a)[c.nA - 1] = 0;
        }
        s.inputs.push_back({a, b});
        host::CallResult r = host::Call(s.plugin.loaded, 1, s.inputs.back());
        std::string fault;
        if (r.raised)
            fault = r.id + ": " + r.message;
        else if (!r.faults.empty())
            fault = r.faults[0];
        else if (True(r.outputs[0]) != c.expected)
            fault = "wrong answer";
        host::Release();
        s.faults.push_back(fault);
    }
    return s;
}

void BM_CommonPlugin(benchmark::State& state, size_t which)
{
    CommonSetup& s = Common();
    if (s.plugin.entry == nullptr || !s.faults[which].empty()) {
        state.SkipWithError(s.plugin.entry == nullptr ? s.plugin.error.c_str()
                                                      : s.faults[which].c_str());
        return;
    }
    std::vector<const mxArray*> in(s.inputs[which]);
    bool tf = false;
    for (auto _ : state) {
        mxArray* out[1] = {nullptr};
        s.plugin.entry(1, out, 2, in.data());
        tf = True(out[0]);
        mxDestroyArray(out[0]);
    }
    CountWhatOneCallMakes(state, s.plugin.entry, in);
    state.counters["tf"] = tf;
}

// ---------------------------------------------------------------------------
// PackRow. Cell k (from 1) of the small cell holds the column
// k + (1:1+mod(k,20))'; each large cell holds a column of 10^6 values.

struct PackCase {
    const char* label;
    uint64_t cells;
    uint64_t fixedLength;  // 0: 1 + k % 20
};

const PackCase kPack[] = {
    {"small_1e5_cells", 100000, 0},
    {"large_10_cells", 10, 1000000},
};
const size_t kPackCount = sizeof kPack / sizeof kPack[0];

struct PackSetup {
    Plugin plugin;
    std::vector<const mxArray*> cells;
    std::vector<uint64_t> totals;
    std::vector<std::string> faults;
};

PackSetup& Pack()
{
    static PackSetup s;
    static bool made = false;
    if (made)
        return s;
    made = true;
    s.plugin = bench::LoadPlugin("PackRow");
    if (s.plugin.entry == nullptr)
        return s;
    for (const PackCase& c : kPack) {
        mxArray* cell = mxCreateCellMatrix(1, c.cells);
        std::vector<double> expected;
        for (uint64_t k = 1; k <= c.cells; k++) {
            uint64_t length = c.fixedLength ? c.fixedLength : 1 + k % 20;
            mxArray* column = mxCreateDoubleMatrix(length, 1, mxREAL);
            double* v = mxGetPr(column);
            for (uint64_t j = 1; j <= length; j++) {
                v[j - 1] = (double)(k + j);
                expected.push_back(v[j - 1]);
            }
            mxSetCell(cell, k - 1, column);
        }
        s.cells.push_back(cell);
        s.totals.push_back(expected.size());
        host::CallResult r = host::Call(s.plugin.loaded, 1, {cell});
        std::string fault;
        if (r.raised)
            fault = r.id + ": " + r.message;
        else if (!r.faults.empty())
            fault = r.faults[0];
        else if (mxGetM(r.outputs[0]) != 1 || mxGetN(r.outputs[0]) != expected.size() ||
                 memcmp(mxGetPr(r.outputs[0]), expected.data(), expected.size() * 8) != 0)
            fault = "wrong result";
        host::Release();
        s.faults.push_back(fault);
    }
    return s;
}

void BM_PackPlugin(benchmark::State& state, size_t which)
{
    PackSetup& s = Pack();
    if (s.plugin.entry == nullptr || !s.faults[which].empty()) {
        state.SkipWithError(s.plugin.entry == nullptr ? s.plugin.error.c_str()
                                                      : s.faults[which].c_str());
        return;
    }
    std::vector<const mxArray*> in{s.cells[which]};
    for (auto _ : state) {
        mxArray* out[1] = {nullptr};
        s.plugin.entry(1, out, 1, in.data());
        // Freeing the result is the caller's later business, as in Octave's rows.
        state.PauseTiming();
        mxDestroyArray(out[0]);
        state.ResumeTiming();
    }
    CountWhatOneCallMakes(state, s.plugin.entry, in);
    state.counters["elements"] = (double)s.totals[which];
    state.SetBytesProcessed((int64_t)(state.iterations() * s.totals[which] * 8));
}

// ---------------------------------------------------------------------------
// Octave, run once for all its rows.

const bench::OctaveRun& Octave()
{
    static bench::OctaveRun run;
    if (!run.ran)
        bench::RunOctave(run, "arrays",
                         {{"hasCommon", "arrays/hasCommon.cpp", false},
                          {"PackRow", "arrays/PackRow.cpp", false}},
                         "arrays_octave",
                         "{'hasCommon', 'PackRow'}, " + std::to_string(kOctaveRepeats),
                         bench::ReadTimeOrValue);
    return run;
}

// Replays the Octave times of `label`; false when there are none.
bool OctaveTimes(benchmark::State& state, const std::string& label)
{
    return bench::ReplayOctaveTimes(state, Octave(), label);
}

double OctaveValue(const std::string& label)
{
    return bench::OctaveValue(Octave(), label);
}

void BM_CommonOctave(benchmark::State& state, size_t which, const std::string& method)
{
    std::string label = std::string("common_") + kCommon[which].label + "_" + method;
    if (!OctaveTimes(state, label))
        return;
    double tf = OctaveValue(label);
    state.counters["tf"] = tf;
    state.counters["agrees"] = tf == (kCommon[which].expected ? 1 : 0);
}

void BM_PackOctave(benchmark::State& state, size_t which, const std::string& method)
{
    std::string prefix = std::string("pack_") + kPack[which].label;
    if (!OctaveTimes(state, prefix + "_" + method))
        return;
    uint64_t total = Pack().totals[which];
    state.counters["elements"] = OctaveValue(prefix + "_total");
    // Equal to [rows{:}] in Octave, and as many elements as the plug-in's here.
    state.counters["agrees"] = OctaveValue(prefix + "_" + method + "_agrees") == 1 &&
                               OctaveValue(prefix + "_total") == (double)total;
    state.SetBytesProcessed((int64_t)(state.iterations() * total * 8));
}

void Manual(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(kOctaveRepeats);
}

// Rows are registered case by case, so that each case's rows stand together.
bool Register()
{
    for (size_t c = 0; c < kCommonCount; c++) {
        std::string name = std::string("hasCommon/") + kCommon[c].label;
        benchmark::RegisterBenchmark((name + "/plugin").c_str(), BM_CommonPlugin, c)
            ->Unit(benchmark::kMicrosecond);
        Manual(benchmark::RegisterBenchmark((name + "/octave_any_ismember").c_str(),
                                            BM_CommonOctave, c, std::string("ismember")));
        if (kCommon[c].nA == 1)
            Manual(benchmark::RegisterBenchmark((name + "/octave_any_B_eq_a").c_str(),
                                                BM_CommonOctave, c, std::string("eq")));
        if (kCommon[c].data == kLogicalNone || kCommon[c].data == kLogicalAtEnd)
            Manual(benchmark::RegisterBenchmark((name + "/octave_any_all").c_str(),
                                                BM_CommonOctave, c, std::string("anyall")));
        Manual(benchmark::RegisterBenchmark((name + "/octave_hasCommon_mex").c_str(),
                                            BM_CommonOctave, c, std::string("mex")));
    }
    for (size_t c = 0; c < kPackCount; c++) {
        std::string name = std::string("PackRow/") + kPack[c].label;
        benchmark::RegisterBenchmark((name + "/plugin").c_str(), BM_PackPlugin, c)
            ->Unit(benchmark::kMicrosecond);
        const char* methods[][2] = {
            {"octave_cellfun_rows_then_brackets", "cellfun_brackets"},
            {"octave_brackets_on_rows_only", "rows_brackets"},
            {"octave_horzcat_on_rows_only", "rows_horzcat"},
            {"octave_vertcat_transpose", "vertcat_transpose"},
            {"octave_PackRow_mex", "mex"},
        };
        for (auto& m : methods)
            Manual(benchmark::RegisterBenchmark((name + "/" + m[0]).c_str(), BM_PackOctave, c,
                                                std::string(m[1])));
    }
    return true;
}

const bool registered = Register();

}  // namespace

BENCHMARK_MAIN();
