// The stand-in host's loader: opens a plug-in by file name, checks its two
// exports, and calls it as MATLAB does.
#include "loader.h"

#include "host_control.h"

#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <dlfcn.h>
#endif

namespace host {

// Loads a plug-in module, runs its entry point under the watch of the host's libmx and libmex, and
// turns what they recorded into a CallResult. Load must succeed before Call, and Unload ends the
// plug-in's use. Call brackets the entry with vhost_begin_call and either vhost_end_call or, after
// an exception, vhost_reclaim, then collects faults, texts and outputs. The last call's outputs
// stay listed in g_outputs until the next Call or Release frees them. The remaining functions make
// test arrays or pass switches through to libmx.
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

// Owns the non-null outputs of the last Call; CallResult::outputs only borrows the same pointers.
static std::vector<mxArray*> g_outputs;

#ifdef _WIN32
static std::wstring Widen(const std::string& utf8)
{
    // The length -1 makes the count include the terminating zero: "ab" gives 3, and the last unit
    // is cut off again below. A failed conversion gives 0 and ends as an empty string.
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
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a call. RTLD_LOCAL
    // keeps one plug-in's mexFunction from being bound to by modules loaded later.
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
    // The start values differ from both expected ones, so an export that writes nothing is refused
    // too.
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
    // Outputs of an earlier call outlive this, because libmx allocated them, not the module.
    delete plugin;
}

void Release()
{
    for (mxArray* a : g_outputs)
        mxDestroyArray(a);
    g_outputs.clear();
}

static bool g_checkHandles = false;

void CheckOpenHandles(bool on) { g_checkHandles = on; }

#ifdef _WIN32
// One entry of the system's handle table (NtQuerySystemInformation, class
// 16), as Wine fills it.
struct HandleEntry {
    ULONG process;
    UCHAR type, flags;
    // Only 16 bits wide, so a HANDLE has to be cut to USHORT before it is compared.
    USHORT value;
    void* object;
    ULONG access;
};
struct HandleTable {
    ULONG count;
    // Declared with one entry but read as `count` entries, which lie one after another in the
    // buffer from ReadHandleTable.
    HandleEntry entries[1];
};
typedef LONG(WINAPI* QuerySystemInformation)(ULONG, void*, ULONG, ULONG*);

// The system's handle table; empty when it cannot be read.
static std::vector<char> ReadHandleTable()
{
    static QuerySystemInformation query = reinterpret_cast<QuerySystemInformation>(
        (void*)GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation"));
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ULONG needed = 0;
        LONG status = query == nullptr ? -1 : query(16, buffer.data(), (ULONG)buffer.size(), &needed);
        // The table's size is not known beforehand and can grow between queries, so the buffer
        // doubles, from 65536 to 131072 bytes and so on, until the table fits.
        if (status == (LONG)0xC0000004) {  // STATUS_INFO_LENGTH_MISMATCH
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0)
            buffer.clear();
        return buffer;
    }
}

// The object type of file handles in the table, found on a file of our own;
// -1 when it cannot be.
static int FileHandleType()
{
    wchar_t self[MAX_PATH];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0)
        return -1;
    HANDLE h = CreateFileW(self, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    // The table must be read while `h` is still open, or its entry would be gone.
    std::vector<char> buffer = ReadHandleTable();
    CloseHandle(h);
    if (buffer.empty())
        return -1;
    const HandleTable* table = reinterpret_cast<const HandleTable*>(buffer.data());
    for (ULONG i = 0; i < table->count; i++)
        if (table->entries[i].process == GetCurrentProcessId() &&
            table->entries[i].value == (USHORT)(uintptr_t)h)
            return table->entries[i].type;
    return -1;
}
#endif

// The files the process holds open now; -1 when they cannot be counted.
// Plug-ins open nothing else; the run-time makes events and the like for
// itself on first use, which are not counted.
static long OpenHandles()
{
#ifdef _WIN32
    // GetProcessHandleCount would count all types, and under Wine answers 0
    // whatever is open: this process's files in the system's handle table.
    static const int fileType = FileHandleType();
    if (fileType < 0)
        return -1;
    std::vector<char> buffer = ReadHandleTable();
    if (buffer.empty())
        return -1;
    const HandleTable* table = reinterpret_cast<const HandleTable*>(buffer.data());
    long count = 0;
    for (ULONG i = 0; i < table->count; i++)
        if (table->entries[i].process == GetCurrentProcessId() &&
            table->entries[i].type == fileType)
            count++;
    return count;
#elif defined(__linux__)
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr)
        return -1;
    // The count includes "." and ".." and the descriptor of `d` itself. They appear in both counts
    // of a call, so they cancel out in the difference.
    long count = 0;
    while (readdir(d) != nullptr)
        count++;
    closedir(d);
    return count;
#else
    return -1;
#endif
}

// The fault of a call that left handles open, if it did.
static void CheckHandlesLeft(long before, CallResult* result)
{
    // Negative means that checking is off or that the first count failed. A failed second count is
    // -1 and so never exceeds `before`.
    if (before < 0)
        return;
    long after = OpenHandles();
    if (after > before)
        result->faults.push_back(std::to_string(after - before) +
                                 " handle(s) or descriptor(s) left open by the call");
}

// Slots beyond those allowed are there so that a plug-in writing past them
// is caught instead of scribbling over the host.
static const int kSpareSlots = 8;

CallResult Call(Plugin* plugin, int nlhs, const std::vector<const mxArray*>& inputs)
{
    // Frees the previous outputs before the new inputs are looked at, so an output of the last
    // call must be duplicated before it can serve as an input here.
    Release();
    CallResult result;
    // A plug-in may fill the first slot even when nlhs is 0. So nlhs 0 gives 1 allowed slot of 9,
    // and nlhs 3 gives 3 of 11.
    int allowed = nlhs > 1 ? nlhs : 1;
    std::vector<mxArray*> slots((size_t)(allowed + kSpareSlots), nullptr);
    // A copy, so that a plug-in overwriting its argument pointers does not alter the caller's
    // vector.
    std::vector<const mxArray*> args(inputs);
    vhost_mex_reset();
    // Taken before the plug-in runs; -1 switches off the comparison in CheckHandlesLeft.
    long handles = g_checkHandles ? OpenHandles() : -1;
    vhost_reset_string_path_calls();
    vhost_begin_call(args.data(), (int)args.size());
    try {
        plugin->entry(nlhs, slots.data(), (int)args.size(), args.data());
    } catch (...) {
        std::istringstream reclaimed(vhost_reclaim());
        for (std::string line; std::getline(reclaimed, line);)
            result.faults.push_back(line);
        result.raised = true;
        result.id = vhost_error_id();
        result.message = vhost_error_message();
        result.printed = vhost_printed();
        CheckHandlesLeft(handles, &result);
        return result;
    }
    CheckHandlesLeft(handles, &result);
    // vhost_end_call also edits the slots: it frees arrays in the spare ones and nulls outputs the
    // call did not make. The outputs must therefore be copied from the slots after it.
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

mxArray* MakeStrings(const std::vector<size_t>& dims, const std::vector<StringElement>& elements)
{
    std::vector<const mxChar*> texts;
    std::vector<size_t> lengths;
    for (const StringElement& e : elements) {
        // The pointers borrow from `elements`, which is enough because vhost_create_strings copies
        // the texts. A null pointer marks <missing>, while an empty text keeps a non-null one.
        texts.push_back(e.missing ? nullptr : e.text.data());
        lengths.push_back(e.text.size());
    }
    // Dimensions 2 by 3 need exactly 6 elements; any other number gives null before libmx would
    // read past the lists.
    size_t count = 1;
    for (size_t d : dims)
        count *= d;
    if (count != elements.size())
        return nullptr;
    return vhost_create_strings(dims.size(), dims.data(), texts.data(), lengths.data());
}

bool ReadStrings(const mxArray* a, std::vector<StringElement>* elements)
{
    elements->clear();
    // Asks by class name rather than mxIsClass, which would add to the count StringPathCalls
    // reports.
    if (std::string(mxGetClassName(a)) != "string")
        return false;
    for (size_t i = 0; i < mxGetNumberOfElements(a); ++i) {
        const mxChar* text = nullptr;
        size_t length = 0;
        int kind = vhost_string_element(a, i, &text, &length);
        elements->push_back(StringElement{kind == 0, std::u16string(text, text + length)});
    }
    return true;
}

size_t StringPathCalls() { return vhost_string_path_calls(); }

void SetBrokenNaN(bool broken) { vhost_set_broken_nan(broken ? 1 : 0); }
static int g_failNumber = 0;

void FailAllocationNumber(int count)
{
    // Kept here for AllocationFailureNumber. libmx restarts its count at every vhost_begin_call,
    // so the setting applies to each later Call until it is set to 0.
    g_failNumber = count;
    vhost_fail_allocation(count);
}

int AllocationFailureNumber() { return g_failNumber; }

}  // namespace host
