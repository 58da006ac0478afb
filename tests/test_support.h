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
    explicit PluginTest(const char* name) : name_(name) {}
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
    host::CallResult Run(int nlhs, const std::vector<const mxArray*>& inputs)
    {
        host::CallResult r = host::Call(plugin_, nlhs, inputs);
        for (const std::string& fault : r.faults)
            ADD_FAILURE() << name_ << ": " << fault;
        return r;
    }
    // Expects the call to raise exactly this error.
    void ExpectError(int nlhs, const std::vector<const mxArray*>& inputs, const std::string& id,
                     const std::string& message)
    {
        host::CallResult r = Run(nlhs, inputs);
        EXPECT_TRUE(r.raised) << "expected " << id;
        EXPECT_EQ(r.id, id);
        EXPECT_EQ(r.message, message);
    }
    Arrays in;
    std::string name_;
    host::Plugin* plugin_ = nullptr;
};

}  // namespace ts

#endif  // VANTREL_TEST_SUPPORT_H
