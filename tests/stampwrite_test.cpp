// StampWrite through the stand-in host, on real files and folders in a
// temporary folder: the checks in their order, the date vector's rules
// (truncation, modf, milliseconds with no carry, the low 16 bits, and NaN,
// infinite and huge elements), every shape and storage of a date vector, the
// zone rules, round trips with StampRead, only the chosen time changing,
// names beyond ASCII, and no handle left open on any way out. The times are
// checked against what the system itself reports.
#include "disk_support.h"
#include "test_support.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace disk;

// Expected identifiers are kId plus a suffix and expected messages are kHead plus a text.
// ExpectRefused adds both prefixes itself, while calls to ExpectError must pass the full strings.
const std::string kId = "Vantrel:StampWrite:";
const std::string kHead = "*** StampWrite[mex]: ";
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// One hour in FILETIME units of 100 ns, the unit in which the tests compare times and offsets.
const uint64_t kHour = 3600 * kSecond;

// The FILETIME of a UTC calendar time, made by the system (timegm natively,
// kernel32 on Windows) for the expected answers.
uint64_t Ticks(int year, int month, int day, int hour, int minute, int second, int millis = 0)
{
#ifdef _WIN32
    // The third member is the day of the week, which SystemTimeToFileTime ignores, so 0 will do
    // for any date.
    SYSTEMTIME st = {(WORD)year, (WORD)month, 0, (WORD)day, (WORD)hour, (WORD)minute,
                     (WORD)second, (WORD)millis};
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft)) {
        // The failure is recorded without ending the test, because a function that returns a value
        // cannot use the fatal assertions. The 0 returned is no usable time.
        ADD_FAILURE() << "no FILETIME for " << year << "-" << month << "-" << day;
        return 0;
    }
    return ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
#else
    struct tm parts = {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm reads the fields as UTC whatever zone a test has set. It also normalises bad fields
    // instead of refusing them (31 June becomes 1 July), so callers must pass valid dates: unlike
    // the Windows branch, this one reports nothing.
    int64_t t = (int64_t)timegm(&parts);
    // t is negative before 1970, so the epoch shift is added while the sum is still signed and in
    // whole seconds. For 1601-01-01 00:00:01 the sum is 1, and the result is one second of ticks.
    // From 1601 on the sum is not negative, which makes the cast to unsigned exact.
    return (uint64_t)((t + (int64_t)(kEpochTicks / kSecond)) * (int64_t)kSecond) +
           (uint64_t)millis * kMilli;
#endif
}

// Fixture that drives StampWrite and keeps StampRead loaded beside it for the round trips.
// Expected times come from the system through Os3, whose elements are creation, access and write
// time in that order. Tests that use a fixed index such as [2] depend on this order.
class StampWrite : public StampTest {
protected:
    StampWrite() : StampTest("StampWrite") {}
    void SetUp() override
    {
        StampTest::SetUp();
        std::string error;
        // The second plugin is loaded after the base is set up. If loading fails, the fatal
        // assertion keeps the test body from running, but TearDown still runs, which is why it
        // tests reader_ for null.
        reader_ = host::Load(ts::PluginPath("StampRead"), &error);
        ASSERT_NE(reader_, nullptr) << error;
    }
    void TearDown() override
    {
        // The order matters: the host is released first, while the reader is still loaded, then
        // the reader is unloaded, and the base is torn down last, as it was set up first.
        host::Release();
        if (reader_ != nullptr)
            host::Unload(reader_);
        StampTest::TearDown();
    }

    // A call that must succeed; it has no output.
    void Write(const std::vector<const mxArray*>& inputs)
    {
        // A raised error is recorded but does not stop the test, so the comparison of times that
        // usually follows still runs and shows what the file holds.
        host::CallResult r = Run(0, inputs);
        EXPECT_FALSE(r.raised) << r.id << ": " << r.message;
    }
    // A call that must raise, leaving the file's times as they were and no
    // handle open.
    void ExpectRefused(const std::u16string& file, const std::vector<const mxArray*>& inputs,
                       const std::string& id, const std::string& message)
    {
        // The file watched is passed apart from the inputs because they can differ: a name holding
        // a zero must leave the file named by its prefix alone. The file has to exist, since its
        // times are compared, so tests of missing names call ExpectError directly.
        std::vector<uint64_t> before = Os3(file);
        // The count is taken right before the call and compared right after it, before Os3 looks
        // at the file again, so that it speaks for the call alone.
        int descriptors = OpenDescriptors();
        ExpectError(0, inputs, kId + id, kHead + message);
        EXPECT_TRUE(NoHandleLeft(file, descriptors)) << "a handle is left open";
        EXPECT_EQ(Os3(file), before) << "the times changed";
    }

    // StampRead's answer: the raw values of the three times, or one date
    // vector.
    std::vector<uint64_t> ReadRaw(const std::u16string& path)
    {
        // Type "n" makes StampRead return a struct of three raw uint64 values. This call goes
        // straight to the host with the second plugin, so the faults it collects must be turned
        // into test failures here.
        host::CallResult r = host::Call(reader_, 1, {in.Text(path), in.Text("n")});
        for (const std::string& fault : r.faults)
            ADD_FAILURE() << "StampRead: " << fault;
        EXPECT_FALSE(r.raised) << r.id << ": " << r.message;
        std::vector<uint64_t> raw;
        // After an error there is no output to look at, so the loop is skipped and the vector
        // stays empty. It then differs from the three values of Os3, and the caller's comparison
        // fails as well.
        for (int k = 0; !r.raised && k < 3; k++) {
            const mxArray* f = mxGetFieldByNumber(r.outputs[0], 0, k);
            EXPECT_TRUE(f != nullptr && mxIsUint64(f));
            // A missing field is replaced by 0 so that the vector still gets three elements and
            // the pointer is not followed. The expectation above has already recorded the failure.
            raw.push_back(f != nullptr ? *static_cast<const uint64_t*>(mxGetData(f)) : 0);
        }
        return raw;
    }
    // A copy of StampRead's date vector, as an input array of this test.
    mxArray* ReadVector(const std::u16string& path, const char* type, const char* field)
    {
        host::CallResult r = host::Call(reader_, 1, {in.Text(path), in.Text(type), in.Text(field)});
        for (const std::string& fault : r.faults)
            ADD_FAILURE() << "StampRead: " << fault;
        EXPECT_FALSE(r.raised) << r.id << ": " << r.message;
        // Callers pass the result straight on as an input, so they get a six-element array even
        // when the read failed. The failure is recorded by then.
        if (r.raised)
            return in.Double({0, 0, 0, 0, 0, 0});
        // The result r ends with this method, so the array is duplicated and given to the test's
        // own inputs, where it can serve a later call.
        return in.Keep(mxDuplicateArray(r.outputs[0]));
    }

    // A real 1 by 1 uint64 array, the form that type "n" requires. A double would lose the low
    // bits of a FILETIME, as it holds 53 bits exactly and today's values need 57.
    mxArray* Raw(uint64_t value)
    {
        mxArray* a = in.Keep(mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL));
        *static_cast<uint64_t*>(mxGetData(a)) = value;
        return a;
    }
    mxArray* Doubles(size_t rows, size_t cols, const std::vector<double>& values)
    {
        mxArray* a = in.Keep(mxCreateDoubleMatrix(rows, cols, mxREAL));
        // The values go in as they stand, so a matrix takes them column by column: in a 2 by 3
        // matrix the first column holds year and month. There must be no more values than rows
        // times cols, or the copy runs past the array.
        std::memcpy(mxGetPr(a), values.data(), values.size() * sizeof(double));
        return a;
    }
    // One stored slot more than needed holds a value that would show if read.
    mxArray* Sparse(size_t rows, size_t cols, const std::vector<double>& values)
    {
        return in.Sparse(rows, cols, values, 1, 7777);
    }

    // StampRead, used to read times back. It is null until SetUp has loaded it.
    host::Plugin* reader_ = nullptr;
};

// ---- the checks, in their order ---------------------------------------------

TEST_F(StampWrite, ChecksRunInOrderWithTheirMessages)
{
    const std::u16string file = NewFile();
    const mxArray* name = in.Text(file);
    // name, w and vec are valid together, so a row of the table that swaps in one bad input can
    // fail for that input alone.
    const mxArray* vec = in.Double({2021, 6, 15, 8, 5, 30});
    const mxArray* number = in.Scalar(1);
    const mxArray* w = in.Text("w");
    const mxArray* missing = in.Text(Path(u"none.txt"));
    // Right class but two elements, so the row using it tests the element count apart from the
    // class check.
    mxArray* pair = in.Keep(mxCreateNumericMatrix(1, 2, mxUINT64_CLASS, mxREAL));
    // The rows follow the order of the checks: number of inputs, type, name, presence of a
    // specifier, date, number of outputs, and then the open. Rows labelled "before" hold two or
    // more faults and expect the error of the earlier check. For example, a numeric name with a
    // numeric type gives BadType, and an output asked for with a missing file gives BadNOutput.
    // The text "202106" has six elements, so it is its class that is refused.
    const ts::ErrorCase cases[] = {
        {"no input", 0, {}, "BadNInput", "3 or 4 inputs required."},
        {"one input", 0, {name}, "BadNInput", "3 or 4 inputs required."},
        {"two inputs", 0, {name, w}, "BadNInput", "3 or 4 inputs required."},
        {"five inputs", 0, {name, w, vec, in.Text("u"), in.Text("u")}, "BadNInput",
         "3 or 4 inputs required."},
        {"numeric type", 0, {name, w, vec, number}, "BadType", "4th input [Type] must be a string."},
        {"empty type", 0, {name, w, vec, in.Empty(mxCHAR_CLASS)}, "BadType",
         "4th input [Type] must be a string."},
        {"empty numeric type", 0, {name, w, vec, in.Empty(mxDOUBLE_CLASS)}, "BadType",
         "4th input [Type] must be a string."},
        {"type before name", 0, {number, w, vec, number}, "BadType",
         "4th input [Type] must be a string."},
        {"unknown type", 0, {name, w, vec, in.Text("x")}, "BadInput4", "Unknown time type."},
        {"unknown type before name", 0, {number, number, number, in.Text("s")}, "BadInput4",
         "Unknown time type."},
        {"type lambda", 0, {name, w, vec, in.Text(u"\u03bb")}, "BadInput4", "Unknown time type."},
        {"type before outputs", 1, {name, w, vec, in.Text("x")}, "BadInput4", "Unknown time type."},
        {"numeric name", 0, {number, w, vec}, "BadName", "1st input must be the file name."},
        {"name before specifier", 0, {number, number, number, in.Text("u")}, "BadName",
         "1st input must be the file name."},
        {"numeric specifier", 0, {name, number, vec}, "BadTimeSpec", "2nd input is no time specifier."},
        {"empty specifier", 0, {name, in.Empty(mxCHAR_CLASS), vec}, "BadTimeSpec",
         "2nd input is no time specifier."},
        {"specifier before vector", 0, {name, in.Empty(mxCHAR_CLASS), number}, "BadTimeSpec",
         "2nd input is no time specifier."},
        {"uint64 with three inputs", 0, {name, w, Raw(1)}, "BadDateVector",
         "3rd input must be a date vector."},
        {"five elements", 0, {name, w, in.Double({2021, 6, 15, 8, 5}), in.Text("u")},
         "BadDateVector", "3rd input must be a date vector."},
        {"seven elements", 0, {name, w, in.Double({2021, 6, 15, 8, 5, 1, 1}), in.Text("l")},
         "BadDateVector", "3rd input must be a date vector."},
        {"single", 0, {name, w, in.Row(mxSINGLE_CLASS, {2021, 6, 15, 8, 5, 1}), in.Text("w")},
         "BadDateVector", "3rd input must be a date vector."},
        {"int32", 0, {name, w, in.Row(mxINT32_CLASS, {2021, 6, 15, 8, 5, 1})}, "BadDateVector",
         "3rd input must be a date vector."},
        {"char", 0, {name, w, in.Text("202106")}, "BadDateVector",
         "3rd input must be a date vector."},
        {"double scalar native", 0, {name, w, number, in.Text("n")}, "BadDateNumber",
         "3rd input must be a scalar UINT64."},
        {"two uint64", 0, {name, w, pair, in.Text("n")}, "BadDateNumber",
         "3rd input must be a scalar UINT64."},
        {"empty uint64", 0, {name, w, in.Empty(mxUINT64_CLASS), in.Text("native")},
         "BadDateNumber", "3rd input must be a scalar UINT64."},
        {"int64 native", 0, {name, w, in.Row(mxINT64_CLASS, {5}), in.Text("N")}, "BadDateNumber",
         "3rd input must be a scalar UINT64."},
        {"date vector native", 0, {name, w, vec, in.Text("n")}, "BadDateNumber",
         "3rd input must be a scalar UINT64."},
        {"vector before outputs", 1, {name, w, Raw(1)}, "BadDateVector",
         "3rd input must be a date vector."},
        {"one output", 1, {name, w, vec}, "BadNOutput", "No outputs allowed."},
        {"outputs before the open", 1, {missing, w, vec, in.Text("u")}, "BadNOutput",
         "No outputs allowed."},
        {"specifier letter judged after the open", 0, {missing, in.Text("x"), vec}, "MissingFile",
         "File is missing or write protected: " + Utf8(Path(u"none.txt"))},
    };
    // One comparison around the whole table is enough here: if any row had changed a time, the
    // check after the loop would show it.
    std::vector<uint64_t> before = Os3(file);
    for (const ts::ErrorCase& c : cases) {
        SCOPED_TRACE(c.label);
        ExpectError(c.nlhs, c.inputs, kId + c.id, kHead + c.message);
    }
    EXPECT_EQ(Os3(file), before);
}

// The message repeats the name in UTF-8. The names cover an absent file, an empty name, where the
// message ends after the colon and space, characters beyond ASCII, and text that is not valid
// UTF-16. Dates and raw values are both used, so the way the time is given makes no difference.
TEST_F(StampWrite, MissingNamesRaiseMissingFileWithTheName)
{
    const mxArray* vec = in.Double({2021, 6, 15, 8, 5, 30});
    std::u16string missing = Path(u"none.txt");
    ExpectError(0, {in.Text(missing), in.Text("w"), vec}, kId + "MissingFile",
                kHead + "File is missing or write protected: " + Utf8(missing));
    ExpectError(0, {in.Empty(mxCHAR_CLASS), in.Text("a"), vec, in.Text("u")}, kId + "MissingFile",
                kHead + "File is missing or write protected: ");
    std::u16string wide = Path(kWideLeaf + u"-none.txt");
    ExpectError(0, {in.Text(wide), in.Text("w"), Raw(k2000), in.Text("n")}, kId + "MissingFile",
                kHead + "File is missing or write protected: " + Utf8(wide));
    std::u16string odd = Path(u"a");
    // A low surrogate with no high one before it has no UTF-8 form, so the message must show
    // U+FFFD, the bytes EF BF BD. The expected text converts the part before it separately, so it
    // does not rest on how the helper treats a lone surrogate.
    odd += (char16_t)0xDC01;
    ExpectError(0, {in.Text(odd), in.Text("w"), vec}, kId + "MissingFile",
                kHead + "File is missing or write protected: " + Utf8(Path(u"a")) +
                    "\xEF\xBF\xBD");
}

// The calls end a name at its first zero: a name holding one would set the
// times of the file named by its prefix. It names no file.
TEST_F(StampWrite, NameHoldingAZeroIsMissing)
{
    // The zero is appended as a character, since a literal with one inside would end there. The
    // name is refused although its prefix names a real file, and the message shows it up to the
    // zero. The second call has nothing after the zero: even a trailing one makes the name
    // invalid.
    const std::u16string file = NewFile();
    ExpectRefused(file, {in.Text(file + u'\0' + u".bak"), in.Text("w"), Raw(k2000), in.Text("n")},
                  "MissingFile", "File is missing or write protected: " + Utf8(file));
    ExpectRefused(file, {in.Text(file + u'\0'), in.Text("a"), in.Double({2001, 2, 3, 4, 5, 6}),
                         in.Text("u")},
                  "MissingFile", "File is missing or write protected: " + Utf8(file));
}

// Makes the first allocation of the call fail, which is the one for the name. The error must come
// before the file is touched.
TEST_F(StampWrite, NoMemoryForTheName)
{
    const std::u16string file = NewFile();
    std::vector<uint64_t> before = Os3(file);
    host::FailAllocationNumber(1);
    host::CallResult r = Run(0, {in.Text(file), in.Text("w"), in.Double({2021, 6, 15, 8, 5, 30})});
    // The injected failure is switched off before anything is checked, so that it cannot strike a
    // later allocation.
    host::FailAllocationNumber(0);
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.id, kId + "NoMemory");
    EXPECT_EQ(r.message, kHead + "Cannot get memory for file name.");
    EXPECT_EQ(Os3(file), before);
}

// ---- the date vector ----------------------------------------------------------

// Any double array of six elements, read in storage order, real part only;
// a sparse one as the dense array it stands for.
TEST_F(StampWrite, DateVectorsOfEveryShapeAndStorage)
{
    const std::u16string file = NewFile();
    // The fractions of year, month and day must be cut off, not rounded: 2021.9 gives 2021 and 6.7
    // gives 6. The seconds keep theirs, so 30.25 becomes 30 s and 250 ms.
    const std::vector<double> v = {2021.9, 6.7, 15.2, 8, 5, 30.25};
    const uint64_t expected = Ticks(2021, 6, 15, 8, 5, 30, 250);
    mwSize dims3[3] = {1, 1, 6};
    mxArray* cube = in.Keep(mxCreateNumericArray(3, dims3, mxDOUBLE_CLASS, mxREAL));
    std::memcpy(mxGetPr(cube), v.data(), 6 * sizeof(double));
    // The imaginary parts run from 1000 to 1005. If they were read or mixed in, the month would be
    // about 1001 and the date would be refused.
    mxArray* complex = in.Keep(mxCreateDoubleMatrix(1, 6, mxCOMPLEX));
    std::memcpy(mxGetPr(complex), v.data(), 6 * sizeof(double));
    for (int k = 0; k < 6; k++)
        mxGetPi(complex)[k] = 1000 + k;
    struct Case {
        const char* what;
        const mxArray* vector;
    } cases[] = {
        {"row", Doubles(1, 6, v)},     {"column", Doubles(6, 1, v)},
        {"2 by 3", Doubles(2, 3, v)},  {"3 by 2", Doubles(3, 2, v)},
        {"1 by 1 by 6", cube},         {"complex", complex},
        {"sparse row", Sparse(1, 6, v)}, {"sparse 2 by 3", Sparse(2, 3, v)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All the cases expect the same time, so the write time is set back before each one.
        // Otherwise a call that did nothing would pass on the value left by the case before.
        ASSERT_TRUE(OsSetTimes(file, nullptr, &kWinter));
        Write({in.Text(file), in.Text("w"), c.vector, in.Text("u")});
        EXPECT_EQ(Os3(file)[2], expected);
    }
    // A sparse vector with zeros: the hour and minute not stored are zero.
    Write({in.Text(file), in.Text("w"), Sparse(3, 2, {2021, 6, 15, 0, 0, 30.25}), in.Text("u")});
    // Read by columns, the 3 by 2 array is 2021, 6, 15 and then 0, 0, 30.25, and only the four
    // nonzero values are stored. Taking stored values one after another would put 30.25 in the
    // hour, so each must be placed by its row and column.
    EXPECT_EQ(Os3(file)[2], Ticks(2021, 6, 15, 0, 0, 30, 250));
}

// Each element truncated toward zero to 32 bits, the low 16 kept; the
// seconds split with modf, the milliseconds rounded by adding 0.5, with no
// carry; NaN, infinities and values beyond 32 bits refused as invalid.
TEST_F(StampWrite, DateVectorRulesInUtc)
{
    const std::u16string file = NewFile();
    // Several rows expect this one time, because truncation or the low 16 bits bring them back to
    // the same date: 2021 + 65536 = 67557 keeps 2021, and 2021 - 65536 = -63515 keeps 2021 too.
    // The limit of 32 bits comes first: a minute of -2^31 fits and its low bits give 0, while
    // -2^31 - 1 does not fit and is refused.
    const uint64_t at = Ticks(2021, 6, 15, 8, 5, 30, 250);
    const std::string invalid = "Time to FILETIME failed. Invalid date?";
    // The milliseconds are the fraction times 1000 plus 0.5, truncated. 45.12 is stored slightly
    // low, so its fraction gives 119.99..., and the 0.5 is what makes it 120. 10.9994 gives 999.9,
    // so 999. 59.9996 gives 1000.1, so 1000, which is no valid millisecond and is not carried into
    // the seconds. -0.5 gives -499.5, so -499, whose low 16 bits are 65037 and also out of range.
    struct Case {
        const char* what;
        std::vector<double> vector;
        // Using 0 as the mark for a refusal is unambiguous, because StampWrite refuses FILETIME 0
        // and no accepted date can expect it.
        uint64_t expected;  // 0: refused as an invalid date
    } cases[] = {
        {"truncation toward zero", {2021.999, 6.999, 15.999, 8.999, 5.999, 30.25}, at},
        {"45.12 s", {2021, 6, 15, 8, 5, 45.12}, Ticks(2021, 6, 15, 8, 5, 45, 120)},
        {"10.9994 s", {2021, 6, 15, 8, 5, 10.9994}, Ticks(2021, 6, 15, 8, 5, 10, 999)},
        {"0.0004 s", {2021, 6, 15, 8, 5, 0.0004}, Ticks(2021, 6, 15, 8, 5, 0, 0)},
        {"59.9996 s: 1000 ms, no carry", {2021, 6, 15, 8, 5, 59.9996}, 0},
        {"negative seconds", {2021, 6, 15, 8, 5, -0.5}, 0},
        {"year + 65536", {2021 + 65536, 6, 15, 8, 5, 30.25}, at},
        {"year - 65536", {2021 - 65536, 6, 15, 8, 5, 30.25}, at},
        {"month + 65536", {2021, 6 + 65536, 15, 8, 5, 30.25}, at},
        {"seconds + 65536", {2021, 6, 15, 8, 5, 30.25 + 65536}, at},
        {"seconds + 65536 reach 60", {2021, 6, 15, 8, 5, 60.25 + 65536}, 0},
        {"minute -2^31 (low bits 0)", {2021, 6, 15, 8, -2147483648.0, 30.25},
         Ticks(2021, 6, 15, 8, 0, 30, 250)},
        {"minute below -2^31", {2021, 6, 15, 8, -2147483649.0, 30.25}, 0},
        {"minute 2^31 - 1 (low bits 0xFFFF)", {2021, 6, 15, 8, 2147483647.0, 30.25}, 0},
        {"minute 2^31", {2021, 6, 15, 8, 2147483648.0, 30.25}, 0},
        {"month -1 (65535)", {2021, -1, 15, 8, 5, 30.25}, 0},
        {"month 0", {2021, 0, 15, 8, 5, 30.25}, 0},
        {"month 13", {2021, 13, 15, 8, 5, 30.25}, 0},
        {"day 0", {2021, 6, 0, 8, 5, 30.25}, 0},
        {"31 June", {2021, 6, 31, 8, 5, 30.25}, 0},
        {"29 February of a leap year", {2020, 2, 29, 8, 5, 30.25}, Ticks(2020, 2, 29, 8, 5, 30, 250)},
        {"hour 24", {2021, 6, 15, 24, 5, 30.25}, 0},
        {"minute 60", {2021, 6, 15, 8, 60, 30.25}, 0},
        {"year 1600", {1600, 12, 31, 23, 59, 59}, 0},
        {"year 1e10", {1e10, 6, 15, 8, 5, 30.25}, 0},
        {"NaN year", {kNaN, 6, 15, 8, 5, 30.25}, 0},
        {"NaN month", {2021, kNaN, 15, 8, 5, 30.25}, 0},
        {"NaN day", {2021, 6, kNaN, 8, 5, 30.25}, 0},
        {"NaN hour", {2021, 6, 15, kNaN, 5, 30.25}, 0},
        {"NaN minute", {2021, 6, 15, 8, kNaN, 30.25}, 0},
        {"NaN seconds", {2021, 6, 15, 8, 5, kNaN}, 0},
        {"infinite minute", {2021, 6, 15, 8, kInf, 30.25}, 0},
        {"infinite seconds", {2021, 6, 15, 8, 5, kInf}, 0},
        {"minus infinite seconds", {2021, 6, 15, 8, 5, -kInf}, 0},
        {"minus infinite hour", {2021, 6, 15, -kInf, 5, 30.25}, 0},
        {"huge seconds", {2021, 6, 15, 8, 5, 1e300}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const mxArray* vec = in.Double({c.vector[0], c.vector[1], c.vector[2], c.vector[3],
                                        c.vector[4], c.vector[5]});
        if (c.expected == 0) {
            ExpectRefused(file, {in.Text(file), in.Text("w"), vec, in.Text("u")},
                          "BadUTC_Sys2FileTime", invalid);
        } else {
            ASSERT_TRUE(OsSetTimes(file, nullptr, &kWinter));
            Write({in.Text(file), in.Text("w"), vec, in.Text("u")});
            EXPECT_EQ(Os3(file)[2], c.expected);
        }
    }
}

// The calendar refuses what Windows documents as invalid; Wine is more lenient
// on two points, so this holds for the POSIX implementation.
TEST_F(StampWrite, DatesOutsideTheWindowsCalendarAreRefused)
{
#ifdef _WIN32
    GTEST_SKIP() << "Wine's SystemTimeToFileTime takes 29 February of any year and years up to "
                    "32767, which Windows refuses";
#else
    const std::u16string file = NewFile();
    // 2021 is no leap year, 1900 is divisible by 100 but not by 400, and 30828 is one year past
    // the last that a SYSTEMTIME may hold.
    for (std::vector<double> v : {std::vector<double>{2021, 2, 29, 8, 5, 30},
                                  std::vector<double>{1900, 2, 29, 0, 0, 0},
                                  std::vector<double>{30828, 1, 1, 0, 0, 0}}) {
        SCOPED_TRACE(v[0]);
        ExpectRefused(file, {in.Text(file), in.Text("w"), Doubles(1, 6, v), in.Text("u")},
                      "BadUTC_Sys2FileTime", "Time to FILETIME failed. Invalid date?");
    }
    // The last valid date is taken (kept in full where the file system can).
    std::u16string root = TmpfsRoot(), target = file;
    if (!root.empty()) {
        std::u16string folder = NewFolderIn(root);
        ASSERT_FALSE(folder.empty());
        target = NewEntry(u"last.txt", false, kSummer, kWinter, folder);
    }
    Write({in.Text(target), in.Text("a"), in.Double({30827, 12, 31, 23, 59, 59.999}),
           in.Text("u")});
    if (!root.empty()) {
        // This is 30827-12-31 23:59:59.999 UTC as a FILETIME. The exact value is checked on tmpfs,
        // which can hold so late a time.
        EXPECT_EQ(Os3(target)[1], 0x7FFF35F4F06C58F0ULL);
    }
#endif
}

// The same bad dates go through the three conversions, each of which has an identifier of its own.
// Win and UTC share their message, so the identifier alone tells them apart. Three inputs must act
// like the type Local. The dates fail for different reasons: 1000 ms without carry, month 13, and
// a NaN year.
TEST_F(StampWrite, InvalidDatesRaiseTheErrorOfTheirType)
{
    ZoneScope zone("Europe/Berlin");
    const std::u16string file = NewFile();
    const mxArray* name = in.Text(file);
    for (const std::vector<double>& v :
         {std::vector<double>{2021, 6, 15, 8, 5, 59.9996}, std::vector<double>{2021, 13, 1, 0, 0, 0},
          std::vector<double>{kNaN, 6, 15, 8, 5, 0}}) {
        SCOPED_TRACE(v[1]);
        const mxArray* vec = Doubles(1, 6, v);
        ExpectRefused(file, {name, in.Text("w"), vec}, "BadLocal_UTC2SysTime",
                      "Specific SYSTEMTIME to UTC failed. Invalid date?");
        ExpectRefused(file, {name, in.Text("a"), vec, in.Text("Local")}, "BadLocal_UTC2SysTime",
                      "Specific SYSTEMTIME to UTC failed. Invalid date?");
        ExpectRefused(file, {name, in.Text("w"), vec, in.Text("Win")}, "BadWin_Sys2FileTime",
                      "Time to FILETIME failed. Invalid date?");
        ExpectRefused(file, {name, in.Text("w"), vec, in.Text("UTC")}, "BadUTC_Sys2FileTime",
                      "Time to FILETIME failed. Invalid date?");
    }
}

// Local dates are converted in two steps, from local to UTC and then to a FILETIME, and each can
// fail with its own error. New York is five hours behind in winter, so 23:30 becomes 04:30 on 1
// January 30828: the first step accepts it and the second refuses it. In Berlin 00:30 falls back
// into 1600, which the first step already refuses.
TEST_F(StampWrite, LocalTimeWhoseUtcLeavesTheCalendar)
{
#ifdef _WIN32
    GTEST_SKIP() << "Wine's SystemTimeToFileTime takes the year 30828, which Windows refuses";
#else
    // The last local day of 30827 in New York is already 30828 in UTC.
    ZoneScope zone("America/New_York");
    const std::u16string file = NewFile();
    ExpectRefused(file, {in.Text(file), in.Text("w"), in.Double({30827, 12, 31, 23, 30, 0})},
                  "BadLocal_Sys2FileTime", "Time to FILETIME failed!");
    // and 1601-01-01 in Berlin lies before 1601 in UTC
    ZoneScope berlin("Europe/Berlin");
    ExpectRefused(file, {in.Text(file), in.Text("w"), in.Double({1601, 1, 1, 0, 30, 0})},
                  "BadLocal_UTC2SysTime", "Specific SYSTEMTIME to UTC failed. Invalid date?");
#endif
}

// ---- letters, and the one time chosen -------------------------------------------

TEST_F(StampWrite, LettersCountByTheirFirstCharacterInEitherCase)
{
    const std::u16string file = NewFile();
    const mxArray* vec = in.Double({2001, 2, 3, 4, 5, 6.5});
    const uint64_t at = Ticks(2001, 2, 3, 4, 5, 6, 500);
    struct Case {
        const char16_t* timeSpec;
        // The index of the chosen time in the result of Os3: 1 for access, 2 for write.
        int index;
    } timeSpecs[] = {{u"Access", 1}, {u"a", 1}, {u"A", 1}, {u"\u0161", 1},  // 0x61 'a'
                 {u"WRITE", 2},  {u"w", 2}, {u"write", 2}, {u"\u0157", 2}};  // 0x57 'W'
    for (const Case& c : timeSpecs) {
        SCOPED_TRACE(Utf8(c.timeSpec));
        // Both times are set to known and different values first, so the test can tell that the
        // chosen one changed and the other did not.
        ASSERT_TRUE(OsSetTimes(file, &kSummer, &kWinter));
        Write({in.Text(file), in.Text(c.timeSpec), vec, in.Text("UTC")});
        std::vector<uint64_t> os = Os3(file);
        EXPECT_EQ(os[c.index], at);
        EXPECT_EQ(os[c.index == 1 ? 2 : 1], c.index == 1 ? kWinter : kSummer);
    }
    // As with the specifier, the first character is cut to its low byte before the comparison, so
    // U+0155 counts as 0x55.
    for (const char16_t* type : {u"UTC", u"u", u"U", u"universal", u"\u0155"}) {  // 0x55 'U'
        SCOPED_TRACE(Utf8(type));
        ASSERT_TRUE(OsSetTimes(file, nullptr, &kWinter));
        Write({in.Text(file), in.Text("w"), vec, in.Text(type)});
        EXPECT_EQ(Os3(file)[2], at);
    }
    for (const char16_t* type : {u"native", u"n", u"N", u"Nx"}) {
        SCOPED_TRACE(Utf8(type));
        ASSERT_TRUE(OsSetTimes(file, nullptr, &kWinter));
        // 4321 ticks are less than half a millisecond (10000 ticks), so the value would come back
        // changed if it passed through a date on its way.
        Write({in.Text(file), in.Text("w"), Raw(at + 4321), in.Text(type)});
        EXPECT_EQ(Os3(file)[2], at + 4321);
    }
    // The creation letter reaches the creation time: POSIX refuses it.
#ifndef _WIN32
    for (const char16_t* timeSpec : {u"creation", u"C", u"\u0163"})  // 0x63 'c'
        ExpectRefused(file, {in.Text(file), in.Text(timeSpec), vec, in.Text("u")}, "SetTimeFailed",
                      "Windows-API call StampWrite failed.");
#endif
}

// Local takes the offset valid on the date and Win the offset valid now. Kolkata has no summer
// time, so on POSIX both shifts are 5:30 and the result does not depend on the day of the run. On
// Windows the system's own zone counts, so the test needs Berlin there.
TEST_F(StampWrite, LocalAndWinLettersSelectTheirRules)
{
    ZoneScope zone("Asia/Kolkata");  // UTC+5:30 all year
#ifdef _WIN32
    if (!ZoneIsBerlin())
        GTEST_SKIP() << kNeedsBerlin;
    const uint64_t localShift = kHour;  // 2021-01-15 lies in winter time
    const uint64_t winShift = SummerTimeNow() ? 2 * kHour : kHour;
#else
    // Five and a half hours as 11 halves of an hour, which keeps the arithmetic in whole ticks.
    const uint64_t localShift = 11 * kHour / 2, winShift = localShift;
#endif
    const std::u16string file = NewFile();
    const mxArray* vec = in.Double({2021, 1, 15, 12, 0, 0});
    // U+016C has the low byte 0x6C, which is 'l'. The empty string is never passed on as a type:
    // it marks the case with three inputs, which must give the same result as Local.
    for (const char16_t* type : {u"Local", u"l", u"L", u"\u016C", u"", u"Win", u"w", u"W"}) {
        SCOPED_TRACE(Utf8(type));
        bool win = type[0] == u'W' || type[0] == u'w';
        ASSERT_TRUE(OsSetTimes(file, nullptr, &kSummer));
        if (type[0] == 0)
            Write({in.Text(file), in.Text("w"), vec});  // three inputs: Local
        else
            Write({in.Text(file), in.Text("w"), vec, in.Text(type)});
        // kWinter is 2021-01-15 12:00 UTC and the vector is 12:00 local time, so the file must
        // show kWinter less the offset: 06:30 UTC for Kolkata.
        EXPECT_EQ(Os3(file)[2], kWinter - (win ? winShift : localShift));
    }
}

// The single tick added to k2000 shows that a raw value arrives to the last 100 ns. Creation and
// write time must come back as they were.
TEST_F(StampWrite, OnlyTheAccessTimeChanges)
{
    const std::u16string file = NewFile(u"f.txt", kSummer, kWinter);
    std::vector<uint64_t> before = Os3(file);
    Write({in.Text(file), in.Text("a"), Raw(k2000 + 1), in.Text("n")});
    EXPECT_EQ(Os3(file), std::vector<uint64_t>({before[0], k2000 + 1, kWinter}));
}

TEST_F(StampWrite, OnlyTheWriteTimeChanges)
{
    const std::u16string file = NewFile(u"f.txt", kSummer, kWinter);
    std::vector<uint64_t> before = Os3(file);
    Write({in.Text(file), in.Text("w"), Raw(k2000 + 3), in.Text("n")});
    std::vector<uint64_t> after = Os3(file);
    EXPECT_EQ(after[1], kSummer);
    EXPECT_EQ(after[2], k2000 + 3);
#ifdef _WIN32
    // The skip comes after the checks, so they have run and a failure among them still counts. It
    // only makes known that the creation time was left out.
    GTEST_SKIP() << "Wine gives the write time as creation time on this file system: the "
                    "creation time is not checked";
#else
    EXPECT_EQ(after[0], before[0]);
#endif
}

// POSIX calls set access and modification times but not the creation time, so the letter is
// accepted and the update itself fails. Both a raw value and a local date get as far as that.
TEST_F(StampWrite, CreationTimeCannotBeSetOnPosix)
{
    const std::u16string file = NewFile();
#ifdef _WIN32
    Write({in.Text(file), in.Text("c"), Raw(k2000), in.Text("n")});
    GTEST_SKIP() << "under Wine the update of the creation time succeeds and the time stays: "
                    "its value is not checked";
#else
    ExpectRefused(file, {in.Text(file), in.Text("c"), Raw(k2000), in.Text("n")}, "SetTimeFailed",
                  "Windows-API call StampWrite failed.");
    ExpectRefused(file, {in.Text(file), in.Text("Creation"), in.Double({2001, 1, 1, 0, 0, 0})},
                  "SetTimeFailed", "Windows-API call StampWrite failed.");
#endif
}

// ---- the time-specifier letter is judged last -------------------------------------

TEST_F(StampWrite, UnknownTimeSpecIsJudgedAfterTheOpenAndTheConversion)
{
    // The letter is judged in the last step before the update: a missing file wins over it, and so
    // does month 13. The identifier is the same as for an empty specifier, but the text "Bad
    // TimeSpec!" belongs to this later check.
    const std::u16string file = NewFile();
    const mxArray* good = in.Double({2021, 6, 15, 8, 5, 30});
    std::u16string missing = Path(u"none.txt");
    ExpectError(0, {in.Text(missing), in.Text("x"), good}, kId + "MissingFile",
                kHead + "File is missing or write protected: " + Utf8(missing));
    ExpectRefused(file, {in.Text(file), in.Text("x"), in.Double({2021, 13, 15, 8, 5, 30}),
                         in.Text("u")},
                  "BadUTC_Sys2FileTime", "Time to FILETIME failed. Invalid date?");
    for (const char16_t* timeSpec : {u"x", u"s", u"\u03bb", u"Zeit"}) {
        SCOPED_TRACE(Utf8(timeSpec));
        // The file is already open when the letter is refused, so this way out has to close it.
        // ExpectRefused checks for that.
        ExpectRefused(file, {in.Text(file), in.Text(timeSpec), good, in.Text("u")}, "BadTimeSpec",
                      "Bad TimeSpec!");
        ExpectRefused(file, {in.Text(file), in.Text(timeSpec), Raw(k2000), in.Text("n")},
                      "BadTimeSpec", "Bad TimeSpec!");
    }
}

// ---- raw values -------------------------------------------------------------------

TEST_F(StampWrite, RawValuesWithTheHighBitAreRefused)
{
    const std::u16string file = NewFile();
    // Both values are negative when taken as signed 64-bit numbers. The largest value that can be
    // set is 0x7FFFFFFFFFFFFFFF.
    for (uint64_t raw : {0x8000000000000000ULL, 0x8000000000001000ULL})
        ExpectRefused(file, {in.Text(file), in.Text("w"), Raw(raw), in.Text("n")},
                      "SetTimeFailed", "Windows-API call StampWrite failed.");
}

TEST_F(StampWrite, RawValuesAtTheEdgesOfTheRange)
{
    std::u16string root = TmpfsRoot();
    if (root.empty())
        GTEST_SKIP() << "no tmpfs here to hold times at the edges of the FILETIME range";
    std::u16string folder = NewFolderIn(root);
    ASSERT_FALSE(folder.empty());
    const std::u16string file = NewEntry(u"edge.txt", false, kSummer, kWinter, folder);
    // The two calls set different times of the same file and both are read at the end, so the
    // second call must also leave the extreme value of the first in place.
    Write({in.Text(file), in.Text("w"), Raw(0x7FFFFFFFFFFFFFFFULL), in.Text("n")});
    Write({in.Text(file), in.Text("a"), Raw(1), in.Text("n")});
    EXPECT_EQ(Os3(file)[2], 0x7FFFFFFFFFFFFFFFULL);
    EXPECT_EQ(Os3(file)[1], 1u);
}

// A file system clamps a time beyond its range silently (ext4 holds
// 1901-12-13 20:45:52 to 2446-05-10 22:38:55 UTC): such a time is refused,
// and the file keeps its times. A time cut by less than a second counts as
// held (some file systems keep whole seconds). Which times a folder's file
// system holds is found with the system's own calls on a scratch file first.
TEST_F(StampWrite, TimesTheFileSystemCannotHoldAreRefused)
{
#ifdef _WIN32
    GTEST_SKIP() << "Wine stores times through the Linux kernel, which clamps them silently; the "
                    "read-back belongs to the POSIX services";
#else
    const uint64_t candidates[] = {
        1,                                        // 1601-01-01 00:00:00.0000001
        Ticks(1901, 12, 13, 20, 45, 51),          // a second before ext4's first
        Ticks(1901, 12, 13, 20, 45, 52),          // ext4's first
        Ticks(2038, 1, 19, 3, 14, 8),             // beyond 32-bit seconds
        Ticks(2446, 5, 10, 22, 38, 55) + 1234567, // within ext4's last second
        Ticks(2446, 5, 10, 22, 38, 56),           // a second after it
        0x7FFFFFFFFFFFFFFFULL,                    // the last FILETIME
    };
    // The scratch file and the file under test lie in the same folder and so on the same file
    // system. What the scratch file can hold is therefore what StampWrite should accept.
    const std::u16string scratch = NewFile(u"scratch.txt");
    const std::u16string file = NewFile();
    int refused = 0;
    for (uint64_t raw : candidates) {
        SCOPED_TRACE(raw);
        uint64_t t[3];
        // The values are unsigned, so t[2] <= raw must be tested before the subtraction: a time
        // before the range is moved up, and raw - t[2] would wrap round. A time past the range is
        // moved down and shows by a difference of a second or more. If one of the system calls
        // fails, t is not read.
        bool held = OsSetTimes(scratch, &raw, &raw) && OsTimes(scratch, t) && t[2] <= raw &&
                    raw - t[2] < kSecond;
        for (const char* which : {"a", "w"}) {
            if (held) {
                Write({in.Text(file), in.Text(which), Raw(raw), in.Text("n")});
                // Compared with what the scratch file really kept, not with raw, since a file
                // system with coarser times may have cut off part of a second.
                EXPECT_EQ(Os3(file)[which[0] == 'a' ? 1 : 2], t[2]) << which;
            } else {
                ExpectRefused(file, {in.Text(file), in.Text(which), Raw(raw), in.Text("n")},
                              "SetTimeFailed", "Windows-API call StampWrite failed.");
            }
        }
        refused += !held;
        // Both times are put back, so the next candidate does not start from an extreme value left
        // by this one.
        ASSERT_TRUE(OsSetTimes(file, &kSummer, &kWinter));
    }
    // The same from a date vector.
    uint64_t early = Ticks(1601, 1, 1, 0, 0, 1), t[3];
    if (OsSetTimes(scratch, &early, &early) && OsTimes(scratch, t) && t[2] != early)
        ExpectRefused(file, {in.Text(file), in.Text("w"), in.Double({1601, 1, 1, 0, 0, 1}),
                             in.Text("u")},
                      "SetTimeFailed", "Windows-API call StampWrite failed.");
    // With nothing refused, only the accepting path was tested, and the skip says so. The checks
    // made before it still count.
    if (refused == 0)
        GTEST_SKIP() << "the file system of " << Utf8(folder_) << " holds every time tried";
#endif
}

// The update takes 0 as "leave the time" and all ones as "stop updating it",
// and reports success: both are refused on every host, however they came.
TEST_F(StampWrite, TheTwoSpecialFileTimesAreRefused)
{
    ZoneScope zone("Europe/Berlin");
    const std::u16string file = NewFile();
    const std::string special = "The FILETIMEs 0 and 0xFFFFFFFFFFFFFFFF cannot be set.";
    struct Case {
        const char* label;
        const mxArray* time;
        const char* type;
    } cases[] = {
        {"raw 0", Raw(0), "n"},
        {"raw all ones", Raw(~0ULL), "n"},
        {"1601-01-01 00:00 UTC", in.Double({1601, 1, 1, 0, 0, 0}), "u"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The creation letter belongs here too. On POSIX the update would refuse it with another
        // message, so the special text proves that the value is judged before the update is tried.
        for (const char* which : {"a", "w", "c"})
            ExpectRefused(file, {in.Text(file), in.Text(which), c.time, in.Text(c.type)},
                          "SetTimeFailed", special);
    }
#ifdef _WIN32
    if (!ZoneIsBerlin())
        GTEST_SKIP() << kNeedsBerlin;
#endif
    // By the offset of now, the local time that is 1601-01-01 00:00 UTC.
    const double hour = SummerTimeNow() ? 2 : 1;
    ExpectRefused(file, {in.Text(file), in.Text("w"), in.Double({1601, 1, 1, hour, 0, 0}),
                         in.Text("w")},
                  "SetTimeFailed", special);
    // A letter that is none of c, a, w is judged first.
    ExpectRefused(file, {in.Text(file), in.Text("x"), Raw(0), in.Text("n")}, "BadTimeSpec",
                  "Bad TimeSpec!");
}

// ---- round trips with StampRead -----------------------------------------------------

TEST_F(StampWrite, NativeRoundTripRestoresTheTimesBitForBit)
{
    // The added ticks are 123.4567 ms and 765.4321 ms. Their digits below the millisecond would be
    // lost if the raw values were rounded anywhere on the way.
    const uint64_t access = kSummer + 1234567, write = kWinter + 7654321;
    const std::u16string file = NewFile(u"f.txt", access, write);
    std::vector<uint64_t> read = ReadRaw(file);
    // StampRead must agree with the system first. Otherwise an error made both in reading and in
    // writing could cancel out.
    ASSERT_EQ(read, Os3(file));
    // Both times are overwritten, so the old values can only come back through the two writes.
    ASSERT_TRUE(OsSetTimes(file, &k2000, &k2000));
    Write({in.Text(file), in.Text("a"), Raw(read[1]), in.Text("n")});
    Write({in.Text(file), in.Text("w"), Raw(read[2]), in.Text("n")});
    EXPECT_EQ(ReadRaw(file), read);
    EXPECT_EQ(Os3(file), std::vector<uint64_t>({read[0], access, write}));
}

// A date vector carries whole milliseconds, so the last digits are lost: 1234567 ticks come back
// as 1230000. Both vectors are read before the times are overwritten, and they are written back
// with the type they were read with.
TEST_F(StampWrite, UtcRoundTripRestoresTheTimesToTheMillisecond)
{
    const uint64_t access = kSummer + 1234567, write = kWinter + 7654321;
    const std::u16string file = NewFile(u"f.txt", access, write);
    mxArray* a = ReadVector(file, "u", "a");
    mxArray* w = ReadVector(file, "u", "w");
    ASSERT_TRUE(OsSetTimes(file, &k2000, &k2000));
    Write({in.Text(file), in.Text("a"), a, in.Text("u")});
    Write({in.Text(file), in.Text("w"), w, in.Text("u")});
    std::vector<uint64_t> os = Os3(file);
    EXPECT_EQ(os[1], access / kMilli * kMilli);
    EXPECT_EQ(os[2], write / kMilli * kMilli);
}

// The round trip works because reading and writing use the same offset rule for a type, so the
// shift cancels out. The access time lies in summer and the write time in winter, so whatever the
// season of the run, one of them has an offset other than that of now. Mixing the two rules would
// leave it an hour off.
TEST_F(StampWrite, LocalAndWinRoundTripsRestoreTheTimesToTheMillisecond)
{
    ZoneScope zone("Europe/Berlin");
#ifdef _WIN32
    if (!ZoneIsBerlin())
        GTEST_SKIP() << kNeedsBerlin;
#endif
    const uint64_t access = kSummer + 1234567, write = kWinter + 7654321;
    const std::u16string file = NewFile(u"f.txt", access, write);
    for (const char* type : {"l", "w"}) {
        SCOPED_TRACE(type);
        mxArray* a = ReadVector(file, type, "a");
        mxArray* w = ReadVector(file, type, "w");
        ASSERT_TRUE(OsSetTimes(file, &k2000, &k2000));
        Write({in.Text(file), in.Text("a"), a, in.Text(type)});
        Write({in.Text(file), in.Text("w"), w, in.Text(type)});
        std::vector<uint64_t> os = Os3(file);
        EXPECT_EQ(os[1], access / kMilli * kMilli);
        EXPECT_EQ(os[2], write / kMilli * kMilli);
    }
}

// ---- the zone: offset of the moment against the rule of the date ----------------

TEST_F(StampWrite, WinUsesTheOffsetOfNowAndLocalThatOfTheDate)
{
    ZoneScope zone("Europe/Berlin");
#ifdef _WIN32
    if (!ZoneIsBerlin())
        GTEST_SKIP() << kNeedsBerlin;
#endif
    const std::u16string file = NewFile();
    // Berlin's offset from UTC at the moment of the run. The Win expectations are built from it
    // and so hold in either season.
    const uint64_t now = SummerTimeNow() ? 2 * kHour : kHour;
    // 13:00 in January and 14:00 in July, Berlin time, are both 12:00 UTC by
    // the rule of their dates.
    const mxArray* winter = in.Double({2021, 1, 15, 13, 0, 0});
    const mxArray* summer = in.Double({2021, 7, 15, 14, 0, 0});
    Write({in.Text(file), in.Text("w"), winter, in.Text("l")});
    EXPECT_EQ(Os3(file)[2], kWinter);
    Write({in.Text(file), in.Text("w"), summer, in.Text("l")});
    EXPECT_EQ(Os3(file)[2], kSummer);
    Write({in.Text(file), in.Text("w"), winter, in.Text("w")});
    // 13:00 local is kWinter plus one hour, and Win then subtracts the offset of now. In winter
    // this gives kWinter, in summer an hour less.
    EXPECT_EQ(Os3(file)[2], kWinter + kHour - now);
    Write({in.Text(file), in.Text("w"), summer, in.Text("w")});
    // 14:00 local is kSummer plus two hours, so this gives kSummer in summer and an hour more in
    // winter.
    EXPECT_EQ(Os3(file)[2], kSummer + 2 * kHour - now);
}

// Local times that a change skips or repeats are taken as summer time.
TEST_F(StampWrite, LocalTimesAroundTheChangesOfTheClock)
{
    ZoneScope zone("Europe/Berlin");
#ifdef _WIN32
    if (!ZoneIsBerlin())
        GTEST_SKIP() << kNeedsBerlin;
#endif
    const std::u16string file = NewFile();
    // In spring 2019 the clock went from 2:00 to 3:00 at 01:00 UTC. The skipped 2:30, less two
    // hours, is 00:30 UTC, which is earlier than the result for 1:59, so the conversion does not
    // keep the order of local times there. In autumn 2:30 occurs at 00:30 and at 01:30 UTC, and
    // the first is taken.
    struct Case {
        const char* what;
        std::vector<double> local;
        uint64_t utc;
    } cases[] = {
        {"before the spring change", {2019, 3, 31, 1, 59, 0}, Ticks(2019, 3, 31, 0, 59, 0)},
        {"skipped in spring", {2019, 3, 31, 2, 30, 0}, Ticks(2019, 3, 31, 0, 30, 0)},
        {"after the spring change", {2019, 3, 31, 3, 0, 0}, Ticks(2019, 3, 31, 1, 0, 0)},
        {"before the autumn change", {2019, 10, 27, 1, 59, 0}, Ticks(2019, 10, 26, 23, 59, 0)},
        {"repeated in autumn", {2019, 10, 27, 2, 30, 0}, Ticks(2019, 10, 27, 0, 30, 0)},
        {"after the autumn change", {2019, 10, 27, 3, 0, 0}, Ticks(2019, 10, 27, 2, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write({in.Text(file), in.Text("w"), Doubles(1, 6, c.local), in.Text("l")});
        EXPECT_EQ(Os3(file)[2], c.utc);
    }
}

// ---- folders, names, refusals, handles ------------------------------------------------

TEST_F(StampWrite, FolderTimesAreSet)
{
    // A folder is set by the same calls as a file, once from a date and once from a raw value.
    // Both times are read after the second call, so it must not have disturbed the first.
    const std::u16string folder = NewEntry(u"sub", true, kSummer, kWinter);
    std::vector<uint64_t> before = Os3(folder);
    Write({in.Text(folder), in.Text("w"), in.Double({2001, 2, 3, 4, 5, 6.5}), in.Text("u")});
    Write({in.Text(folder), in.Text("a"), Raw(k2000 + 5), in.Text("n")});
    std::vector<uint64_t> after = Os3(folder);
    EXPECT_EQ(after[1], k2000 + 5);
    EXPECT_EQ(after[2], Ticks(2001, 2, 3, 4, 5, 6, 500));
#ifndef _WIN32
    EXPECT_EQ(after[0], before[0]);
#endif
}

// If a character of the name were lost or replaced on the way to the system, the calls would end
// in MissingFile. The file and the folder each get both times, one from a raw value and one from a
// date.
TEST_F(StampWrite, NamesBeyondAsciiAreWritten)
{
    const std::u16string file = NewFile(kWideLeaf + u".txt");
    const std::u16string folder = NewEntry(kWideLeaf, true, kSummer, kWinter);
    for (const std::u16string& path : {file, folder}) {
        SCOPED_TRACE(Utf8(path));
        Write({in.Text(path), in.Text("w"), Raw(k2000 + 9), in.Text("n")});
        Write({in.Text(path), in.Text("a"), in.Double({2001, 2, 3, 4, 5, 6}), in.Text("u")});
        std::vector<uint64_t> os = Os3(path);
        EXPECT_EQ(os[2], k2000 + 9);
        EXPECT_EQ(os[1], Ticks(2001, 2, 3, 4, 5, 6));
    }
}

TEST_F(StampWrite, ReadOnlyFileIsRefused)
{
    const std::u16string file = NewFile();
    ASSERT_TRUE(SetReadOnly(file, true));
#ifdef _WIN32
    // POSIX hosts refuse it to every user; Wine lets the super-user write.
    if (OpensForWriting(file))
        GTEST_SKIP() << "a read-only file opens for writing here (the tests run as root)";
#endif
    // POSIX lets the owner set the times of a file that is not writable, so this refusal cannot be
    // left to the update. It follows from the rule that the file must be open to writing, and it
    // shares its message with a missing file.
    ExpectRefused(file, {in.Text(file), in.Text("w"), Raw(k2000), in.Text("n")}, "MissingFile",
                  "File is missing or write protected: " + Utf8(file));
}

// A FIFO or device named as a file is not opened for writing, which would
// act on its other side (a FIFO's reader would see its stream end): it is
// refused as a file that cannot be opened for writing, its times unchanged.
TEST_F(StampWrite, EntriesThatAreNeitherFileNorFolderAreRefused)
{
#ifdef _WIN32
    GTEST_SKIP() << "no FIFOs or device names in the file system on Windows";
#else
    const std::u16string fifo = Path(u"pipe");
    ASSERT_EQ(mkfifo(Os(fifo).c_str(), 0644), 0);
    // The FIFO is made with a system call and not by the fixture's helpers, so it is entered by
    // hand in the list of entries made.
    made_.push_back(fifo);
    // Without O_NONBLOCK this open would wait for a writer that never comes. The reader also has
    // to be there before the call: with one present, an open for writing would succeed, and the
    // test could see its trace.
    int reader = open(Os(fifo).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ExpectRefused(fifo, {in.Text(fifo), in.Text("w"), Raw(k2000), in.Text("n")}, "MissingFile",
                  "File is missing or write protected: " + Utf8(fifo));
    struct pollfd p = {reader, POLLIN, 0};
    // With a timeout of 0 the poll returns at once. On Linux a writer that opened the FIFO and
    // closed it again leaves a hang-up for the reader, which would make the result 1.
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the reader saw a writer (revents " << p.revents << ")";
    close(reader);
    if (access("/dev/null", F_OK) == 0)
        ExpectRefused(u"/dev/null", {in.Text(u"/dev/null"), in.Text("w"), Raw(k2000), in.Text("n")},
                      "MissingFile", "File is missing or write protected: /dev/null");
#endif
}

// On Windows a file that another handle holds without sharing cannot be opened, and this is
// reported like a missing file. After the handle is closed the same call succeeds, which shows
// that nothing else stood in the way.
TEST_F(StampWrite, FileHeldWithoutSharingIsRefused)
{
#ifndef _WIN32
    GTEST_SKIP() << "POSIX has no mandatory sharing: another open handle does not keep the file "
                    "from being opened";
#else
    const std::u16string file = NewFile();
    HANDLE held = HoldAlone(file);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::vector<uint64_t> before = Os3(file);
    ExpectError(0, {in.Text(file), in.Text("w"), Raw(k2000), in.Text("n")}, kId + "MissingFile",
                kHead + "File is missing or write protected: " + Utf8(file));
    CloseHandle(held);
    EXPECT_EQ(Os3(file), before);
    Write({in.Text(file), in.Text("w"), Raw(k2000), in.Text("n")});
    EXPECT_EQ(Os3(file)[2], k2000);
#endif
}

// The refusals are checked for open handles in ExpectRefused, and this test covers the calls that
// succeed. The local, UTC, Win and raw conversions are each checked right after their call, so a
// handle left open can be traced to its type.
TEST_F(StampWrite, NoHandleIsLeftOpenAfterSuccess)
{
    const std::u16string file = NewFile();
    int before = OpenDescriptors();
    for (const char* type : {"l", "u", "w"}) {
        Write({in.Text(file), in.Text("w"), in.Double({2001, 2, 3, 4, 5, 6}), in.Text(type)});
        EXPECT_TRUE(NoHandleLeft(file, before)) << type;
    }
    Write({in.Text(file), in.Text("a"), Raw(k2000), in.Text("n")});
    EXPECT_TRUE(NoHandleLeft(file, before));
}

}  // namespace
