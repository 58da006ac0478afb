// The stand-in host's loader: opens a plug-in by file name, checks its two
// exports, and calls it as MATLAB does.
#include "loader.h"

#include "host_control.h"

#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {

typedef void (*MexFunction)(int, mxArray**, int, const mxArray**);
typedef void (*ApiVersion)(unsigned int*, unsigned int*);

struct Plugin {
#ifdef _WIN32
    HMODULE module;
#else
    void* module;
#endif
    MexFunction entry;
};

static std::vector<mxArray*> g_outputs;

#ifdef _WIN32
static std::wstring Widen(const std::string& utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? (size_t)n : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], n);
    wide.resize(wide.size() - 1);
    return wide;
}
#endif

Plugin* Load(const std::string& path, std::string* error)
{
#ifdef _WIN32
    HMODULE module = LoadLibraryW(Widen(path).c_str());
    if (module == nullptr) {
        *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    void* entry = (void*)GetProcAddress(module, "mexFunction");
    void* version = (void*)GetProcAddress(module, "mexfilerequiredapiversion");
    auto close = [&] { FreeLibrary(module); };
#else
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        *error = "cannot load " + path + ": " + dlerror();
        return nullptr;
    }
    void* entry = dlsym(module, "mexFunction");
    void* version = dlsym(module, "mexfilerequiredapiversion");
    auto close = [&] { dlclose(module); };
#endif
    if (entry == nullptr || version == nullptr) {
        *error = path + " does not export " +
                 (entry == nullptr ? "mexFunction" : "mexfilerequiredapiversion");
        close();
        return nullptr;
    }
    unsigned int release = 0xDEADBEEF, api = 0xDEADBEEF;
    reinterpret_cast<ApiVersion>(version)(&release, &api);
    if (release != 0x2018B || api != 0x7300000) {
        std::ostringstream why;
        why << path << " reports release 0x" << std::hex << release << " and interface 0x" << api
            << ", not 0x2018b and 0x7300000";
        *error = why.str();
        close();
        return nullptr;
    }
    return new Plugin{module, reinterpret_cast<MexFunction>(entry)};
}

void Unload(Plugin* plugin)
{
    if (plugin == nullptr)
        return;
#ifdef _WIN32
    FreeLibrary(plugin->module);
#else
    dlclose(plugin->module);
#endif
    delete plugin;
}

void Release()
{
    for (mxArray* a : g_outputs)
        mxDestroyArray(a);
    g_outputs.clear();
}

// Slots beyond those allowed are there so that a plug-in writing past them
// is caught instead of scribbling over the host.
static const int kSpareSlots = 8;

CallResult Call(Plugin* plugin, int nlhs, const std::vector<const mxArray*>& inputs)
{
    Release();
    CallResult result;
    int allowed = nlhs > 1 ? nlhs : 1;
    std::vector<mxArray*> slots((size_t)(allowed + kSpareSlots), nullptr);
    std::vector<const mxArray*> args(inputs);
    vhost_mex_reset();
    vhost_begin_call(args.data(), (int)args.size());
    try {
        plugin->entry(nlhs, slots.data(), (int)args.size(), args.data());
    } catch (...) {
        vhost_reclaim();
        result.raised = true;
        result.id = vhost_error_id();
        result.message = vhost_error_message();
        result.printed = vhost_printed();
        return result;
    }
    std::istringstream faults(vhost_end_call(slots.data(), (int)slots.size(), allowed));
    for (std::string line; std::getline(faults, line);)
        result.faults.push_back(line);
    result.printed = vhost_printed();
    result.outputs.assign(slots.begin(), slots.begin() + allowed);
    for (mxArray* a : result.outputs)
        if (a != nullptr)
            g_outputs.push_back(a);
    return result;
}

mxArray* MakeFunctionHandle() { return vhost_create_function_handle(); }
size_t LiveBlocks() { return vhost_live_blocks(); }
size_t LiveArrays() { return vhost_live_arrays(); }

void SetBrokenNaN(bool broken) { vhost_set_broken_nan(broken ? 1 : 0); }
void FailAllocationNumber(int count) { vhost_fail_allocation(count); }

}  // namespace host
