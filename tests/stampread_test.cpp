// StampRead through the stand-in host, on real files and folders in a
// temporary folder: the checks in their order, the key letters, the struct
// and the single times in all four types against the times the system itself
// reports, the zone rules (the offset of the moment against that of the
// date), conversion failures at the edges of the FILETIME range, names beyond
// ASCII, and no handle left open on any way out.
#include "disk_support.h"
#include "test_support.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace disk;

// A date vector [Y M D h m s] as the system splits `ticks` (UTC), with the
// milliseconds in the seconds: the expected answer, made without the plug-in.
std::vector<double> UtcVector(uint64_t ticks)
{
#ifdef _WIN32
    FILETIME ft = {(DWORD)ticks, (DWORD)(ticks >> 32)};
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(&ft, &st))
        return {};
    return {(double)st.wYear, (double)st.wMonth, (double)st.wDay, (double)st.wHour,
            (double)st.wMinute, st.wMilliseconds / 1000.0 + st.wSecond};
#else
    int64_t ms = (int64_t)(ticks / kMilli);
    time_t t = (time_t)(ms / 1000 - (int64_t)(kEpochTicks / kSecond));
    struct tm parts;
    if (gmtime_r(&t, &parts) == nullptr)
        return {};
    return {parts.tm_year + 1900.0, parts.tm_mon + 1.0, (double)parts.tm_mday,
            (double)parts.tm_hour, (double)parts.tm_min, (double)(ms % 1000) / 1000.0 + parts.tm_sec};
#endif
}

std::vector<double> Values(const mxArray* a)
{
    if (a == nullptr || !mxIsDouble(a))
        return {};
    const double* p = mxGetPr(a);
    return std::vector<double>(p, p + mxGetNumberOfElements(a));
}

const std::string kId = "Vantrel:StampRead:";
const std::string kHead = "*** StampRead[mex]: ";

class StampRead : public StampTest {
protected:
    StampRead() : StampTest("StampRead") {}

    // The one output of a call that must succeed (valid until the next call).
    const mxArray* Read(const std::vector<const mxArray*>& inputs, int nlhs = 1)
    {
        host::CallResult r = Run(nlhs, inputs);
        EXPECT_FALSE(r.raised) << r.id << ": " << r.message;
        if (r.raised || r.outputs.empty() || r.outputs[0] == nullptr) {
            ADD_FAILURE() << "no output";
            return nullptr;
        }
        return r.outputs[0];
    }
    // A raw value: a real 1-by-1 uint64.
    static uint64_t RawOf(const mxArray* a)
    {
        if (a == nullptr || mxGetClassID(a) != mxUINT64_CLASS || mxGetM(a) != 1 ||
            mxGetN(a) != 1 || mxIsComplex(a)) {
            ADD_FAILURE() << "not a real 1-by-1 uint64";
            return ~0ULL;
        }
        return *static_cast<const uint64_t*>(mxGetData(a));
    }
    // A date vector: a real 1-by-6 double.
    static std::vector<double> VectorOf(const mxArray* a)
    {
        if (a == nullptr || !mxIsDouble(a) || mxGetM(a) != 1 || mxGetN(a) != 6 ||
            mxIsComplex(a) || mxIsSparse(a)) {
            ADD_FAILURE() << "not a real 1-by-6 double";
            return {};
        }
        return Values(a);
    }
    // The three fields of a 1-by-1 struct, in the order Creation, Access,
    // Write, each also found by its name; no fourth field.
    static std::vector<const mxArray*> FieldsOf(const mxArray* s)
    {
        if (s == nullptr || !mxIsStruct(s) || mxGetNumberOfElements(s) != 1) {
            ADD_FAILURE() << "not a 1-by-1 struct";
            return {nullptr, nullptr, nullptr};
        }
        const char* names[3] = {"Creation", "Access", "Write"};
        std::vector<const mxArray*> fields;
        for (int k = 0; k < 3; k++) {
            const mxArray* f = mxGetFieldByNumber(s, 0, k);
            EXPECT_NE(f, nullptr) << "field " << k << " is not set";
            EXPECT_EQ(f, mxGetField(s, 0, names[k])) << "field " << k << " is not " << names[k];
            fields.push_back(f);
        }
        EXPECT_EQ(mxGetFieldByNumber(s, 0, 3), nullptr) << "a fourth field";
        return fields;
    }
    // The struct of three raw values.
    std::vector<uint64_t> RawStruct(const std::u16string& path)
    {
        std::vector<uint64_t> raw;
        for (const mxArray* f : FieldsOf(Read({in.Text(path), in.Text("n")})))
            raw.push_back(RawOf(f));
        return raw;
    }
};

// ---- the checks, in their order ---------------------------------------------

TEST_F(StampRead, ChecksRunInOrderWithTheirMessages)
{
    const std::u16string file = NewFile(u"f.txt");
    const mxArray* name = in.Text(file);
    const mxArray* number = in.Scalar(1);
    const mxArray* cell = in.Keep(mxCreateCellMatrix(1, 1));
    const ts::ErrorCase cases[] = {
        {"no input", 1, {}, "BadNInput", "1 to 3 inputs required."},
        {"four inputs", 1, {name, in.Text("u"), in.Text("s"), in.Text("s")}, "BadNInput",
         "1 to 3 inputs required."},
        {"numeric time type", 1, {name, number}, "BadTimeType",
         "2nd input [TimeType] must be a string."},
        {"cell time type", 1, {name, cell}, "BadTimeType", "2nd input [TimeType] must be a string."},
        {"time type x", 1, {name, in.Text("x")}, "BadTimeType", "[TimeType] string not recognized."},
        {"time type blank", 1, {name, in.Text(" ")}, "BadTimeType",
         "[TimeType] string not recognized."},
        // The low eight bits of lambda (U+03BB) are 0xBB, no letter.
        {"time type lambda", 1, {name, in.Text(u"\u03bb")}, "BadTimeType",
         "[TimeType] string not recognized."},
        {"numeric field", 1, {name, in.Text("u"), number}, "BadFieldType",
         "3rd input [FieldType] must be a string."},
        {"field x", 1, {name, in.Text("u"), in.Text("x")}, "BadOutputType",
         "[FieldType] string not recognized."},
        {"field u", 1, {name, in.Empty(mxCHAR_CLASS), in.Text("u")}, "BadOutputType",
         "[FieldType] string not recognized."},
        {"time type before field", 1, {name, in.Text("x"), number}, "BadTimeType",
         "[TimeType] string not recognized."},
        {"time type before outputs", 2, {name, number}, "BadTimeType",
         "2nd input [TimeType] must be a string."},
        {"field before outputs", 2, {name, in.Text("u"), in.Text("x")}, "BadOutputType",
         "[FieldType] string not recognized."},
        {"outputs before name", 2, {number}, "BadNOutput", "1 output allowed."},
        {"numeric name", 1, {number}, "BadFileName", "1st input must be the file name."},
        {"cell name", 0, {cell, in.Text("u"), in.Text("w")}, "BadFileName",
         "1st input must be the file name."},
        {"field before name", 1, {number, in.Text("u"), in.Text("q")}, "BadOutputType",
         "[FieldType] string not recognized."},
    };
    for (const ts::ErrorCase& c : cases) {
        SCOPED_TRACE(c.label);
        ExpectError(c.nlhs, c.inputs, kId + c.id, kHead + c.message);
    }
}

TEST_F(StampRead, MissingNamesRaiseMissFileWithTheName)
{
    std::u16string missing = Path(u"none.txt");
    ExpectError(1, {in.Text(missing)}, kId + "MissFile",
                kHead + "File or folder is not existing: " + Utf8(missing));
    // An empty name reaches the open, which fails: nothing after ": ".
    ExpectError(1, {in.Empty(mxCHAR_CLASS)}, kId + "MissFile",
                kHead + "File or folder is not existing: ");
    ExpectError(0, {in.Empty(mxCHAR_CLASS, 1, 0), in.Text("n"), in.Text("w")}, kId + "MissFile",
                kHead + "File or folder is not existing: ");
    // Characters beyond ASCII show as themselves, in UTF-8.
    std::u16string wide = Path(kWideLeaf + u"-none.txt");
    ExpectError(1, {in.Text(wide), in.Text("u")}, kId + "MissFile",
                kHead + "File or folder is not existing: " + Utf8(wide));
    // A file in a folder that is not there.
    std::u16string deeper = Path(u"no-folder") + kSep + u"f.txt";
    ExpectError(1, {in.Text(deeper)}, kId + "MissFile",
                kHead + "File or folder is not existing: " + Utf8(deeper));
}

// The calls end a name at its first zero: a name holding one names no file,
// though its prefix does. The message shows the name up to the zero.
// The zone's rules are read once a call and again by the next: a change of
// TZ between calls counts.
TEST_F(StampRead, ChangeOfTheZoneBetweenCallsCounts)
{
#ifdef _WIN32
    GTEST_SKIP() << "Wine reads the time zone when the process starts";
#else
    const std::u16string file = NewFile(u"f.txt", kSummer, kWinter);  // 2021-01-15 12:00 UTC
    const struct {
        const char* zone;
        double hour;
    } zones[] = {{"UTC", 12}, {"Europe/Berlin", 13}, {"America/New_York", 7}, {"UTC", 12}};
    for (const auto& z : zones) {
        ZoneScope scope(z.zone);
        for (const char* type : {"l", "w"}) {
            host::CallResult r = Run(1, {in.Text(file), in.Text(type), in.Text("w")});
            ASSERT_FALSE(r.raised) << r.message;
            // "w" takes the offset of now: the same in January only where
            // the zone has no summer time now.
            if (type[0] == 'w' && SummerTimeNow())
                continue;
            EXPECT_EQ(mxGetPr(r.outputs[0])[3], z.hour) << z.zone << " " << type;
        }
    }
#endif
}

TEST_F(StampRead, NameHoldingAZeroIsMissing)
{
    const std::u16string file = NewFile(u"f.txt");
    ExpectError(1, {in.Text(file + u'\0' + u".bak")}, kId + "MissFile",
                kHead + "File or folder is not existing: " + Utf8(file));
    ExpectError(1, {in.Text(file + u'\0'), in.Text("n"), in.Text("w")}, kId + "MissFile",
                kHead + "File or folder is not existing: " + Utf8(file));
}

TEST_F(StampRead, UnpairedSurrogateInTheNameIsMissingAndShownAsReplacement)
{
    std::u16string odd = Path(u"a");
    odd += (char16_t)0xD800;
    odd += u"b";
    ExpectError(1, {in.Text(odd)}, kId + "MissFile",
                kHead + "File or folder is not existing: " + Utf8(Path(u"a")) + "\xEF\xBF\xBD" +
                    "b");
}

// MATLAB's chars are UTF-16: a lone surrogate stays a bad name, also where
// Octave's frame would make one of a stray byte, and a file whose name has
// that byte is not reached by it.
TEST_F(StampRead, LoneSurrogateIsNoStrayByteInMatlab)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows names are UTF-16: no stray bytes";
#else
    std::string bytes = Os(folder_) + "/caf\xE9.txt";
    int fd = open(bytes.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    std::u16string odd = Path(u"caf") + (char16_t)0xDCE9 + u".txt";
    ExpectError(1, {in.Text(odd)}, kId + "MissFile",
                kHead + "File or folder is not existing: " + Utf8(Path(u"caf")) + "\xEF\xBF\xBD" +
                    ".txt");
    unlink(bytes.c_str());
#endif
}

TEST_F(StampRead, NoMemoryForTheName)
{
    const std::u16string file = NewFile(u"f.txt");
    host::FailAllocationNumber(1);
    host::CallResult r = Run(1, {in.Text(file)});
    host::FailAllocationNumber(0);
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.id, kId + "NoMemory");
    EXPECT_EQ(r.message, kHead + "Cannot get memory for FileName.");
}

// ---- outputs and key letters --------------------------------------------------

TEST_F(StampRead, RawValuesAreTheFileTimesBitForBit)
{
    const uint64_t access = kSummer + 1234567, write = kWinter + 9876543;
    const std::u16string file = NewFile(u"f.txt", access, write);
    std::vector<uint64_t> os = Os3(file);
    ASSERT_EQ(os[1], access);
    ASSERT_EQ(os[2], write);
    EXPECT_EQ(RawStruct(file), os);
    EXPECT_EQ(RawOf(Read({in.Text(file), in.Text("n"), in.Text("c")})), os[0]);
    EXPECT_EQ(RawOf(Read({in.Text(file), in.Text("n"), in.Text("a")})), access);
    EXPECT_EQ(RawOf(Read({in.Text(file), in.Text("n"), in.Text("w")})), write);
}

TEST_F(StampRead, UtcDateVectorsOfKnownTimes)
{
    // 56 s and 780 ms after 2000-01-01, with ticks below the millisecond that
    // the split drops.
    const uint64_t write = k2000 + 56 * kSecond + 780 * kMilli + 9999;
    const std::u16string file = NewFile(u"f.txt", k2000, write);
    std::vector<double> expected = {2000, 1, 1, 0, 0, 780 / 1000.0 + 56};
    EXPECT_EQ(VectorOf(Read({in.Text(file), in.Text("u"), in.Text("w")})), expected);
    EXPECT_EQ(VectorOf(Read({in.Text(file), in.Text("u"), in.Text("a")})),
              std::vector<double>({2000, 1, 1, 0, 0, 0}));
    EXPECT_EQ(RawOf(Read({in.Text(file), in.Text("n"), in.Text("a")})), 125911584000000000ULL);
    // The struct holds the same vectors, and the creation time as the
    // system splits it.
    std::vector<uint64_t> os = Os3(file);
    std::vector<const mxArray*> f = FieldsOf(Read({in.Text(file), in.Text("u")}));
    EXPECT_EQ(VectorOf(f[0]), UtcVector(os[0]));
    EXPECT_EQ(VectorOf(f[1]), std::vector<double>({2000, 1, 1, 0, 0, 0}));
    EXPECT_EQ(VectorOf(f[2]), expected);
}

// The sixth element is wMilliseconds / 1000.0 + wSecond, in that order:
// these pairs come out differently in other orders of the same arithmetic.
TEST_F(StampRead, SecondsCarryTheMillisecondsAsTheirFraction)
{
    const std::u16string file = NewFile(u"f.txt", k2000, k2000);
    const unsigned int pairs[][2] = {{0, 9}, {0, 13}, {1, 118}, {56, 780}, {59, 999}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::to_string(p[0]) + " s " + std::to_string(p[1]) + " ms");
        uint64_t write = k2000 + p[0] * kSecond + p[1] * kMilli;
        ASSERT_TRUE(OsSetTimes(file, nullptr, &write));
        std::vector<double> v = VectorOf(Read({in.Text(file), in.Text("u"), in.Text("w")}));
        ASSERT_EQ(v.size(), 6u);
        EXPECT_EQ(v[5], (double)p[1] / 1000.0 + (double)p[0]);
    }
}

TEST_F(StampRead, NameAloneAndEmptyInputsGiveTheLocalStruct)
{
    ZoneScope zone("Europe/Berlin");
    const std::u16string file = NewFile(u"f.txt", kSummer + 500 * kMilli, kWinter + 250 * kMilli);
    std::vector<std::vector<double>> local;
    for (const mxArray* f : FieldsOf(Read({in.Text(file), in.Text("l"), in.Text("s")})))
        local.push_back(VectorOf(f));
    const mxArray* name = in.Text(file);
    const mxArray* emptyChar = in.Empty(mxCHAR_CLASS);
    const mxArray* emptyDouble = in.Empty(mxDOUBLE_CLASS, 0, 3);
    const mxArray* emptyCell = in.Empty(mxCELL_CLASS);
    std::vector<std::vector<const mxArray*>> calls = {
        {name},
        {name, emptyChar},
        {name, emptyDouble},
        {name, emptyChar, emptyChar},
        {name, emptyDouble, emptyCell},
        {name, in.Text("l"), emptyDouble},
    };
    for (size_t k = 0; k < calls.size(); k++) {
        SCOPED_TRACE("call " + std::to_string(k));
        std::vector<std::vector<double>> got;
        for (const mxArray* f : FieldsOf(Read(calls[k])))
            got.push_back(VectorOf(f));
        EXPECT_EQ(got, local);
    }
#ifdef _WIN32
    if (!ZoneIsBerlin())
        GTEST_SKIP() << kNeedsBerlin << " (the local values themselves)";
#endif
    // Berlin keeps UTC+1 in January and UTC+2 in July.
    EXPECT_EQ(local[1], std::vector<double>({2021, 7, 15, 14, 0, 0.5}));
    EXPECT_EQ(local[2], std::vector<double>({2021, 1, 15, 13, 0, 0.25}));
}

TEST_F(StampRead, LettersCountByTheirFirstCharacterInEitherCase)
{
    ZoneScope zone("Asia/Kolkata");  // UTC+5:30 all year: local and UTC differ
    const std::u16string file = NewFile(u"f.txt", kSummer, kWinter);
    const mxArray* name = in.Text(file);
    std::vector<double> utc = VectorOf(Read({name, in.Text("u"), in.Text("w")}));
    std::vector<double> local = VectorOf(Read({name, in.Text("l"), in.Text("w")}));
    std::vector<double> win = VectorOf(Read({name, in.Text("w"), in.Text("w")}));
    EXPECT_EQ(utc, UtcVector(kWinter));
    struct Case {
        const char16_t* type;
        const std::vector<double>* expected;
    } types[] = {
        {u"Local", &local}, {u"L", &local}, {u"lx", &local}, {u"U", &utc}, {u"UTC", &utc},
        {u"universal", &utc}, {u"W", &win}, {u"Win", &win},
        // Only the low eight bits count: U+016C ends in 0x6C ('l'), U+0155 in
        // 0x55 ('U').
        {u"\u016C", &local}, {u"\u0155", &utc},
    };
    for (const Case& c : types) {
        SCOPED_TRACE(Utf8(c.type));
        EXPECT_EQ(VectorOf(Read({name, in.Text(c.type), in.Text("w")})), *c.expected);
    }
    for (const char16_t* native : {u"N", u"native", u"n"})
        EXPECT_EQ(RawOf(Read({name, in.Text(native), in.Text("w")})), kWinter) << Utf8(native);

    std::vector<uint64_t> os = Os3(file);
    struct Field {
        const char16_t* text;
        int index;  // -1: the struct
    } fields[] = {
        {u"Creation", 0}, {u"c", 0}, {u"Access", 1}, {u"A", 1}, {u"Write", 2},
        {u"W", 2},        {u"\u0157", 2},  // 0x57 'W'
        {u"Struct", -1},  {u"s", -1},      {u"\u0173", -1},  // 0x73 's'
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(Utf8(f.text));
        const mxArray* out = Read({name, in.Text("n"), in.Text(f.text)});
        if (f.index < 0) {
            std::vector<uint64_t> raw;
            for (const mxArray* v : FieldsOf(out))
                raw.push_back(RawOf(v));
            EXPECT_EQ(raw, os);
        } else {
            EXPECT_EQ(RawOf(out), os[f.index]);
        }
    }
#ifdef _WIN32
    if (utc == local)
        GTEST_SKIP() << "the process's zone is UTC here: the letters l, u and w give the same "
                        "vectors (run with TZ set to tell them apart)";
#else
    EXPECT_EQ(local, std::vector<double>({2021, 1, 15, 17, 30, 0}));
    EXPECT_EQ(win, local);
#endif
}

TEST_F(StampRead, NativeStructHoldsThreeUint64Scalars)
{
    const std::u16string file = NewFile(u"f.txt");
    const mxArray* s = Read({in.Text(file), in.Text("n")});
    for (const mxArray* f : FieldsOf(s))
        RawOf(f);  // fails the test unless a real 1-by-1 uint64
}

TEST_F(StampRead, ValueIsStoredWithNoOutputRequested)
{
    const std::u16string file = NewFile(u"f.txt", kSummer, k2000);
    EXPECT_EQ(VectorOf(Read({in.Text(file), in.Text("u"), in.Text("w")}, 0)),
              std::vector<double>({2000, 1, 1, 0, 0, 0}));
    FieldsOf(Read({in.Text(file)}, 0));
}

// ---- the zone: offset of the moment against the rule of the date ------------

// `Win` shifts every date by the offset of now, `Local` by that of the date:
// of a winter and a summer date, the one on the other side of the change
// from now differs by the hour, the other does not.
TEST_F(StampRead, WinUsesTheOffsetOfNowAndLocalThatOfTheDate)
{
    ZoneScope zone("Europe/Berlin");
#ifdef _WIN32
    if (!ZoneIsBerlin())
        GTEST_SKIP() << kNeedsBerlin;
#endif
    const std::u16string file = NewFile(u"f.txt", kSummer, kWinter);
    const mxArray* name = in.Text(file);
    std::vector<double> localWinter = VectorOf(Read({name, in.Text("l"), in.Text("w")}));
    std::vector<double> localSummer = VectorOf(Read({name, in.Text("l"), in.Text("a")}));
    std::vector<double> winWinter = VectorOf(Read({name, in.Text("w"), in.Text("w")}));
    std::vector<double> winSummer = VectorOf(Read({name, in.Text("w"), in.Text("a")}));
    ASSERT_EQ(localWinter.size(), 6u);
    ASSERT_EQ(winSummer.size(), 6u);
    EXPECT_EQ(localWinter, std::vector<double>({2021, 1, 15, 13, 0, 0}));
    EXPECT_EQ(localSummer, std::vector<double>({2021, 7, 15, 14, 0, 0}));
    double nowHours = SummerTimeNow() ? 2 : 1;
    EXPECT_EQ(winWinter, std::vector<double>({2021, 1, 15, 12 + nowHours, 0, 0}));
    EXPECT_EQ(winSummer, std::vector<double>({2021, 7, 15, 12 + nowHours, 0, 0}));
    // The date on the same side agrees; the other is one hour off.
    const std::vector<double>& sameLocal = SummerTimeNow() ? localSummer : localWinter;
    const std::vector<double>& sameWin = SummerTimeNow() ? winSummer : winWinter;
    const std::vector<double>& otherLocal = SummerTimeNow() ? localWinter : localSummer;
    const std::vector<double>& otherWin = SummerTimeNow() ? winWinter : winSummer;
    EXPECT_EQ(sameWin, sameLocal);
    EXPECT_EQ(otherWin[3] - otherLocal[3], SummerTimeNow() ? 1 : -1);
}

// ---- the edges of the FILETIME range ------------------------------------------

TEST_F(StampRead, EdgesOfTheRangeAndTheirConversionErrors)
{
    std::u16string root = TmpfsRoot();
    if (root.empty())
        GTEST_SKIP() << "no tmpfs here to hold times at the edges of the FILETIME range";
    ZoneScope zone("Europe/Berlin");
#ifdef _WIN32
    if (!ZoneIsBerlin())
        GTEST_SKIP() << kNeedsBerlin;
    // Windows takes a zero FILETIME in the update as "unchanged": the
    // smallest time that can be set is one tick.
    const uint64_t smallest = 1;
#else
    const uint64_t smallest = 0;
#endif
    std::u16string folder = NewFolderIn(root);
    ASSERT_FALSE(folder.empty());
    const uint64_t largest = 0x7FFFFFFFFFFFFFFFULL;
    const std::u16string file = NewEntry(u"edge.txt", false, smallest, largest, folder);
    std::vector<uint64_t> os = Os3(file);
    ASSERT_EQ(os[1], smallest) << "the file system did not keep the smallest time";
    ASSERT_EQ(os[2], largest) << "the file system did not keep the largest time";
    const mxArray* name = in.Text(file);

    EXPECT_EQ(RawOf(Read({name, in.Text("n"), in.Text("a")})), smallest);
    EXPECT_EQ(RawOf(Read({name, in.Text("n"), in.Text("w")})), largest);
    EXPECT_EQ(VectorOf(Read({name, in.Text("u"), in.Text("a")})),
              std::vector<double>({1601, 1, 1, 0, 0, 0}));
    EXPECT_EQ(VectorOf(Read({name, in.Text("u"), in.Text("w")})),
              std::vector<double>({30828, 9, 14, 2, 48, 0.477 + 5}));
    // Berlin is ahead of UTC: the smallest time is a local time, and the
    // largest one leaves the range.
    EXPECT_EQ(VectorOf(Read({name, in.Text("w"), in.Text("a")}))[0], 1601);
    EXPECT_EQ(VectorOf(Read({name, in.Text("l"), in.Text("a")}))[0], 1601);
    ExpectError(1, {name, in.Text("w"), in.Text("w")}, kId + "BadToSystemTimeWIN",
                kHead + "FILETIME to SYTEMTIME failed!");
    ExpectError(1, {name, in.Text("l"), in.Text("w")}, kId + "BadToTzSystemTime",
                kHead + "FILETIME to specific SYTEMTIME failed!");
    // In the struct the first failure ends the call.
    ExpectError(1, {name, in.Text("l")}, kId + "BadToTzSystemTime",
                kHead + "FILETIME to specific SYTEMTIME failed!");
    int before = OpenDescriptors();
    ExpectError(1, {name, in.Text("w"), in.Text("s")}, kId + "BadToSystemTimeWIN",
                kHead + "FILETIME to SYTEMTIME failed!");
    EXPECT_TRUE(NoHandleLeft(file, before));
}

TEST_F(StampRead, ZoneBehindUtcTakesTheSmallestTimeOutOfRange)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs a zero FILETIME on a file, which the Windows update cannot set, and "
                    "a zone behind UTC";
#else
    std::u16string root = TmpfsRoot();
    if (root.empty())
        GTEST_SKIP() << "no tmpfs here to hold a zero FILETIME";
    ZoneScope zone("America/New_York");
    std::u16string folder = NewFolderIn(root);
    ASSERT_FALSE(folder.empty());
    const std::u16string file = NewEntry(u"zero.txt", false, 0, 0, folder);
    const mxArray* name = in.Text(file);
    EXPECT_EQ(VectorOf(Read({name, in.Text("u"), in.Text("w")})),
              std::vector<double>({1601, 1, 1, 0, 0, 0}));
    EXPECT_EQ(RawOf(Read({name, in.Text("n"), in.Text("w")})), 0u);
    // The shift of now wraps below zero; the rule of the date gives a
    // local time before 1601.
    ExpectError(1, {name, in.Text("w"), in.Text("w")}, kId + "BadToSystemTimeWIN",
                kHead + "FILETIME to SYTEMTIME failed!");
    ExpectError(1, {name, in.Text("l"), in.Text("a")}, kId + "BadToTzSystemTime",
                kHead + "FILETIME to specific SYTEMTIME failed!");
#endif
}

TEST_F(StampRead, TimeBeforeAnyFileTimeFailsTheQuery)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows file times cannot lie before 1601";
#else
    std::u16string root = TmpfsRoot();
    if (root.empty())
        GTEST_SKIP() << "no tmpfs here to hold a time before 1601";
    std::u16string folder = NewFolderIn(root);
    ASSERT_FALSE(folder.empty());
    const std::u16string file = NewEntry(u"old.txt", false, kWinter, kWinter, folder);
    struct timespec ts[2] = {{0, UTIME_OMIT}, {-12000000000LL, 0}};  // the year 1589
    ASSERT_EQ(utimensat(AT_FDCWD, Os(file).c_str(), ts, 0), 0);
    int before = OpenDescriptors();
    ExpectError(1, {in.Text(file), in.Text("u"), in.Text("a")}, kId + "CreateFileFailed",
                kHead + "StampRead[win] failed!");
    EXPECT_TRUE(NoHandleLeft(file, before));
#endif
}

// ---- folders, names, handles ---------------------------------------------------

TEST_F(StampRead, FolderTimesAreRead)
{
    const std::u16string folder = NewEntry(u"sub", true, kSummer + 7, kWinter + 3);
    std::vector<uint64_t> os = Os3(folder);
    EXPECT_EQ(os[1], kSummer + 7);
    EXPECT_EQ(RawStruct(folder), os);
    EXPECT_EQ(VectorOf(Read({in.Text(folder), in.Text("u"), in.Text("w")})), UtcVector(kWinter));
}

TEST_F(StampRead, NamesBeyondAsciiAreRead)
{
    const std::u16string file = NewFile(kWideLeaf + u".txt", kSummer + 11, kWinter + 13);
    const std::u16string folder = NewEntry(kWideLeaf, true, kSummer + 17, kWinter + 19);
    EXPECT_EQ(RawStruct(file), Os3(file));
    EXPECT_EQ(RawStruct(folder), Os3(folder));
    EXPECT_EQ(RawOf(Read({in.Text(file), in.Text("n"), in.Text("w")})), kWinter + 13);
}

TEST_F(StampRead, NoHandleIsLeftOpen)
{
    const std::u16string file = NewFile(u"f.txt");
    int before = OpenDescriptors();
    for (const char* type : {"l", "u", "w", "n"}) {
        Read({in.Text(file), in.Text(type)});
        EXPECT_TRUE(NoHandleLeft(file, before)) << type;
    }
}

// The open asks for no data access, so another handle that shares nothing
// does not keep the times from being read (on Windows, where sharing binds).
TEST_F(StampRead, FileHeldWithoutSharingIsStillRead)
{
    const std::u16string file = NewFile(u"held.txt", kSummer, kWinter);
#ifdef _WIN32
    HANDLE held = CreateFileW(Os(file).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
    int held = open(Os(file).c_str(), O_RDWR);
    ASSERT_GE(held, 0);
#endif
    EXPECT_EQ(RawOf(Read({in.Text(file), in.Text("n"), in.Text("w")})), kWinter);
#ifdef _WIN32
    CloseHandle(held);
#else
    close(held);
#endif
}

}  // namespace
