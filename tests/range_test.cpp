// rangeBreach through the stand-in host: every accepted class at its own
// width, the keys, NaN and infinite limits, magnitudes, sparse and complex
// arrays, the checks in their order and the outputs. Then the scans
// themselves: every path this processor runs against the plain loop.
#include "test_support.h"

#include "../range/range_scan.h"

#if defined(VANTREL_GNU) && defined(VANTREL_X86)
#include <cpuid.h>
#endif

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace {

const char* const kKeyNotChar = "*** rangeBreach[mex]: Control key must be a CHAR.";
const char* const kKeyLetter =
    "*** rangeBreach[mex]: Control key must be one of the keys e, a and f.";
const char* const kKeyId = "Vantrel:rangeBreach:BadInput_Control";

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The index of a call with two outputs, after checking the form of both:
// a logical scalar flag that is true exactly when the index is not 0, and a
// real double scalar index. -1 when the call raised.
double IndexOf(const host::CallResult& r)
{
    if (r.raised) {
        ADD_FAILURE() << "raised " << r.id << ": " << r.message;
        return -1;
    }
    if (r.outputs.size() != 2 || r.outputs[0] == nullptr || r.outputs[1] == nullptr) {
        ADD_FAILURE() << "both outputs expected";
        return -1;
    }
    const mxArray* flag = r.outputs[0];
    const mxArray* index = r.outputs[1];
    EXPECT_EQ(mxGetClassID(flag), mxLOGICAL_CLASS);
    EXPECT_EQ(mxGetNumberOfElements(flag), 1u);
    EXPECT_EQ(mxGetClassID(index), mxDOUBLE_CLASS);
    EXPECT_EQ(mxGetNumberOfElements(index), 1u);
    EXPECT_FALSE(mxIsComplex(index));
    double k = *mxGetPr(index);
    EXPECT_EQ(*mxGetLogicals(flag), k != 0 ? 1 : 0) << "flag disagrees with index " << k;
    return k;
}

class RangeBreach : public ts::PluginTest {
protected:
    RangeBreach() : PluginTest("rangeBreach") {}

    // The array, the limits and one key per letter of `keys`.
    std::vector<const mxArray*> Inputs(const mxArray* x, const mxArray* first,
                                       const mxArray* second, const std::string& keys)
    {
        std::vector<const mxArray*> inputs = {x, first, second};
        for (char c : keys)
            inputs.push_back(in.Text(std::string(1, c).c_str()));
        return inputs;
    }
    double Index(const std::vector<const mxArray*>& inputs) { return IndexOf(Run(2, inputs)); }
    double Index(const mxArray* x, const mxArray* first, const mxArray* second,
                 const std::string& keys = "")
    {
        return Index(Inputs(x, first, second, keys));
    }

    mxArray* Doubles(size_t rows, size_t cols, const std::vector<double>& values)
    {
        mxArray* a = in.Keep(mxCreateDoubleMatrix(rows, cols, mxREAL));
        if (!values.empty())
            std::memcpy(mxGetPr(a), values.data(), values.size() * sizeof(double));
        return a;
    }
    mxArray* Singles(const std::vector<double>& values)
    {
        mxArray* a = in.Keep(mxCreateNumericMatrix(1, values.size(), mxSINGLE_CLASS, mxREAL));
        float* p = static_cast<float*>(mxGetData(a));
        for (size_t i = 0; i < values.size(); i++)
            p[i] = (float)values[i];
        return a;
    }
    // Room for two more values, filled with what would be found, so a scan
    // that reads past the stored values shows.
    mxArray* Sparse(size_t rows, size_t cols, const std::vector<double>& values)
    {
        return in.Sparse(rows, cols, values, 2, 1e300);
    }
    // A signed integer array of class `cls` from values that fit it.
    mxArray* Signed(mxClassID cls, const std::vector<int64_t>& values)
    {
        mxArray* a = in.Keep(mxCreateNumericMatrix(1, values.size(), cls, mxREAL));
        void* p = mxGetData(a);
        for (size_t i = 0; i < values.size(); i++) {
            switch (cls) {
            case mxINT8_CLASS: static_cast<int8_t*>(p)[i] = (int8_t)values[i]; break;
            case mxINT16_CLASS: static_cast<int16_t*>(p)[i] = (int16_t)values[i]; break;
            case mxINT32_CLASS: static_cast<int32_t*>(p)[i] = (int32_t)values[i]; break;
            case mxINT64_CLASS: static_cast<int64_t*>(p)[i] = values[i]; break;
            default: ADD_FAILURE() << "not a signed class: " << cls; break;
            }
        }
        return a;
    }
    // A scalar of class `cls` (char included).
    mxArray* ScalarOf(mxClassID cls, int value)
    {
        if (cls == mxCHAR_CLASS)
            return in.Text(std::u16string(1, (char16_t)value));
        return in.Make(cls, {value}, 1, 1);
    }
};

const mxClassID kAccepted[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,  mxUINT8_CLASS,
                               mxINT16_CLASS,  mxUINT16_CLASS, mxINT32_CLASS, mxUINT32_CLASS,
                               mxINT64_CLASS,  mxUINT64_CLASS, mxCHAR_CLASS};

// ---------------------------------------------------------------------------
// Every accepted class at its own width and signedness.

using ts::ClassOf;

template <typename T>
class RangeBreachClass : public ts::PluginTest {
protected:
    RangeBreachClass() : PluginTest("rangeBreach") {}
    mxArray* Of(const std::vector<T>& values)
    {
        mxArray* a;
        if (ClassOf<T>::id == mxCHAR_CLASS) {
            mwSize dims[2] = {1, values.size()};
            a = mxCreateCharArray(2, dims);
        } else {
            a = mxCreateNumericMatrix(1, values.size(), ClassOf<T>::id, mxREAL);
        }
        if (!values.empty())
            std::memcpy(mxGetData(a), values.data(), values.size() * sizeof(T));
        return in.Keep(a);
    }
};

// The neighbour of `v` towards `toward`.
template <typename T>
T Next(T v, T toward)
{
    if constexpr (std::is_floating_point<T>::value)
        return std::nextafter(v, toward);
    else
        return v < toward ? (T)(v + 1) : (T)(v - 1);
}

struct ClassNames {
    template <typename T>
    static std::string GetName(int)
    {
        static const char* const names[] = {"unknown", "cell",   "struct", "logical", "char",
                                            "void",    "double", "single", "int8",    "uint8",
                                            "int16",   "uint16", "int32",  "uint32",  "int64",
                                            "uint64"};
        return names[ClassOf<T>::id];
    }
};

typedef ::testing::Types<double, float, int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t,
                         int64_t, uint64_t, mxChar>
    ElementTypes;
TYPED_TEST_SUITE(RangeBreachClass, ElementTypes, ClassNames);

// Beyond and at-or-beyond, with the limits in either order, at the extremes
// of the class (a value read at the wrong width or signedness lands
// elsewhere). Key f, and key a on unsigned classes, change nothing here.
TYPED_TEST(RangeBreachClass, BeyondAndAtOrBeyond)
{
    typedef TypeParam T;
    const T lowest = std::numeric_limits<T>::lowest();
    const T highest = std::numeric_limits<T>::max();
    const T aboveLowest = Next(lowest, highest);
    const T belowHighest = Next(highest, lowest);
    struct Case {
        std::vector<T> x;
        T first, second;
        double beyond, atOrBeyond;
    };
    const Case cases[] = {
        {{5, 2, 9, 7}, 2, 9, 0, 2},
        {{5, 2, 9, 7}, 9, 2, 0, 2},
        {{5, 9, 10, 1}, 2, 9, 3, 2},
        {{5, 6, 1, 10}, 9, 2, 3, 3},
        {{4, 4, 5}, 4, 4, 3, 1},
        {{highest, lowest}, lowest, highest, 0, 1},
        {{aboveLowest, belowHighest}, lowest, highest, 0, 0},
        {{highest}, lowest, belowHighest, 1, 1},
        {{lowest}, highest, aboveLowest, 1, 1},
        {{aboveLowest, lowest}, lowest, highest, 0, 2},
        // Adjacent limits leave nothing strictly between them; limits at
        // the end of the class's range.
        {{5, 6}, 5, 6, 0, 1},
        {{lowest, highest}, highest, highest, 1, 1},
        {{highest}, lowest, lowest, 1, 1},
        {{}, lowest, highest, 0, 0},
    };
    const bool unsignedClass = std::is_unsigned<T>::value;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
        for (const char* keys : {"", "f", "a", "e", "ef", "ae"}) {
            bool magnitude = std::strchr(keys, 'a') != nullptr;
            if (magnitude && !unsignedClass)
                continue;
            bool atLimit = std::strchr(keys, 'e') != nullptr;
            std::vector<const mxArray*> inputs = {this->Of(c.x), this->Of({c.first}),
                                                  this->Of({c.second})};
            for (const char* k = keys; *k; ++k)
                inputs.push_back(this->in.Text(std::string(1, *k).c_str()));
            EXPECT_EQ(IndexOf(this->Run(2, inputs)), atLimit ? c.atOrBeyond : c.beyond)
                << "keys '" << keys << "'";
        }
    }
}

// ---------------------------------------------------------------------------
// Double and single: equal, infinite and NaN limits, NaN and infinite
// elements, key f, magnitudes. The same table for both classes and for the
// sparse form of the double row.

struct FloatCase {
    std::vector<double> x;
    double first, second;
    const char* keys;
    double index;
};

const FloatCase kFloatCases[] = {
    // Equal limits: without e the first non-NaN element that differs, with e
    // the first non-NaN element; with f only finite ones.
    {{kNaN, 4, 5}, 4, 4, "", 3},
    {{kNaN, 4, 5}, 4, 4, "e", 2},
    {{kNaN, kInf, 4}, 4, 4, "f", 0},
    {{kNaN, -kInf, 4, 6}, 4, 4, "ef", 3},
    // Infinite and NaN elements.
    {{1, kInf}, 0, 10, "", 2},
    {{1, kInf}, 0, 10, "f", 0},
    {{1, kInf, 11}, 0, 10, "f", 3},
    {{kNaN, 5}, 0, 10, "", 0},
    {{kNaN, 5}, 0, 10, "f", 0},
    {{kNaN, 5}, 0, 10, "e", 0},
    {{1, -kInf, kInf}, -kInf, kInf, "", 0},
    {{1, -kInf, kInf}, -kInf, kInf, "e", 2},
    {{1, -kInf, kInf}, kInf, -kInf, "e", 2},
    {{1, -kInf, kInf}, -kInf, kInf, "ef", 0},
    // A NaN limit drops its side of the test.
    {{1, 10}, kNaN, 5, "", 2},
    {{1, 10}, 5, kNaN, "", 1},
    {{10, 1}, 5, kNaN, "", 2},
    {{1, 10}, kNaN, kNaN, "", 0},
    {{1, 10}, kNaN, kNaN, "e", 0},
    {{4, 5}, kNaN, 5, "e", 2},
    {{6, 5}, 5, kNaN, "e", 2},
    // Magnitudes are compared with the limits as given.
    {{-4, 3}, 0, 5, "", 1},
    {{-4, 3}, 0, 5, "a", 0},
    {{-7, 3}, 0, 5, "a", 1},
    {{3, -5}, 0, 5, "ae", 2},
    {{2}, -3, -1, "a", 1},
    {{2}, -3, -1, "", 1},
    {{-2}, -3, -1, "", 0},
    {{-kInf, 1}, 0, 5, "a", 1},
    {{-kInf, 1}, 0, 5, "af", 0},
    {{kNaN, -1}, 0, 5, "a", 0},
    // Keys combine, in any order, repeated.
    {{kInf, 7}, 0, 7, "fe", 2},
    {{kInf, 7}, 0, 7, "efef", 2},
    {{-kInf, -7}, 0, 7, "fea", 2},
};

TEST_F(RangeBreach, FloatingLimitsAndKeys)
{
    for (const FloatCase& c : kFloatCases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - kFloatCases) << " keys '" << c.keys
                                          << "'");
        EXPECT_EQ(Index(Doubles(1, c.x.size(), c.x), in.Scalar(c.first), in.Scalar(c.second),
                        c.keys),
                  c.index)
            << "double";
        EXPECT_EQ(Index(Singles(c.x), Singles({c.first}), Singles({c.second}), c.keys), c.index)
            << "single";
        EXPECT_EQ(Index(Sparse(1, c.x.size(), c.x), in.Scalar(c.first), in.Scalar(c.second),
                        c.keys),
                  c.index)
            << "sparse";
    }
}

TEST_F(RangeBreach, LimitsInEitherOrder)
{
    const mxArray* x = in.Double({3, 5, 7});
    EXPECT_EQ(Index(x, in.Scalar(3), in.Scalar(7)), 0);
    EXPECT_EQ(Index(x, in.Scalar(3), in.Scalar(7), "e"), 1);
    EXPECT_EQ(Index(x, in.Scalar(7), in.Scalar(3)), 0);
    EXPECT_EQ(Index(x, in.Scalar(7), in.Scalar(3), "e"), 1);
}

// ---------------------------------------------------------------------------
// Magnitudes of signed integers, formed exactly at the element's width: the
// most negative value has a magnitude one above the largest value.

struct MagnitudeCase {
    mxClassID cls;
    std::vector<int64_t> x;
    int64_t first, second;
    const char* keys;
    double index;
};

TEST_F(RangeBreach, SignedMagnitude)
{
    const int64_t min64 = std::numeric_limits<int64_t>::min();
    const int64_t max64 = std::numeric_limits<int64_t>::max();
    const MagnitudeCase cases[] = {
        {mxINT16_CLASS, {-4, 3}, 0, 5, "", 1},
        {mxINT16_CLASS, {-4, 3}, 0, 5, "a", 0},
        {mxINT16_CLASS, {-7, 3}, 0, 5, "a", 1},
        {mxINT8_CLASS, {-128}, -128, 127, "", 0},
        {mxINT8_CLASS, {-128}, -128, 127, "a", 1},
        {mxINT8_CLASS, {-127, 127}, 0, 127, "a", 0},
        {mxINT8_CLASS, {-126, -127}, 0, 127, "ae", 2},
        {mxINT16_CLASS, {-32768}, -32768, 32767, "a", 1},
        {mxINT16_CLASS, {-32767}, 0, 32767, "a", 0},
        {mxINT32_CLASS, {INT32_MIN}, INT32_MIN, INT32_MAX, "a", 1},
        {mxINT32_CLASS, {-INT32_MAX}, 0, INT32_MAX, "a", 0},
        {mxINT64_CLASS, {min64}, min64, max64, "a", 1},
        {mxINT64_CLASS, {min64}, min64, max64, "ae", 1},
        {mxINT64_CLASS, {-max64}, 0, max64, "a", 0},
        {mxINT64_CLASS, {-max64 + 1, 5}, 0, max64, "ae", 0},
        // Limits are not made absolute: a negative upper limit lies below
        // every magnitude, a negative lower limit below none.
        {mxINT32_CLASS, {0, 3}, -5, -1, "a", 1},
        {mxINT32_CLASS, {0, 3}, -1, -5, "a", 1},
        {mxINT32_CLASS, {0, 3}, -5, 0, "a", 2},
        {mxINT32_CLASS, {0, 3}, -5, 0, "ae", 1},
        {mxINT32_CLASS, {0, 3, -5}, -1, 5, "ae", 3},
        {mxINT32_CLASS, {0, 3, -4}, -1, 5, "ae", 0},
        {mxINT32_CLASS, {2, 0}, 0, 5, "ae", 2},
        {mxINT32_CLASS, {3, -5}, -9, 4, "", 0},
        {mxINT32_CLASS, {3, -5}, -9, 4, "a", 2},
        {mxINT8_CLASS, {-128, 1}, -128, -128, "a", 1},
        {mxINT8_CLASS, {127}, 127, 127, "ae", 1},
        {mxINT8_CLASS, {5, -126}, 126, 127, "ae", 1},
        {mxINT64_CLASS, {max64}, max64, max64, "ae", 1},
        {mxINT64_CLASS, {min64 + 1}, max64 - 1, max64, "ae", 1},
        {mxINT64_CLASS, {}, -5, -1, "a", 0},
        // Both limits 0: every magnitude is at or beyond them, none below.
        {mxINT16_CLASS, {5, -3, 0}, 0, 0, "ae", 1},
        {mxINT8_CLASS, {-128, 0}, 0, 0, "ea", 1},
        {mxINT64_CLASS, {max64, 0}, 0, 0, "ae", 1},
        {mxINT32_CLASS, {0, 0, -1}, 0, 0, "a", 3},
        {mxINT32_CLASS, {}, 0, 0, "ae", 0},
    };
    for (const MagnitudeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - cases) << " keys '" << c.keys
                                          << "'");
        EXPECT_EQ(Index(Signed(c.cls, c.x), Signed(c.cls, {c.first}), Signed(c.cls, {c.second}),
                        c.keys),
                  c.index);
    }
}

// ---------------------------------------------------------------------------

TEST_F(RangeBreach, CharIsScannedAsWholeCodeUnits)
{
    EXPECT_EQ(Index(in.Text("Hello"), in.Text("a"), in.Text("z")), 1);
    EXPECT_EQ(Index(in.Text("hello"), in.Text("a"), in.Text("z")), 0);
    EXPECT_EQ(Index(in.Text("jazz"), in.Text("z"), in.Text("a"), "e"), 2);
    // Above 255: its low byte alone would be the lower limit.
    EXPECT_EQ(Index(in.Text(u"a\u0161"), in.Text("a"), in.Text("z")), 2);
    // Above 0x7FFF: unsigned, beyond the limits 0 and 0x8000.
    EXPECT_EQ(Index(in.Text(u"\u9000"), in.Text(u"\u0001"), in.Text(u"\u8000")), 1);
}

TEST_F(RangeBreach, MatricesGiveTheLinearIndex)
{
    // Down the columns: the 99 is at row 2, column 2 of a 3x2 matrix.
    EXPECT_EQ(Index(in.Make(mxDOUBLE_CLASS, {1, 2, 3, 4, 99, 6}, 3, 2), in.Scalar(0),
                    in.Scalar(10)),
              5);
    EXPECT_EQ(Index(in.Make(mxINT32_CLASS, {1, 2, 3, 4, 99, 6}, 2, 3),
                    in.Make(mxINT32_CLASS, {0}, 1, 1), in.Make(mxINT32_CLASS, {10}, 1, 1)),
              5);
    // A 2x2x2 array: the element at (1,2,2).
    mwSize dims[3] = {2, 2, 2};
    mxArray* cube = in.Keep(mxCreateNumericArray(3, dims, mxUINT8_CLASS, mxREAL));
    static_cast<uint8_t*>(mxGetData(cube))[6] = 200;
    EXPECT_EQ(Index(cube, in.Make(mxUINT8_CLASS, {0}, 1, 1), in.Make(mxUINT8_CLASS, {100}, 1, 1)),
              7);
}

TEST_F(RangeBreach, EmptyArraysFindNothing)
{
    const size_t shapes[][2] = {{0, 0}, {1, 0}, {0, 3}};
    for (mxClassID cls : kAccepted) {
        for (const auto& shape : shapes) {
            SCOPED_TRACE(::testing::Message() << "class " << cls << " " << shape[0] << "x"
                                              << shape[1]);
            const mxArray* x = in.Empty(cls, shape[0], shape[1]);
            EXPECT_EQ(Index(x, ScalarOf(cls, 1), ScalarOf(cls, 1)), 0);
            EXPECT_EQ(Index(x, ScalarOf(cls, 1), ScalarOf(cls, 1), "aef"), 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Sparse arrays answer as their full form: stored values and implied zeros
// in linear order.

struct SparseCase {
    size_t rows, cols;
    std::vector<double> values;  // column-major
    double first, second;
    const char* keys;
    double index;
};

TEST_F(RangeBreach, SparseAnswersAsFull)
{
    const SparseCase cases[] = {
        // All zero.
        {3, 3, std::vector<double>(9, 0.0), 1, 2, "", 1},
        {3, 3, std::vector<double>(9, 0.0), -1, 1, "", 0},
        {3, 3, std::vector<double>(9, 0.0), 0, 1, "", 0},
        {3, 3, std::vector<double>(9, 0.0), 0, 1, "e", 1},
        {3, 3, std::vector<double>(9, 0.0), 1, 0, "e", 1},
        // An implied zero found before any stored value.
        {3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.5, 2, "", 2},
        // A stored value found before the first implied zero.
        {2, 2, {5, 0, 0, 0}, 1, 4, "", 1},
        // Full first column, an empty column, then the stored value found.
        {2, 3, {1, 1, 0, 0, 0, 9}, 0, 5, "", 6},
        {2, 3, {1, 1, 0, 0, 0, 9}, 0, 5, "e", 3},
        // The first implied zero lies after a full column.
        {2, 2, {2, 3, 0, 4}, 1, 5, "", 3},
        {2, 2, {2, 3, 0, 4}, 2, 5, "e", 1},
        {2, 2, {2, 3, 4, 0}, 1, 5, "", 4},
        // ... and in the middle of a column.
        {3, 1, {7, 0, 8}, 6, 9, "", 2},
        {3, 1, {7, 0, 8}, 6, 9, "e", 2},
        {3, 2, {7, 8, 0, 9, 0, 6}, 6, 9, "e", 3},
        // A stored value found after an implied zero that is not.
        {2, 2, {1, 0, 9, 9}, 0, 5, "", 3},
        {2, 2, {1, 0, 9, 9}, 0.5, 5, "", 2},
        // Nothing found.
        {2, 2, {1, 0, 0, 2}, -1, 3, "", 0},
        // Keys f and a.
        {1, 3, {kInf, 0, 2}, -1, 1, "f", 3},
        {1, 3, {kInf, 0, 2}, -1, 1, "", 1},
        {1, 3, {-kInf, 0, 2}, 1, 1, "f", 2},
        {1, 2, {-7, 0}, 1, 8, "a", 2},
        {1, 2, {-9, 0}, 1, 8, "a", 1},
        {1, 3, {-7, 0, 9}, kNaN, 8, "a", 3},
        {1, 3, {-7, 0, 9}, 8, kNaN, "a", 1},
        // Empty.
        {0, 0, {}, 1, 2, "", 0},
        {3, 0, {}, 1, 2, "", 0},
        {0, 3, {}, 1, 2, "e", 0},
    };
    for (const SparseCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - cases) << " keys '" << c.keys
                                          << "'");
        EXPECT_EQ(Index(Doubles(c.rows, c.cols, c.values), in.Scalar(c.first),
                        in.Scalar(c.second), c.keys),
                  c.index)
            << "full";
        EXPECT_EQ(Index(Sparse(c.rows, c.cols, c.values), in.Scalar(c.first),
                        in.Scalar(c.second), c.keys),
                  c.index)
            << "sparse";
    }
}

TEST_F(RangeBreach, SparseLimits)
{
    // A sparse scalar without a stored value is 0, whatever its value slot
    // holds.
    mxArray* zero = in.Keep(mxCreateSparse(1, 1, 1, mxREAL));
    mxGetPr(zero)[0] = 100;
    const mxArray* x = in.Double({2, 7});
    EXPECT_EQ(Index(x, zero, in.Scalar(5)), 2);
    EXPECT_EQ(Index(x, in.Scalar(5), zero), 2);
    EXPECT_EQ(Index(x, zero, zero), 1);
    EXPECT_EQ(Index(x, in.Scalar(1), zero, "a"), 1);
    EXPECT_EQ(Index(x, Sparse(1, 1, {3}), in.Scalar(8)), 1);
    EXPECT_EQ(Index(Sparse(1, 2, {0, 7}), Sparse(1, 1, {3}), zero), 2);
}

TEST_F(RangeBreach, ComplexUsesRealParts)
{
    mxArray* x = in.Keep(mxCreateDoubleMatrix(1, 2, mxCOMPLEX));
    mxGetPr(x)[0] = 1;
    mxGetPi(x)[0] = 100;
    mxGetPr(x)[1] = 4;
    mxGetPi(x)[1] = -100;
    EXPECT_EQ(Index(x, in.Scalar(0), in.Scalar(5)), 0);
    EXPECT_EQ(Index(x, in.Scalar(0), in.Scalar(4), "e"), 2);

    mxArray* limit = in.Keep(mxCreateDoubleMatrix(1, 1, mxCOMPLEX));
    mxGetPr(limit)[0] = 3;
    mxGetPi(limit)[0] = 1000;
    EXPECT_EQ(Index(x, in.Scalar(0), limit), 2);

    mxArray* ints = in.Keep(mxCreateNumericMatrix(1, 2, mxINT16_CLASS, mxCOMPLEX));
    static_cast<int16_t*>(mxGetData(ints))[0] = 3;
    static_cast<int16_t*>(mxGetImagData(ints))[0] = -100;
    static_cast<int16_t*>(mxGetData(ints))[1] = 6;
    EXPECT_EQ(Index(ints, in.Make(mxINT16_CLASS, {0}, 1, 1), in.Make(mxINT16_CLASS, {5}, 1, 1)),
              2);
    EXPECT_EQ(Index(ints, in.Make(mxINT16_CLASS, {0}, 1, 1), in.Make(mxINT16_CLASS, {6}, 1, 1),
                    "a"),
              0);
}

// ---------------------------------------------------------------------------
// Keys.

TEST_F(RangeBreach, KeysReadOnlyTheirFirstCharacter)
{
    const mxArray* x = in.Double({3, 5, 7});
    const mxArray* three = in.Scalar(3);
    const mxArray* seven = in.Scalar(7);
    // An empty key is ignored, and the keys after it are still read.
    EXPECT_EQ(Index({x, three, seven, in.Empty(mxCHAR_CLASS, 0, 0)}), 0);
    EXPECT_EQ(Index({x, three, seven, in.Empty(mxCHAR_CLASS, 1, 0), in.Text("e")}), 1);
    EXPECT_EQ(Index({x, three, seven, in.Text("elephant")}), 1);
    EXPECT_EQ(Index({in.Make(mxINT16_CLASS, {-4, 3}, 1, 2), in.Make(mxINT16_CLASS, {0}, 1, 1),
                     in.Make(mxINT16_CLASS, {5}, 1, 1), in.Text("abc")}),
                    0);
    EXPECT_EQ(Index({in.Double({1, kInf}), in.Scalar(0), in.Scalar(10), in.Text("finite")}), 0);
}

TEST_F(RangeBreach, KeysOutsideTheThreeLettersAreRefused)
{
    const mxArray* x = in.Double({3, 5, 7});
    // Case-sensitive, and judged as a whole code unit: U+0161 and U+0165
    // have the low bytes of a and e.
    for (const std::u16string& key : {std::u16string(u"A"), std::u16string(u"E"),
                                      std::u16string(u"F"), std::u16string(u"b"),
                                      std::u16string(u" e"), std::u16string(u"\u0161"),
                                      std::u16string(u"\u0165")}) {
        SCOPED_TRACE(std::string(key.begin(), key.end()));
        ExpectError(1, {x, in.Scalar(3), in.Scalar(7), in.Text(key)}, kKeyId, kKeyLetter);
    }
    const mxArray* notChar[] = {in.Scalar(101), in.Empty(mxDOUBLE_CLASS),
                                in.Make(mxLOGICAL_CLASS, {1}, 1, 1),
                                in.Keep(mxCreateCellMatrix(1, 1))};
    for (const mxArray* key : notChar)
        ExpectError(1, {x, in.Scalar(3), in.Scalar(7), key}, kKeyId, kKeyNotChar);
}

TEST_F(RangeBreach, KeysAreCheckedOneByOneInOrder)
{
    const mxArray* x = in.Double({3, 5, 7});
    const mxArray* l = in.Scalar(3);
    ExpectError(0, {x, l, l, in.Text("x"), in.Scalar(1)}, kKeyId, kKeyLetter);
    ExpectError(0, {x, l, l, in.Scalar(1), in.Text("x")}, kKeyId, kKeyNotChar);
    ExpectError(0, {x, l, l, in.Text("e"), in.Text("a"), in.Text("q")}, kKeyId, kKeyLetter);
    ExpectError(0, {x, l, l, in.Text("f"), in.Empty(mxCHAR_CLASS), in.Scalar(1)}, kKeyId,
                kKeyNotChar);
}

// ---------------------------------------------------------------------------
// The checks in their order.

TEST_F(RangeBreach, InputAndOutputCounts)
{
    const char* nInputId = "Vantrel:rangeBreach:BadNInput";
    const char* nInput = "*** rangeBreach[mex]: 3 inputs required.";
    const mxArray* x = in.Double({1});
    ExpectError(1, {}, nInputId, nInput);
    ExpectError(1, {x}, nInputId, nInput);
    ExpectError(2, {x, x}, nInputId, nInput);
    ExpectError(3, {x, x}, nInputId, nInput);
    ExpectError(3, {x, x, x}, "Vantrel:rangeBreach:BadNOutput",
                "*** rangeBreach[mex]: 2 outputs allowed.");
    ExpectError(3, {x, x, x, in.Text("Q")}, "Vantrel:rangeBreach:BadNOutput",
                "*** rangeBreach[mex]: 2 outputs allowed.");
}

TEST_F(RangeBreach, LimitChecksComeAfterTheKeys)
{
    const char* notScalarId = "Vantrel:rangeBreach:LimitsNotScalar";
    const char* notScalar = "*** rangeBreach[mex]: Limits must be scalar.";
    const char* mixedId = "Vantrel:rangeBreach:MixedClasses";
    const char* mixed = "*** rangeBreach[mex]: Limits and array must be the same type.";
    const mxArray* x = in.Double({3, 5, 7});
    const mxArray* pair = in.Double({1, 2});
    const mxArray* one = in.Scalar(1);
    const mxArray* int8s = in.Make(mxINT8_CLASS, {1, 2}, 1, 2);
    const mxArray* int8One = in.Make(mxINT8_CLASS, {1}, 1, 1);

    ExpectError(1, {x, pair, one, in.Text("x")}, kKeyId, kKeyLetter);
    ExpectError(1, {x, pair, one, in.Scalar(1)}, kKeyId, kKeyNotChar);
    ExpectError(1, {int8s, one, one, in.Text("Z")}, kKeyId, kKeyLetter);

    ExpectError(1, {x, pair, one}, notScalarId, notScalar);
    ExpectError(1, {x, one, pair}, notScalarId, notScalar);
    ExpectError(1, {x, in.Empty(mxDOUBLE_CLASS), one}, notScalarId, notScalar);
    ExpectError(1, {x, one, in.Empty(mxDOUBLE_CLASS, 1, 0), in.Text("e")}, notScalarId,
                notScalar);
    ExpectError(1, {int8s, pair, int8One}, notScalarId, notScalar);

    // No limit is converted to the array's class.
    ExpectError(1, {int8s, one, one}, mixedId, mixed);
    ExpectError(1, {int8s, int8One, one}, mixedId, mixed);
    ExpectError(1, {x, one, in.Make(mxSINGLE_CLASS, {1}, 1, 1)}, mixedId, mixed);
    ExpectError(1, {in.Make(mxUINT8_CLASS, {1}, 1, 1), int8One, int8One}, mixedId, mixed);
    ExpectError(1, {in.Text("abc"), in.Scalar('a'), in.Scalar('z')}, mixedId, mixed);
    ExpectError(1, {in.Make(mxLOGICAL_CLASS, {1, 0}, 1, 2), one, one}, mixedId, mixed);
    ExpectError(1, {in.Keep(mxCreateCellMatrix(1, 2)), one, one}, mixedId, mixed);
}

TEST_F(RangeBreach, RejectedClassesComeLast)
{
    const char* badClassId = "Vantrel:rangeBreach:BadClass";
    const std::string badClass = "*** rangeBreach[mex]: Class not accepted: ";
    const mxArray* t = in.Make(mxLOGICAL_CLASS, {1}, 1, 1);
    ExpectError(2, {in.Make(mxLOGICAL_CLASS, {1, 0}, 1, 2), t, t}, badClassId,
                badClass + "logical");
    ExpectError(2, {in.Empty(mxLOGICAL_CLASS), t, t, in.Text("e")}, badClassId,
                badClass + "logical");
    const mxArray* cell = in.Keep(mxCreateCellMatrix(1, 1));
    ExpectError(1, {in.Keep(mxCreateCellMatrix(2, 2)), cell, cell}, badClassId,
                badClass + "cell");
    const mxArray* record = in.Keep(mxCreateStructMatrix(1, 1, 0, nullptr));
    ExpectError(1, {in.Keep(mxCreateStructMatrix(1, 3, 0, nullptr)), record, record}, badClassId,
                badClass + "struct");
    const mxArray* handle = in.Keep(host::MakeFunctionHandle());
    ExpectError(0, {handle, handle, handle}, badClassId, badClass + "function_handle");
}

// ---------------------------------------------------------------------------
// Outputs.

TEST_F(RangeBreach, FlagIsStoredWhateverTheOutputCount)
{
    const mxArray* x = in.Double({3, 5, 7});
    for (int nlhs : {0, 1}) {
        for (bool found : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "nlhs " << nlhs << " found " << found);
            host::CallResult r = Run(nlhs, {x, in.Scalar(found ? 4 : 3), in.Scalar(7)});
            ASSERT_FALSE(r.raised) << r.id;
            ASSERT_EQ(r.outputs.size(), 1u);
            ASSERT_NE(r.outputs[0], nullptr);
            EXPECT_EQ(mxGetClassID(r.outputs[0]), mxLOGICAL_CLASS);
            EXPECT_EQ(mxGetNumberOfElements(r.outputs[0]), 1u);
            EXPECT_EQ(*mxGetLogicals(r.outputs[0]), found ? 1 : 0);
        }
    }
}

// ---------------------------------------------------------------------------
// The scans themselves: every blocked path this processor runs gives the
// plain loop's answer, for every class, test and form.

const char* PathName(RangePath path)
{
    return path == kPlainPath ? "plain" : path == kBaselinePath ? "baseline" : "avx2";
}

// The blocked paths to compare with the plain loop.
std::vector<RangePath> BlockedPaths()
{
    std::vector<RangePath> paths = {kBaselinePath};
    if (RangePathRuns(kAvx2Path))
        paths.push_back(kAvx2Path);
    return paths;
}

// Values a scan meets: ordinary ones and the edges of the class; for double
// and single also -0, infinities, NaNs of both signs and subnormals.
template <typename T>
std::vector<T> Specials()
{
    typedef std::numeric_limits<T> L;
    if constexpr (std::is_floating_point<T>::value)
        return {(T)1.5, (T)-1.5, 0, (T)-0.0, (T)7, (T)-7, L::infinity(), -L::infinity(),
                L::quiet_NaN(), -L::quiet_NaN(), L::max(), L::lowest(), L::denorm_min(),
                -L::denorm_min()};
    else
        return {(T)1, (T)2, 0, (T)7, (T)(T(0) - T(7)), L::min(), (T)(L::min() + 1), L::max(),
                (T)(L::max() - 1), (T)(T(0) - T(1))};
}

// Limits to pair with each other: the specials' own edges, and for double
// and single the infinities and NaN.
template <typename V>
std::vector<V> LimitValues()
{
    typedef std::numeric_limits<V> L;
    if constexpr (std::is_floating_point<V>::value)
        return {(V)-7, (V)-1.5, 0, (V)-0.0, (V)1.5, (V)7, L::infinity(), -L::infinity(),
                L::quiet_NaN(), L::max()};
    else
        return {L::min(), (V)(L::min() + 1), (V)(V(0) - V(7)), 0, (V)1, (V)7, (V)(L::max() - 1),
                L::max()};
}

template <RangeTest test, RangeForm form, typename T, typename V>
uint64_t Plain(const std::vector<T>& x, size_t start, size_t n, V lo, V hi)
{
    return RangeScan<test, form>(kPlainPath, x.data() + start, n, lo, hi);
}

// Expects every blocked path to give `want` for the `n` elements from
// `start`.
template <RangeTest test, RangeForm form, typename T, typename V>
void ExpectPaths(const std::vector<T>& x, size_t start, size_t n, V lo, V hi, uint64_t want)
{
    for (RangePath path : BlockedPaths())
        EXPECT_EQ((RangeScan<test, form>(path, x.data() + start, n, lo, hi)), want)
            << PathName(path) << " path, " << n << " elements from " << start << ", limits "
            << +lo << " " << +hi;
}

// One element found, at every position of three blocks and a part of one
// (so on every block edge), at the start of the buffer and from unaligned
// starts; each scan also ends just before the hit (finding nothing) and
// just after it. Elements passed over (NaN, and infinities under key f)
// are strewn among the rest, into the hit's own block too.
template <RangeTest test, RangeForm form, typename T, typename V>
void SweepHitPositions(T inside, T hit, V lo, V hi)
{
    const size_t block = kRangeBlockBytes / sizeof(T);
    const size_t len = 3 * block + 37;
    const size_t maxStart = 5;
    std::vector<T> x(len + maxStart, inside);
    if constexpr (std::is_floating_point<T>::value) {
        for (size_t i = 3; i < x.size(); i += 11)
            x[i] = std::numeric_limits<T>::quiet_NaN();
        if constexpr (form == kFiniteValue || form == kFiniteMagnitude)
            for (size_t i = 0; i < x.size(); i += 7)
                x[i] = i % 2 ? std::numeric_limits<T>::infinity()
                             : -std::numeric_limits<T>::infinity();
    }
    ASSERT_EQ((Plain<test, form>(x, 0, x.size(), lo, hi)), 0u) << "the filling is found";
    for (size_t start : {(size_t)0, (size_t)1, maxStart}) {
        for (size_t at = 0; at < len; at++) {
            T saved = x[start + at];
            x[start + at] = hit;
            SCOPED_TRACE(::testing::Message() << "hit at " << at);
            ExpectPaths<test, form>(x, start, at, lo, hi, 0);
            ExpectPaths<test, form>(x, start, at + 1, lo, hi, at + 1);
            ExpectPaths<test, form>(x, start, len, lo, hi, at + 1);
            x[start + at] = saved;
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

// One element found on the edges of the distance the scans prefetch ahead
// (once and twice it) and in the last, partial block of an array longer than
// twice that distance; the scan also ends just before the hit.
template <RangeTest test, RangeForm form, typename T, typename V>
void HitsAcrossPrefetchDistance(T inside, T hit, V lo, V hi)
{
    const size_t block = kRangeBlockBytes / sizeof(T);
    const size_t ahead = kRangeAheadBytes / sizeof(T);
    const size_t len = 2 * ahead + block + 37;
    std::vector<T> x(len, inside);
    for (size_t at : {ahead - 1, ahead, ahead + 1, 2 * ahead - 1, 2 * ahead, 2 * ahead + 1,
                      len - 37, len - 1}) {
        x[at] = hit;
        SCOPED_TRACE(::testing::Message() << "hit at " << at << " of " << len);
        ExpectPaths<test, form>(x, 0, at, lo, hi, 0);
        ExpectPaths<test, form>(x, 0, len, lo, hi, at + 1);
        x[at] = inside;
    }
}

// Every pair of limits in both orders (the plug-in passes the smaller
// first, a NaN left where it stands, but its integer at-or-beyond limits
// one step inside may cross), with each special value planted near the
// block edges among elements not found, and the specials repeated through
// the whole buffer.
template <RangeTest test, RangeForm form, typename T, typename V>
void CompareOnSpecials()
{
    const std::vector<T> specials = Specials<T>();
    const size_t block = kRangeBlockBytes / sizeof(T);
    const size_t len = 2 * block + 9;
    for (V lo : LimitValues<V>()) {
        for (V hi : LimitValues<V>()) {
            T inside = specials[0];
            for (T v : specials)
                if (RangeScan<test, form>(kPlainPath, &v, 1, lo, hi) == 0) {
                    inside = v;
                    break;
                }
            std::vector<T> x(len, inside);
            for (T v : specials) {
                for (size_t at : {(size_t)0, block - 1, block, 2 * block + 8}) {
                    x[at] = v;
                    uint64_t want = Plain<test, form>(x, 0, len, lo, hi);
                    ExpectPaths<test, form>(x, 0, len, lo, hi, want);
                    x[at] = inside;
                }
            }
            for (size_t i = 0; i < len; i++)
                x[i] = specials[(i * 5) % specials.size()];
            ExpectPaths<test, form>(x, 0, len, lo, hi, Plain<test, form>(x, 0, len, lo, hi));
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

// Both tests of one form. `inside` is not found with the limits lo and hi,
// `hit` is found by both tests.
template <RangeForm form, typename T, typename V>
void CheckForm(T inside, T hit, V lo, V hi)
{
    {
        SCOPED_TRACE("beyond");
        SweepHitPositions<kBeyond, form>(inside, hit, lo, hi);
        HitsAcrossPrefetchDistance<kBeyond, form>(inside, hit, lo, hi);
        CompareOnSpecials<kBeyond, form, T, V>();
    }
    {
        SCOPED_TRACE("at or beyond");
        SweepHitPositions<kAtOrBeyond, form>(inside, hit, lo, hi);
        HitsAcrossPrefetchDistance<kAtOrBeyond, form>(inside, hit, lo, hi);
        CompareOnSpecials<kAtOrBeyond, form, T, V>();
    }
}

template <typename T>
class RangeScanPaths : public ::testing::Test {};
typedef ::testing::Types<double, float, int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t,
                         int64_t, uint64_t>
    ScanTypes;
TYPED_TEST_SUITE(RangeScanPaths, ScanTypes, ClassNames);

// Limits 10 and 20 (magnitudes too): 15 lies inside, 21 beyond; -21 is
// beyond by value and by magnitude, and the most negative integer is beyond
// by its exact magnitude.
TYPED_TEST(RangeScanPaths, AgreeWithThePlainLoop)
{
    typedef TypeParam T;
    std::printf("blocked paths compared:");
    for (RangePath path : BlockedPaths())
        std::printf(" %s", PathName(path));
    std::printf("\n");
    {
        SCOPED_TRACE("value");
        CheckForm<kValue>((T)15, (T)21, (T)10, (T)20);
    }
    if constexpr (std::is_floating_point<T>::value) {
        {
            SCOPED_TRACE("magnitude");
            CheckForm<kMagnitude>((T)-15, (T)-21, (T)10, (T)20);
        }
        {
            SCOPED_TRACE("finite value");
            CheckForm<kFiniteValue>((T)15, (T)-21, (T)10, (T)20);
        }
        {
            SCOPED_TRACE("finite magnitude");
            CheckForm<kFiniteMagnitude>((T)-15, (T)-21, (T)10, (T)20);
        }
    } else if constexpr (std::is_signed<T>::value) {
        typedef typename std::make_unsigned<T>::type U;
        SCOPED_TRACE("magnitude");
        CheckForm<kMagnitude>((T)-15, (T)-21, (U)10, (U)20);
        CheckForm<kMagnitude>((T)-15, std::numeric_limits<T>::min(), (U)10, (U)20);
    }
}

// Limits of 64-bit integers whose high words lie apart, with elements on
// both sides of every 32-bit word boundary near the limits, where a block
// test built from 32-bit operations would go wrong. No `inside` element is
// found: the first fills three blocks, the others the partial block after
// them. Each `hit` is found, planted alone at the edges of the three
// blocks and at the end.
template <typename T, typename V>
struct HighWordCase {
    const char* name;
    V lo, hi;
    std::vector<T> inside, hits;
};

template <RangeForm form, typename T, typename V>
void CheckHighWordCase(const HighWordCase<T, V>& c)
{
    SCOPED_TRACE(c.name);
    const size_t block = kRangeBlockBytes / sizeof(T);
    const size_t len = 3 * block + 37;
    std::vector<T> x(len, c.inside[0]);
    for (size_t i = 3 * block; i < len; i++)
        x[i] = c.inside[(i - 3 * block) % c.inside.size()];
    ASSERT_EQ((Plain<kBeyond, form>(x, 0, len, c.lo, c.hi)), 0u) << "an inside element is found";
    ExpectPaths<kBeyond, form>(x, 0, len, c.lo, c.hi, 0);
    for (T hit : c.hits) {
        for (size_t at : {(size_t)0, block - 1, block, 2 * block + 5, len - 1}) {
            T saved = x[at];
            x[at] = hit;
            ASSERT_EQ((Plain<kBeyond, form>(x, 0, len, c.lo, c.hi)), at + 1) << "not a hit";
            ExpectPaths<kBeyond, form>(x, 0, len, c.lo, c.hi, at + 1);
            x[at] = saved;
        }
    }
#if defined(VANTREL_SIMD_SSE2)
    // The SSE2 block test must be exact, not only safe: a block it flags
    // without a hit would be searched twice, which no answer shows.
    uint64_t olo = 0, ohi = 0;
    if (!OffsetLimits<kBeyond, form, true>(x.data(), c.lo, c.hi, &olo, &ohi))
        return;
    const bool magnitude = form == kMagnitude;
    std::vector<T> b(block);
    for (size_t i = 0; i < block; i++)
        b[i] = c.inside[i % c.inside.size()];
    EXPECT_FALSE(Sse2OffsetsMayHit<magnitude>(b.data(), olo, ohi)) << "a block without a hit";
    for (T hit : c.hits) {
        for (size_t at : {(size_t)0, (size_t)1, block - 1}) {
            T saved = b[at];
            b[at] = hit;
            EXPECT_TRUE(Sse2OffsetsMayHit<magnitude>(b.data(), olo, ohi))
                << "a block with " << +hit << " at " << at;
            b[at] = saved;
        }
    }
#endif
}

TEST(RangeScanPaths64, WordBoundariesNearTheLimitsAgreeWithThePlainLoop)
{
    const int64_t w = (int64_t)1 << 32;
    const int64_t kMin = std::numeric_limits<int64_t>::min();
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    const HighWordCase<int64_t, int64_t> values[] = {
        {"int64 values", -5 * w - 3, 7 * w + 11,
         {0, -5 * w - 3, 7 * w + 11, -5 * w - 2, 7 * w + 10, -1, -5 * w, 7 * w - 1, 7 * w, -4 * w},
         {-5 * w - 4, 7 * w + 12, -6 * w, 8 * w, kMin, kMax}},
        {"int64 values, limits at the class's ends", kMin + 1, kMax - 1,
         {0, kMin + 1, kMax - 1, -1, kMin + w, kMax - w},
         {kMin, kMax}},
        // Widths on both sides of 2^63, where the SSE2 test changes shape.
        {"int64 values, limits kMin and -1: width 2^63 - 1", kMin, -1,
         {kMin, -1, -w, kMin + w - 1},
         {0, 1, w, kMax}},
        {"int64 values, limits -1 and kMax: width 2^63", -1, kMax,
         {-1, 0, kMax, w - 1},
         {-2, -w, kMin, kMin + 1}},
        {"int64 values, limits kMin and kMax - 1", kMin, kMax - 1, {kMin, 0, -1, kMax - 1}, {kMax}},
        {"int64 values, limits kMin + 1 and kMax", kMin + 1, kMax, {kMin + 1, 0, -1, kMax}, {kMin}},
        {"int64 negative values, high words apart", -9 * w - 7, -3 * w + 5,
         {-9 * w - 7, -3 * w + 5, -9 * w, -3 * w, -4 * w - 1, -8 * w + 1},
         {-9 * w - 8, -3 * w + 6, -10 * w, -2 * w, 0, kMin, kMax}},
    };
    for (const auto& c : values)
        CheckHighWordCase<kValue>(c);
    const uint64_t u = (uint64_t)1 << 32;
    const uint64_t uMax = std::numeric_limits<uint64_t>::max();
    const HighWordCase<uint64_t, uint64_t> unsignedValues[] = {
        {"uint64 values", 3 * u + 5, 9 * u + 7, {4 * u, 3 * u + 5, 9 * u + 7, 9 * u - 1, 9 * u},
         {3 * u + 4, 9 * u + 8, 0, 3 * u, 10 * u, uMax}},
        {"uint64 values above 2^63", (uint64_t)1 << 63, uMax - 1,
         {((uint64_t)1 << 63) + u, (uint64_t)1 << 63, uMax - 1},
         {((uint64_t)1 << 63) - 1, uMax, 0}},
        {"uint64 values, limits 0 and 2^63 - 1", 0, ((uint64_t)1 << 63) - 1,
         {0, ((uint64_t)1 << 63) - 1, u, u - 1},
         {(uint64_t)1 << 63, ((uint64_t)1 << 63) + 1, uMax}},
        {"uint64 values, limits 0 and 2^63", 0, (uint64_t)1 << 63,
         {0, (uint64_t)1 << 63, ((uint64_t)1 << 63) - 1, u},
         {((uint64_t)1 << 63) + 1, ((uint64_t)1 << 63) + u, uMax}},
        {"uint64 values, limits 5 and 2^64 - 8", 5, uMax - 7,
         {5, uMax - 7, (uint64_t)1 << 63, ((uint64_t)1 << 63) - 1, u, uMax - u},
         {4, 0, uMax - 6, uMax}},
        {"uint64 values, limits 0 and 2^64 - 2", 0, uMax - 1, {0, uMax - 1, u}, {uMax}},
        {"uint64 values, limits 1 and 2^64 - 1", 1, uMax, {1, uMax, u}, {0}},
    };
    for (const auto& c : unsignedValues)
        CheckHighWordCase<kValue>(c);
    // Magnitudes: a negative x's high word is that of |x| - 1.
    const int64_t lo = 3 * w + 5, hi = 9 * w + 7;
    const HighWordCase<int64_t, uint64_t> magnitudes[] = {
        {"int64 magnitudes", (uint64_t)lo, (uint64_t)hi,
         {-5 * w, lo, -lo, hi, -hi, 4 * w, -4 * w, 9 * w, -9 * w, -9 * w - 1, 4 * w + 1,
          -4 * w - 1},
         {lo - 1, -(lo - 1), hi + 1, -(hi + 1), 10 * w, -10 * w, 0, 1, -1, -3 * w, kMin}},
        {"int64 magnitudes up to 2^64 - 1", (uint64_t)2 * u, uMax,
         {kMin, 2 * (int64_t)w, -2 * (int64_t)w, kMax, kMin + 1},
         {0, 5, -5, 2 * w - 1, -(2 * w - 1)}},
        {"int64 magnitudes from 1 to 2^63 - 1", 1, (uint64_t)kMax,
         {1, -1, kMax, -kMax, w, -w},
         {0, kMin}},
        {"int64 magnitudes from 0", 0, (uint64_t)hi,
         {0, 5, -5, hi, -hi},
         {hi + 1, -(hi + 1), kMin}},
        // Magnitude limits on both sides of 2^62, where twice them passes 2^63.
        {"int64 magnitudes from 3 to 2^62 + 7", 3, ((uint64_t)1 << 62) + 7,
         {3, -3, ((int64_t)1 << 62) + 7, -((int64_t)1 << 62) - 7, w, -w},
         {2, -2, 0, ((int64_t)1 << 62) + 8, -((int64_t)1 << 62) - 8, kMin, kMax}},
        {"int64 magnitudes from 2^62 + 5 to 2^63 - 1", ((uint64_t)1 << 62) + 5, (uint64_t)kMax,
         {((int64_t)1 << 62) + 5, -((int64_t)1 << 62) - 5, kMax, -kMax},
         {0, 1, -1, ((int64_t)1 << 62) + 4, -((int64_t)1 << 62) - 4, (int64_t)1 << 62, kMin}},
    };
    for (const auto& c : magnitudes)
        CheckHighWordCase<kMagnitude>(c);
}

// Key f's test for finiteness is arithmetic in the SSE2 and AVX2 block tests,
// so the floating scans must agree with the plain loop in every rounding
// mode, and with subnormals flushed and read as zero.
template <typename T>
void CompareFiniteFormsOnSpecials()
{
    CompareOnSpecials<kBeyond, kFiniteValue, T, T>();
    CompareOnSpecials<kAtOrBeyond, kFiniteValue, T, T>();
    CompareOnSpecials<kBeyond, kFiniteMagnitude, T, T>();
    CompareOnSpecials<kAtOrBeyond, kFiniteMagnitude, T, T>();
}

TEST(RangeScanFloating, KeyFAgreesInEveryRoundingMode)
{
    const int saved = std::fegetround();
    for (int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        SCOPED_TRACE(::testing::Message() << "rounding mode " << mode);
        CompareFiniteFormsOnSpecials<double>();
        CompareFiniteFormsOnSpecials<float>();
    }
    std::fesetround(saved);
#if defined(VANTREL_SIMD_SSE2)
    const unsigned csr = _mm_getcsr();
    _mm_setcsr(csr | 0x8040);  // flush to zero, denormals are zero
    {
        SCOPED_TRACE("subnormals flushed");
        CompareFiniteFormsOnSpecials<double>();
        CompareFiniteFormsOnSpecials<float>();
    }
    _mm_setcsr(csr);
#endif
}

// The Windows tier must run the AVX2 scans wherever the processor and the
// system offer AVX2: a build that left them out (for want of the unaligned
// vector moves) fails here.
TEST(RangeScanDispatch, Avx2RunsWhereTheProcessorHasIt)
{
#if defined(VANTREL_GNU) && defined(VANTREL_X86) && defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    bool osSavesAvx = false, fma = false;
    if (__get_cpuid(1, &a, &b, &c, &d) && (c & bit_OSXSAVE) && (c & bit_AVX)) {
        fma = (c & bit_FMA) != 0;
        unsigned lo, hi;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        osSavesAvx = (lo & 6) == 6;
    }
    bool avx2 = osSavesAvx && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
    if (!avx2 || !fma)
        GTEST_SKIP() << "this processor or system offers no AVX2 with FMA";
    EXPECT_EQ(FastestRangePath(), kAvx2Path);
#else
    GTEST_SKIP() << "not an x86-64 build with GCC or clang";
#endif
}

}  // namespace
