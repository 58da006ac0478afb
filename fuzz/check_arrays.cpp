// The checks of the array functions, each against a small model: rangeBreach
// (and each scan path of its kernels on the same array), hasCommon and
// PackRow.
#include "checks.h"

#include "../range/range_scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace fuzz {

// ---------------------------------------------------------------------------
// rangeBreach

namespace {

// Returns the 1-based place of the first breaching element, or 0 for none, so an empty array gives
// 0. With x = {3, 9, 1} and limits 8 and 2, the limits become lo 2 and hi 8, 9 is above hi and the
// answer is 2.
template <typename T>
uint64_t BreachFloat(const std::vector<T>& x, T first, T second, bool at, bool finite, bool mag)
{
    T lo = first, hi = second;
    // A NaN limit makes this comparison false, so the limits keep the caller's order. Every
    // comparison with the NaN is then false too, and only the other limit can produce a hit.
    if (first > second) {
        lo = second;
        hi = first;
    }
    for (size_t i = 0; i < x.size(); i++) {
        T v = mag ? std::fabs(x[i]) : x[i];
        // A NaN element fails all four comparisons and is never a hit. The value 5 against limits
        // 1 and 5 is a hit with at set and none without it.
        bool hit = at ? (v <= lo || v >= hi) : (v < lo || v > hi);
        // With finite set, an infinity beyond a limit is passed over and the search goes on, so a
        // later finite element can still be the answer.
        if (hit && (!finite || std::isfinite(v)))
            return i + 1;
    }
    return 0;
}

// Integers compared exactly, magnitudes included (128 for int8's -128).
template <typename T>
uint64_t BreachInteger(const std::vector<T>& x, T first, T second, bool at, bool mag)
{
    // 128 bits hold the whole range of both int64 and uint64, so the negation of the smallest
    // int64 below cannot overflow and large unsigned values keep their sign.
    __int128 lo = first, hi = second;
    if (lo > hi)
        std::swap(lo, hi);
    for (size_t i = 0; i < x.size(); i++) {
        __int128 v = x[i];
        // Only the elements lose their sign; the limits stay as given. An int8 of -128 becomes 128
        // and breaches an upper limit of 127.
        if (mag && v < 0)
            v = -v;
        if (at ? (v <= lo || v >= hi) : (v < lo || v > hi))
            return i + 1;
    }
    return 0;
}

// The kernels of every scan path that runs here, on the array of a call the
// plug-in answered: the plug-in takes the fastest path only, so the others
// are called here (the blocked baseline is the path of a processor without
// AVX2). Floats go by the call's test and form; integers by the beyond test
// on their own limits, and signed ones by magnitudes where both limits are
// at least 0, which is what the plug-in hands them after its own reductions.
const char* PathName(RangePath path)
{
    return path == kPlainPath ? "plain" : path == kBaselinePath ? "blocked baseline" : "AVX2";
}

// The test and the form are template arguments of RangeScan, so the two run-time flags have to
// pick one of four instantiations here; the test is already fixed by the caller.
template <RangeTest test, typename T>
uint64_t FloatScan(RangePath path, const T* x, uint64_t n, T lo, T hi, bool finite, bool mag)
{
    if (finite)
        return mag ? RangeScan<test, kFiniteMagnitude>(path, x, n, lo, hi)
                   : RangeScan<test, kFiniteValue>(path, x, n, lo, hi);
    return mag ? RangeScan<test, kMagnitude>(path, x, n, lo, hi)
               : RangeScan<test, kValue>(path, x, n, lo, hi);
}

// Runs each available path over one copy of the array and requires the model's index from all of
// them, so a finding names the path that disagrees. The limits must hold an element each, which
// CheckRangeBreach has made sure of.
template <typename T>
void FloatPaths(const mxArray* a, const mxArray* l1, const mxArray* l2, bool at, bool finite,
                bool mag)
{
    std::vector<T> x = Dense<T>(a);
    T first = Dense<T>(l1)[0], second = Dense<T>(l2)[0];
    uint64_t want = BreachFloat<T>(x, first, second, at, finite, mag);
    // The kernels get their limits already ordered. Both choices use the same comparison as
    // BreachFloat, so with a NaN limit the model and the scan still see the two in the same order.
    T lo = first > second ? second : first, hi = first > second ? first : second;
    for (RangePath path : {kPlainPath, kBaselinePath, kAvx2Path}) {
        if (!RangePathRuns(path))
            continue;
        uint64_t got = at ? FloatScan<kAtOrBeyond>(path, x.data(), x.size(), lo, hi, finite, mag)
                          : FloatScan<kBeyond>(path, x.data(), x.size(), lo, hi, finite, mag);
        Require(got == want, std::string("the ") + PathName(path) + " scan gives " +
                                 std::to_string(got) + ", the model " + std::to_string(want));
    }
}

// The at flag is not taken: the model is run again with the beyond test, so the index wanted here
// can differ from the one CheckRangeBreach worked out for the same call.
template <typename T>
void IntegerPaths(const mxArray* a, const mxArray* l1, const mxArray* l2, bool mag)
{
    // Magnitude scans take unsigned limits, because the magnitude 128 of an int8 -128 does not fit
    // the signed type. The casts of lo and hi keep their values, as magnitudes are used only when
    // lo is at least 0.
    typedef typename std::make_unsigned<T>::type U;
    std::vector<T> x = Dense<T>(a);
    T lo = std::min(Dense<T>(l1)[0], Dense<T>(l2)[0]),
      hi = std::max(Dense<T>(l1)[0], Dense<T>(l2)[0]);
    // A negative lower limit turns magnitudes off for the model and the scan alike. With limits -5
    // and 5, an int8 of -7 is then compared as -7 and breaches the lower limit.
    bool magnitudes = mag && std::is_signed<T>::value && lo >= 0;
    uint64_t want = BreachInteger<T>(x, lo, hi, false, magnitudes);
    for (RangePath path : {kPlainPath, kBaselinePath, kAvx2Path}) {
        if (!RangePathRuns(path))
            continue;
        uint64_t got = magnitudes
                           ? RangeScan<kBeyond, kMagnitude>(path, x.data(), x.size(), (U)lo, (U)hi)
                           : RangeScan<kBeyond, kValue>(path, x.data(), x.size(), lo, hi);
        Require(got == want, std::string("the ") + PathName(path) +
                                 (magnitudes ? " magnitude" : "") + " scan gives " +
                                 std::to_string(got) + ", the model " + std::to_string(want));
    }
}

// Maps the class to its element type. Unsigned classes and char drop mag, since their values are
// their own magnitudes. The default takes whatever is left as uint64, so the caller must have
// refused the other classes first.
void CheckScanPaths(mxClassID cls, const mxArray* a, const mxArray* l1, const mxArray* l2, bool at,
                    bool finite, bool mag)
{
    switch (cls) {
    case mxDOUBLE_CLASS: return FloatPaths<double>(a, l1, l2, at, finite, mag);
    case mxSINGLE_CLASS: return FloatPaths<float>(a, l1, l2, at, finite, mag);
    case mxINT8_CLASS: return IntegerPaths<int8_t>(a, l1, l2, mag);
    case mxINT16_CLASS: return IntegerPaths<int16_t>(a, l1, l2, mag);
    case mxINT32_CLASS: return IntegerPaths<int32_t>(a, l1, l2, mag);
    case mxINT64_CLASS: return IntegerPaths<int64_t>(a, l1, l2, mag);
    case mxUINT8_CLASS: return IntegerPaths<uint8_t>(a, l1, l2, false);
    case mxUINT16_CLASS:
    case mxCHAR_CLASS: return IntegerPaths<uint16_t>(a, l1, l2, false);
    case mxUINT32_CLASS: return IntegerPaths<uint32_t>(a, l1, l2, false);
    default: return IntegerPaths<uint64_t>(a, l1, l2, false);
    }
}

// Reads element 0 of both limits without a test, so it may be called only after the limits were
// found to be scalar.
template <typename T>
uint64_t BreachIntegerOf(const mxArray* a, const mxArray* l1, const mxArray* l2, bool at, bool mag)
{
    return BreachInteger<T>(Dense<T>(a), Dense<T>(l1)[0], Dense<T>(l2)[0], at, mag);
}

}  // namespace

// First works out which error the call deserves, then the index the model gives, and holds the
// outputs against it. The tests for errors run in a fixed order, as a call with several faults has
// to report the first of them.
void CheckRangeBreach(const Call& call)
{
    const char* fn = "rangeBreach";
    const auto& [nlhs, in, r, before, after] = Unpack(call);
    Expect e;
    bool at = false, finite = false, mag = false;
    if (in.size() < 3)
        e = Error(fn, "BadNInput", Head(fn) + "3 inputs required.");
    else if (nlhs > 2)
        e = Error(fn, "BadNOutput", Head(fn) + "2 outputs allowed.");
    // Keys are read from left to right up to the first bad one, and an empty key is skipped. They
    // add up: 'a' and 'f' together set mag and finite, and no key clears a flag.
    for (size_t k = 3; !e.error && k < in.size(); k++) {
        if (!IsChar(in[k])) {
            e = Error(fn, "BadInput_Control", Head(fn) + "Control key must be a CHAR.");
        } else if (mxGetNumberOfElements(in[k]) != 0) {
            unsigned c = FirstUnit(in[k]);
            if (c == 'a')
                mag = true;
            else if (c == 'e')
                at = true;
            else if (c == 'f')
                finite = true;
            else
                e = Error(fn, "BadInput_Control", "");
        }
    }
    // With fewer than three inputs an error is already set, so the unknown class is never compared
    // or used as an index into kClassNames.
    mxClassID cls = in.size() >= 3 ? mxGetClassID(in[0]) : mxUNKNOWN_CLASS;
    // The limits are judged before the class itself: a cell array with two double scalars as
    // limits is expected to fail as MixedClasses, not as BadClass.
    if (!e.error && (mxGetNumberOfElements(in[1]) != 1 || mxGetNumberOfElements(in[2]) != 1))
        e = Error(fn, "LimitsNotScalar", Head(fn) + "Limits must be scalar.");
    else if (!e.error && (mxGetClassID(in[1]) != cls || mxGetClassID(in[2]) != cls))
        e = Error(fn, "MixedClasses", Head(fn) + "Limits and array must be the same type.");
    else if (!e.error && !(cls == mxCHAR_CLASS || (cls >= mxDOUBLE_CLASS && cls <= mxUINT64_CLASS)))
        e = Error(fn, "BadClass", Head(fn) + "Class not accepted: " + kClassNames[cls]);
    if (e.error) {
        // An empty expected message marks an unknown key, whose full text is not modelled. Its
        // error is told apart here from the non-char key, which shares the id but has a fixed
        // message.
        if (e.id.find("BadInput_Control") != std::string::npos && e.message.empty()) {
            CheckError(e, r);
            Require(r.message.rfind(Head(fn), 0) == 0 && r.message.find('e') != std::string::npos,
                    "bad key message: " + r.message);
            return;
        }
        return CheckError(e, r);
    }
    // A call whose allocation was made to fail may answer with NoMemory; there is then no result
    // to compare.
    if (call.failingAllocation && NoMemory(fn, r))
        return;
    uint64_t index = 0;
    const mxArray *a = in[0], *l1 = in[1], *l2 = in[2];
    switch (cls) {
    case mxDOUBLE_CLASS:
        index = BreachFloat<double>(Dense<double>(a), Dense<double>(l1)[0], Dense<double>(l2)[0],
                                    at, finite, mag);
        break;
    case mxSINGLE_CLASS:
        index = BreachFloat<float>(Dense<float>(a), Dense<float>(l1)[0], Dense<float>(l2)[0], at,
                                   finite, mag);
        break;
    case mxINT8_CLASS: index = BreachIntegerOf<int8_t>(a, l1, l2, at, mag); break;
    case mxINT16_CLASS: index = BreachIntegerOf<int16_t>(a, l1, l2, at, mag); break;
    case mxINT32_CLASS: index = BreachIntegerOf<int32_t>(a, l1, l2, at, mag); break;
    case mxINT64_CLASS: index = BreachIntegerOf<int64_t>(a, l1, l2, at, mag); break;
    case mxUINT8_CLASS: index = BreachIntegerOf<uint8_t>(a, l1, l2, at, false); break;
    case mxUINT16_CLASS: index = BreachIntegerOf<uint16_t>(a, l1, l2, at, false); break;
    case mxCHAR_CLASS: index = BreachIntegerOf<uint16_t>(a, l1, l2, at, false); break;
    case mxUINT32_CLASS: index = BreachIntegerOf<uint32_t>(a, l1, l2, at, false); break;
    default: index = BreachIntegerOf<uint64_t>(a, l1, l2, at, false); break;
    }
    Require(!r.raised, "unexpected error " + r.id + ": " + r.message);
    bool found;
    Require(LogicalScalar(r.outputs[0], &found), "found flag is not a logical scalar");
    Require(found == (index != 0), "found flag " + std::to_string(found) + ", model index " +
                                       std::to_string(index));
    // The index is looked at only when the second output was asked for. It is 0 when nothing was
    // found.
    if (nlhs == 2) {
        double got;
        Require(DoubleScalar(r.outputs[1], &got), "index is not a double scalar");
        Require(got == (double)index,
                "index " + std::to_string(got) + ", model " + std::to_string(index));
    }
    // Sparse arrays end with the comparison above; only full ones are also put through every scan
    // path.
    if (!mxIsSparse(a))
        CheckScanPaths(cls, a, l1, l2, at, finite, mag);
}

// ---------------------------------------------------------------------------
// hasCommon: a set of the first array's values, each of the second's looked
// up; a NaN matches any NaN, -0 matches +0 (integers compare by pattern at
// their width, which the unsigned type of the width gives).

namespace {

template <typename T>
bool CommonOf(const mxArray* a, const mxArray* b)
{
    std::set<T> seen;
    bool nan = false;
    for (T p : Dense<T>(a)) {
        // Only a NaN differs from itself. It is noted in a flag because it has no place in the
        // order that std::set relies on. For the integer types this branch is never taken.
        if (p != p)
            nan = true;
        else
            seen.insert(p == 0 ? T(0) : p);
    }
    for (T q : Dense<T>(b))
        if (q != q ? nan : seen.count(q == 0 ? T(0) : q) != 0)
            return true;
    return false;
}

// Any non-zero byte counts as true, so a stored 2 in one array matches a 1 in the other. If either
// array is empty the answer is false.
bool CommonLogicalOf(const mxArray* a, const mxArray* b)
{
    bool has[2] = {false, false};
    for (mxLogical p : Dense<mxLogical>(a))
        has[p != 0] = true;
    for (mxLogical q : Dense<mxLogical>(b))
        if (has[q != 0])
            return true;
    return false;
}

}  // namespace

void CheckHasCommon(const Call& call)
{
    const char* fn = "hasCommon";
    const auto& [nlhs, in, r, before, after] = Unpack(call);
    Expect e;
    if (in.size() != 2)
        e = Error(fn, "BadNInput", Head(fn) + "2 inputs required.");
    else if (nlhs > 1)
        e = Error(fn, "BadNOutput", Head(fn) + "1 output allowed.");
    else if (mxGetClassID(in[0]) != mxGetClassID(in[1]))
        e = Error(fn, "NotMatchingClass", Head(fn) + "Both inputs must have the same class.");
    else if (mxIsComplex(in[0]) || mxIsSparse(in[0]) || mxIsComplex(in[1]) || mxIsSparse(in[1]))
        e = Error(fn, "Complex", Head(fn) + "Complex and sparse arrays are not handled.");
    // The class is read only when both inputs exist; otherwise the error set above keeps the class
    // test from running.
    mxClassID cls = in.size() == 2 ? mxGetClassID(in[0]) : mxUNKNOWN_CLASS;
    if (!e.error && !(cls == mxLOGICAL_CLASS || cls == mxCHAR_CLASS ||
                      (cls >= mxDOUBLE_CLASS && cls <= mxUINT64_CLASS)))
        e = Error(fn, "BadClass", Head(fn) + "Inputs must be numeric, CHAR or LOGICAL.");
    if (e.error)
        return CheckError(e, r);
    bool common;
    // Both inputs have the same class by now, so signed and unsigned classes of one width can
    // share a case: two int8 values of -1 both read as 255 and still match.
    switch (cls) {
    case mxLOGICAL_CLASS: common = CommonLogicalOf(in[0], in[1]); break;
    case mxDOUBLE_CLASS: common = CommonOf<double>(in[0], in[1]); break;
    case mxSINGLE_CLASS: common = CommonOf<float>(in[0], in[1]); break;
    case mxINT8_CLASS:
    case mxUINT8_CLASS: common = CommonOf<uint8_t>(in[0], in[1]); break;
    case mxCHAR_CLASS:
    case mxINT16_CLASS:
    case mxUINT16_CLASS: common = CommonOf<uint16_t>(in[0], in[1]); break;
    case mxINT32_CLASS:
    case mxUINT32_CLASS: common = CommonOf<uint32_t>(in[0], in[1]); break;
    default: common = CommonOf<uint64_t>(in[0], in[1]); break;
    }
    Require(!r.raised, "unexpected error " + r.id + ": " + r.message);
    bool got;
    Require(LogicalScalar(r.outputs[0], &got), "answer is not a logical scalar");
    Require(got == common, "answer " + std::to_string(got) + ", model " + std::to_string(common));
}

// ---------------------------------------------------------------------------
// PackRow

void CheckPackRow(const Call& call)
{
    const char* fn = "PackRow";
    const auto& [nlhs, in, r, before, after] = Unpack(call);
    const char* bad = "BadCellElement";
    Expect e;
    if (in.size() != 1)
        e = Error(fn, "BadNInput", Head(fn) + "1 input required.");
    else if (nlhs > 1)
        e = Error(fn, "BadNOutput", Head(fn) + "1 output allowed.");
    else if (mxGetClassID(in[0]) != mxCELL_CLASS)
        e = Error(fn, "BadtypeInput1", Head(fn) + "Input must be a cell.");
    if (e.error)
        return CheckError(e, r);
    const mxArray* c = in[0];
    size_t n = mxGetNumberOfElements(c);
    // These defaults stand when the cell array is empty or its first cell was never set: later
    // cells must then be double, at 8 bytes an element.
    mxClassID ref = mxDOUBLE_CLASS;
    size_t size = 8;
    // The first cell sets the class even when it is empty: an empty char followed by a double 1 is
    // expected to fail for different types.
    if (n != 0 && mxGetCell(c, 0) != nullptr) {
        const mxArray* first = mxGetCell(c, 0);
        ref = mxGetClassID(first);
        size = mxGetElementSize(first);
        bool value = ref == mxCHAR_CLASS || ref == mxLOGICAL_CLASS ||
                     (ref >= mxDOUBLE_CLASS && ref <= mxUINT64_CLASS);
        if (!value || mxIsComplex(first))
            e = Error(fn, bad, Head(fn) + "Cell elements must be numeric or char arrays.");
    }
    std::string bytes;
    for (size_t i = 0; !e.error && i < n; i++) {
        const mxArray* cell = mxGetCell(c, i);
        // Unset and empty cells add nothing and are not judged, so an empty cell of another class
        // or a sparse one with no elements passes.
        if (cell == nullptr || mxGetNumberOfElements(cell) == 0)
            continue;
        // The class is compared first, so a complex cell of another class is reported as a
        // different type. A complex first cell was already refused above with another message.
        if (mxGetClassID(cell) != ref)
            e = Error(fn, bad, Head(fn) + "Cell elements have different types.");
        else if (mxIsComplex(cell))
            e = Error(fn, bad, Head(fn) + "Complex cell elements are not handled.");
        else if (mxIsSparse(cell))
            e = Error(fn, bad, Head(fn) + "Sparse cell elements are not handled.");
        else
            bytes.append(static_cast<const char*>(mxGetData(cell)),
                         mxGetNumberOfElements(cell) * size);
    }
    if (e.error)
        return CheckError(e, r);
    Require(!r.raised, "unexpected error " + r.id + ": " + r.message);
    // The bytes are whole elements of the reference class: int16 cells of two values and one value
    // give 6 bytes, and 6 / 2 makes a row of 3.
    size_t total = bytes.size() / size;
    mxClassID outClass = n == 0 ? mxDOUBLE_CLASS : ref;
    const mxArray* out = r.outputs[0];
    Require(IsReal2D(out, outClass, total == 0 ? 0 : 1, total),
            "result is not the 1xN (or 0x0) row of the first cell's class: " + Describe(out));
    // The bytes are compared only when there are some, after the shape and class have been found
    // right.
    Require(total == 0 || memcmp(mxGetData(out), bytes.data(), bytes.size()) == 0,
            "result values differ from the cells' values: " + Describe(out));
}

}  // namespace fuzz
