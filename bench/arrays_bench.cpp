// hasCommon and PackRow against what a user writes instead, timed in the
// same run: natively against the C++ idiom and the floor (a read of the
// bytes any exact answer must read), and by octave-cli on
// bench/arrays_octave.m against what an Octave user writes, with the Octave
// builds of both plug-ins on data of the same kind:
//   hasCommon: any(ismember(B(:), A(:))) (sorts, allocates; O(n log n)),
//     against the plug-in (a direct comparison for a short probe, a bitmap
//     for 8- and 16-bit classes, a walk of two sorted arrays, cache-line
//     buckets otherwise; it stops at the first match), version 0.3.1's
//     plug-in, and, for the classes of 32 and 64 bits on random data, the
//     hash set the buckets replaced (slot by slot) and each vector form of
//     the buckets. After the rows a table gives each case's ratios, a
//     summary line the worst of each, and the targets "met" or "not met".
//   PackRow: [c2{:}] after cellfun(@(x) x(:).', c, 'UniformOutput', false),
//     the concatenation alone on rows, horzcat, and vertcat(c{:}).'.
//
// The plug-ins are loaded through the stand-in host; every case is first
// run through host::Call and checked (no fault, the expected answer). The
// timed rows call the plug-in's entry directly, since host::Call snapshots
// and compares every input, which costs more than the work on these sizes.
#include "bench_support.h"

#include "../arrays/common_search.h"
#include "../gateway/memory_hints.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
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

bool True(const mxArray* tf)
{
    return mxGetLogicals(tf)[0] != 0;
}

// ---------------------------------------------------------------------------
// hasCommon. The same cases and kinds of data as bench/arrays_octave.m: an
// array a of N elements and an array b of M, called as hasCommon(b, a); the
// plug-in probes with the smaller (a on equal counts) and scans the other.
// a holds odd values, b even ones (FillRandom and FillCommon say how); a
// case may plant a(N/2) at b(M/2) (middle) or a(N) at b(M) (end), positions
// counted from 1 as in Octave. Rows per case, each iteration of the rows
// of up to 10^5 elements a side (or a probe of up to 1000) timed as the
// minimum of kShortRepeats calls:
//   plugin: the plug-in's entry;
//   plugin_0_3_1 (classes of 32 and 64 bits): version 0.3.1's plug-in;
//   native_sort_search: what a C++ user writes, a sorted copy of a and a
//     binary search for each element of b, stopping at the first found
//     (logical: std::find for a true and a false on each side);
//   floor: a vectorised read of a and of b up to the match, the least that
//     any exact answer must read;
//   today_2n_slots, buckets_sse2, buckets_avx2 (classes of 32 and 64 bits,
//     random data, where the plug-in takes a table): the slot-by-slot hash
//     set that the buckets replaced, and each vector form of the buckets,
//     called on the same roles as the plug-in, each taking and freeing its
//     table as the plug-in does;
//   octave_any_ismember and octave_hasCommon_mex: timed by octave-cli.

enum CommonClass { kDouble, kSingle, kInt32, kInt64, kUint8, kChar, kLogical };
const char* const kCommonClassNames[] = {"double", "single", "int32", "int64",
                                         "uint8",  "char",   "logical"};
enum Where { kNone, kMiddle, kEnd, kAt101 };
const char* const kWhereNames[] = {"no_match", "match_in_middle", "match_at_end", "early_match"};
// The data: random values of one range (the main rows, unprefixed), both
// arrays sorted (as unique and sort give them) and the scrambled runs of
// the bench before these kinds (2*mod(k*7919, n)+1: 7,919 ascending runs,
// which a merge sort joins almost for free).
enum DataKind { kRandom, kSorted, kRuns };
const char* const kKindPrefixes[] = {"", "sorted_", "runs_"};

struct CommonCase {
    std::string label;
    CommonClass cls;
    uint64_t n, m;
    Where where;
    DataKind kind;
};

std::vector<CommonCase> CommonCases()
{
    const uint64_t sizes[][2] = {{100, 100},         {1000, 1000},       {10000, 10000},
                                 {100000, 100000},   {1000000, 1000000}, {10, 10000000}};
    const char* sizeNames[] = {"1e2x1e2", "1e3x1e3", "1e4x1e4", "1e5x1e5", "1e6x1e6", "10x1e7"};
    std::vector<CommonCase> cases;
    for (int c = kDouble; c <= kLogical; c++)
        for (size_t s = 0; s < 6; s++)
            for (int w = kNone; w <= kEnd; w++)
                cases.push_back({std::string(kCommonClassNames[c]) + "_" + sizeNames[s] + "_" +
                                     kWhereNames[w],
                                 (CommonClass)c, sizes[s][0], sizes[s][1], (Where)w, kRandom});
    cases.push_back({"double_1e3x1e7_early_match", kDouble, 1000, 10000000, kAt101, kRandom});
    // Large tables for the classes of 32 and 64 bits, either array the
    // larger (the plug-in probes with the smaller).
    const uint64_t large[][2] = {{1000000, 10000000}, {10000000, 1000000}, {10000000, 10000000}};
    const char* largeNames[] = {"1e6x1e7", "1e7x1e6", "1e7x1e7"};
    for (int c = kDouble; c <= kInt64; c++)
        for (size_t s = 0; s < 3; s++)
            for (Where w : {kNone, kEnd})
                cases.push_back({std::string(kCommonClassNames[c]) + "_" + largeNames[s] + "_" +
                                     kWhereNames[w],
                                 (CommonClass)c, large[s][0], large[s][1], w, kRandom});
    // Sorted and runs data for the classes of 32 and 64 bits.
    const uint64_t wide[][2] = {{10000, 10000},     {100000, 100000},     {1000000, 1000000},
                                {10000000, 10000000}, {1000000, 10000000}, {10000000, 1000000}};
    const char* wideNames[] = {"1e4x1e4", "1e5x1e5", "1e6x1e6", "1e7x1e7", "1e6x1e7", "1e7x1e6"};
    for (DataKind kind : {kSorted, kRuns})
        for (int c = kDouble; c <= kInt64; c++)
            for (size_t s = 0; s < 6; s++)
                for (Where w : {kNone, kEnd})
                    cases.push_back({std::string(kKindPrefixes[kind]) + kCommonClassNames[c] + "_" +
                                         wideNames[s] + "_" + kWhereNames[w],
                                     (CommonClass)c, wide[s][0], wide[s][1], w, kind});
    return cases;
}

const std::vector<CommonCase>& Cases()
{
    static const std::vector<CommonCase> cases = CommonCases();
    return cases;
}

// 0-based position of the planted match in b, or m when there is none.
uint64_t MatchAt(const CommonCase& c)
{
    switch (c.where) {
    case kMiddle: return c.m / 2 - 1;
    case kEnd: return c.m - 1;
    case kAt101: return 100;
    default: return c.m;
    }
}

// A permutation of 0..count-1 (7919 is prime and divides none of the
// counts): the runs data.
uint64_t Scramble(uint64_t k, uint64_t count)
{
    return (k * 7919) % count;
}

// Random data of the wider classes: a odd and b even values of one range
// around 0 (so that no test of the range decides), from a seeded generator
// (mt19937_64's sequence is fixed by the standard); 2^23 for single, whose
// integers are exact up to 2^24, 2^30 otherwise. Sorted: both sorted, and
// a match at the end is the one value above the range at the end of both.
template <typename T>
void FillRandom(T* a, T* b, const CommonCase& c)
{
    const int64_t half = sizeof(T) == 4 && (T)0.5 != 0 ? (int64_t)1 << 23 : (int64_t)1 << 30;
    std::mt19937_64 random(c.n * 31 + c.m);
    for (uint64_t k = 0; k < c.n; k++)
        a[k] = (T)(2 * (int64_t)(random() % (uint64_t)half) + 1 - half);
    for (uint64_t k = 0; k < c.m; k++)
        b[k] = (T)(2 * (int64_t)(random() % (uint64_t)half) - half);
    if (c.kind == kSorted) {
        std::sort(a, a + c.n);
        std::sort(b, b + c.m);
        if (c.where == kEnd)
            a[c.n - 1] = b[c.m - 1] = (T)(half + 2);
        return;
    }
    const uint64_t at = MatchAt(c);
    if (at < c.m)
        b[at] = a[c.where == kMiddle ? c.n / 2 - 1 : c.where == kEnd ? c.n - 1 : 0];
}

// The runs data, and that of the 8- and 16-bit classes whatever the kind:
// a's values of the wider classes are negated, since a single holds every
// integer only up to 2^24, and odd values beyond would round to b's even
// ones.
template <typename T>
void FillCommon(T* a, T* b, const CommonCase& c, bool narrow)
{
    if (!narrow && c.kind != kRuns) {
        FillRandom(a, b, c);
        return;
    }
    for (uint64_t k = 0; k < c.n; k++) {
        uint64_t v = 2 * Scramble(k, c.n) + 1;
        a[k] = narrow ? (T)(v % 256) : (T)0 - (T)v;
    }
    for (uint64_t k = 0; k < c.m; k++) {
        uint64_t v = 2 * Scramble(k, c.m) + 2;
        b[k] = (T)(narrow ? v % 256 : v);
    }
    const uint64_t at = MatchAt(c);
    if (at < c.m)
        b[at] = a[c.where == kMiddle ? c.n / 2 - 1 : c.where == kEnd ? c.n - 1 : 0];
}

// The arrays of one case at a time: the rows of a case run one after the
// other, and all cases at once would take about a gigabyte.
struct CommonData {
    size_t which = (size_t)-1;
    mxArray* a = nullptr;
    mxArray* b = nullptr;
    std::string fault;
    std::string fault031;  // of the 0.3.1 plug-in
};

Plugin& CommonPlugin()
{
    static Plugin p = bench::LoadPlugin("hasCommon");
    return p;
}

// Version 0.3.1's plug-in (commit 3a2bc4c), built beside this one by
// bench/CMakeLists.txt where git can give its sources.
Plugin& CommonPlugin031()
{
    static Plugin p;
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        if (std::string(VANTREL_V031_MISSING).empty())
            p = bench::LoadPlugin("hasCommon_0_3_1");
        else
            p.error = VANTREL_V031_MISSING;
    }
    return p;
}

// Rows of a few milliseconds and less (both arrays at most 10^5 elements,
// or a probe of at most 1000 against a long array) move with every
// interruption on a shared machine: each of their iterations is timed as
// the minimum of kShortRepeats calls, every other row's as one call. (A
// 10 x 1e7 row timed once came out 1.2 to 2.0 times 0.3.1's beside other
// work, and 0.98 to 1.06 on reruns of the same code.)
const int kShortRepeats = 5;

bool IsShort(const CommonCase& c)
{
    return c.n + c.m <= 200000 || std::min(c.n, c.m) <= 1000;
}

template <typename Work>
void TimeIterations(benchmark::State& state, const CommonCase& c, Work work)
{
    const int repeats = IsShort(c) ? kShortRepeats : 1;
    for (auto _ : state) {
        double best = 0;
        for (int r = 0; r < repeats; r++) {
            const auto start = std::chrono::steady_clock::now();
            work();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (r == 0 || took.count() < best)
                best = took.count();
        }
        state.SetIterationTime(best);
    }
}

// One call through the host with every check on: "" when it raised
// nothing, faulted nowhere and gave the right answer.
std::string CheckedCall(Plugin& p, const CommonData& d, const CommonCase& c)
{
    host::CallResult r = host::Call(p.loaded, 1, {d.b, d.a});
    std::string fault;
    if (r.raised)
        fault = r.id + ": " + r.message;
    else if (!r.faults.empty())
        fault = r.faults[0];
    else if (True(r.outputs[0]) != (c.where != kNone))
        fault = "wrong answer";
    host::Release();
    return fault;
}

CommonData& DataFor(size_t which)
{
    static CommonData d;
    if (d.which == which)
        return d;
    if (d.a != nullptr) {
        mxDestroyArray(d.a);
        mxDestroyArray(d.b);
    }
    const CommonCase& c = Cases()[which];
    d.which = which;
    d.fault.clear();
    d.fault031.clear();
    static const mxClassID ids[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT32_CLASS, mxINT64_CLASS,
                                    mxUINT8_CLASS,  mxCHAR_CLASS,   mxLOGICAL_CLASS};
    mwSize dimsA[2] = {c.n, 1}, dimsB[2] = {c.m, 1};
    if (c.cls == kChar) {
        d.a = mxCreateCharArray(2, dimsA);
        d.b = mxCreateCharArray(2, dimsB);
    } else if (c.cls == kLogical) {
        d.a = mxCreateLogicalArray(2, dimsA);
        d.b = mxCreateLogicalArray(2, dimsB);
    } else {
        d.a = mxCreateNumericArray(2, dimsA, ids[c.cls], mxREAL);
        d.b = mxCreateNumericArray(2, dimsB, ids[c.cls], mxREAL);
    }
    void* a = mxGetData(d.a);
    void* b = mxGetData(d.b);
    switch (c.cls) {
    case kDouble: FillCommon((double*)a, (double*)b, c, false); break;
    case kSingle: FillCommon((float*)a, (float*)b, c, false); break;
    case kInt32: FillCommon((int32_t*)a, (int32_t*)b, c, false); break;
    case kInt64: FillCommon((int64_t*)a, (int64_t*)b, c, false); break;
    case kUint8: FillCommon((uint8_t*)a, (uint8_t*)b, c, true); break;
    case kChar: FillCommon((mxChar*)a, (mxChar*)b, c, true); break;
    case kLogical:
        memset(a, 1, c.n);
        memset(b, 0, c.m);
        if (MatchAt(c) < c.m)
            ((mxLogical*)b)[MatchAt(c)] = 1;
        break;
    }
    // Once through the host with every check on: no fault, the right answer.
    Plugin& p = CommonPlugin();
    if (p.entry == nullptr) {
        d.fault = p.error;
        return d;
    }
    d.fault = CheckedCall(p, d, c);
    if (d.fault.empty() && CommonPlugin031().entry != nullptr)
        d.fault031 = CheckedCall(CommonPlugin031(), d, c);
    return d;
}

void TimePlugin(benchmark::State& state, size_t which, MexFunction entry)
{
    CommonData& d = DataFor(which);
    std::vector<const mxArray*> in{d.b, d.a};
    bool tf = false;
    TimeIterations(state, Cases()[which], [&] {
        mxArray* out[1] = {nullptr};
        entry(1, out, 2, in.data());
        tf = True(out[0]);
        mxDestroyArray(out[0]);
    });
    CountWhatOneCallMakes(state, entry, in);
    state.counters["tf"] = tf;
}

void BM_CommonPlugin(benchmark::State& state, size_t which)
{
    CommonData& d = DataFor(which);
    if (!d.fault.empty()) {
        state.SkipWithError(d.fault.c_str());
        return;
    }
    TimePlugin(state, which, CommonPlugin().entry);
}

void BM_CommonPlugin031(benchmark::State& state, size_t which)
{
    CommonData& d = DataFor(which);
    const std::string& why = CommonPlugin031().entry == nullptr ? CommonPlugin031().error
                                                                 : d.fault031;
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    TimePlugin(state, which, CommonPlugin031().entry);
}

template <typename T>
bool SortSearch(const T* a, uint64_t n, const T* b, uint64_t m)
{
    std::vector<T> sorted(a, a + n);
    std::sort(sorted.begin(), sorted.end());
    for (uint64_t j = 0; j < m; j++)
        if (std::binary_search(sorted.begin(), sorted.end(), b[j]))
            return true;
    return false;
}

bool FindBothTruths(const mxLogical* a, uint64_t n, const mxLogical* b, uint64_t m)
{
    return (std::find(a, a + n, 1) != a + n && std::find(b, b + m, 1) != b + m) ||
           (std::find(a, a + n, 0) != a + n && std::find(b, b + m, 0) != b + m);
}

bool NativePeer(const CommonCase& c, const void* a, const void* b)
{
    switch (c.cls) {
    case kDouble: return SortSearch((const double*)a, c.n, (const double*)b, c.m);
    case kSingle: return SortSearch((const float*)a, c.n, (const float*)b, c.m);
    case kInt32: return SortSearch((const int32_t*)a, c.n, (const int32_t*)b, c.m);
    case kInt64: return SortSearch((const int64_t*)a, c.n, (const int64_t*)b, c.m);
    case kUint8: return SortSearch((const uint8_t*)a, c.n, (const uint8_t*)b, c.m);
    case kChar: return SortSearch((const mxChar*)a, c.n, (const mxChar*)b, c.m);
    default: return FindBothTruths((const mxLogical*)a, c.n, (const mxLogical*)b, c.m);
    }
}

void BM_CommonNative(benchmark::State& state, size_t which)
{
    CommonData& d = DataFor(which);
    const CommonCase& c = Cases()[which];
    bool tf = false;
    TimeIterations(state, c, [&] {
        tf = NativePeer(c, mxGetData(d.a), mxGetData(d.b));
        benchmark::DoNotOptimize(tf);
    });
    state.counters["tf"] = tf;
    state.counters["agrees"] = tf == (c.where != kNone);
}

// The hash set of the plug-in before its buckets, copied unchanged as the
// baseline: an open-addressing table of 2n slots probed slot by slot
// (linear probing), the splitmix64 finaliser for 32-bit keys too, batches
// of 16 prefetched as they are hashed.
namespace today {

const uint64_t kHashBatch = 16;

uint64_t MixKey(uint64_t k)
{
    k = (k ^ (k >> 30)) * 0xBF58476D1CE4E5B9ull;
    k = (k ^ (k >> 27)) * 0x94D049BB133111EBull;
    return k ^ (k >> 31);
}

uint64_t HashSlots(uint64_t n)
{
    return 2 * n;
}

uint64_t HomeSlot(uint64_t mixed, uint64_t slots)
{
    if (slots <= ((uint64_t)1 << 32))
        return ((mixed >> 32) * slots) >> 32;
    return mixed % slots;
}

template <typename K, typename T>
inline void HashBatch(const T* x, uint64_t count, const K* table, uint64_t slots, K* keys,
                      uint64_t* homes)
{
    for (uint64_t i = 0; i < count; i++) {
        keys[i] = KeyOf(x[i]);
        homes[i] = HomeSlot(MixKey(keys[i]), slots);
        __builtin_prefetch(table + homes[i]);
    }
}

template <typename K>
inline bool InTable(const K* table, uint64_t slots, K key, uint64_t home)
{
    bool hit = false, empty = false;
    for (uint64_t k = 0; k < 4; k++) {
        const uint64_t at = home + k < slots ? home + k : home + k - slots;
        hit |= table[at] == key;
        empty |= table[at] == 0;
    }
    if (hit)
        return true;
    if (empty)
        return false;
    uint64_t s = home + 4 < slots ? home + 4 : home + 4 - slots;
    while (table[s] != 0) {
        if (table[s] == key)
            return true;
        s = s + 1 == slots ? 0 : s + 1;
    }
    return false;
}

template <typename K, typename T>
bool HashCommon(const T* probe, uint64_t nProbe, const T* scanned, uint64_t nScanned, K* table)
{
    if (nProbe == 0)
        return false;
    const uint64_t slots = HashSlots(nProbe);
    K keys[kHashBatch];
    uint64_t homes[kHashBatch];
    bool zeroInProbe = false;
    for (uint64_t start = 0; start < nProbe; start += kHashBatch) {
        const uint64_t count = nProbe - start < kHashBatch ? nProbe - start : kHashBatch;
        HashBatch(probe + start, count, table, slots, keys, homes);
        for (uint64_t i = 0; i < count; i++) {
            if (keys[i] == 0) {
                zeroInProbe = true;
                continue;
            }
            uint64_t s = homes[i];
            while (table[s] != 0 && table[s] != keys[i])
                s = s + 1 == slots ? 0 : s + 1;
            table[s] = keys[i];
        }
    }
    for (uint64_t start = 0; start < nScanned; start += kHashBatch) {
        const uint64_t count = nScanned - start < kHashBatch ? nScanned - start : kHashBatch;
        HashBatch(scanned + start, count, table, slots, keys, homes);
        for (uint64_t i = 0; i < count; i++) {
            if (keys[i] == 0 ? zeroInProbe : InTable(table, slots, keys[i], homes[i]))
                return true;
        }
    }
    return false;
}

// As the plug-in's gateway took and freed the table.
template <typename K, typename T>
bool Common(const T* probe, uint64_t nProbe, const T* scanned, uint64_t nScanned)
{
    K* table = (K*)calloc((size_t)HashSlots(nProbe), sizeof(K));
    const bool tf = HashCommon(probe, nProbe, scanned, nScanned, table);
    free(table);
    return tf;
}

}  // namespace today

// The buckets of the plug-in in one vector form, with their table taken and
// freed as the plug-in does.
template <typename K, typename T>
bool BucketsIn(VectorForm form, const T* probe, uint64_t nProbe, const T* scanned,
               uint64_t nScanned)
{
    const uint64_t bytes = BucketTableBytes(nProbe, sizeof(K));
    void* table = malloc((size_t)bytes);
    AdviseHugePages(table, bytes);
    memset(table, 0, (size_t)bytes);
    const bool tf = BucketCommon<K>(form, probe, nProbe, scanned, nScanned, table);
    free(table);
    return tf;
}

enum TableDesign { kToday, kSse2, kAvx2 };
const char* const kTableRows[] = {"today_2n_slots", "buckets_sse2", "buckets_avx2"};

template <typename K, typename T>
bool TableCommon(TableDesign design, const T* probe, uint64_t nProbe, const T* scanned,
                 uint64_t nScanned)
{
    if (design == kToday)
        return today::Common<K>(probe, nProbe, scanned, nScanned);
    return BucketsIn<K>(design == kSse2 ? kSse2Form : kAvx2Form, probe, nProbe, scanned,
                        nScanned);
}

// The plug-in's roles: hasCommon(b, a) probes with b only when b is the
// smaller.
template <typename K, typename T>
bool TableCommonCase(TableDesign design, const CommonCase& c, const void* a, const void* b)
{
    if (c.m < c.n)
        return TableCommon<K>(design, (const T*)b, c.m, (const T*)a, c.n);
    return TableCommon<K>(design, (const T*)a, c.n, (const T*)b, c.m);
}

// Cases where the plug-in takes a table: classes of 32 and 64 bits, a probe
// longer than the direct comparison's limit.
bool Wide(const CommonCase& c)
{
    return c.cls == kDouble || c.cls == kSingle || c.cls == kInt32 || c.cls == kInt64;
}

bool TakesTable(const CommonCase& c)
{
    return Wide(c) && ChooseCommonStrategy(c.cls == kDouble || c.cls == kInt64 ? 8 : 4,
                                           c.n < c.m ? c.n : c.m) == kCommonBuckets;
}

void BM_CommonTable(benchmark::State& state, size_t which, TableDesign design)
{
    if (design == kAvx2 && !FormRuns(kAvx2Form)) {
        state.SkipWithError("this processor lacks AVX2");
        return;
    }
    CommonData& d = DataFor(which);
    const CommonCase& c = Cases()[which];
    const void* a = mxGetData(d.a);
    const void* b = mxGetData(d.b);
    bool tf = false;
    TimeIterations(state, c, [&] {
        switch (c.cls) {
        case kDouble: tf = TableCommonCase<uint64_t, double>(design, c, a, b); break;
        case kSingle: tf = TableCommonCase<uint32_t, float>(design, c, a, b); break;
        case kInt32: tf = TableCommonCase<uint32_t, uint32_t>(design, c, a, b); break;
        default: tf = TableCommonCase<uint64_t, uint64_t>(design, c, a, b); break;
        }
        benchmark::DoNotOptimize(tf);
    });
    state.counters["tf"] = tf;
    state.counters["agrees"] = tf == (c.where != kNone);
}

// Words OR-ed together: no compare, no branch, so the compiler vectorises
// it; the words are copied out of the bytes, whatever the class.
uint64_t ReadAll(const void* data, uint64_t bytes)
{
    const unsigned char* p = (const unsigned char*)data;
    uint64_t acc = 0, word;
    uint64_t k = 0;
    for (; k + 8 <= bytes; k += 8) {
        memcpy(&word, p + k, 8);
        acc |= word;
    }
    for (; k < bytes; k++)
        acc |= p[k];
    return acc;
}

void BM_CommonFloor(benchmark::State& state, size_t which)
{
    CommonData& d = DataFor(which);
    const CommonCase& c = Cases()[which];
    const uint64_t size = mxGetElementSize(d.a);
    const uint64_t scannedBytes = (MatchAt(c) < c.m ? MatchAt(c) + 1 : c.m) * size;
    TimeIterations(state, c, [&] {
        uint64_t acc = ReadAll(mxGetData(d.a), c.n * size) | ReadAll(mxGetData(d.b), scannedBytes);
        benchmark::DoNotOptimize(acc);
    });
    state.SetBytesProcessed((int64_t)(state.iterations() * (c.n * size + scannedBytes)));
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
    std::string label = "common_" + Cases()[which].label + "_" + method;
    if (!OctaveTimes(state, label))
        return;
    double tf = OctaveValue(label);
    state.counters["tf"] = tf;
    state.counters["agrees"] = tf == (Cases()[which].where != kNone ? 1 : 0);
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

void Timed(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(0.1);
}

void Manual(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(kOctaveRepeats);
}

// Rows are registered case by case, so that each case's rows stand together.
bool Register()
{
    for (size_t c = 0; c < Cases().size(); c++) {
        std::string name = "hasCommon/" + Cases()[c].label;
        Timed(benchmark::RegisterBenchmark((name + "/plugin").c_str(), BM_CommonPlugin, c));
        Timed(benchmark::RegisterBenchmark((name + "/native_sort_search").c_str(),
                                           BM_CommonNative, c));
        Timed(benchmark::RegisterBenchmark((name + "/floor").c_str(), BM_CommonFloor, c));
        if (Wide(Cases()[c]))
            Timed(benchmark::RegisterBenchmark((name + "/plugin_0_3_1").c_str(),
                                               BM_CommonPlugin031, c));
        if (TakesTable(Cases()[c]) && Cases()[c].kind == kRandom)
            for (int design = kToday; design <= kAvx2; design++)
                Timed(benchmark::RegisterBenchmark((name + "/" + kTableRows[design]).c_str(),
                                                   BM_CommonTable, c, (TableDesign)design));
        Manual(benchmark::RegisterBenchmark((name + "/octave_any_ismember").c_str(),
                                            BM_CommonOctave, c, std::string("ismember")));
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

// Keeps the time of every row (in its unit, microseconds here) for the
// ratios printed after the rows.
class KeepTimes : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

// The targets of the array rows, each printed as "... met" or "... not met"
// with the worst case: against any(ismember) in Octave, the read floor and
// version 0.3.1, on the classes of 32 and 64 bits. A slower row is one over
// kNoise times the old plug-in's time.
const double kNoise = 1.1;

template <typename TimeOf>
void PrintTargets(TimeOf Time)
{
    struct Target {
        const char* text;
        double limit;
        double worst;  // -1 until a case is measured
        std::string label;
    };
    Target sortedOctave = {"sorted rows, 1e5 and above: plug-in at least 5x any(ismember)", 0.2,
                           -1, ""};
    Target sortedFloor = {"sorted rows, 1e6 and above: plug-in at most 3x the read floor", 3.0,
                          -1, ""};
    Target randomOctave = {"random rows, 1e4 and above: plug-in at least 5x any(ismember)", 0.2,
                           -1, ""};
    Target randomInt32 = {"random int32 rows 1e6x1e6 and 1e7x1e7: at least 1.1x 0.3.1",
                          1 / 1.1, -1, ""};
    Target randomOld = {"random rows: none slower than 0.3.1 beyond noise", kNoise, -1, ""};
    Target runsOld = {"runs rows: none slower than 0.3.1 beyond noise", kNoise, -1, ""};
    auto Take = [](Target& t, double r, const std::string& label) {
        if (r > t.worst) {
            t.worst = r;
            t.label = label;
        }
    };
    for (const CommonCase& c : Cases()) {
        if (!Wide(c))
            continue;
        const std::string name = "hasCommon/" + c.label + "/";
        const double plugin = Time(name + "plugin"), old = Time(name + "plugin_0_3_1");
        const double floor = Time(name + "floor"), mex = Time(name + "octave_hasCommon_mex");
        const double ismember = Time(name + "octave_any_ismember");
        const uint64_t shorter = c.n < c.m ? c.n : c.m;
        const double toOctave = mex > 0 && ismember > 0 ? mex / ismember : -1;
        const double toOld = plugin > 0 && old > 0 ? plugin / old : -1;
        if (c.kind == kSorted) {
            if (shorter >= 100000)
                Take(sortedOctave, toOctave, c.label);
            if (shorter >= 1000000 && plugin > 0 && floor > 0)
                Take(sortedFloor, plugin / floor, c.label);
        } else if (c.kind == kRandom) {
            if (shorter >= 10000)
                Take(randomOctave, toOctave, c.label);
            if (c.cls == kInt32 && c.n == c.m && c.n >= 1000000)
                Take(randomInt32, toOld, c.label);
            Take(randomOld, toOld, c.label);
        } else {
            Take(runsOld, toOld, c.label);
        }
    }
    printf("\nhasCommon targets (worst ratio against its limit)\n");
    for (const Target* t : {&sortedOctave, &sortedFloor, &randomOctave, &randomInt32, &randomOld,
                            &runsOld}) {
        if (t->worst < 0)
            printf("%s: not measured\n", t->text);
        else
            printf("%s: worst %.3f (%s), limit %.3f: %s\n", t->text, t->worst, t->label.c_str(),
                   t->limit, t->worst <= t->limit ? "met" : "not met");
    }
}

// Each hasCommon case's ratios: the plug-in to the native idiom and to the
// floor, the Octave build of the plug-in to any(ismember(...)); then the
// worst of each, and PackRow's worst ratio of its Octave build to the
// fastest Octave idiom. A ratio below 1 means the plug-in is faster.
void PrintRatios(const std::map<std::string, double>& t)
{
    auto Time = [&](const std::string& name) {
        auto it = t.find(name);
        return it == t.end() ? -1.0 : it->second;
    };
    struct Worst {
        double ratio = -1;
        std::string label;
        void Take(double r, const std::string& l)
        {
            if (r > ratio) {
                ratio = r;
                label = l;
            }
        }
    } worstNative, worstFloor, worstOctave;
    printf("\nhasCommon ratios (time / time; below 1: the plug-in is faster)\n");
    printf("%-40s %12s %12s %12s %10s %14s %12s\n", "case", "plugin us", "/sort_search",
           "/floor", "/0.3.1", "octave mex us", "/ismember");
    for (const CommonCase& c : Cases()) {
        const std::string name = "hasCommon/" + c.label + "/";
        const double plugin = Time(name + "plugin"), native = Time(name + "native_sort_search");
        const double floor = Time(name + "floor"), mex = Time(name + "octave_hasCommon_mex");
        const double ismember = Time(name + "octave_any_ismember");
        const double toNative = plugin > 0 && native > 0 ? plugin / native : -1;
        const double toFloor = plugin > 0 && floor > 0 ? plugin / floor : -1;
        const double toOctave = mex > 0 && ismember > 0 ? mex / ismember : -1;
        const double old = Time(name + "plugin_0_3_1");
        const double toOld = plugin > 0 && old > 0 ? plugin / old : -1;
        printf("%-40s %12.1f %12.3f %12.2f %10.3f %14.1f %12.3f\n", c.label.c_str(), plugin,
               toNative, toFloor, toOld, mex, toOctave);
        worstNative.Take(toNative, c.label);
        worstFloor.Take(toFloor, c.label);
        worstOctave.Take(toOctave, c.label);
    }
    printf("hasCommon summary: worst plug-in/any(ismember) in Octave %.3f (%s); worst "
           "plug-in/sort+binary search %.3f (%s); worst plug-in/floor %.2f (%s)\n",
           worstOctave.ratio, worstOctave.label.c_str(), worstNative.ratio,
           worstNative.label.c_str(), worstFloor.ratio, worstFloor.label.c_str());
    // The buckets against the hash set they replaced, on the cases that take
    // a table.
    printf("\nhasCommon tables (time / time of today_2n_slots; below 1: faster)\n");
    printf("%-36s %12s %12s %12s %12s\n", "case", "today us", "plugin", "buckets_sse2",
           "buckets_avx2");
    Worst worstDesign[3];
    for (const CommonCase& c : Cases()) {
        if (!TakesTable(c))
            continue;
        const std::string name = "hasCommon/" + c.label + "/";
        const double base = Time(name + kTableRows[kToday]);
        const double x[3] = {Time(name + "plugin"), Time(name + kTableRows[kSse2]),
                             Time(name + kTableRows[kAvx2])};
        double r[3];
        for (int k = 0; k < 3; k++) {
            r[k] = x[k] > 0 && base > 0 ? x[k] / base : -1;
            worstDesign[k].Take(r[k], c.label);
        }
        printf("%-36s %12.1f %12.3f %12.3f %12.3f\n", c.label.c_str(), base, r[0], r[1], r[2]);
    }
    printf("hasCommon tables summary: worst plug-in/today %.3f (%s); worst buckets_sse2/today "
           "%.3f (%s); worst buckets_avx2/today %.3f (%s)\n",
           worstDesign[0].ratio, worstDesign[0].label.c_str(), worstDesign[1].ratio,
           worstDesign[1].label.c_str(), worstDesign[2].ratio, worstDesign[2].label.c_str());
    PrintTargets(Time);
    Worst worstPack;
    for (const PackCase& c : kPack) {
        const std::string name = std::string("PackRow/") + c.label + "/";
        double best = -1;
        for (const char* idiom :
             {"octave_cellfun_rows_then_brackets", "octave_brackets_on_rows_only",
              "octave_horzcat_on_rows_only", "octave_vertcat_transpose"}) {
            const double x = Time(name + idiom);
            if (x > 0 && (best < 0 || x < best))
                best = x;
        }
        const double mex = Time(name + "octave_PackRow_mex");
        worstPack.Take(mex > 0 && best > 0 ? mex / best : -1, c.label);
    }
    printf("PackRow summary: worst plug-in/fastest Octave idiom in Octave %.3f (%s)\n",
           worstPack.ratio, worstPack.label.c_str());
}

const bool registered = Register();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    KeepTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintRatios(reporter.times);
    return 0;
}
