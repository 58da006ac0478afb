// PackRow through the stand-in host: storage order, every class copied byte
// for byte, the class taken from cell 0 (empty or never assigned), the empty
// outputs, never-assigned and empty cells, the refusals that keep data from
// being lost, and the checks in their order.
#include "test_support.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Every refusal of a cell carries this one id, so the id alone cannot show which check fired. The
// tests tell the checks apart by the message, one of the four below.
const char* const kCellId = "Vantrel:PackRow:BadCellElement";
const char* const kNotNumeric = "PackRow: Cell elements must be numeric or char arrays.";
const char* const kDifferent = "PackRow: Cell elements have different types.";
const char* const kComplex = "PackRow: Complex cell elements are not handled.";
const char* const kSparse = "PackRow: Sparse cell elements are not handled.";

// Arrays that go into a cell: the cell array owns them.
mxArray* Doubles(const std::vector<double>& values, size_t rows = 1)
{
    // The guard keeps rows of 0 from dividing by zero. Otherwise values.size() must be a multiple
    // of rows, because the copy below writes every value: {2, 4, 3, 5} with 2 rows gives 2
    // columns, [2 3; 4 5].
    size_t cols = rows == 0 ? 0 : values.size() / rows;
    mxArray* a = mxCreateDoubleMatrix(rows, cols, mxREAL);
    if (!values.empty())
        std::memcpy(mxGetPr(a), values.data(), values.size() * sizeof(double));
    return a;
}

// Takes UTF-16 text so that a test can place any 16-bit code unit in an array. An empty string
// gives a 1x0 char array, not a 0x0 one.
mxArray* Text(const std::u16string& text)
{
    mwSize dims[2] = {1, text.size()};
    mxArray* a = mxCreateCharArray(2, dims);
    if (!text.empty())
        std::memcpy(mxGetChars(a), text.data(), text.size() * sizeof(char16_t));
    return a;
}

mxArray* Logicals(const std::vector<mxLogical>& values)
{
    mxArray* a = mxCreateLogicalMatrix(1, values.size());
    if (!values.empty())
        std::memcpy(mxGetLogicals(a), values.data(), values.size());
    return a;
}

// At least one of rows and cols must be 0 for the result to be empty. Char, cell and struct arrays
// have creation functions of their own; the numeric classes and logical go through the last line.
mxArray* Empty(mxClassID cls, size_t rows = 0, size_t cols = 0)
{
    if (cls == mxCHAR_CLASS) {
        mwSize dims[2] = {rows, cols};
        return mxCreateCharArray(2, dims);
    }
    if (cls == mxCELL_CLASS)
        return mxCreateCellMatrix(rows, cols);
    if (cls == mxSTRUCT_CLASS)
        return mxCreateStructMatrix(rows, cols, 0, nullptr);
    return mxCreateNumericMatrix(rows, cols, cls, mxREAL);
}

// Writes the value at the width of its class, so a class without a case here fails the test
// instead of being filled at the wrong width. Add a case before using another class.
mxArray* Scalar(mxClassID cls, double value)
{
    mxArray* a = mxCreateNumericMatrix(1, 1, cls, mxREAL);
    void* p = mxGetData(a);
    switch (cls) {
    case mxDOUBLE_CLASS: *(double*)p = value; break;
    case mxSINGLE_CLASS: *(float*)p = (float)value; break;
    case mxLOGICAL_CLASS: *(mxLogical*)p = value != 0; break;
    case mxINT8_CLASS: *(int8_t*)p = (int8_t)value; break;
    case mxUINT8_CLASS: *(uint8_t*)p = (uint8_t)value; break;
    default: ADD_FAILURE() << "no scalar of class " << cls; break;
    }
    return a;
}

mxArray* ComplexDoubles(size_t rows, size_t cols)
{
    // The array is created complex even when it has no elements. Tests use ComplexDoubles(0, 0)
    // for that: refused as cell 0, skipped as a later cell.
    mxArray* a = mxCreateDoubleMatrix(rows, cols, mxCOMPLEX);
    for (size_t i = 0; i < rows * cols; i++) {
        mxGetPr(a)[i] = (double)(i + 1);
        mxGetPi(a)[i] = 1;
    }
    return a;
}

// A sparse double of rows x cols with `stored` values 7 in its first column.
mxArray* SparseDoubles(size_t rows, size_t cols, size_t stored)
{
    // Room for one value is reserved even when none is stored. The values fill rows 0 to stored -
    // 1 of the first column, so stored must not exceed rows, and must be 0 when there are no
    // columns.
    mxArray* a = mxCreateSparse(rows, cols, stored > 0 ? stored : 1, mxREAL);
    mwIndex* jc = mxGetJc(a);
    for (size_t k = 0; k < stored; k++) {
        mxGetPr(a)[k] = 7;
        mxGetIr(a)[k] = k;
    }
    // Column c owns the values from jc[c] up to jc[c + 1], so jc has cols + 1 entries. Setting all
    // but the first to stored leaves the later columns empty: 2 values in a matrix of 2 columns
    // give 0, 2, 2.
    jc[0] = 0;
    for (size_t c = 1; c <= cols; c++)
        jc[c] = stored;
    return a;
}

// A cell row to put into another cell.
mxArray* Nested(const std::vector<mxArray*>& items)
{
    mxArray* c = mxCreateCellMatrix(1, items.size());
    for (size_t i = 0; i < items.size(); i++)
        mxSetCell(c, i, items[i]);
    return c;
}

// Builds cell arrays, runs the plug-in on them and checks the result or the error. Only the
// outermost cell array is handed to in.Keep; its elements belong to it, so an element must not be
// kept separately or put into two cells.
class PackRow : public ts::PluginTest {
protected:
    PackRow() : PluginTest("PackRow") {}

    // A cell array of the given dimensions holding `items` in storage order;
    // a null item is a never-assigned cell.
    const mxArray* Cells(std::vector<mwSize> dims, const std::vector<mxArray*>& items)
    {
        mxArray* c = in.Keep(mxCreateCellArray(dims.size(), dims.data()));
        // There must be one item per cell, so a never-assigned cell has to be written as nullptr.
        // Such a cell is left as created, and reading it gives a null pointer instead of an empty
        // array.
        EXPECT_EQ(mxGetNumberOfElements(c), items.size());
        for (size_t i = 0; i < items.size(); i++)
            if (items[i] != nullptr)
                mxSetCell(c, i, items[i]);
        return c;
    }
    const mxArray* Row(const std::vector<mxArray*>& items)
    {
        return Cells({1, items.size()}, items);
    }

    // The output of a call that must succeed; null when it raised.
    const mxArray* Packed(const mxArray* cells, int nlhs = 1)
    {
        host::CallResult r = Run(nlhs, {cells});
        // A raised error is recorded as a failure here, with its id and message. The null returned
        // then stops ExpectOutput at its first check, before anything is read from the output.
        if (r.raised) {
            ADD_FAILURE() << "raised " << r.id << ": " << r.message;
            return nullptr;
        }
        if (r.outputs.empty() || r.outputs[0] == nullptr) {
            ADD_FAILURE() << "no output";
            return nullptr;
        }
        // Checked here because ExpectOutput compares only the bytes of the real data, which would
        // not reveal an imaginary part or sparse storage.
        EXPECT_FALSE(mxIsComplex(r.outputs[0]));
        EXPECT_FALSE(mxIsSparse(r.outputs[0]));
        return r.outputs[0];
    }
    // Class, 1 x count (0 x 0 when count is 0) and the bytes of the values.
    void ExpectOutput(const mxArray* out, mxClassID cls, const void* bytes, size_t count,
                      size_t elementSize)
    {
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(mxGetClassID(out), cls);
        EXPECT_EQ(mxGetNumberOfDimensions(out), 2u);
        // An empty result must be 0x0, so a 1x0 row fails here although it holds equally few
        // elements.
        EXPECT_EQ(mxGetM(out), count == 0 ? 0u : 1u);
        EXPECT_EQ(mxGetN(out), count);
        // This has to stop the function: with a wrong element count the comparison below could
        // read past the end of the output.
        ASSERT_EQ(mxGetNumberOfElements(out), count);
        // ExpectEmpty passes null bytes, so nothing may be compared when count is 0. Comparing
        // bytes instead of numbers lets a NaN match itself and tells -0 from 0.
        if (count != 0) {
            EXPECT_EQ(std::memcmp(mxGetData(out), bytes, count * elementSize), 0)
                << "values differ";
        }
    }
    void ExpectDoubles(const mxArray* cells, const std::vector<double>& values)
    {
        ExpectOutput(Packed(cells), mxDOUBLE_CLASS, values.data(), values.size(), sizeof(double));
    }
    void ExpectEmpty(const mxArray* cells, mxClassID cls)
    {
        ExpectOutput(Packed(cells), cls, nullptr, 0, 0);
    }
    // A cell that is refused, with the message that tells why.
    void ExpectRefused(const mxArray* cells, const char* message, int nlhs = 1)
    {
        ExpectError(nlhs, {cells}, kCellId, message);
    }
};

// ---------------------------------------------------------------------------

TEST_F(PackRow, NoCellsGiveAnEmptyDouble)
{
    // The shape of a cell array without cells does not matter: 0x0, 0x3 and 2x0x4 all give a 0x0
    // double.
    ExpectEmpty(Cells({0, 0}, {}), mxDOUBLE_CLASS);
    ExpectEmpty(Cells({0, 3}, {}), mxDOUBLE_CLASS);
    ExpectEmpty(Cells({2, 0, 4}, {}), mxDOUBLE_CLASS);
    // Never-assigned cells hold nothing either.
    ExpectEmpty(Cells({2, 2}, {nullptr, nullptr, nullptr, nullptr}), mxDOUBLE_CLASS);
}

TEST_F(PackRow, CellsAndTheirElementsInStorageOrder)
{
    // The second cell is the matrix [2 3; 4 5]. Read down its columns it gives 2, 4, 3, 5, whereas
    // reading along the rows would give 2, 3, 4, 5.
    ExpectDoubles(Row({Doubles({1}), Doubles({2, 4, 3, 5}, 2)}), {1, 2, 4, 3, 5});
    // A 2x2 cell array holding 1 and 2 in its first column, 3 and 4 in its
    // second.
    ExpectDoubles(Cells({2, 2}, {Doubles({1}), Doubles({2}), Doubles({3}), Doubles({4})}),
                  {1, 2, 3, 4});
    ExpectDoubles(Cells({1, 2, 2}, {Doubles({1, 2}), Doubles({3}), Doubles({}), Doubles({4, 5}, 2)}),
                  {1, 2, 3, 4, 5});
    ExpectDoubles(Cells({3, 1}, {Doubles({9, 8, 7}, 3), Doubles({6}), Doubles({5, 4})}),
                  {9, 8, 7, 6, 5, 4});
}

TEST_F(PackRow, ManyCellsFollowOneAnother)
{
    // Part lengths cycle through 0, 1, 2 and 3, so 1000 cells hold 1500 values and the offsets are
    // uneven. Values name their cell: cell 7 holds 70, 71 and 72, so a misplaced part shows.
    std::vector<mxArray*> items;
    std::vector<double> expected;
    for (int i = 0; i < 1000; i++) {
        std::vector<double> part((size_t)(i % 4), 0.0);
        for (size_t k = 0; k < part.size(); k++)
            part[k] = i * 10 + (double)k;
        items.push_back(Doubles(part));
        expected.insert(expected.end(), part.begin(), part.end());
    }
    ExpectDoubles(Cells({10, 100}, items), expected);
}

TEST_F(PackRow, CharJoinsCodeUnits)
{
    const std::u16string abcd = u"abcd";
    ExpectOutput(Packed(Row({Text(u"ab"), Text(u"cd")})), mxCHAR_CLASS, abcd.data(), 4, 2);
    // Both units above 255 have a high byte that is not zero, so a copy of only the low bytes
    // would change them. The empty text between them must add nothing.
    const std::u16string mixed = u"\u03bb\uFFFFa";
    ExpectOutput(Packed(Row({Text(u"\u03bb"), Text(u""), Text(u"\uFFFFa")})), mxCHAR_CLASS,
                 mixed.data(), 3, 2);
}

TEST_F(PackRow, LogicalGivesALogicalRow)
{
    const mxLogical expected[] = {1, 0, 1};
    ExpectOutput(Packed(Row({Logicals({1}), Logicals({0, 1})})), mxLOGICAL_CLASS, expected, 3, 1);
}

// Every class: the bytes as stored, nothing converted (NaN payloads, -0,
// the extremes of the integers).
TEST_F(PackRow, EveryClassIsCopiedByteForByte)
{
    // The element sizes are written out so that mxGetElementSize can be checked against them
    // before the bytes are filled.
    struct ClassCase {
        mxClassID cls;
        size_t size;
    } classes[] = {{mxDOUBLE_CLASS, 8}, {mxSINGLE_CLASS, 4}, {mxINT8_CLASS, 1},
                   {mxUINT8_CLASS, 1},  {mxINT16_CLASS, 2},  {mxUINT16_CLASS, 2},
                   {mxINT32_CLASS, 4},  {mxUINT32_CLASS, 4}, {mxINT64_CLASS, 8},
                   {mxUINT64_CLASS, 8}, {mxCHAR_CLASS, 2},   {mxLOGICAL_CLASS, 1}};
    for (const ClassCase& c : classes) {
        SCOPED_TRACE(::testing::Message() << "class " << c.cls);
        // The counts add up to the 6 elements expected below. The empty cell sits between filled
        // ones, so the write position must stay put across it.
        const size_t counts[] = {3, 0, 1, 2};
        std::vector<mxArray*> items;
        std::vector<unsigned char> expected;
        // A fixed start value gives the same bytes on every run, so a failure can be repeated.
        unsigned seed = 1;
        for (size_t count : counts) {
            mxArray* a;
            if (c.cls == mxCHAR_CLASS) {
                mwSize dims[2] = {1, count};
                a = mxCreateCharArray(2, dims);
            } else {
                a = mxCreateNumericMatrix(1, count, c.cls, mxREAL);
            }
            ASSERT_EQ(mxGetElementSize(a), c.size);
            unsigned char* p = (unsigned char*)mxGetData(a);
            for (size_t b = 0; b < count * c.size; b++) {
                // Unsigned arithmetic wraps, which this generator relies on. Bytes are taken from
                // bit 16 upwards because the low bits of such a generator repeat after short
                // periods. Logical elements are cut down to 0 or 1, their regular values.
                seed = seed * 1103515245u + 12345u;
                p[b] = c.cls == mxLOGICAL_CLASS ? (unsigned char)((seed >> 16) & 1)
                                                : (unsigned char)(seed >> 16);
                expected.push_back(p[b]);
            }
            items.push_back(a);
        }
        ExpectOutput(Packed(Row(items)), c.cls, expected.data(), 6, c.size);
    }
    // Two NaNs with different payloads and signs, then -0 and infinity. They are copied in as
    // bits, since a comparison by value could neither match the NaNs nor notice a lost sign of
    // zero.
    const uint64_t bits[] = {0x7FF80000000007A2ull, 0xFFF8000000000001ull, 0x8000000000000000ull,
                             0x7FF0000000000000ull};
    double values[4];
    std::memcpy(values, bits, sizeof values);
    ExpectDoubles(Row({Doubles({values[0], values[1]}), Doubles({values[2], values[3]})}),
                  {values[0], values[1], values[2], values[3]});
}

TEST_F(PackRow, NothingToHoldGivesA0x0OfTheReferenceClass)
{
    ExpectEmpty(Row({Text(u""), Text(u"")}), mxCHAR_CLASS);
    ExpectEmpty(Row({Empty(mxINT8_CLASS)}), mxINT8_CLASS);
    ExpectEmpty(Row({Empty(mxDOUBLE_CLASS, 1, 0)}), mxDOUBLE_CLASS);
    ExpectEmpty(Row({Empty(mxLOGICAL_CLASS, 0, 3)}), mxLOGICAL_CLASS);
    ExpectEmpty(Row({Empty(mxSINGLE_CLASS, 0, 3), Empty(mxSINGLE_CLASS, 2, 0)}), mxSINGLE_CLASS);
    // Later empty cells of other classes, even a cell array, do not change the class that cell 0
    // has set.
    ExpectEmpty(Row({Empty(mxUINT64_CLASS), Empty(mxCHAR_CLASS), Empty(mxCELL_CLASS)}),
                mxUINT64_CLASS);
    // A never-assigned cell 0 makes the class double; the int8 cell after it is not used in its
    // place.
    ExpectEmpty(Row({nullptr, Empty(mxINT8_CLASS)}), mxDOUBLE_CLASS);
}

TEST_F(PackRow, AnEmptyFirstCellStillSetsTheClass)
{
    ExpectRefused(Row({Doubles({}), Text(u"a")}), kDifferent);
    ExpectRefused(Row({Empty(mxINT8_CLASS), Scalar(mxUINT8_CLASS, 1)}), kDifferent);
    const std::u16string a = u"a";
    // The empty double differs in class from the text but holds nothing, so it is skipped. With
    // the two swapped, as in the first case above, the text is refused.
    ExpectOutput(Packed(Row({Text(u"a"), Doubles({})})), mxCHAR_CLASS, a.data(), 1, 2);
    const uint8_t bytes[] = {1, 2};
    mxArray* two = mxCreateNumericMatrix(1, 2, mxUINT8_CLASS, mxREAL);
    std::memcpy(mxGetData(two), bytes, 2);
    ExpectOutput(Packed(Row({Empty(mxUINT8_CLASS, 0, 1), two})), mxUINT8_CLASS, bytes, 2, 1);
}

TEST_F(PackRow, NeverAssignedCellsAreSkipped)
{
    ExpectDoubles(Row({nullptr, Doubles({1, 2})}), {1, 2});
    // The never-assigned cell 0 stands for double, so the text is refused although it is the first
    // cell with any content.
    ExpectRefused(Row({nullptr, Text(u"ab")}), kDifferent);
    ExpectRefused(Row({nullptr, nullptr, Logicals({1})}), kDifferent);
    ExpectDoubles(Row({Doubles({1}), nullptr, Doubles({2, 3}), nullptr}), {1, 2, 3});
    const std::u16string abc = u"abc";
    ExpectOutput(Packed(Cells({2, 2}, {Text(u"a"), nullptr, nullptr, Text(u"bc")})), mxCHAR_CLASS,
                 abc.data(), 3, 2);
}

// Empty cells add nothing and are not tested, whatever their class.
TEST_F(PackRow, LaterEmptyCellsOfAnyClassAreSkipped)
{
    ExpectDoubles(Row({Doubles({1}), Empty(mxCELL_CLASS)}), {1});
    ExpectDoubles(Row({Doubles({1}), Empty(mxCELL_CLASS, 0, 3), Doubles({2})}), {1, 2});
    ExpectDoubles(Row({Doubles({1}), Empty(mxSTRUCT_CLASS), Text(u""), Doubles({2})}), {1, 2});
    ExpectDoubles(Row({Doubles({1}), Empty(mxINT8_CLASS), Empty(mxLOGICAL_CLASS, 1, 0)}), {1});
    // Nothing of them could be lost.
    ExpectDoubles(Row({Doubles({1}), ComplexDoubles(0, 0), Doubles({2})}), {1, 2});
    ExpectDoubles(Row({Doubles({1}), SparseDoubles(0, 3, 0)}), {1});
    // An empty sparse double may even come first: it sets the class to double and has no values to
    // copy. Sparse cells with elements are refused in the tests further down.
    ExpectDoubles(Row({SparseDoubles(2, 0, 0), Doubles({4})}), {4});
}

// ---------------------------------------------------------------------------
// Refused cells.

TEST_F(PackRow, AFirstCellThatIsNoNumericCharOrLogicalArray)
{
    ExpectRefused(Row({Empty(mxCELL_CLASS)}), kNotNumeric);
    ExpectRefused(Row({Empty(mxCELL_CLASS), Doubles({1})}), kNotNumeric);
    ExpectRefused(Row({Nested({Doubles({1})})}), kNotNumeric);
    ExpectRefused(Row({mxCreateStructMatrix(1, 1, 0, nullptr)}), kNotNumeric);
    ExpectRefused(Row({Empty(mxSTRUCT_CLASS)}), kNotNumeric);
    ExpectRefused(Row({host::MakeFunctionHandle(), Doubles({1})}), kNotNumeric);
    // Complex, also when empty.
    ExpectRefused(Row({ComplexDoubles(1, 1)}), kNotNumeric);
    // Cell 0 is judged even when empty, unlike the later cells: the same empty complex array is
    // accepted in second place.
    ExpectRefused(Row({ComplexDoubles(0, 0), Doubles({1})}), kNotNumeric);
    ExpectRefused(Row({mxCreateNumericMatrix(1, 2, mxINT16_CLASS, mxCOMPLEX)}),
                kNotNumeric);
}

TEST_F(PackRow, LaterCellsOfAnotherClass)
{
    ExpectRefused(Row({Doubles({1}), Nested({Doubles({2})})}), kDifferent);
    ExpectRefused(Row({Doubles({1}), host::MakeFunctionHandle()}), kDifferent);
    ExpectRefused(Row({Doubles({1}), mxCreateStructMatrix(1, 1, 0, nullptr)}),
                kDifferent);
    ExpectRefused(Row({Scalar(mxSINGLE_CLASS, 1), Doubles({2})}), kDifferent);
    ExpectRefused(Row({Logicals({1}), Doubles({1})}), kDifferent);
    ExpectRefused(Row({Doubles({1}), Logicals({1})}), kDifferent);
    // 97 is the code of the letter a, so the numbers agree and only the class differs. No
    // conversion between classes takes place.
    ExpectRefused(Row({Text(u"a"), Doubles({97})}), kDifferent);
    ExpectRefused(Row({Scalar(mxINT8_CLASS, 1), Scalar(mxUINT8_CLASS, 1)}), kDifferent);
    // Of another class and complex: the class is told.
    mxArray* complexSingle = mxCreateNumericMatrix(1, 1, mxSINGLE_CLASS, mxCOMPLEX);
    ExpectRefused(Row({Doubles({1}), complexSingle}), kDifferent);
}

// A copy of count x size bytes would drop the imaginary part of a complex
// cell and read past the stored values of a sparse one.
TEST_F(PackRow, ComplexAndSparseCellsAreRefused)
{
    ExpectRefused(Row({Doubles({1}), ComplexDoubles(1, 1)}), kComplex);
    ExpectRefused(Row({Doubles({1}), Doubles({2}), ComplexDoubles(1, 2)}), kComplex);
    ExpectRefused(Row({SparseDoubles(1, 1, 1), Doubles({2})}), kSparse);
    ExpectRefused(Row({Doubles({1}), SparseDoubles(1, 1, 1)}), kSparse);
    // This matrix stores no value but has four elements, so it is not empty. The refusal depends
    // on the dimensions, not on the number of stored values.
    ExpectRefused(Row({Doubles({1}), SparseDoubles(2, 2, 0)}), kSparse);
    ExpectRefused(Row({nullptr, SparseDoubles(3, 1, 2)}), kSparse);
    mxArray* sparseTrue = mxCreateSparseLogicalMatrix(1, 1, 1);
    *mxGetLogicals(sparseTrue) = 1;
    // This makes the value count as stored in the first column; without it the matrix would hold
    // only an implied false.
    mxGetJc(sparseTrue)[1] = 1;
    ExpectRefused(Row({Logicals({1}), sparseTrue}), kSparse);
}

// Each cell passes through all its checks before the next one is looked at, so swapping two bad
// cells swaps the message. A pass over all classes first would report the text in every case.
TEST_F(PackRow, TheFirstFailingCellInStorageOrderIsReported)
{
    ExpectRefused(Row({Doubles({1}), Text(u"a"), ComplexDoubles(1, 1)}), kDifferent);
    ExpectRefused(Row({Doubles({1}), ComplexDoubles(1, 1), Text(u"a")}), kComplex);
    ExpectRefused(Row({Doubles({1}), SparseDoubles(1, 1, 1), Text(u"a")}), kSparse);
    ExpectRefused(Row({Doubles({1}), Text(u"a"), SparseDoubles(1, 1, 1)}), kDifferent);
    // Cell 0 is judged before the other cells are looked at.
    ExpectRefused(Row({ComplexDoubles(1, 1), Text(u"a")}), kNotNumeric);
}

// ---------------------------------------------------------------------------
// The checks in their order, and the output slot.

TEST_F(PackRow, InputOutputAndTypeChecks)
{
    // The order is input count, output count, input type, then the cells. Calls with two faults
    // below pin it down: two inputs with two outputs report the inputs, and a non-cell input with
    // two outputs reports the outputs.
    const char* nInputId = "Vantrel:PackRow:BadNInput";
    const char* nInput = "PackRow: 1 input required.";
    const char* nOutputId = "Vantrel:PackRow:BadNOutput";
    const char* nOutput = "PackRow: 1 output allowed.";
    const char* typeId = "Vantrel:PackRow:BadtypeInput1";
    const char* type = "PackRow: Input must be a cell.";
    const mxArray* cells = Row({Doubles({1})});
    ExpectError(1, {}, nInputId, nInput);
    ExpectError(1, {cells, cells}, nInputId, nInput);
    ExpectError(2, {cells, cells}, nInputId, nInput);
    ExpectError(2, {cells}, nOutputId, nOutput);
    ExpectError(2, {in.Scalar(1)}, nOutputId, nOutput);
    ExpectError(2, {Row({Empty(mxCELL_CLASS)})}, nOutputId, nOutput);
    ExpectError(1, {in.Scalar(1)}, typeId, type);
    ExpectError(0, {in.Text("ab")}, typeId, type);
    ExpectError(1, {in.Keep(mxCreateStructMatrix(1, 1, 0, nullptr))}, typeId, type);
    ExpectError(1, {in.Empty(mxDOUBLE_CLASS)}, typeId, type);
}

// MATLAB leaves room for one output even when the caller asks for none, and shows it as ans. The
// result must therefore be stored with nlhs 0 too, also on the path without cells.
TEST_F(PackRow, ResultLandsInTheFirstSlotWithoutOutputs)
{
    const std::vector<double> expected = {1, 2, 3};
    ExpectOutput(Packed(Row({Doubles({1, 2}), Doubles({3})}), 0), mxDOUBLE_CLASS, expected.data(),
                 3, 8);
    ExpectOutput(Packed(Cells({0, 0}, {}), 0), mxDOUBLE_CLASS, nullptr, 0, 0);
}

}  // namespace
