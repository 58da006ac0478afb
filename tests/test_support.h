// What every C++ test of a plug-in shares: loading it through the stand-in
// host, building inputs, and calling it with every host check on.
#ifndef VANTREL_TEST_SUPPORT_H
#define VANTREL_TEST_SUPPORT_H

#include "../host/loader.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace ts {

// The plug-ins stand beside the test executable, with this host's extension.
inline std::string PluginPath(const std::string& name)
{
    char self[4096] = {0};
#ifdef _WIN32
    GetModuleFileNameA(nullptr, self, sizeof self - 1);
    const char* ext = ".mexw64";
#else
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    const char* ext = ".mexa64";
#endif
    std::string dir(self);
    size_t slash = dir.find_last_of("/\\");
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return dir + "/" + name + ext;
}

// The class of arrays whose elements are T.
template <typename T>
struct ClassOf;
template <> struct ClassOf<double> { static constexpr mxClassID id = mxDOUBLE_CLASS; };
template <> struct ClassOf<float> { static constexpr mxClassID id = mxSINGLE_CLASS; };
template <> struct ClassOf<int8_t> { static constexpr mxClassID id = mxINT8_CLASS; };
template <> struct ClassOf<uint8_t> { static constexpr mxClassID id = mxUINT8_CLASS; };
template <> struct ClassOf<int16_t> { static constexpr mxClassID id = mxINT16_CLASS; };
template <> struct ClassOf<uint16_t> { static constexpr mxClassID id = mxUINT16_CLASS; };
template <> struct ClassOf<int32_t> { static constexpr mxClassID id = mxINT32_CLASS; };
template <> struct ClassOf<uint32_t> { static constexpr mxClassID id = mxUINT32_CLASS; };
template <> struct ClassOf<int64_t> { static constexpr mxClassID id = mxINT64_CLASS; };
template <> struct ClassOf<uint64_t> { static constexpr mxClassID id = mxUINT64_CLASS; };
template <> struct ClassOf<mxChar> { static constexpr mxClassID id = mxCHAR_CLASS; };

// Owns the arrays a test builds, and frees them when it goes out of scope.
class Arrays {
public:
    Arrays() = default;
    Arrays(const Arrays&) = delete;
    Arrays& operator=(const Arrays&) = delete;
    ~Arrays()
    {
        for (mxArray* a : owned_)
            mxDestroyArray(a);
    }
    mxArray* Keep(mxArray* a)
    {
        owned_.push_back(a);
        return a;
    }

    // A real numeric or logical array of `rows` x `cols` whose elements, in
    // storage order, are `values` converted to the element type.
    template <typename T>
    mxArray* Make(mxClassID cls, std::initializer_list<T> values, size_t rows, size_t cols)
    {
        mxArray* a = cls == mxLOGICAL_CLASS ? mxCreateLogicalMatrix(rows, cols)
                                            : mxCreateNumericMatrix(rows, cols, cls, mxREAL);
        FillAs(a, cls, values);
        return Keep(a);
    }
    // A row.
    template <typename T>
    mxArray* Row(mxClassID cls, std::initializer_list<T> values)
    {
        return Make(cls, values, 1, values.size());
    }
    mxArray* Double(std::initializer_list<double> values) { return Row(mxDOUBLE_CLASS, values); }
    mxArray* Scalar(double value) { return Keep(mxCreateDoubleScalar(value)); }
    mxArray* Empty(mxClassID cls, size_t rows = 0, size_t cols = 0)
    {
        if (cls == mxCHAR_CLASS) {
            mwSize dims[2] = {rows, cols};
            return Keep(mxCreateCharArray(2, dims));
        }
        if (cls == mxCELL_CLASS)
            return Keep(mxCreateCellMatrix(rows, cols));
        if (cls == mxLOGICAL_CLASS)
            return Keep(mxCreateLogicalMatrix(rows, cols));
        return Keep(mxCreateNumericMatrix(rows, cols, cls, mxREAL));
    }
    // A char row of UTF-16 code units.
    mxArray* Text(const std::u16string& text)
    {
        mwSize dims[2] = {1, text.size()};
        mxArray* a = mxCreateCharArray(2, dims);
        if (!text.empty())
            std::memcpy(mxGetChars(a), text.data(), text.size() * sizeof(char16_t));
        return Keep(a);
    }
    mxArray* Text(const char* ascii)
    {
        std::u16string text;
        for (const char* p = ascii; *p; ++p)
            text.push_back((char16_t)(unsigned char)*p);
        return Text(text);
    }
    // MATLAB's string arrays: a scalar, and an array of `dims` holding
    // `elements` in storage order.
    mxArray* Str(const std::u16string& text) { return Strings({1, 1}, {{false, text}}); }
    mxArray* Str(const char* ascii) { return Str(Wide(ascii)); }
    mxArray* Missing() { return Strings({1, 1}, {{true, u""}}); }
    mxArray* Strings(const std::vector<size_t>& dims,
                     const std::vector<host::StringElement>& elements)
    {
        mxArray* a = host::MakeStrings(dims, elements);
        EXPECT_NE(a, nullptr) << "the elements do not fill the dimensions";
        return Keep(a);
    }
    static std::u16string Wide(const char* ascii)
    {
        std::u16string text;
        for (const char* p = ascii; *p; ++p)
            text.push_back((char16_t)(unsigned char)*p);
        return text;
    }
    // The sparse form of column-major `values`, zeros left out. `spare`
    // stored slots more hold `filler` at row 0, so that a plug-in that reads
    // past the stored values shows it.
    mxArray* Sparse(size_t rows, size_t cols, const std::vector<double>& values, size_t spare,
                    double filler)
    {
        size_t stored = 0;
        for (double v : values)
            stored += v != 0;
        mxArray* a = Keep(mxCreateSparse(rows, cols, stored + spare, mxREAL));
        double* pr = mxGetPr(a);
        mwIndex* ir = mxGetIr(a);
        mwIndex* jc = mxGetJc(a);
        size_t k = 0;
        for (size_t c = 0; c < cols; c++) {
            jc[c] = k;
            for (size_t r = 0; r < rows; r++) {
                double v = values[c * rows + r];
                if (v != 0) {
                    pr[k] = v;
                    ir[k] = r;
                    k++;
                }
            }
        }
        jc[cols] = k;
        for (size_t i = 0; i < spare; i++) {
            pr[k + i] = filler;
            ir[k + i] = 0;
        }
        return a;
    }

private:
    template <typename T>
    static void FillAs(mxArray* a, mxClassID cls, std::initializer_list<T> values)
    {
        void* data = mxGetData(a);
        size_t i = 0;
        for (T v : values) {
            switch (cls) {
            case mxDOUBLE_CLASS: static_cast<double*>(data)[i] = (double)v; break;
            case mxSINGLE_CLASS: static_cast<float*>(data)[i] = (float)v; break;
            case mxLOGICAL_CLASS: static_cast<mxLogical*>(data)[i] = v ? 1 : 0; break;
            case mxCHAR_CLASS: static_cast<mxChar*>(data)[i] = (mxChar)v; break;
            case mxINT8_CLASS: static_cast<int8_t*>(data)[i] = (int8_t)v; break;
            case mxUINT8_CLASS: static_cast<uint8_t*>(data)[i] = (uint8_t)v; break;
            case mxINT16_CLASS: static_cast<int16_t*>(data)[i] = (int16_t)v; break;
            case mxUINT16_CLASS: static_cast<uint16_t*>(data)[i] = (uint16_t)v; break;
            case mxINT32_CLASS: static_cast<int32_t*>(data)[i] = (int32_t)v; break;
            case mxUINT32_CLASS: static_cast<uint32_t*>(data)[i] = (uint32_t)v; break;
            case mxINT64_CLASS: static_cast<int64_t*>(data)[i] = (int64_t)v; break;
            case mxUINT64_CLASS: static_cast<uint64_t*>(data)[i] = (uint64_t)v; break;
            default: ADD_FAILURE() << "no element type for class " << cls; return;
            }
            ++i;
        }
    }
    std::vector<mxArray*> owned_;
};

// What a call gave, for comparing two calls: class, size and contents.
// Text (a char row, a cell of char rows, a string array) renders alike
// whichever form holds it, so that a call with strings can be compared with
// the same call with char arrays.
inline std::string Render(const mxArray* a)
{
    if (a == nullptr)
        return "(none)";
    std::vector<host::StringElement> strings;
    std::string dims;
    for (size_t d = 0; d < mxGetNumberOfDimensions(a); d++)
        dims += std::to_string(mxGetDimensions(a)[d]) + "x";
    size_t n = mxGetNumberOfElements(a);
    if (host::ReadStrings(a, &strings)) {
        std::string out = "text[" + dims + "]";
        for (const host::StringElement& e : strings)
            out += e.missing ? "<missing>,"
                             : "'" + std::string(e.text.begin(), e.text.end()) + "',";
        return out;
    }
    bool row = mxGetNumberOfDimensions(a) == 2 && (mxGetM(a) == 1 || n == 0);
    if (mxIsChar(a) && row) {
        const mxChar* c = mxGetChars(a);
        return "text[1x1x]'" + (n == 0 ? std::string() : std::string(c, c + n)) + "',";
    }
    if (mxIsCell(a)) {
        bool texts = true;
        for (size_t i = 0; i < n; i++) {
            const mxArray* item = mxGetCell(a, i);
            texts = texts && item != nullptr && mxIsChar(item) &&
                    (mxGetM(item) == 1 || mxIsEmpty(item));
        }
        std::string out = texts ? "text[" + dims + "]" : "cell[" + dims + "]";
        for (size_t i = 0; i < n; i++) {
            std::string item = Render(mxGetCell(a, i));
            out += texts ? item.substr(item.find(']') + 1) : "{" + item + "}";
        }
        return out;
    }
    std::string out = std::string(mxGetClassName(a)) + "[" + dims + "]";
    if (mxIsStruct(a)) {
        // The plug-ins fill every field; the first unset one ends the list.
        for (size_t i = 0; i < n; i++)
            for (int f = 0; mxGetFieldByNumber(a, i, f) != nullptr; f++)
                out += "{" + Render(mxGetFieldByNumber(a, i, f)) + "}";
        return out;
    }
    if (mxIsSparse(a) || mxGetData(a) == nullptr)
        return out + (mxIsSparse(a) ? "sparse" : "");
    const char* bytes = static_cast<const char*>(mxGetData(a));
    return out + std::string(bytes, bytes + n * mxGetElementSize(a));
}

// Whether input `i` of the plug-in `name` is text (a name, key, style, mode
// or type), which a caller in MATLAB may give as a string.
inline bool TakesText(const std::string& name, size_t i)
{
    if (name == "rangeBreach")
        return i >= 3;
    if (name == "StampRead" || name == "MoveEntry")
        return i <= 2;
    if (name == "StampWrite")
        return i == 0 || i == 1 || i == 3;
    if (name == "Absolutize")
        return i <= 1;
    if (name == "ChangeLength")
        return i == 0 || i == 2;
    return false;
}

// Whether a char array (or a cell of char rows) can be given as a string of
// the same text: a row, or a cell whose every element is one.
inline bool StringHolds(const mxArray* a)
{
    if (mxIsChar(a))
        return mxGetNumberOfDimensions(a) == 2 && (mxGetM(a) == 1 || mxIsEmpty(a));
    if (!mxIsCell(a))
        return false;
    for (size_t i = 0; i < mxGetNumberOfElements(a); i++) {
        const mxArray* item = mxGetCell(a, i);
        if (item == nullptr || !StringHolds(item) || mxIsCell(item))
            return false;
    }
    return true;
}

// One row of a table of calls that must raise: what it shows, the outputs
// asked for, the inputs, and the error expected.
struct ErrorCase {
    const char* label;
    int nlhs;
    std::vector<const mxArray*> inputs;
    std::string id, message;
};

// A fixture that loads one plug-in for every test of a suite and calls it
// with all host checks on: any fault the host finds fails the test.
class PluginTest : public ::testing::Test {
protected:
    explicit PluginTest(const char* name) : name_(name)
    {
        // Those that change no file may be called twice for every case.
        twinCalls_ = name_ == "rangeBreach" || name_ == "StampRead" || name_ == "Absolutize";
    }
    void SetUp() override
    {
        std::string error;
        plugin_ = host::Load(PluginPath(name_), &error);
        ASSERT_NE(plugin_, nullptr) << error;
        host::CheckOpenHandles(true);
    }
    void TearDown() override
    {
        host::Release();
        if (plugin_ != nullptr)
            host::Unload(plugin_);
    }
    // Calls the plug-in; every fault the host finds fails the test. Where
    // the plug-in has no side effects (twinCalls_), the same call with its
    // text inputs given as strings is made first and must give the same.
    host::CallResult Run(int nlhs, const std::vector<const mxArray*>& inputs)
    {
        return RunTwinned(nlhs, inputs, twinCalls_);
    }
    // Expects the call to raise exactly this error, with strings as well:
    // every plug-in judges its inputs before it acts.
    void ExpectError(int nlhs, const std::vector<const mxArray*>& inputs, const std::string& id,
                     const std::string& message)
    {
        host::CallResult r = RunTwinned(nlhs, inputs, true);
        EXPECT_TRUE(r.raised) << "expected " << id;
        EXPECT_EQ(r.id, id);
        EXPECT_EQ(r.message, message);
    }
    // The same inputs with each text input given as a string holding its
    // text (a cell of names as a string array of its size); empty when no
    // input can be.
    std::vector<const mxArray*> StringTwin(const std::vector<const mxArray*>& inputs)
    {
        std::vector<const mxArray*> twin(inputs);
        bool any = false;
        for (size_t i = 0; i < inputs.size(); i++) {
            const mxArray* a = inputs[i];
            if (!TakesText(name_, i) || !StringHolds(a))
                continue;
            // A cell of one is not the same input as the string scalar,
            // which is taken as the char row it holds.
            if (mxIsCell(a) && (!TakesTexts(i) || mxGetNumberOfElements(a) == 1))
                continue;
            const mwSize* size = mxGetDimensions(a);
            std::vector<size_t> dims(size, size + mxGetNumberOfDimensions(a));
            std::vector<host::StringElement> elements;
            if (mxIsChar(a)) {
                dims = {1, 1};
                elements.push_back({false, CharsOf(a)});
            }
            for (size_t k = 0; mxIsCell(a) && k < mxGetNumberOfElements(a); k++)
                elements.push_back({false, CharsOf(mxGetCell(a, k))});
            twin[i] = in.Strings(dims, elements);
            any = true;
        }
        if (!any)
            twin.clear();
        return twin;
    }
    // Whether input i takes a cell of texts, or a string array of any size.
    bool TakesTexts(size_t i) const { return name_ == "Absolutize" && i == 0; }

    Arrays in;
    std::string name_;
    host::Plugin* plugin_ = nullptr;
    bool twinCalls_ = false;  // Run makes the string twin of every call
    bool asStrings_ = false;  // Run and ExpectError call with the string twin alone

private:
    static std::u16string CharsOf(const mxArray* a)
    {
        size_t n = mxGetNumberOfElements(a);
        return n == 0 ? std::u16string() : std::u16string(mxGetChars(a), mxGetChars(a) + n);
    }
    host::CallResult Checked(int nlhs, const std::vector<const mxArray*>& inputs)
    {
        host::CallResult r = host::Call(plugin_, nlhs, inputs);
        for (const std::string& fault : r.faults)
            ADD_FAILURE() << name_ << ": " << fault;
        return r;
    }
    static std::string CallOutcome(const host::CallResult& r)
    {
        std::string out = r.raised ? "error " + r.id + ": " + r.message : "";
        for (const mxArray* a : r.outputs)
            out += Render(a) + "; ";
        return out + r.printed;
    }
    host::CallResult RunTwinned(int nlhs, const std::vector<const mxArray*>& inputs, bool twinned)
    {
        // A failing allocation counts the allocations, which the conversion adds to.
        if (asStrings_) {
            std::vector<const mxArray*> strings = StringTwin(inputs);
            return Checked(nlhs, strings.empty() ? inputs : strings);
        }
        std::vector<const mxArray*> twin;
        if (twinned && host::AllocationFailureNumber() == 0)
            twin = StringTwin(inputs);
        std::string twinOutcome;
        if (!twin.empty())
            twinOutcome = CallOutcome(Checked(nlhs, twin));
        host::CallResult r = Checked(nlhs, inputs);
        if (!twin.empty()) {
            EXPECT_EQ(CallOutcome(r), twinOutcome)
                << name_ << ": the same call with strings differs";
        }
        bool allChar = true;
        for (size_t i = 0; i < inputs.size(); i++)
            if (TakesText(name_, i))
                allChar = allChar &&
                          (mxIsChar(inputs[i]) || (TakesTexts(i) && mxIsCell(inputs[i])));
        // The probe of the frame's tests calls mexCallMATLAB on purpose.
        if (allChar && name_ != "frameprobe") {
            EXPECT_EQ(host::StringPathCalls(), 0u) << name_ << ": char input took the string path";
        }
        return r;
    }
};

}  // namespace ts

#endif  // VANTREL_TEST_SUPPORT_H
