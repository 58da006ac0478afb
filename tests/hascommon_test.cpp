// hasCommon through the stand-in host: the matching rule of every class,
// NaN payloads and signs, logical runs, the checks in their order, the
// output slot, and the NaN self-test both passing and failing. The logical
// scans are swept over every length and starting offset directly, and each
// search strategy (direct, bitmap, and the buckets in every vector form
// this processor runs) is run on the same inputs and held to the plain
// pairwise comparison, with the bucket table's layout around a full bucket
// and key 0; through the plug-in, the switch points between strategies and
// a refused table.
#include "test_support.h"

#include "../arrays/common_search.h"
#include "../arrays/logical_scan.h"
#include "../gateway/memory_hints.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

double DoubleFromBits(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

float SingleFromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// ---------------------------------------------------------------------------
// The logical scans against a test of every single byte, for every run length
// from 0 to 64 and every starting offset within a word, with at most one byte
// that differs from the rest. The bytes around the run hold what the scan
// looks for, so a scan that reads outside its run answers wrongly.

bool ByteByByte(const mxLogical* run, size_t count, bool lookForTrue)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(run);
    for (size_t i = 0; i < count; i++)
        if ((p[i] != 0) == lookForTrue)
            return true;
    return false;
}

TEST(LogicalScan, EqualsByteByByteForEveryLengthAndOffset)
{
    const size_t kMaxLength = 64;
    alignas(8) mxLogical buffer[8 + kMaxLength + 8 + 8];
    ASSERT_EQ(reinterpret_cast<uintptr_t>(buffer) % 8, 0u);
    for (int lookForTrue = 0; lookForTrue <= 1; lookForTrue++) {
        const mxLogical outside = lookForTrue ? 1 : 0;
        for (size_t offset = 0; offset < 8; offset++) {
            mxLogical* run = buffer + 8 + offset;
            for (size_t length = 0; length <= kMaxLength; length++) {
                for (int background = 0; background <= 1; background++) {
                    // odd == length: no differing byte.
                    for (size_t odd = 0; odd <= length; odd++) {
                        std::memset(buffer, outside, sizeof buffer);
                        std::memset(run, background, length);
                        if (odd < length)
                            run[odd] = (mxLogical)!background;
                        bool want = ByteByByte(run, length, lookForTrue != 0);
                        bool got = lookForTrue ? AnyTrue(run, length) : AnyFalse(run, length);
                        if (got != want) {
                            ADD_FAILURE() << (lookForTrue ? "AnyTrue" : "AnyFalse") << " offset "
                                          << offset << " length " << length << " background "
                                          << background << " differing byte " << odd << ": got "
                                          << got << ", byte by byte " << want;
                            return;
                        }
                    }
                }
            }
        }
    }
}

TEST(LogicalScan, EmptyRunHasNothing)
{
    EXPECT_FALSE(AnyTrue(nullptr, 0));
    EXPECT_FALSE(AnyFalse(nullptr, 0));
}

// ---------------------------------------------------------------------------
// The search strategies against the pairwise comparison, on the element
// types the plug-in searches with (signed classes and char share them).

template <typename T>
bool Matches(T x, T y)
{
    if constexpr (std::is_floating_point<T>::value)
        return x == y || (x != x && y != y);
    else
        return x == y;
}

template <typename T>
bool Pairwise(const std::vector<T>& probe, const std::vector<T>& scanned)
{
    for (T p : probe)
        for (T x : scanned)
            if (Matches(p, x))
                return true;
    return false;
}

template <typename T>
T FromBits(uint64_t bits)
{
    T x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The vector forms of the buckets and the walk, by name; those this machine
// does not run are reported once, as skipped (VectorForms).
const std::pair<VectorForm, const char*> kForms[] = {
    {kPlainForm, "plain"}, {kSse2Form, "SSE2"}, {kAvx2Form, "AVX2"}};

// The walk in every form this machine runs: each must take the arrays as
// sorted or not alike and give one answer. Returns whether they were
// taken, and the answer in *tf.
template <typename O>
bool MergeInEveryForm(const std::vector<O>& a, const std::vector<O>& b, bool* tf,
                      const std::string& what)
{
    const bool unset = *tf;  // the caller's wrong answer, left by a form that sets none
    bool taken = false, first = true;
    for (const auto& form : kForms) {
        if (!FormRuns(form.first))
            continue;
        bool answer = unset;
        const bool sorted = MergeIfSorted(form.first, a.data(), a.size(), b.data(), b.size(),
                                          &answer);
        if (first) {
            taken = sorted;
            *tf = answer;
            first = false;
            continue;
        }
        EXPECT_EQ(sorted, taken) << what << ": " << form.second << " walk, taken as sorted";
        if (sorted && taken) {
            EXPECT_EQ(answer, *tf) << what << ": " << form.second << " walk";
        }
    }
    return taken;
}

// One form's search in a table taken as the host would give it: zeroed, at
// an address one past a line (so the alignment uses its whole slack), with
// guard bytes on both sides that must stay.
template <typename K, typename T>
bool BucketsWith(VectorForm form, const std::vector<T>& probe, const std::vector<T>& scanned,
                 const std::string& what)
{
    const size_t bytes = (size_t)BucketTableBytes(probe.size(), sizeof(K));
    const unsigned char guard = 0xA5;
    std::vector<unsigned char> memory(64 + bytes + 64, guard);
    unsigned char* base = memory.data() + 64 - (uintptr_t)memory.data() % 64 + 1;
    if (base + bytes + 1 > memory.data() + memory.size())
        base -= 64;
    std::memset(base, 0, bytes);
    const bool tf = BucketCommon<K>(form, probe.data(), probe.size(), scanned.data(),
                                    scanned.size(), base);
    EXPECT_EQ(base[-1], guard) << what << ": wrote before its table";
    EXPECT_EQ(base[bytes], guard) << what << ": wrote past its table";
    return tf;
}

// The order sort leaves: ascending, NaN last.
template <typename O>
bool SortsBefore(O x, O y)
{
    if (x != x)
        return false;
    return y != y || x < y;
}

// The walk on sorted copies of both arrays, each ascending and descending
// (NaN first, as a descending sort leaves it), in the order of O: every
// copy must be taken as sorted and give the pairwise answer.
template <typename O, typename T>
void ExpectSortedWalk(const std::vector<T>& probe, const std::vector<T>& scanned, bool want,
                      const std::string& what)
{
    std::vector<O> up[2] = {std::vector<O>(probe.size()), std::vector<O>(scanned.size())};
    if (!probe.empty())
        std::memcpy(up[0].data(), probe.data(), probe.size() * sizeof(T));
    if (!scanned.empty())
        std::memcpy(up[1].data(), scanned.data(), scanned.size() * sizeof(T));
    for (std::vector<O>& x : up)
        std::stable_sort(x.begin(), x.end(), SortsBefore<O>);
    const std::vector<O> down[2] = {std::vector<O>(up[0].rbegin(), up[0].rend()),
                                    std::vector<O>(up[1].rbegin(), up[1].rend())};
    for (int order = 0; order < 4; order++) {
        const std::vector<O>& a = order & 1 ? down[0] : up[0];
        const std::vector<O>& b = order & 2 ? down[1] : up[1];
        bool tf = !want;
        EXPECT_TRUE(MergeInEveryForm(a, b, &tf, what))
            << what << ": sorted copies " << order << " not taken as sorted";
        EXPECT_EQ(tf, want) << what << ": walk of sorted copies " << order;
    }
}

// Every strategy of the type, against the pairwise answer, each bucket form
// this machine runs; for the classes of 32 and 64 bits also the walk, on
// these arrays where they are sorted and on sorted copies of them, in the
// unsigned and the signed order of the integers. Returns that answer.
template <typename T>
bool ExpectEveryStrategy(const std::vector<T>& probe, const std::vector<T>& scanned,
                         const std::string& what)
{
    const bool want = Pairwise(probe, scanned);
    if constexpr (sizeof(T) >= 4) {
        bool tf = !want;
        if (MergeInEveryForm(probe, scanned, &tf, what)) {
            EXPECT_EQ(tf, want) << what << ": walk";
        }
        ExpectSortedWalk<T>(probe, scanned, want, what);
        if constexpr (std::is_integral<T>::value)
            ExpectSortedWalk<typename std::make_signed<T>::type>(probe, scanned, want, what);
    }
    EXPECT_EQ(DirectCommon(probe.data(), probe.size(), scanned.data(), scanned.size()), want)
        << what << ": direct";
#if defined(VANTREL_SIMD_AVX2)
    if (CpuRunsAvx2()) {
        EXPECT_EQ(DirectCommonAvx2(probe.data(), probe.size(), scanned.data(), scanned.size()),
                  want)
            << what << ": direct by AVX2";
    }
#endif
    if constexpr (sizeof(T) <= 2) {
        EXPECT_EQ(BitmapCommon(probe.data(), probe.size(), scanned.data(), scanned.size()), want)
            << what << ": bitmap";
    } else {
        typedef decltype(KeyOf(T())) K;
        for (const auto& form : kForms) {
            if (FormRuns(form.first)) {
                EXPECT_EQ(BucketsWith<K>(form.first, probe, scanned, what), want)
                    << what << ": " << form.second << " buckets";
            }
        }
    }
    return want;
}

// The inverses of the mixers, to craft keys whose mixed values are chosen.
uint64_t InverseOdd(uint64_t a)
{
    uint64_t x = a;  // Newton's iteration doubles the correct low bits
    for (int i = 0; i < 6; i++)
        x *= 2 - a * x;
    return x;
}

uint64_t Unmix(uint64_t m)
{
    m ^= (m >> 31) ^ (m >> 62);
    m *= InverseOdd(0x94D049BB133111EBull);
    m ^= (m >> 27) ^ (m >> 54);
    m *= InverseOdd(0xBF58476D1CE4E5B9ull);
    m ^= (m >> 30) ^ (m >> 60);
    return m;
}

uint32_t Unmix(uint32_t m)
{
    m ^= m >> 16;
    m *= (uint32_t)InverseOdd(0xC2B2AE35u);
    m ^= (m >> 13) ^ (m >> 26);
    m *= (uint32_t)InverseOdd(0x85EBCA6Bu);
    m ^= m >> 16;
    return m;
}

// `count` distinct keys of T (not NaN, not zero) whose home bucket in a
// table for `nProbe` probe elements is `bucket`, the k-th from mixed values
// `from` + k above the bucket's lowest.
template <typename T>
std::vector<T> Colliding(size_t count, uint64_t nProbe, uint64_t bucket, uint64_t from)
{
    typedef decltype(KeyOf(T())) K;
    std::vector<T> out;
    const uint64_t buckets = BucketCount(nProbe, sizeof(K));
    for (uint64_t k = from; out.size() < count; k++) {
        uint64_t mixed;
        if (sizeof(K) == 8) {
            // Top 32 bits that scale to `bucket`.
            const uint64_t top = ((bucket << 32) + buckets - 1) / buckets;
            mixed = (top << 32) | k;
        } else {
            mixed = ((bucket << 32) + buckets - 1) / buckets + k;
        }
        const T x = FromBits<T>(Unmix((K)mixed));
        if (x != x || x == 0)
            continue;
        if (HomeBucket(MixKey(KeyOf(x)), buckets) == bucket)
            out.push_back(x);
    }
    return out;
}

template <typename T>
class CommonStrategies : public ::testing::Test {};

typedef ::testing::Types<uint8_t, uint16_t, uint32_t, uint64_t, float, double> SearchTypes;
TYPED_TEST_SUITE(CommonStrategies, SearchTypes);

TEST(CommonStrategies, UnmixInvertsTheMixers)
{
    for (uint64_t m : {0ull, 1ull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull,
                       0x0123456789ABCDEFull}) {
        EXPECT_EQ(MixKey(Unmix(m)), m) << std::hex << m;
        EXPECT_EQ(MixKey(Unmix((uint32_t)m)), (uint32_t)m) << std::hex << m;
    }
}

// Inputs that defeat a weak hash or a careless table: repeated values, all
// equal, all NaN, multiples of a power of two, values that differ only in
// their high bits, both zeros, and keys crafted to share one home bucket
// (the first and the last, so that the chain wraps). Each without a match and
// then with one planted at the start, across block edges and at the end.
TYPED_TEST(CommonStrategies, AgreeWithThePairwiseComparison)
{
    typedef TypeParam T;
    const int bits = 8 * sizeof(T);
    const size_t nProbe = 100, nScanned = 600;
    struct Case {
        std::string label;
        std::vector<T> probe, scanned;
    };
    std::vector<Case> cases;
    auto Make = [&](const std::string& label, auto probeAt, auto scannedAt) {
        Case c{label, {}, {}};
        for (size_t k = 0; k < nProbe; k++)
            c.probe.push_back(probeAt(k));
        for (size_t k = 0; k < nScanned; k++)
            c.scanned.push_back(scannedAt(k));
        cases.push_back(c);
    };
    // Odd against even values (wrapping at the width of 8 bits).
    Make("distinct", [](size_t k) { return (T)(2 * k + 1); },
         [](size_t k) { return (T)((2 * k + 2) % 256); });
    Make("repeated", [](size_t k) { return (T)(1 + 2 * (k % 3)); },
         [](size_t k) { return (T)(2 * (k % 7)); });
    Make("all equal", [](size_t) { return (T)5; }, [](size_t) { return (T)6; });
    if constexpr (std::is_floating_point<T>::value) {
        const uint64_t nanBits = sizeof(T) == 8 ? 0x7FF8000000000000ull : 0x7FC00000ull;
        const uint64_t signBit = (uint64_t)1 << (bits - 1);
        Make("all NaN", [&](size_t k) { return FromBits<T>(nanBits | (k % 5) | (k % 2 ? signBit : 0)); },
             [](size_t k) { return (T)k; });
        // One NaN, of a payload and sign that no probe NaN has, at the end.
        Make("NaNs of other payloads", [&](size_t k) { return FromBits<T>(nanBits | (k % 5)); },
             [&](size_t k) { return k == 599 ? FromBits<T>(nanBits | signBit | 0x100) : (T)k; });
        Make("NaN against infinities", [&](size_t) { return FromBits<T>(nanBits); },
             [](size_t k) { return k % 2 ? std::numeric_limits<T>::infinity()
                                         : -std::numeric_limits<T>::infinity(); });
        Make("multiples of 2^20", [](size_t k) { return (T)((2 * k + 1) * 1048576.0); },
             [](size_t k) { return (T)((2 * k + 2) * 1048576.0); });
        // Equal mantissas, different exponents and signs.
        Make("only the exponent differs",
             [](size_t k) { return (T)std::ldexp(k % 2 ? -1.5 : 1.5, (int)(2 * (k % 40))); },
             [](size_t k) { return (T)std::ldexp(k % 2 ? -1.5 : 1.5, (int)(2 * (k % 40) + 1)); });
        Make("-0 against numbers", [](size_t k) { return k == 50 ? (T)-0.0 : (T)(2 * k + 1); },
             [](size_t k) { return (T)(2 * k + 2); });
        Make("-0 against +0", [](size_t k) { return k == 99 ? (T)-0.0 : (T)(2 * k + 1); },
             [](size_t k) { return k == 599 ? (T)0.0 : (T)(2 * k + 2); });
        Make("smallest subnormals against zeros", [](size_t k) { return FromBits<T>(k + 1); },
             [](size_t k) { return k % 2 ? (T)0.0 : (T)-0.0; });
    } else {
        const T ones = (T)~(T)0;
        Make("all ones", [&](size_t) { return ones; }, [](size_t) { return (T)0; });
        Make("multiples of a power of two",
             [&](size_t k) { return (T)((uint64_t)(2 * k + 1) << (bits > 8 ? bits - 8 : 0)); },
             [&](size_t k) { return (T)((uint64_t)(2 * k + 2) << (bits > 8 ? bits - 8 : 0)); });
        // A common low pattern; the values differ in their top byte only.
        Make("only the high bits differ",
             [&](size_t k) { return (T)(((uint64_t)(2 * k + 1) << (bits - 8)) | ((T)0x5A5A5A5A5A5A5A5Aull >> 8)); },
             [&](size_t k) { return (T)(((uint64_t)(2 * k) << (bits - 8)) | ((T)0x5A5A5A5A5A5A5A5Aull >> 8)); });
        Make("zero in the probe", [](size_t k) { return (T)(k == 0 ? 0 : 2 * k + 1); },
             [](size_t k) { return (T)(2 * k + 2); });
        Make("zero on both sides", [](size_t k) { return (T)(k == 0 ? 0 : 2 * k + 1); },
             [](size_t k) { return (T)(k == 599 ? 0 : 2 * k + 2); });
    }
    if constexpr (sizeof(T) >= 4) {
        typedef decltype(KeyOf(T())) K;
        for (uint64_t bucket : {(uint64_t)0, BucketCount(nProbe, sizeof(K)) - 1}) {
            const std::vector<T> probe = Colliding<T>(nProbe, nProbe, bucket, 0);
            // Absent keys with the same home walk the whole chain.
            const std::vector<T> absent = Colliding<T>(nScanned, nProbe, bucket, 1u << 20);
            Make(bucket == 0 ? "crafted collisions in the first bucket" : "crafted collisions in the last bucket",
                 [&](size_t k) { return probe[k]; }, [&](size_t k) { return absent[k]; });
        }
    }
    for (const Case& c : cases) {
        if (ExpectEveryStrategy(c.probe, c.scanned, c.label))
            continue;
        const size_t plants[][2] = {{0, 0}, {nProbe - 1, 255}, {50, 256}, {nProbe - 1, nScanned - 1}};
        for (const auto& at : plants) {
            std::vector<T> scanned = c.scanned;
            scanned[at[1]] = c.probe[at[0]];
            EXPECT_TRUE(ExpectEveryStrategy(c.probe, scanned,
                                            c.label + ", probe " + std::to_string(at[0]) +
                                                " at " + std::to_string(at[1])));
        }
    }
}

// Short and empty runs on either side, and scanned runs that end inside,
// at and just past a block.
TYPED_TEST(CommonStrategies, EveryLengthAroundTheBlocks)
{
    typedef TypeParam T;
    for (size_t nProbe : {0, 1, 2, 3, 9, 49, 50}) {
        for (size_t nScanned : {0, 1, 2, 255, 256, 257, 511, 512, 513, 769}) {
            std::vector<T> probe, scanned;
            for (size_t k = 0; k < nProbe; k++)
                probe.push_back((T)(2 * k + 1));
            for (size_t k = 0; k < nScanned; k++)
                scanned.push_back((T)((2 * k + 2) % 256));
            const std::string what = std::to_string(nProbe) + " x " + std::to_string(nScanned);
            EXPECT_FALSE(ExpectEveryStrategy(probe, scanned, what));
            if (nProbe > 0 && nScanned > 0) {
                scanned.back() = probe.back();
                EXPECT_TRUE(ExpectEveryStrategy(probe, scanned, what + ", match at the end"));
            }
        }
    }
}

// The walk of two sorted arrays, in the order of each class: the pairwise
// answer where both are sorted (as sort leaves them, either direction), and
// no answer where one is not, so that the table takes it.
template <typename O>
class SortedWalk : public ::testing::Test {};

typedef ::testing::Types<int32_t, uint32_t, int64_t, uint64_t, float, double> OrderTypes;
TYPED_TEST_SUITE(SortedWalk, OrderTypes);

template <typename O>
std::vector<O> Steps(size_t n, O first, O step)
{
    std::vector<O> x;
    for (size_t k = 0; k < n; k++)
        x.push_back((O)(first + (O)k * step));
    return x;
}

template <typename O>
std::vector<O> Joined(std::vector<O> x, const std::vector<O>& y)
{
    x.insert(x.end(), y.begin(), y.end());
    return x;
}

TYPED_TEST(SortedWalk, AgreesWithThePairwiseComparison)
{
    typedef TypeParam O;
    const O low = std::numeric_limits<O>::lowest(), high = std::numeric_limits<O>::max();
    struct Case {
        std::string label;
        std::vector<O> a, b;
    };
    std::vector<Case> cases = {
        {"repeats, odd against even", {1, 1, 3, 3, 3, 5, 7, 7, 9, 9, 9, 11},
         {0, 2, 2, 4, 6, 6, 8, 10}},
        {"repeats meeting at the last", {1, 1, 3, 3, 3, 5, 7, 7, 12}, {0, 2, 2, 4, 6, 12, 12}},
        {"a block of equals on each side", {5, 5, 5, 5, 5, 5, 5, 5}, {4, 4, 4, 4, 5, 6, 6, 6}},
        {"one element against many", {41}, Steps<O>(1000, 0, 2)},
        {"one element past the end", {(O)3001}, Steps<O>(1000, 1, 3)},
        {"one element before the start", {0}, Steps<O>(1000, 1, 3)},
        {"empty against many", {}, Steps<O>(100, 0, 1)},
        {"the class's extremes", {low, (O)0, high}, {low, high}},
        {"the class's extremes apart", {low, high}, {(O)(low + 1), (O)(high - 1)}},
    };
    // Very different lengths, so that the search gallops: the short
    // array's values before, inside and past the long one, its last value
    // at the long one's last or one past it.
    for (size_t n : {3, 10, 100}) {
        const std::vector<O> longRun = Steps<O>(5000 + n, 1, 2);
        const std::string ofN = std::to_string(n) + " against " + std::to_string(longRun.size());
        cases.push_back({ofN + ", spread, none equal", Steps<O>(n, 0, (O)(2 * 37)), longRun});
        const std::vector<O> spread = Steps<O>(n, 0, 4);
        cases.push_back({ofN + ", past the end", Steps<O>(n, (O)(2 * longRun.size() + 2), 2),
                         longRun});
        cases.push_back({ofN + ", the last equal", Joined(spread, {longRun.back()}), longRun});
        cases.push_back({ofN + ", one past the last", Joined(spread, {(O)(longRun.back() + 1)}),
                         longRun});
    }
    // Lengths around the walk's and the order test's blocks, a match at
    // the end of both or none.
    for (size_t n : {1, 2, 3, 4, 5, 7, 8, 9, 63, 64, 65, 66, 129}) {
        const std::string ofN = std::to_string(n) + " against " + std::to_string(n + 3);
        cases.push_back({ofN, Steps<O>(n, 1, 2), Steps<O>(n + 3, 0, 2)});
        std::vector<O> b = Steps<O>(n + 3, 0, 2);
        b.back() = (O)(2 * n + 7);
        cases.push_back({ofN + ", both end at one value",
                         Joined(Steps<O>(n, 1, 2), {(O)(2 * n + 7)}), b});
    }
    // The one equal pair at every place of both arrays' blocks, in each of
    // the four walks (120 elements: a few blocks of 8 and a rest a walk).
    for (size_t shift = 0; shift < 9; shift++) {
        for (size_t at = 0; at < 120; at++) {
            std::vector<O> b = Steps<O>(120, 1, 2);
            b[at] = (O)(2 * at);
            cases.push_back({"one pair, at " + std::to_string(at) + " of b, a from " +
                                 std::to_string(2 * shift),
                             Steps<O>(120, (O)(2 * shift), 2), b});
        }
    }
    if constexpr (std::is_floating_point<O>::value) {
        const O nan = std::numeric_limits<O>::quiet_NaN(), inf = std::numeric_limits<O>::infinity();
        cases.push_back({"NaN tail on one side", {1, 3, 5, nan, nan}, {0, 2, 4, 6}});
        cases.push_back({"NaN tail on the other side", {1, 3, 5}, {0, 2, 4, nan}});
        cases.push_back({"NaN tails on both sides", {1, 3, 5, nan}, {0, 2, 4, -nan, nan}});
        cases.push_back({"all NaN against numbers", {nan, nan}, {0, 2, 4}});
        cases.push_back({"all NaN against all NaN", {nan}, {nan, nan, nan}});
        cases.push_back({"NaN against infinities", {-inf, nan}, {-1, inf}});
        cases.push_back({"-0 against +0 where the walk meets", {-3, -1, (O)-0.0}, {(O)0.0, 2, 4}});
        cases.push_back({"+0 against -0 where the walk meets", {(O)0.0, 1, 3}, {-2, -1, (O)-0.0}});
        cases.push_back({"zeros of both signs interleaved", {-1, (O)-0.0, (O)0.0, (O)-0.0, 1},
                         {(O)0.0, 2}});
        cases.push_back({"-0 in a gallop", {(O)-0.0},
                         Joined(Steps<O>(300, -301, 1), Steps<O>(300, 0, 1))});
        cases.push_back({"a NaN tail and -0 against +0", {-2, (O)-0.0, nan}, {(O)0.0, 7}});
    }
    for (const Case& c : cases) {
        const bool want = Pairwise(c.a, c.b);
        for (int order = 0; order < 4; order++) {
            // Descending copies put the NaNs first, as a descending sort does.
            std::vector<O> a = c.a, b = c.b;
            if (order & 1)
                std::reverse(a.begin(), a.end());
            if (order & 2)
                std::reverse(b.begin(), b.end());
            for (int swap = 0; swap < 2; swap++) {
                const std::vector<O>& x = swap ? b : a;
                const std::vector<O>& y = swap ? a : b;
                bool tf = !want;
                EXPECT_TRUE(MergeInEveryForm(x, y, &tf, c.label))
                    << c.label << ", order " << order << ": not taken as sorted";
                EXPECT_EQ(tf, want) << c.label << ", order " << order << (swap ? ", swapped" : "");
            }
        }
    }
}

// The order test stops at the first element out of order: an array sorted
// but for its last element, in the order test's block or past it, is not
// walked, nor a descending one with a NaN anywhere but its front, nor an
// ascending one with a number after a NaN.
TYPED_TEST(SortedWalk, RefusesAnArrayOutOfOrder)
{
    typedef TypeParam O;
    const std::vector<O> sorted = Steps<O>(10, 0, 2);
    std::vector<std::pair<std::string, std::vector<O>>> unsorted;
    for (size_t n : {3, 4, 64, 65, 66, 200}) {
        std::vector<O> x = Steps<O>(n, 10, 1);
        x.back() = 0;
        unsorted.push_back({"ascending up to the last of " + std::to_string(n), x});
        std::reverse(x.begin(), x.end() - 1);
        x.back() = 100;
        unsorted.push_back({"descending up to the last of " + std::to_string(n), x});
    }
    unsorted.push_back({"up, then down", {1, 2, 3, 2, 1}});
    if constexpr (std::is_floating_point<O>::value) {
        const O nan = std::numeric_limits<O>::quiet_NaN();
        unsorted.push_back({"a number after a NaN tail", {1, 2, nan, 3}});
        unsorted.push_back({"a NaN inside", {1, nan, 2, 3}});
        unsorted.push_back({"descending, NaN last", {3, 2, 1, nan}});
        unsorted.push_back({"NaN first, then ascending", {nan, 1, 2}});
    }
    for (const auto& u : unsorted) {
        for (int side = 0; side < 2; side++) {
            const std::vector<O>& x = side ? sorted : u.second;
            const std::vector<O>& y = side ? u.second : sorted;
            bool tf = false;
            EXPECT_FALSE(MergeInEveryForm(x, y, &tf, u.first))
                << u.first << (side ? ", scanned" : ", probe");
        }
    }
}

// A pair out of order anywhere (at every place of a short array, so at
// every place of the order test's blocks; near the quarters of a long one,
// where the walks' parts begin) must keep the arrays from the walk, for
// either array in either order, where the walk would otherwise have found
// no equal pair; so must a NaN inside.
TYPED_TEST(SortedWalk, RefusesAPairOutOfOrderAnywhere)
{
    typedef TypeParam O;
    const size_t shortN = 300, longN = 24581;
    std::vector<std::pair<size_t, size_t>> places;  // (length, place)
    for (size_t at = 1; at < shortN; at++)
        places.push_back({shortN, at});
    for (size_t quarter = 1; quarter < 4; quarter++)
        for (size_t d : {0, 1, 2, 64, 65})
            places.push_back({longN, longN * quarter / 4 - 1 + d});
    places.push_back({longN, longN - 1});
    for (const auto& place : places) {
        const size_t n = place.first, at = place.second;
        // A NaN at the last element is a sorted array's NaN tail.
        const int kinds = std::is_floating_point<O>::value && at != n - 1 ? 2 : 1;
        for (int nan = 0; nan < kinds; nan++) {
            std::vector<O> even = Steps<O>(n, 0, 2);
            if (nan)
                even[at] = std::numeric_limits<O>::quiet_NaN();
            else
                std::swap(even[at - 1], even[at]);
            const std::string what = std::string(nan ? "a NaN" : "a descent") + " at " +
                                     std::to_string(at) + " of " + std::to_string(n);
            for (int order = 0; order < 4; order++) {
                std::vector<O> x = even, y = Steps<O>(n, 1, 2);
                if (order & 1)
                    std::reverse(x.begin(), x.end());
                if (order & 2)
                    std::reverse(y.begin(), y.end());
                for (int swap = 0; swap < 2; swap++) {
                    bool tf = true;
                    EXPECT_FALSE(swap ? MergeInEveryForm(y, x, &tf, what)
                                      : MergeInEveryForm(x, y, &tf, what))
                        << what << ", order " << order << (swap ? ", swapped" : "");
                }
            }
        }
    }
}

// The table around one home bucket: keys crafted to share it, one fewer
// than it holds, as many and one more, repeated so that the table has
// several buckets. A bucket must fill exactly and front first, a spilled
// key lies in the next bucket (the first, after the last), an absent key
// with the same home must walk past a full bucket, and a present one must
// be found past it.
template <typename T>
class BucketTable : public ::testing::Test {};

typedef ::testing::Types<uint32_t, uint64_t, float, double> BucketTypes;
TYPED_TEST_SUITE(BucketTable, BucketTypes);

TYPED_TEST(BucketTable, AroundAFullBucket)
{
    typedef TypeParam T;
    typedef decltype(KeyOf(T())) K;
    const size_t perBucket = kBucketBytes / sizeof(K);
    const size_t nProbe = 8 * perBucket;
    const uint64_t buckets = BucketCount(nProbe, sizeof(K));
    ASSERT_GE(buckets, 3u);
    for (uint64_t home : {(uint64_t)1, buckets - 1}) {
        const uint64_t next = home + 1 == buckets ? 0 : home + 1;
        for (size_t distinct : {perBucket - 1, perBucket, perBucket + 1}) {
            const std::vector<T> keys = Colliding<T>(distinct, nProbe, home, 0);
            std::vector<T> probe;
            for (size_t k = 0; k < nProbe; k++)
                probe.push_back(keys[k % distinct]);
            const std::vector<T> absent = Colliding<T>(3, nProbe, home, 1u << 20);
            const std::string what = std::to_string(distinct) + " keys homed in bucket " +
                                     std::to_string(home) + " of " + std::to_string(buckets);
            EXPECT_FALSE(ExpectEveryStrategy(probe, absent, what));
            for (size_t k = 0; k < distinct; k++)
                EXPECT_TRUE(ExpectEveryStrategy(probe, {absent[0], keys[k]},
                                                what + ", key " + std::to_string(k)));
            // The layout each form leaves: the home bucket filled from its
            // front, the rest in the next one, nothing elsewhere.
            for (const auto& form : kForms) {
                if (!FormRuns(form.first))
                    continue;
                std::vector<K> memory(perBucket * (buckets + 2), 0);
                K* table = memory.data() + (perBucket - (uintptr_t)memory.data() / sizeof(K) % perBucket) % perBucket;
                BucketCommon<K>(form.first, probe.data(), probe.size(), absent.data(), absent.size(), table);
                for (uint64_t b = 0; b < buckets; b++) {
                    const size_t want = b == home ? std::min(distinct, perBucket)
                                        : b == next ? distinct - std::min(distinct, perBucket)
                                                    : 0;
                    for (size_t i = 0; i < perBucket; i++)
                        EXPECT_EQ(table[b * perBucket + i] != 0, i < want)
                            << what << ", " << form.second << " buckets: bucket " << b
                            << " slot " << i;
                }
            }
        }
    }
}

// Key 0 (and -0) mixes to the empty mark, so it is kept beside the table:
// it must match only a 0 on the other side, whether or not its home bucket
// (the first) is empty, partly filled or full.
TYPED_TEST(BucketTable, KeyZeroIsKeptBesideTheTable)
{
    typedef TypeParam T;
    typedef decltype(KeyOf(T())) K;
    ASSERT_EQ(MixKey(KeyOf(T(0))), 0u);
    const size_t perBucket = kBucketBytes / sizeof(K);
    const size_t nProbe = 8 * perBucket;
    std::vector<T> zeros = {T(0)};
    if constexpr (std::is_floating_point<T>::value)
        zeros.push_back(-T(0));
    for (size_t filled : {(size_t)0, perBucket / 2, perBucket}) {
        const std::vector<T> keys = Colliding<T>(filled + 1, nProbe, 0, 0);
        const std::vector<T> other = Colliding<T>(1, nProbe, 0, 1u << 20);
        for (T zero : zeros) {
            std::vector<T> without, with;
            for (size_t k = 0; k < nProbe; k++) {
                without.push_back(keys[k % (filled + 1)]);
                with.push_back(k == nProbe / 2 ? zero : without.back());
            }
            const std::string what = "home bucket of 0 holding " + std::to_string(filled + 1) +
                                     " keys, zero " + (std::signbit((double)zero) ? "-0" : "+0");
            EXPECT_FALSE(ExpectEveryStrategy(without, {other[0], T(0)}, what + ", 0 in the scan only"));
            EXPECT_FALSE(ExpectEveryStrategy(with, other, what + ", 0 in the probe only"));
            for (T scannedZero : zeros)
                EXPECT_TRUE(ExpectEveryStrategy(with, {other[0], scannedZero}, what + ", 0 on both sides"));
        }
    }
}

// The forms: each built one runs where the processor has what it needs, and
// the gateway takes the fastest.
TEST(VectorForms, TheFastestRunsHere)
{
    EXPECT_TRUE(FormRuns(kPlainForm));
    EXPECT_TRUE(FormRuns(FastestForm()));
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_TRUE(FormRuns(kSse2Form));
#endif
    if (!FormRuns(kAvx2Form))
        GTEST_SKIP() << "the AVX2 forms are not built or this processor lacks AVX2: "
                        "strategy tests ran the plain and SSE2 forms only";
    EXPECT_EQ(FastestForm(), kAvx2Form);
}

// The huge-page hint covers whole 2 MiB pages inside the table and nothing
// past either end of it.
TEST(HugePageHint, SpanLiesInsideTheBlockOnPageBoundaries)
{
    const uintptr_t page = (uintptr_t)kHugePageBytes;
    const uintptr_t base = 64 * page;  // an address, never touched
    struct Case {
        uintptr_t start;
        uint64_t bytes;
        uintptr_t first;
        uint64_t span;
    } cases[] = {
        {base, 0, base, 0},
        {base, page - 1, base, 0},
        {base, page, base, page},
        {base, 3 * page + 100, base, 3 * page},
        {base + 16, page, base + page, 0},
        {base + 16, 2 * page - 17, base + page, 0},
        {base + 16, 2 * page - 16, base + page, page},
        {base + 16, 5 * page, base + page, 4 * page},
        {base - 1, page + 1, base, page},
        {base - 1, page, base, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "start base" << (intptr_t)(c.start - base) << ", "
                                          << c.bytes << " bytes");
        uint64_t span = 99;
        const uintptr_t first = HugePageSpan((const void*)c.start, c.bytes, &span);
        EXPECT_EQ(span, c.span);
        if (span != 0) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(first % page, 0u);
            EXPECT_GE(first, c.start);
            EXPECT_LE(first + span, c.start + c.bytes);
        }
    }
}

TEST(CommonStrategies, ChoiceBySizeAndProbeCount)
{
    struct Case {
        uint64_t bytes, limit;
        CommonStrategy beyond;
    } cases[] = {{1, kDirectUpTo8, kCommonBitmap},
                 {2, kDirectUpTo16, kCommonBitmap},
                 {4, kDirectUpTo32, kCommonBuckets},
                 {8, kDirectUpTo64, kCommonBuckets}};
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseCommonStrategy(c.bytes, 0), kCommonDirect) << c.bytes;
        EXPECT_EQ(ChooseCommonStrategy(c.bytes, c.limit), kCommonDirect) << c.bytes;
        EXPECT_EQ(ChooseCommonStrategy(c.bytes, c.limit + 1), c.beyond) << c.bytes;
        EXPECT_EQ(ChooseCommonStrategy(c.bytes, (uint64_t)1 << 40), c.beyond) << c.bytes;
    }
}

// ---------------------------------------------------------------------------

class HasCommon : public ts::PluginTest {
protected:
    HasCommon() : PluginTest("hasCommon") {}

    // An array of class `cls` and the given dimensions whose elements, in
    // storage order, are the bytes of `values`.
    template <typename T>
    mxArray* Of(mxClassID cls, const std::vector<T>& values, std::vector<mwSize> dims = {})
    {
        if (dims.empty())
            dims = {1, values.size()};
        mxArray* a;
        if (cls == mxCHAR_CLASS)
            a = mxCreateCharArray(dims.size(), dims.data());
        else if (cls == mxLOGICAL_CLASS)
            a = mxCreateLogicalArray(dims.size(), dims.data());
        else
            a = mxCreateNumericArray(dims.size(), dims.data(), cls, mxREAL);
        EXPECT_EQ(mxGetNumberOfElements(a), values.size());
        EXPECT_EQ(mxGetElementSize(a), sizeof(T));
        if (!values.empty())
            std::memcpy(mxGetData(a), values.data(), values.size() * sizeof(T));
        return in.Keep(a);
    }
    mxArray* Doubles(const std::vector<double>& values) { return Of(mxDOUBLE_CLASS, values); }
    mxArray* Singles(const std::vector<double>& values)
    {
        std::vector<float> s(values.begin(), values.end());
        return Of(mxSINGLE_CLASS, s);
    }
    mxArray* Logicals(const std::vector<mxLogical>& values) { return Of(mxLOGICAL_CLASS, values); }
    // An array of class `cls` (numeric or char) holding `values` converted.
    mxArray* Numbers(mxClassID cls, const std::vector<double>& v)
    {
        switch (cls) {
        case mxDOUBLE_CLASS: return Of(cls, v);
        case mxSINGLE_CLASS: return Of(cls, std::vector<float>(v.begin(), v.end()));
        case mxINT8_CLASS: return Of(cls, std::vector<int8_t>(v.begin(), v.end()));
        case mxUINT8_CLASS: return Of(cls, std::vector<uint8_t>(v.begin(), v.end()));
        case mxINT16_CLASS: return Of(cls, std::vector<int16_t>(v.begin(), v.end()));
        case mxUINT16_CLASS: return Of(cls, std::vector<uint16_t>(v.begin(), v.end()));
        case mxINT32_CLASS: return Of(cls, std::vector<int32_t>(v.begin(), v.end()));
        case mxUINT32_CLASS: return Of(cls, std::vector<uint32_t>(v.begin(), v.end()));
        case mxINT64_CLASS: return Of(cls, std::vector<int64_t>(v.begin(), v.end()));
        case mxUINT64_CLASS: return Of(cls, std::vector<uint64_t>(v.begin(), v.end()));
        default: return Of(mxCHAR_CLASS, std::vector<mxChar>(v.begin(), v.end()));
        }
    }

    // The answer for (a, b), after checking that it is a logical scalar.
    // -1 when the call raised.
    int Answer(const mxArray* a, const mxArray* b, int nlhs = 1)
    {
        host::CallResult r = Run(nlhs, {a, b});
        if (r.raised) {
            ADD_FAILURE() << "raised " << r.id << ": " << r.message;
            return -1;
        }
        EXPECT_EQ(r.printed, "");
        if (r.outputs.empty() || r.outputs[0] == nullptr) {
            ADD_FAILURE() << "no output";
            return -1;
        }
        const mxArray* tf = r.outputs[0];
        EXPECT_EQ(mxGetClassID(tf), mxLOGICAL_CLASS);
        EXPECT_EQ(mxGetNumberOfElements(tf), 1u);
        return *mxGetLogicals(tf);
    }
    // The answer, which must not depend on the order of the inputs (the
    // roles swap with it).
    int Common(const mxArray* a, const mxArray* b)
    {
        int ab = Answer(a, b);
        int ba = Answer(b, a);
        EXPECT_EQ(ab, ba) << "the order of the inputs changed the answer";
        return ab;
    }
};

// ---------------------------------------------------------------------------
// Double and single: IEEE equality, and a NaN matches any NaN.

struct FloatCase {
    std::vector<double> a, b;
    bool common;
};

TEST_F(HasCommon, FloatingPointMatchingRules)
{
    const FloatCase cases[] = {
        {{1, 2, 3}, {3, 4}, true},
        {{1, 2}, {3, 4, 5}, false},
        {{kNaN, 1}, {2, kNaN}, true},
        {{kNaN}, {1}, false},
        {{kNaN}, {kInf}, false},
        {{kNaN}, {-kInf}, false},
        {{kInf}, {kInf}, true},
        {{-kInf}, {kInf}, false},
        {{-kInf, 7}, {8, -kInf}, true},
        {{-0.0}, {0.0}, true},
        {{0.0, 1}, {2, -0.0, 3}, true},
        {{kNaN, 5}, {5}, true},
        {{1, kNaN, kNaN}, {kNaN}, true},
        // NaN probes find no NaN; a later probe that is a number still looks.
        {{kNaN, kNaN}, {1, 2, 3}, false},
        {{kNaN, 3}, {1, 2, 3}, true},
        {{kNaN, kNaN, 3}, {1, 2, 4, 3}, true},
        {{1, 2, 3, kNaN}, {4, 5, 6, 7, 8, kNaN}, true},
        // The match may be the last comparison of all.
        {{1, 2, 3}, {4, 5, 6, 7, 3}, true},
        // Neighbours in both precisions (1 + 2^-23).
        {{1.0}, {1.0000001192092896}, false},
        {{-1.0000001192092896, 1.0000001192092896}, {1.0000001192092896}, true},
        {{}, {1}, false},
        {{}, {kNaN}, false},
        {{}, {}, false},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(Common(Doubles(c.a), Doubles(c.b)), c.common ? 1 : 0) << "double";
        EXPECT_EQ(Common(Singles(c.a), Singles(c.b)), c.common ? 1 : 0) << "single";
    }
    // The smallest subnormals are not zero.
    EXPECT_EQ(Common(Doubles({4.9406564584124654e-324}), Doubles({0.0, -0.0})), 0);
    EXPECT_EQ(Common(Of(mxSINGLE_CLASS, std::vector<float>{SingleFromBits(1)}), Singles({0.0, -0.0})),
              0);
}

TEST_F(HasCommon, NaNsOfAnySignAndPayloadMatch)
{
    const uint64_t doubleNaNs[] = {0x7FF8000000000000ull, 0xFFF8000000000000ull,
                                   0x7FF8000000000001ull, 0x7FF0000000000001ull,
                                   0xFFFFFFFFFFFFFFFFull, 0x7FF00000000007A2ull};
    const uint32_t singleNaNs[] = {0x7FC00000u, 0xFFC00000u, 0x7FC00001u,
                                   0x7F800001u, 0xFFFFFFFFu, 0x7FA00000u};
    for (uint64_t x : doubleNaNs) {
        for (uint64_t y : doubleNaNs) {
            SCOPED_TRACE(::testing::Message() << std::hex << x << " and " << y);
            EXPECT_EQ(Common(Doubles({DoubleFromBits(x)}), Doubles({1, DoubleFromBits(y)})), 1);
        }
        EXPECT_EQ(Common(Doubles({DoubleFromBits(x)}), Doubles({kInf, -kInf, 0.0, -0.0, 1})), 0)
            << std::hex << x;
    }
    for (uint32_t x : singleNaNs) {
        for (uint32_t y : singleNaNs) {
            SCOPED_TRACE(::testing::Message() << std::hex << x << " and " << y);
            EXPECT_EQ(Common(Of(mxSINGLE_CLASS, std::vector<float>{SingleFromBits(x)}),
                             Of(mxSINGLE_CLASS, std::vector<float>{1, SingleFromBits(y)})),
                      1);
        }
        EXPECT_EQ(Common(Of(mxSINGLE_CLASS, std::vector<float>{SingleFromBits(x)}),
                         Singles({kInf, -kInf, 0.0, -0.0, 1})),
                  0)
            << std::hex << x;
    }
}

// ---------------------------------------------------------------------------
// Integer and char classes: bit patterns at the class's own width. A value
// read at a narrower width, or through double, would match where it must
// not.

using ts::ClassOf;

struct ClassNames {
    template <typename T>
    static std::string GetName(int)
    {
        static const char* const names[] = {"", "", "", "", "char", "", "", "", "int8",
                                            "uint8", "int16", "uint16", "int32", "uint32",
                                            "int64", "uint64"};
        return names[ClassOf<T>::id];
    }
};

template <typename T>
class HasCommonBits : public HasCommon {
protected:
    mxArray* Of(const std::vector<T>& values) { return HasCommon::Of(ClassOf<T>::id, values); }
};

typedef ::testing::Types<int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t, uint64_t,
                         mxChar>
    BitTypes;
TYPED_TEST_SUITE(HasCommonBits, BitTypes, ClassNames);

TYPED_TEST(HasCommonBits, EqualBitPatternsAtTheClassWidth)
{
    typedef TypeParam T;
    typedef typename std::make_unsigned<T>::type U;
    const T lowest = std::numeric_limits<T>::lowest();
    const T highest = std::numeric_limits<T>::max();
    // A pattern with every byte set, and one that differs from it only in
    // its top byte.
    const U allBits = (U)~U(0);
    const T ones = (T)allBits;
    const T onesButTop = (T)(U)(allBits >> 8);
    struct Case {
        std::vector<T> a, b;
        bool common;
    };
    std::vector<Case> cases = {
        {{1, 2, 3}, {3, 4}, true},
        {{1, 2}, {3, 4, 5}, false},
        {{lowest}, {lowest}, true},
        {{highest}, {highest}, true},
        {{lowest}, {highest}, false},
        {{highest, 0}, {lowest, 7, highest}, true},
        {{ones}, {ones}, true},
        {{0}, {0}, true},
        {{}, {0}, false},
        {{}, {}, false},
    };
    if (sizeof(T) >= 2) {
        cases.push_back({{ones}, {onesButTop}, false});
        cases.push_back({{(T)0x0141}, {(T)0x0041, (T)0x4101}, false});
        cases.push_back({{(T)0x0100}, {(T)0x0000}, false});
    }
    if (sizeof(T) >= 4)
        cases.push_back({{(T)0x10000}, {(T)0, (T)1}, false});
    if (sizeof(T) == 8) {
        // Equal once converted to double.
        cases.push_back({{(T)(1ull << 53)}, {(T)((1ull << 53) + 1)}, false});
        cases.push_back({{(T)(1ull << 32)}, {(T)0, (T)1}, false});
        cases.push_back({{(T)((1ull << 53) + 1), (T)5}, {(T)((1ull << 53) + 1)}, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - cases.data()));
        EXPECT_EQ(this->Common(this->Of(c.a), this->Of(c.b)), c.common ? 1 : 0);
    }
}

TEST_F(HasCommon, CharComparesWholeCodeUnits)
{
    EXPECT_EQ(Common(in.Text("abc"), in.Text("xyzc")), 1);
    EXPECT_EQ(Common(in.Text("abc"), in.Text("xyz")), 0);
    EXPECT_EQ(Common(in.Text(u"\u0161"), in.Text("a")), 0);  // low byte 0x61
    EXPECT_EQ(Common(in.Text(u"\u0161x"), in.Text(u"y\u0161")), 1);
    EXPECT_EQ(Common(in.Text(u"\uFFFF"), in.Text(u"\u00FF\uFF00\uFFFF")), 1);
}

// ---------------------------------------------------------------------------
// Logical: elements match by truth.

TEST_F(HasCommon, LogicalMatchesByTruth)
{
    struct Case {
        std::vector<mxLogical> a, b;
        bool common;
    } cases[] = {
        {{1}, {0, 0}, false},
        {{1, 0}, {0}, true},
        {{1}, {1}, true},
        {{0}, {0}, true},
        {{1, 1}, {0, 0, 0}, false},
        {{0, 0}, {1, 1, 1}, false},
        {{0, 1}, {1, 1, 1}, true},
        {{1, 0}, {0, 0, 0}, true},
        {{1, 1, 0}, {0, 0, 0}, true},
        {{}, {1, 0}, false},
        {{}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(Common(Logicals(c.a), Logicals(c.b)), c.common ? 1 : 0);
    }
}

// Through the plug-in: scanned runs of every length up to 40 with the one
// byte of the other truth at every position, or none.
TEST_F(HasCommon, LogicalRunsOfEveryLength)
{
    for (size_t length = 1; length <= 40; length++) {
        for (int background = 0; background <= 1; background++) {
            const mxArray* probe = Logicals({(mxLogical)!background});
            for (size_t odd = 0; odd <= length; odd++) {
                std::vector<mxLogical> run(length, (mxLogical)background);
                if (odd < length)
                    run[odd] = (mxLogical)!background;
                SCOPED_TRACE(::testing::Message() << "length " << length << " background "
                                                  << background << " differing byte " << odd);
                EXPECT_EQ(Common(probe, Logicals(run)), odd < length ? 1 : 0);
                // Both truths in the probe: one of them is always there.
                if (length >= 3) {
                    EXPECT_EQ(Common(Logicals({0, 1}), Logicals(run)), 1);
                }
            }
        }
    }
}

// The probe side too: a probe run with the one byte of the other truth at
// every position, against a longer run of that other truth only.
TEST_F(HasCommon, LogicalProbeRunsOfEveryLength)
{
    for (size_t length = 1; length <= 40; length++) {
        for (int background = 0; background <= 1; background++) {
            const mxArray* scanned = Logicals(std::vector<mxLogical>(length + 1, (mxLogical)!background));
            for (size_t odd = 0; odd <= length; odd++) {
                std::vector<mxLogical> run(length, (mxLogical)background);
                if (odd < length)
                    run[odd] = (mxLogical)!background;
                SCOPED_TRACE(::testing::Message() << "length " << length << " background "
                                                  << background << " differing byte " << odd);
                EXPECT_EQ(Common(Logicals(run), scanned), odd < length ? 1 : 0);
            }
        }
    }
}

// ---------------------------------------------------------------------------

// Through the plug-in, every class at the probe counts where the strategy
// changes, with and without a match in either role; and with the host
// refusing memory: the classes that take a table answer by the direct
// comparison instead, and nothing is left behind (the host checks).
TEST_F(HasCommon, EveryClassAtItsSwitchPointAndWithMemoryRefused)
{
    const mxClassID classes[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,  mxUINT8_CLASS,
                                 mxINT16_CLASS,  mxUINT16_CLASS, mxINT32_CLASS, mxUINT32_CLASS,
                                 mxINT64_CLASS,  mxUINT64_CLASS, mxCHAR_CLASS};
    for (mxClassID cls : classes) {
        const size_t bytes = mxGetElementSize(in.Empty(cls));
        const uint64_t limit = bytes == 1 ? kDirectUpTo8
                               : bytes == 2 ? kDirectUpTo16
                               : bytes == 4 ? kDirectUpTo32
                                            : kDirectUpTo64;
        for (uint64_t nProbe : {limit, limit + 1, 4 * limit}) {
            // Odd probe values against even ones, wrapping at 8 bits.
            std::vector<double> probe, scanned;
            for (uint64_t k = 0; k < nProbe; k++)
                probe.push_back((double)(2 * k + 1));
            for (uint64_t k = 0; k < 2 * nProbe + 300; k++)
                scanned.push_back((double)((2 * k + 2) % 256));
            std::vector<double> matched = scanned;
            matched.back() = probe.back();
            for (int refused = 0; refused <= 1; refused++) {
                SCOPED_TRACE(::testing::Message() << "class " << cls << ", " << nProbe
                                                  << " probe elements" << (refused ? ", memory refused" : ""));
                host::FailAllocationNumber(refused);
                EXPECT_EQ(Common(Numbers(cls, probe), Numbers(cls, scanned)), 0);
                EXPECT_EQ(Common(Numbers(cls, probe), Numbers(cls, matched)), 1);
                host::FailAllocationNumber(0);
            }
        }
    }
}

// Tables of several megabytes, which the plug-in takes uncleared and zeroes
// itself after the huge-page hint: every class of 32 and 64 bits, with no
// member in common, one at the end and one at the start.
TEST_F(HasCommon, LargeTablesOfEveryWideClass)
{
    const uint64_t n = 300000;  // a table of 4.8 MB for 64-bit keys, 2.4 MB for 32-bit
    std::vector<double> probe(n), scanned(n);
    for (uint64_t k = 0; k < n; k++) {
        probe[k] = -(double)(2 * ((k * 7919) % n) + 1);
        scanned[k] = (double)(2 * ((k * 7919) % n) + 2);
    }
    std::vector<double> atEnd = scanned, atStart = scanned;
    atEnd.back() = probe[n / 3];
    atStart.front() = probe.back();
    for (mxClassID cls : {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT32_CLASS, mxINT64_CLASS}) {
        SCOPED_TRACE(::testing::Message() << "class " << cls);
        EXPECT_EQ(Answer(Numbers(cls, probe), Numbers(cls, scanned)), 0);
        EXPECT_EQ(Answer(Numbers(cls, probe), Numbers(cls, atEnd)), 1);
        EXPECT_EQ(Answer(Numbers(cls, atStart), Numbers(cls, probe)), 1);
    }
}

// A real host hands back the memory of a freed block as it was, and so does
// the stand-in host (its next block holds the bytes of the block freed
// last): a table in the memory of an earlier table must be cleared whole, up
// to the end of its last bucket. The block freed before the call holds, in
// every slot, keys of values that the call then looks for.
TEST_F(HasCommon, ATableInReusedMemoryHoldsNoKeyOfAnEarlierTable)
{
    auto check = [&](auto zero, mxClassID cls) {
        typedef decltype(zero) T;
        typedef decltype(KeyOf(T())) K;
        SCOPED_TRACE(::testing::Message() << "class " << cls);
        const uint64_t nProbe = 4 * std::max(kDirectUpTo32, kDirectUpTo64);
        const size_t perBucket = kBucketBytes / sizeof(K);
        const uint64_t last = BucketCount(nProbe, sizeof(K)) - 1;
        const std::vector<T> earlier = Colliding<T>(perBucket, nProbe, last, 0);
        const std::vector<T> now = Colliding<T>(perBucket, nProbe, 1, 1u << 20);
        const size_t bytes = (size_t)BucketTableBytes(nProbe, sizeof(K));
        K* freed = static_cast<K*>(mxMalloc(bytes));
        ASSERT_NE(freed, nullptr);
        for (size_t i = 0; i < bytes / sizeof(K); i++)
            freed[i] = MixKey(KeyOf(earlier[i % perBucket]));
        mxFree(freed);
        // The scanned array one element longer, so that the other is the probe.
        std::vector<T> probe, scanned;
        for (uint64_t k = 0; k < nProbe; k++)
            probe.push_back(now[k % perBucket]);
        for (uint64_t k = 0; k <= nProbe; k++)
            scanned.push_back(earlier[k % perBucket]);
        EXPECT_EQ(Answer(Of(cls, probe), Of(cls, scanned)), 0);
    };
    check(double(), mxDOUBLE_CLASS);
    check(float(), mxSINGLE_CLASS);
    check(uint32_t(), mxUINT32_CLASS);
    check(uint64_t(), mxUINT64_CLASS);
}

// Sorted arrays of every class of 32 and 64 bits, long enough for a table,
// are walked in the order of their class (negative values for the signed
// classes, whose order their unsigned patterns do not keep), either
// direction, with the NaN ends a sort leaves.
TEST_F(HasCommon, SortedArraysOfEveryWideClass)
{
    const uint64_t n = 300000;
    for (mxClassID cls : {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT32_CLASS, mxUINT32_CLASS,
                          mxINT64_CLASS, mxUINT64_CLASS}) {
        SCOPED_TRACE(::testing::Message() << "class " << cls);
        const bool isUnsigned = cls == mxUINT32_CLASS || cls == mxUINT64_CLASS;
        const double from = isUnsigned ? 0.0 : -(double)n;
        std::vector<double> odd(n), even(n);
        for (uint64_t k = 0; k < n; k++) {
            odd[k] = from + (double)(2 * k + 1);
            even[k] = from + (double)(2 * k);
        }
        std::vector<double> meetAtEnd = even, oddDown(odd.rbegin(), odd.rend());
        meetAtEnd.back() = odd.back();
        EXPECT_EQ(Answer(Numbers(cls, odd), Numbers(cls, even)), 0);
        EXPECT_EQ(Answer(Numbers(cls, odd), Numbers(cls, meetAtEnd)), 1);
        EXPECT_EQ(Answer(Numbers(cls, oddDown), Numbers(cls, meetAtEnd)), 1);
        EXPECT_EQ(Answer(Numbers(cls, oddDown), Numbers(cls, even)), 0);
        if (cls == mxDOUBLE_CLASS || cls == mxSINGLE_CLASS) {
            std::vector<double> nanEnd = odd, nanFront = even;
            nanEnd.back() = std::nan("");
            nanFront.back() = std::nan("");
            std::reverse(nanFront.begin(), nanFront.end());
            EXPECT_EQ(Answer(Numbers(cls, nanEnd), Numbers(cls, even)), 0);
            EXPECT_EQ(Answer(Numbers(cls, nanEnd), Numbers(cls, nanFront)), 1);
        }
    }
}

TEST_F(HasCommon, ShapesPlayNoPart)
{
    EXPECT_EQ(Common(Doubles({1, 2, 3}), Of(mxDOUBLE_CLASS, std::vector<double>{3, 4}, {2, 1})), 1);
    EXPECT_EQ(Common(Doubles({1, 2}), Of(mxDOUBLE_CLASS, std::vector<double>{3, 4, 5}, {3, 1})), 0);
    std::vector<uint16_t> cube = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(Common(Of(mxUINT16_CLASS, cube, {2, 2, 2}), Of(mxUINT16_CLASS, std::vector<uint16_t>{8})),
              1);
    EXPECT_EQ(Common(Of(mxUINT16_CLASS, cube, {2, 2, 2}), Of(mxUINT16_CLASS, std::vector<uint16_t>{9})),
              0);
    EXPECT_EQ(Common(Of(mxLOGICAL_CLASS, std::vector<mxLogical>{1, 1, 1, 1, 1, 0}, {1, 2, 3}),
                     Logicals({0})),
              1);
}

TEST_F(HasCommon, EmptyArraysOfEveryClassShareNothing)
{
    const mxClassID classes[] = {mxLOGICAL_CLASS, mxCHAR_CLASS,   mxDOUBLE_CLASS, mxSINGLE_CLASS,
                                 mxINT8_CLASS,    mxUINT8_CLASS,  mxINT16_CLASS,  mxUINT16_CLASS,
                                 mxINT32_CLASS,   mxUINT32_CLASS, mxINT64_CLASS,  mxUINT64_CLASS};
    for (mxClassID cls : classes) {
        SCOPED_TRACE(::testing::Message() << "class " << cls);
        // A zero element of the class (all bytes 0) on the other side.
        mxArray* zero = cls == mxCHAR_CLASS ? in.Text(std::u16string(1, u'\0'))
                                            : in.Make(cls, {0}, 1, 1);
        EXPECT_EQ(Common(in.Empty(cls), zero), 0);
        EXPECT_EQ(Common(in.Empty(cls, 0, 3), zero), 0);
        EXPECT_EQ(Common(in.Empty(cls), in.Empty(cls)), 0);
        EXPECT_EQ(Common(in.Empty(cls, 0, 3), in.Empty(cls, 3, 0)), 0);
        EXPECT_EQ(Common(zero, zero), 1);
    }
}

TEST_F(HasCommon, ResultLandsInTheFirstSlotWithoutOutputs)
{
    EXPECT_EQ(Answer(Doubles({1, 2}), Doubles({2}), 0), 1);
    EXPECT_EQ(Answer(Doubles({1, 2}), Doubles({3}), 0), 0);
}

// ---------------------------------------------------------------------------
// The checks in their order.

TEST_F(HasCommon, InputAndOutputCounts)
{
    const char* nInputId = "Vantrel:hasCommon:BadNInput";
    const char* nInput = "*** hasCommon[mex]: 2 inputs required.";
    const mxArray* x = Doubles({1});
    ExpectError(1, {}, nInputId, nInput);
    ExpectError(1, {x}, nInputId, nInput);
    ExpectError(1, {x, x, x}, nInputId, nInput);
    ExpectError(2, {x, x, x}, nInputId, nInput);
    ExpectError(2, {x, x}, "Vantrel:hasCommon:BadNOutput", "*** hasCommon[mex]: 1 output allowed.");
    ExpectError(2, {x, in.Make(mxINT8_CLASS, {1}, 1, 1)}, "Vantrel:hasCommon:BadNOutput",
                "*** hasCommon[mex]: 1 output allowed.");
}

TEST_F(HasCommon, ClassesMustMatchBeforeAnythingElse)
{
    const char* id = "Vantrel:hasCommon:NotMatchingClass";
    const char* message = "*** hasCommon[mex]: Both inputs must have the same class.";
    const mxArray* d = Doubles({1});
    const mxArray* cell = in.Keep(mxCreateCellMatrix(1, 1));
    ExpectError(1, {in.Make(mxINT8_CLASS, {-1}, 1, 1), in.Make(mxUINT8_CLASS, {255}, 1, 1)}, id,
                message);
    ExpectError(1, {cell, d}, id, message);
    ExpectError(1, {d, cell}, id, message);
    ExpectError(1, {d, Singles({1})}, id, message);
    ExpectError(1, {Logicals({1}), d}, id, message);
    ExpectError(1, {in.Text("a"), in.Make(mxUINT16_CLASS, {97}, 1, 1)}, id, message);
    ExpectError(1, {in.Empty(mxDOUBLE_CLASS), in.Empty(mxSINGLE_CLASS)}, id, message);
    // Before complexity and sparsity.
    ExpectError(1, {in.Keep(mxCreateDoubleMatrix(1, 1, mxCOMPLEX)), in.Make(mxINT8_CLASS, {1}, 1, 1)},
                id, message);
    ExpectError(1, {Singles({1}), in.Keep(mxCreateSparse(1, 1, 1, mxREAL))}, id, message);
    ExpectError(1, {in.Keep(mxCreateSparseLogicalMatrix(1, 1, 1)), d}, id, message);
    ExpectError(0, {in.Keep(host::MakeFunctionHandle()), d}, id, message);
}

TEST_F(HasCommon, ComplexAndSparseAreRefused)
{
    const char* id = "Vantrel:hasCommon:Complex";
    const char* message = "*** hasCommon[mex]: Complex and sparse arrays are not handled.";
    const mxArray* one = Doubles({1});
    const mxArray* complexOne = in.Keep(mxCreateDoubleMatrix(1, 1, mxCOMPLEX));
    mxGetPr(complexOne)[0] = 1;
    mxGetPi(complexOne)[0] = 1;
    const mxArray* sparse = in.Keep(mxCreateSparse(2, 2, 1, mxREAL));
    ExpectError(1, {one, complexOne}, id, message);
    ExpectError(1, {complexOne, one}, id, message);
    ExpectError(1, {sparse, one}, id, message);
    ExpectError(1, {one, sparse}, id, message);
    ExpectError(1, {sparse, sparse}, id, message);
    ExpectError(1, {in.Keep(mxCreateNumericMatrix(0, 0, mxSINGLE_CLASS, mxCOMPLEX)), Singles({1})},
                id, message);
    ExpectError(1, {Logicals({1}), in.Keep(mxCreateSparseLogicalMatrix(1, 1, 1))}, id, message);
}

TEST_F(HasCommon, OtherClassesAreRefusedLast)
{
    const char* id = "Vantrel:hasCommon:BadClass";
    const char* message = "*** hasCommon[mex]: Inputs must be numeric, CHAR or LOGICAL.";
    ExpectError(1, {in.Keep(mxCreateCellMatrix(1, 2)), in.Keep(mxCreateCellMatrix(2, 1))}, id,
                message);
    ExpectError(1, {in.Keep(mxCreateCellMatrix(0, 0)), in.Keep(mxCreateCellMatrix(0, 0))}, id,
                message);
    ExpectError(1, {in.Keep(mxCreateStructMatrix(1, 1, 0, nullptr)),
                    in.Keep(mxCreateStructMatrix(1, 3, 0, nullptr))},
                id, message);
    const mxArray* handle = in.Keep(host::MakeFunctionHandle());
    ExpectError(0, {handle, handle}, id, message);
}

// ---------------------------------------------------------------------------
// The NaN self-test. The host can be told to hand out, as its NaN, a value
// that is not a NaN: then the plug-in's own test must fail.

const char* const kSelfTestId = "Vantrel:MachineDep:NaNFailed";
const char* const kSelfTestMessage =
    "Vantrel:hasCommon:: Test for NaNs failed. Try to recompile with flag:\n"
    "  -DFPCHECK_64 or \n"
    "  -DFPCHECK_32  (and -D_BIG_ENDIAN on demand) or\n"
    "  -DFPCHECK_MATLAB\n";
const char* const kSelfTestLine =
    "Debug info: isnan_d(nan)=0 isnan_d(inf)=0 isnan_f(nan)=0 isnan_f(inf)=0\n";

class HasCommonSelfTest : public HasCommon {
protected:
    void TearDown() override
    {
        host::SetBrokenNaN(false);
        HasCommon::TearDown();
    }
    // "clear hasCommon": the next call is the first after loading.
    void Reload()
    {
        host::Release();
        host::Unload(plugin_);
        std::string error;
        plugin_ = host::Load(ts::PluginPath(name_), &error);
        ASSERT_NE(plugin_, nullptr) << error;
    }
    void ExpectSelfTestFails(const std::vector<const mxArray*>& inputs, int nlhs = 1)
    {
        host::CallResult r = Run(nlhs, inputs);
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.id, kSelfTestId);
        EXPECT_EQ(r.message, kSelfTestMessage);
        EXPECT_EQ(r.printed, kSelfTestLine);
    }
};

TEST_F(HasCommonSelfTest, FailsOnEveryCallUntilReloadedWithASoundNaN)
{
    host::SetBrokenNaN(true);
    ASSERT_NO_FATAL_FAILURE(Reload());
    const mxArray* x = Doubles({1, 2});
    ExpectSelfTestFails({x, x});
    // Again on the next call, before any input or count is looked at.
    ExpectSelfTestFails({x, x});
    ExpectSelfTestFails({x, x, x}, 2);
    ExpectSelfTestFails({});
    ExpectSelfTestFails({in.Keep(mxCreateCellMatrix(1, 1)), x});

    host::SetBrokenNaN(false);
    ASSERT_NO_FATAL_FAILURE(Reload());
    EXPECT_EQ(Answer(x, Doubles({2})), 1);
}

TEST_F(HasCommonSelfTest, RunsBeforeTheCountsAndStopsOncePassed)
{
    ASSERT_NO_FATAL_FAILURE(Reload());
    const mxArray* x = Doubles({kNaN, 2});
    // The first call after loading: the self-test passes, silently, then the
    // count check fails.
    host::CallResult first = Run(1, {x, x, x});
    EXPECT_EQ(first.id, "Vantrel:hasCommon:BadNInput");
    EXPECT_EQ(first.printed, "");
    // Passed once, it is not run again while the plug-in stays loaded: a
    // broken NaN from the host now goes unnoticed, and the search, which
    // never asks the host for a NaN, still answers soundly.
    host::SetBrokenNaN(true);
    EXPECT_EQ(Answer(x, Doubles({kNaN})), 1);
    EXPECT_EQ(Answer(x, Doubles({3})), 0);
}

}  // namespace
