// rangeBreach against what a user would run instead, in two parts.
//
// Every class and key, on arrays larger than the last-level cache (64, 128
// and 256 MiB; 32 MB here) and on one that fits in it (4 MiB), with nothing
// to find so that the whole array is read:
// - the plug-in;
// - today's plain loop (the plain path of range/range_scan.h, one
//   early-exit test an element);
// - the plug-in's baseline (SSE2) path on its own, which processors without
//   AVX2 run;
// - the idiom, a vectorised loop that does natively what
//   find(x < lo | x > hi, 1) does: a logical array of the whole test, then
//   the first true in it;
// - the floor, an AVX2 read of the same buffer that does nothing else.
// The plug-in's row also reads the buffer once more after every call, and
// the baseline row runs the plain loop and reads the buffer after every
// call, for ratios that the shifting load of a shared machine hardly moves.
// At 4 and 64 MiB each row is the median of three repetitions and its
// ratios the medians of those pairs; at 128 and 256 MiB each row is the best
// of kBestOf runs interleaved with its pairs' (plug-in, floor, plug-in,
// floor, ...), the floor's row too, and its ratios those of the best runs.
// After the rows come the ratios, one summary line with the worst of them,
// and the targets at 128 MiB: the plug-in's AVX2 form at least 0.9 of the
// floor's speed, its SSE2 form at least 0.8, every class and key.
//
// Then 10^7-element arrays against Octave's find(x < lo | x > hi, 1) and
// its variants for the keys, timed in the same run by octave-cli on
// bench/arrays_octave.m, which times the Octave build of rangeBreach on the
// same data too.
//
// The plug-in is loaded through the stand-in host. Its rows time the
// plug-in's own entry on arrays made with the host's mx API: host::Call
// snapshots every input before the call and compares it after, which on
// 80 MB costs more than the scan; the StandInHost row shows that cost once.
// Every case is first run through host::Call and checked: no fault, and the
// index that a plain loop finds.
#include "bench_support.h"

#include "../range/range_scan.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Every class and key: plug-in, plain loop, idiom and floor.

// The sizes of the arrays: larger than the last-level cache, one that fits
// in it, and two that no cache holds any part of for long. Judged against
// the targets: 128 MiB.
struct BenchSize {
    const char* name;
    uint64_t bytes;
};
const BenchSize kSizes[] = {{"64MiB", 64ull << 20},
                             {"4MiB", 4ull << 20},
                             {"128MiB", 128ull << 20},
                             {"256MiB", 256ull << 20}};
const int kSizeCount = (int)(sizeof kSizes / sizeof kSizes[0]);
const int kCachedSize = 1;  // the array a case is checked on
const int kJudgedSize = 2;
const int kRepetitions = 3;

// The arrays of 128 MiB and more, on which the targets are judged: each row
// runs kBestOf times, interleaved with the runs its ratios compare it with
// (plug-in, floor, plug-in, floor, ...), and its time is its best run, the
// floor's too, so that a burst of load on a shared machine favours neither.
const int kBestOf = 11;
bool BestOf(int size) { return kSizes[size].bytes >= (128ull << 20); }

struct BenchClass {
    const char* name;
    mxClassID cls;
    double span;   // elements lie in [-span, span] (signed) or [1, span], never 0
    double limit;  // limits -limit and limit; 0 and limit when unsigned or under key a
    double beyond;  // an element above the upper limit, for the check
    std::vector<std::string> keys;
};

// Key a on an unsigned class or char and key f on an integer class change
// nothing, so they have no rows.
const BenchClass kClasses[] = {
    {"double", mxDOUBLE_CLASS, 0.5, 3, 6, {"", "e", "a", "ea", "f", "ef", "af", "eaf"}},
    {"single", mxSINGLE_CLASS, 0.5, 3, 6, {"", "e", "a", "ea", "f", "ef", "af", "eaf"}},
    {"int8", mxINT8_CLASS, 100, 120, 125, {"", "e", "a", "ea"}},
    {"uint8", mxUINT8_CLASS, 200, 250, 252, {"", "e"}},
    {"int16", mxINT16_CLASS, 1000, 2000, 3000, {"", "e", "a", "ea"}},
    {"uint16", mxUINT16_CLASS, 60000, 65000, 65500, {"", "e"}},
    {"int32", mxINT32_CLASS, 1e6, 2e6, 3e6, {"", "e", "a", "ea"}},
    {"uint32", mxUINT32_CLASS, 3e9, 4e9, 4.2e9, {"", "e"}},
    {"int64", mxINT64_CLASS, 1e12, 2e12, 3e12, {"", "e", "a", "ea"}},
    {"uint64", mxUINT64_CLASS, 1e19, 1.8e19, 1.84e19, {"", "e"}},
    {"char", mxCHAR_CLASS, 60000, 65000, 65500, {"", "e"}},
};
const size_t kClassCount = sizeof kClasses / sizeof kClasses[0];

typedef std::make_unsigned<mxChar>::type CharUnit;

struct KeyCase {
    size_t classIndex;
    std::string key;
    bool atLimit, magnitude, finiteOnly;
    double lo, hi;
    std::vector<const mxArray*> limits;  // the two limits and the keys, made on first use
    std::string fault;                   // from the check of the case
    bool checked = false;
};
std::vector<KeyCase> gKeyCases;

// The element at 1-based position k: scattered over the span, never 0;
// double and single also hold a NaN every 997 elements (never found), and
// for key f an infinity every 1000, which passes the test and is passed
// over.
template <typename T>
void Fill(T* x, uint64_t n, const BenchClass& c, bool infinities)
{
    for (uint64_t k = 1; k <= n; k++) {
        T v;
        if constexpr (std::is_floating_point<T>::value) {
            v = (T)(((double)((k * 7919) % 10007) / 10007.0 - 0.5) * 2 * c.span);
            if (k % 997 == 0)
                v = (T)NAN;
            if (infinities && k % 1000 == 0)
                v = k % 2000 == 0 ? (T)-INFINITY : (T)INFINITY;
        } else if constexpr (std::is_signed<T>::value) {
            uint64_t width = 2 * (uint64_t)c.span + 1;
            v = (T)((int64_t)((k * 7919) % width) - (int64_t)c.span);
        } else {
            v = (T)(1 + (k * 7919) % (uint64_t)c.span);
        }
        x[k - 1] = v == 0 ? (T)1 : v;
    }
}

// The arrays of one class at both sizes, made when a row first needs them;
// those of the class before are freed then.
struct ClassData {
    size_t classIndex = (size_t)-1;
    bool infinities = false;
    mxArray* arrays[kSizeCount] = {};         // one a size of kSizes
    std::vector<mxLogical> mask;              // the idiom's logical array
};

mxArray* MakeArray(const BenchClass& c, uint64_t bytes, bool infinities)
{
    mxArray* a = nullptr;
    if (c.cls == mxCHAR_CLASS) {
        mwSize dims[2] = {(mwSize)(bytes / sizeof(mxChar)), 1};
        a = mxCreateCharArray(2, dims);
    } else {
        a = mxCreateNumericMatrix(1, 1, c.cls, mxREAL);
        size_t size = mxGetElementSize(a);
        mxDestroyArray(a);
        a = mxCreateNumericMatrix((mwSize)(bytes / size), 1, c.cls, mxREAL);
    }
    void* x = mxGetData(a);
    uint64_t n = (uint64_t)mxGetNumberOfElements(a);
    switch (c.cls) {
    case mxDOUBLE_CLASS: Fill((double*)x, n, c, infinities); break;
    case mxSINGLE_CLASS: Fill((float*)x, n, c, infinities); break;
    case mxINT8_CLASS: Fill((int8_t*)x, n, c, false); break;
    case mxUINT8_CLASS: Fill((uint8_t*)x, n, c, false); break;
    case mxINT16_CLASS: Fill((int16_t*)x, n, c, false); break;
    case mxUINT16_CLASS: Fill((uint16_t*)x, n, c, false); break;
    case mxINT32_CLASS: Fill((int32_t*)x, n, c, false); break;
    case mxUINT32_CLASS: Fill((uint32_t*)x, n, c, false); break;
    case mxINT64_CLASS: Fill((int64_t*)x, n, c, false); break;
    case mxUINT64_CLASS: Fill((uint64_t*)x, n, c, false); break;
    case mxCHAR_CLASS: Fill((CharUnit*)x, n, c, false); break;
    default: break;
    }
    return a;
}

ClassData& DataFor(size_t classIndex, bool infinities)
{
    static ClassData d;
    if (d.classIndex == classIndex && d.infinities == infinities)
        return d;
    for (mxArray*& a : d.arrays) {
        if (a != nullptr)
            mxDestroyArray(a);
        a = nullptr;
    }
    d.classIndex = classIndex;
    d.infinities = infinities;
    size_t most = 0;
    for (int size = 0; size < kSizeCount; size++) {
        d.arrays[size] = MakeArray(kClasses[classIndex], kSizes[size].bytes, infinities);
        most = std::max(most, (size_t)mxGetNumberOfElements(d.arrays[size]));
    }
    d.mask.assign(most, 0);
    return d;
}

mxArray* LimitOf(mxClassID cls, double v)
{
    if (cls == mxCHAR_CLASS) {
        mwSize dims[2] = {1, 1};
        mxArray* a = mxCreateCharArray(2, dims);
        *(CharUnit*)mxGetData(a) = (CharUnit)v;
        return a;
    }
    mxArray* a = mxCreateNumericMatrix(1, 1, cls, mxREAL);
    void* p = mxGetData(a);
    switch (cls) {
    case mxDOUBLE_CLASS: *(double*)p = v; break;
    case mxSINGLE_CLASS: *(float*)p = (float)v; break;
    case mxINT8_CLASS: *(int8_t*)p = (int8_t)v; break;
    case mxUINT8_CLASS: *(uint8_t*)p = (uint8_t)v; break;
    case mxINT16_CLASS: *(int16_t*)p = (int16_t)v; break;
    case mxUINT16_CLASS: *(uint16_t*)p = (uint16_t)v; break;
    case mxINT32_CLASS: *(int32_t*)p = (int32_t)v; break;
    case mxUINT32_CLASS: *(uint32_t*)p = (uint32_t)v; break;
    case mxINT64_CLASS: *(int64_t*)p = (int64_t)v; break;
    case mxUINT64_CLASS: *(uint64_t*)p = (uint64_t)v; break;
    default: break;
    }
    return a;
}

// The idiom: the test of every element into a logical array, vectorised,
// then the first true in it (memchr, vectorised too), as find(..., 1) does
// after the comparison has made its whole logical array. The array is
// allocated once, outside the timing, which favours the idiom.
template <RangeTest test, RangeForm form, typename T, typename V>
static VANTREL_INLINE void FillMask(const T* x, uint64_t n, V lo, V hi, mxLogical* mask)
{
    for (uint64_t i = 0; i < n; i++) {
        V v = Compared<form, V>(x[i]);
        bool m = Outside<test>(v, lo, hi);
        if constexpr (form == kFiniteValue || form == kFiniteMagnitude)
            m = m & (fabs(v) <= std::numeric_limits<V>::max());
        mask[i] = m;
    }
}

template <RangeTest test, RangeForm form, typename T, typename V>
__attribute__((target("avx2"))) void FillMaskAvx2(const T* x, uint64_t n, V lo, V hi,
                                                  mxLogical* mask)
{
    FillMask<test, form>(x, n, lo, hi, mask);
}

template <RangeTest test, RangeForm form, typename T, typename V>
void FillMaskBaseline(const T* x, uint64_t n, V lo, V hi, mxLogical* mask)
{
    FillMask<test, form>(x, n, lo, hi, mask);
}

bool HasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// kAvx2Row, the AVX2 path as the bench builds it, is no row of its own: it
// times the compute in cache (PrintCompute).
enum Row { kPluginRow, kPlainRow, kBaselineRow, kIdiomRow, kFloorRow, kAvx2Row };
const char* const kRowNames[] = {"plugin",     "plain_loop", "baseline_path",
                                 "idiom",      "floor_read", "avx2_path"};

template <RangeTest test, RangeForm form, typename T, typename V>
uint64_t RunRow(Row row, const T* x, uint64_t n, V lo, V hi, mxLogical* mask)
{
    if (row == kPlainRow)
        return RangeScan<test, form>(kPlainPath, x, n, lo, hi);
    if (row == kBaselineRow)
        return RangeScan<test, form>(kBaselinePath, x, n, lo, hi);
    if (row == kAvx2Row)
        return RangeScan<test, form>(kAvx2Path, x, n, lo, hi);
    if (HasAvx2())
        FillMaskAvx2<test, form>(x, n, lo, hi, mask);
    else
        FillMaskBaseline<test, form>(x, n, lo, hi, mask);
    const void* first = memchr(mask, 1, (size_t)n);
    return first == nullptr ? 0 : (uint64_t)((const mxLogical*)first - mask) + 1;
}

// The limits are ordered, and 0 and limit under key a, and the scan is the
// one the plug-in runs for them: on integers the at-or-beyond test is the
// beyond test one step inside, and signed magnitudes above a lower limit of
// 0 are values between -hi and hi (the bench's limits lie inside the class's
// range).
template <RangeTest test, typename T>
uint64_t RunTest(Row row, const T* x, uint64_t n, const KeyCase& c, mxLogical* mask)
{
    if constexpr (std::is_floating_point<T>::value) {
        T lo = (T)c.lo, hi = (T)c.hi;
        if (c.magnitude)
            return c.finiteOnly ? RunRow<test, kFiniteMagnitude>(row, x, n, lo, hi, mask)
                                : RunRow<test, kMagnitude>(row, x, n, lo, hi, mask);
        return c.finiteOnly ? RunRow<test, kFiniteValue>(row, x, n, lo, hi, mask)
                            : RunRow<test, kValue>(row, x, n, lo, hi, mask);
    } else {
        T lo = (T)c.lo, hi = (T)c.hi;
        if (test == kAtOrBeyond) {
            lo = (T)(lo + 1);
            hi = (T)(hi - 1);
        }
        if constexpr (std::is_signed<T>::value) {
            typedef typename std::make_unsigned<T>::type U;
            if (c.magnitude && lo > 0)
                return RunRow<kBeyond, kMagnitude>(row, x, n, (U)lo, (U)hi, mask);
            if (c.magnitude)
                return RunRow<kBeyond, kValue>(row, x, n, (T)-hi, hi, mask);
        }
        return RunRow<kBeyond, kValue>(row, x, n, lo, hi, mask);
    }
}

template <typename T>
uint64_t RunTyped(Row row, const mxArray* a, const KeyCase& c, mxLogical* mask)
{
    const T* x = (const T*)mxGetData(a);
    uint64_t n = (uint64_t)mxGetNumberOfElements(a);
    return c.atLimit ? RunTest<kAtOrBeyond>(row, x, n, c, mask)
                     : RunTest<kBeyond>(row, x, n, c, mask);
}

// The plain loop's or the idiom's index on `a`.
uint64_t RunOn(Row row, const mxArray* a, const KeyCase& c, mxLogical* mask)
{
    switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS: return RunTyped<double>(row, a, c, mask);
    case mxSINGLE_CLASS: return RunTyped<float>(row, a, c, mask);
    case mxINT8_CLASS: return RunTyped<int8_t>(row, a, c, mask);
    case mxUINT8_CLASS: return RunTyped<uint8_t>(row, a, c, mask);
    case mxINT16_CLASS: return RunTyped<int16_t>(row, a, c, mask);
    case mxUINT16_CLASS: return RunTyped<uint16_t>(row, a, c, mask);
    case mxINT32_CLASS: return RunTyped<int32_t>(row, a, c, mask);
    case mxUINT32_CLASS: return RunTyped<uint32_t>(row, a, c, mask);
    case mxINT64_CLASS: return RunTyped<int64_t>(row, a, c, mask);
    case mxUINT64_CLASS: return RunTyped<uint64_t>(row, a, c, mask);
    case mxCHAR_CLASS: return RunTyped<CharUnit>(row, a, c, mask);
    default: return (uint64_t)-1;
    }
}

// The floor: every 64-bit word of the buffer XOR-ed, and nothing compared.
// Under AVX2 the fastest read of one core: four accumulators, and every line
// requested 1 KB ahead. Else as the compiler vectorises it.
static VANTREL_INLINE uint64_t XorWords(const uint64_t* w, size_t count)
{
    uint64_t acc = 0;
    for (size_t i = 0; i < count; i++)
        acc ^= w[i];
    return acc;
}
__attribute__((target("avx2"))) uint64_t XorWordsAvx2(const uint64_t* w, size_t count)
{
    __m256i acc[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                      _mm256_setzero_si256()};
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __builtin_prefetch((const char*)(w + i) + 1024);
        __builtin_prefetch((const char*)(w + i) + 1024 + 64);
        for (int k = 0; k < 4; k++)
            acc[k] = _mm256_xor_si256(acc[k], _mm256_loadu_si256((const __m256i*)(w + i + 4 * k)));
    }
    __m256i all = _mm256_xor_si256(_mm256_xor_si256(acc[0], acc[1]),
                                   _mm256_xor_si256(acc[2], acc[3]));
    uint64_t lanes[4];
    _mm256_storeu_si256((__m256i*)lanes, all);
    return lanes[0] ^ lanes[1] ^ lanes[2] ^ lanes[3] ^ XorWords(w + i, count - i);
}
uint64_t XorWordsBaseline(const uint64_t* w, size_t count) { return XorWords(w, count); }

bench::Plugin& RangePlugin()
{
    static bench::Plugin p;
    static bool loaded = false;
    if (!loaded)
        p = bench::LoadPlugin("rangeBreach");
    loaded = true;
    return p;
}

// Once a case: every row's index on the cached array (the plug-in's through
// host::Call, all checks on) is 0, and all find the same element planted in
// its middle.
void CheckCase(KeyCase& c, ClassData& d)
{
    c.checked = true;
    mxArray* a = d.arrays[kCachedSize];
    std::vector<const mxArray*> inputs = {a};
    inputs.insert(inputs.end(), c.limits.begin(), c.limits.end());
    uint64_t n = (uint64_t)mxGetNumberOfElements(a);
    size_t size = mxGetElementSize(a);
    std::vector<unsigned char> saved(size);
    unsigned char* middle = (unsigned char*)mxGetData(a) + (n / 2) * size;
    for (int planted = 0; planted < 2 && c.fault.empty(); planted++) {
        uint64_t want = 0;
        if (planted) {
            memcpy(saved.data(), middle, size);
            const BenchClass& bc = kClasses[c.classIndex];
            mxArray* beyond = LimitOf(bc.cls, bc.beyond);
            memcpy(middle, mxGetData(beyond), size);
            mxDestroyArray(beyond);
            want = n / 2 + 1;
        }
        host::CallResult r = host::Call(RangePlugin().loaded, 2, inputs);
        if (r.raised)
            c.fault = r.id + ": " + r.message;
        else if (!r.faults.empty())
            c.fault = r.faults[0];
        else if (mxGetScalar(r.outputs[1]) != (double)want)
            c.fault = "the plug-in found " + std::to_string(mxGetScalar(r.outputs[1])) +
                      ", not " + std::to_string(want);
        host::Release();
        for (Row row : {kPlainRow, kBaselineRow, kIdiomRow})
            if (c.fault.empty() && RunOn(row, a, c, d.mask.data()) != want)
                c.fault = std::string(kRowNames[row]) + " differs from the plug-in";
        if (planted)
            memcpy(middle, saved.data(), size);
    }
}

void BM_KeyCase(benchmark::State& state, size_t which, int size, Row row)
{
    KeyCase& c = gKeyCases[which];
    bench::Plugin& plugin = RangePlugin();
    if (plugin.entry == nullptr) {
        state.SkipWithError(plugin.error.c_str());
        return;
    }
    ClassData& d = DataFor(c.classIndex, c.finiteOnly);
    mxClassID cls = kClasses[c.classIndex].cls;
    if (c.limits.empty()) {
        c.limits = {LimitOf(cls, c.lo), LimitOf(cls, c.hi)};
        for (char letter : c.key)
            c.limits.push_back(mxCreateString(std::string(1, letter).c_str()));
    }
    if (!c.checked)
        CheckCase(c, d);
    if (!c.fault.empty()) {
        state.SkipWithError(c.fault.c_str());
        return;
    }
    const mxArray* a = d.arrays[size];
    std::vector<const mxArray*> in = {a};
    in.insert(in.end(), c.limits.begin(), c.limits.end());
    const uint64_t* words = (const uint64_t*)mxGetData(a);
    size_t count = (size_t)(kSizes[size].bytes / sizeof(uint64_t));
    bool avx2 = HasAvx2();
    uint64_t found = 0;  // any index a scan returned: a full scan finds nothing
    // One run of a row's work, in seconds.
    auto once = [&](Row r) {
        auto start = std::chrono::steady_clock::now();
        if (r == kPluginRow) {
            mxArray* out[2] = {nullptr, nullptr};
            plugin.entry(2, out, (int)in.size(), in.data());
            found |= (uint64_t)mxGetScalar(out[1]);
            mxDestroyArray(out[0]);
            mxDestroyArray(out[1]);
        } else if (r == kFloorRow) {
            uint64_t acc = avx2 ? XorWordsAvx2(words, count) : XorWordsBaseline(words, count);
            benchmark::DoNotOptimize(acc);
        } else {
            found |= RunOn(r, a, c, d.mask.data());
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The plug-in's row also reads the buffer after each call, and the
    // baseline path's row runs the plain loop and reads the buffer, and each
    // keeps the ratios of those times: the load of a shared machine shifts
    // between rows, hardly between two calls.
    std::vector<Row> runs = {row};
    if (row == kPluginRow)
        runs.push_back(kFloorRow);
    if (row == kBaselineRow)
        runs.insert(runs.end(), {kPlainRow, kFloorRow});
    const size_t floor = runs.size() - 1, plain = 1;
    if (BestOf(size)) {
        // One iteration: the rows' runs interleaved kBestOf times, each row's
        // time its best run, the ratios those of the best runs.
        std::vector<double> best(runs.size(), 1e30);
        for (auto _ : state)
            for (int k = 0; k < kBestOf; k++)
                for (size_t r = 0; r < runs.size(); r++)
                    best[r] = std::min(best[r], once(runs[r]));
        state.SetIterationTime(best[0]);
        state.counters["best_of"] = kBestOf;
        if (row == kPluginRow || row == kBaselineRow)
            state.counters["per_floor"] = best[0] / best[floor];
        if (row == kBaselineRow)
            state.counters["per_plain"] = best[0] / best[plain];
    } else {
        std::vector<std::vector<double>> ratios(runs.size());
        for (auto _ : state) {
            double t[3] = {0, 0, 0};
            for (size_t r = 0; r < runs.size(); r++)
                t[r] = once(runs[r]);
            state.SetIterationTime(t[0]);
            for (size_t r = 1; r < runs.size(); r++)
                ratios[r].push_back(t[0] / t[r]);
        }
        for (size_t r = 1; r < runs.size(); r++) {
            std::sort(ratios[r].begin(), ratios[r].end());
            double median = ratios[r].empty() ? 0 : ratios[r][ratios[r].size() / 2];
            state.counters[r == floor ? "per_floor" : "per_plain"] = median;
        }
    }
    if (found != 0)
        state.SkipWithError("found an element in a full scan");
    state.SetBytesProcessed((int64_t)(state.iterations() * kSizes[size].bytes));
}

std::string KeyName(const std::string& key) { return key.empty() ? "none" : key; }

std::string RowName(size_t which, int size, Row row)
{
    const KeyCase& c = gKeyCases[which];
    return std::string("rangeBreach/") + kClasses[c.classIndex].name + "/key_" + KeyName(c.key) +
           "/" + kSizes[size].name + "/" + kRowNames[row];
}

void RegisterKeyCases()
{
    for (size_t classIndex = 0; classIndex < kClassCount; classIndex++) {
        const BenchClass& bc = kClasses[classIndex];
        bool isSigned = bc.cls == mxDOUBLE_CLASS || bc.cls == mxSINGLE_CLASS ||
                        bc.cls == mxINT8_CLASS || bc.cls == mxINT16_CLASS ||
                        bc.cls == mxINT32_CLASS || bc.cls == mxINT64_CLASS;
        for (const std::string& key : bc.keys) {
            KeyCase c;
            c.classIndex = classIndex;
            c.key = key;
            c.atLimit = key.find('e') != std::string::npos;
            c.magnitude = key.find('a') != std::string::npos;
            c.finiteOnly = key.find('f') != std::string::npos;
            c.lo = isSigned && !c.magnitude ? -bc.limit : 0;
            c.hi = bc.limit;
            gKeyCases.push_back(c);
        }
    }
    for (size_t which = 0; which < gKeyCases.size(); which++)
        for (int size = 0; size < kSizeCount; size++)
            for (Row row : {kPluginRow, kPlainRow, kBaselineRow, kIdiomRow, kFloorRow}) {
                benchmark::internal::Benchmark* b =
                    benchmark::RegisterBenchmark(RowName(which, size, row).c_str(), BM_KeyCase,
                                                 which, size, row)
                        ->Unit(benchmark::kMicrosecond)
                        ->UseManualTime();
                if (BestOf(size))
                    b->Iterations(1);
                else
                    b->MinTime(0.05)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
            }
}

// Shows the median of each row's repetitions (and rows without
// repetitions), and keeps their times for the ratios.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    std::map<std::string, double> paired;  // by row name and "#counter": the paired ratios
    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            shown.push_back(r);
            if (r.error_occurred)
                continue;
            times[r.run_name.function_name] = r.GetAdjustedRealTime();
            for (const char* counter : {"per_floor", "per_plain"}) {
                auto ratio = r.counters.find(counter);
                if (ratio != r.counters.end())
                    paired[r.run_name.function_name + "#" + counter] = ratio->second.value;
            }
        }
        ConsoleReporter::ReportRuns(shown);
    }
};

// The worst of one ratio over the cases, and where.
struct Worst {
    double ratio = 0;
    std::string where;
    void Take(double r, const std::string& label)
    {
        if (r > ratio) {
            ratio = r;
            where = label;
        }
    }
};

// A target on the speed of a path against the floor's at the judged size:
// the worst time ratio must stay within 1 / least.
void PrintTarget(const char* path, double least, const Worst& w)
{
    double speed = w.ratio > 0 ? 1 / w.ratio : 0;
    printf("rangeBreach target: %s at least %.1f of the floor's speed at %s, every class and "
           "key, best of %d runs interleaved with the floor's: worst %.2f (%s): %s\n",
           path, least, kSizes[kJudgedSize].name, kBestOf, speed, w.where.c_str(),
           speed >= least ? "met" : "not met");
}

// One line a case and size with the plug-in's time over each other row's
// (over the floor the paired ratio of its own row) and the baseline path's
// paired ratios to the plain loop and to the floor, then the worst of each,
// then the targets.
void PrintRatios(const std::map<std::string, double>& times,
                 const std::map<std::string, double>& paired)
{
    const Row rows[] = {kPluginRow, kPlainRow, kBaselineRow, kIdiomRow, kFloorRow};
    Worst worstFloor, worstPlain, worstIdiom, worstBaseline, judgedPlugin, judgedBaseline;
    size_t counted = 0, judged = 0;
    printf("\nrangeBreach ratios of times (below 1: faster than the row named); 4 and 64 MiB: "
           "medians of %d repetitions and of paired runs, 128 and 256 MiB: best of %d runs "
           "interleaved:\n",
           kRepetitions, kBestOf);
    printf("%-26s %14s %14s %14s %16s %16s\n", "case", "plugin/floor", "plugin/plain",
           "plugin/idiom", "baseline/plain", "baseline/floor");
    for (size_t which = 0; which < gKeyCases.size(); which++) {
        for (int size = 0; size < kSizeCount; size++) {
            double t[5];
            bool all = true;
            for (Row row : rows) {
                auto found = times.find(RowName(which, size, row));
                all = all && found != times.end() && found->second > 0;
                t[row] = all ? found->second : 0;
            }
            auto perFloor = paired.find(RowName(which, size, kPluginRow) + "#per_floor");
            auto perPlain = paired.find(RowName(which, size, kBaselineRow) + "#per_plain");
            auto baseFloor = paired.find(RowName(which, size, kBaselineRow) + "#per_floor");
            all = all && perFloor != paired.end() && perPlain != paired.end() &&
                  baseFloor != paired.end();
            std::string label = std::string(kClasses[gKeyCases[which].classIndex].name) + " " +
                                KeyName(gKeyCases[which].key) + " " + kSizes[size].name;
            if (!all) {
                printf("%-26s not measured\n", label.c_str());
                continue;
            }
            counted++;
            printf("%-26s %14.2f %14.2f %14.2f %16.2f %16.2f\n", label.c_str(), perFloor->second,
                   t[0] / t[kPlainRow], t[0] / t[kIdiomRow], perPlain->second,
                   baseFloor->second);
            worstFloor.Take(perFloor->second, label);
            worstPlain.Take(t[0] / t[kPlainRow], label);
            worstIdiom.Take(t[0] / t[kIdiomRow], label);
            worstBaseline.Take(perPlain->second, label);
            if (size == kJudgedSize) {
                judged++;
                judgedPlugin.Take(perFloor->second, label);
                judgedBaseline.Take(baseFloor->second, label);
            }
        }
    }
    if (counted == 0) {
        printf("rangeBreach summary: nothing measured\n");
        return;
    }
    printf("rangeBreach summary over %zu cases: worst plugin/floor %.2f (%s); worst "
           "plugin/plain %.2f (%s); worst plugin/idiom %.2f (%s); worst baseline/plain %.2f "
           "(%s)\n",
           counted, worstFloor.ratio, worstFloor.where.c_str(), worstPlain.ratio,
           worstPlain.where.c_str(), worstIdiom.ratio, worstIdiom.where.c_str(),
           worstBaseline.ratio, worstBaseline.where.c_str());
    if (judged == 0) {
        printf("rangeBreach targets: nothing measured at %s\n", kSizes[kJudgedSize].name);
        return;
    }
    if (RangePathRuns(kAvx2Path))
        PrintTarget("the plug-in's AVX2 form", 0.9, judgedPlugin);
    else
        printf("rangeBreach target: the AVX2 form cannot run on this processor\n");
    PrintTarget("the SSE2 form (baseline path)", 0.8, judgedBaseline);
}

// What the block tests cost where memory does not bound them: each path's
// best of many scans of an array that the L2 cache holds, in ns a 64-byte
// line, beside the floor's at the judged size. A path whose compute takes
// about as long as the floor's line cannot keep up with memory, whatever
// the prefetching.
void PrintCompute(const std::map<std::string, double>& times)
{
    const uint64_t bytes = 256u << 10;
    const double lines = (double)bytes / 64;
    const double judgedLines = (double)kSizes[kJudgedSize].bytes / 64;
    bool header = false;
    for (size_t which = 0; which < gKeyCases.size(); which++) {
        auto floor = times.find(RowName(which, kJudgedSize, kFloorRow));
        if (floor == times.end())
            continue;
        const KeyCase& c = gKeyCases[which];
        mxArray* a = MakeArray(kClasses[c.classIndex], bytes, c.finiteOnly);
        std::vector<mxLogical> mask;
        double best[2] = {1e30, 1e30};
        const Row paths[2] = {kAvx2Row, kBaselineRow};
        for (int p = 0; p < 2; p++) {
            if (paths[p] == kAvx2Row && !RangePathRuns(kAvx2Path))
                continue;
            for (int k = 0; k < 400; k++) {
                auto start = std::chrono::steady_clock::now();
                uint64_t index = RunOn(paths[p], a, c, mask.data());
                benchmark::DoNotOptimize(index);
                auto end = std::chrono::steady_clock::now();
                best[p] = std::min(best[p], std::chrono::duration<double>(end - start).count());
            }
        }
        mxDestroyArray(a);
        if (!header)
            printf("\nrangeBreach compute in cache (256 KiB, best of 400), ns a 64-byte line; the "
                   "floor's at %s:\n",
                   kSizes[kJudgedSize].name);
        header = true;
        std::string label = std::string(kClasses[c.classIndex].name) + " " + KeyName(c.key);
        printf("%-26s AVX2 %6.2f  SSE2 %6.2f  floor %6.2f\n", label.c_str(),
               best[0] < 1e30 ? best[0] * 1e9 / lines : 0.0, best[1] * 1e9 / lines,
               floor->second * 1e-6 * 1e9 / judgedLines);
    }
}

// ---------------------------------------------------------------------------
// 10^7 elements against Octave.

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
    s.plugin = RangePlugin();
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
    bool avx2 = HasAvx2();
    for (auto _ : state) {
        uint64_t acc = avx2 ? XorWordsAvx2(words, count) : XorWordsBaseline(words, count);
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
    RegisterKeyCases();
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

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter.times, reporter.paired);
    PrintCompute(reporter.times);
    benchmark::Shutdown();
    return 0;
}
