// The fuzz target: every plug-in called through the stand-in host with an
// argument list decoded from the fuzz input (input.cpp). A finding is a fault
// the host reports (a leak, a changed input, a bad output), an answer that
// differs from the function's model (checks.h), an error outside the
// function's own identifiers, or a file function that changed the sandbox
// (sandbox.h) where it must not. A finding prints the call and aborts, so
// that the driver (libFuzzer, or random_driver.cpp on Windows) keeps the input.
#include "checks.h"
#include "input.h"
#include "report.h"
#include "sandbox.h"

#include <limits.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz {
namespace {

// Array functions get no sandbox; file functions are called with the
// sandbox walked before and after.
enum Kind { kArray, kFile };

// Which names of a call a function may change entries by: such names must
// stay inside the sandbox, and the sandbox is made anew after the call.
enum Writes { kWritesNothing, kWritesFirstName, kWritesBothNames };

struct Plugin {
    const char* name;      // the plug-in's file name without extension
    Kind kind;             // with or without the sandbox
    Writes writes;         // what it may change
    Checker check;         // its model
    host::Plugin* loaded;  // set by LLVMFuzzerInitialize
};

Plugin g_plugins[] = {
    {"rangeBreach", kArray, kWritesNothing, CheckRangeBreach, nullptr},
    {"hasCommon", kArray, kWritesNothing, CheckHasCommon, nullptr},
    {"PackRow", kArray, kWritesNothing, CheckPackRow, nullptr},
    {"StampRead", kFile, kWritesNothing, CheckStampRead, nullptr},
    {"StampWrite", kFile, kWritesFirstName, CheckStampWrite, nullptr},
    {"Absolutize", kFile, kWritesNothing, CheckAbsolutize, nullptr},
    {"ChangeLength", kFile, kWritesFirstName, CheckChangeLength, nullptr},
    {"MoveEntry", kFile, kWritesBothNames, CheckMoveEntry, nullptr},
};
const size_t kPluginCount = sizeof g_plugins / sizeof g_plugins[0];

std::string g_startDir;  // the current directory outside calls

// The arguments of one call, owned until it is checked.
struct Arguments {
    std::vector<mxArray*> owned;
    ~Arguments()
    {
        for (mxArray* a : owned)
            mxDestroyArray(a);
    }
};

// The names a function that writes is handed must stay in the sandbox.
bool MayRun(const Plugin& p, const std::vector<const mxArray*>& in)
{
    if (p.writes == kWritesNothing)
        return true;
    if (!Bounded())
        return false;
    size_t names = p.writes == kWritesBothNames ? 2 : 1;
    for (size_t i = 0; i < names && i < in.size(); i++)
        if (!StaysInside(in[i]))
            return false;
    return true;
}

// What the sandbox must look like after a call the function's own check
// does not judge: unchanged by a function that writes nothing, and by any
// error but a reported failure (or, while an allocation fails, a NoMemory
// that may follow a change).
void CheckSandboxKept(const Plugin& p, const Call& call)
{
    const host::CallResult& r = call.result;
    std::string own = std::string("Vantrel:") + p.name + ":";
    bool mayChange = p.writes != kWritesNothing &&
                     (!r.raised || r.id == own + "Failed" ||
                      (call.failingAllocation && NoMemory(p.name, r)));
    if (mayChange)
        return;
    std::string d = Diff(call.before, call.after, true, call.touched);
    Require(d.empty(), (r.raised ? "an error (" + r.id + ")" : std::string("the call")) +
                           " changed the sandbox: " + d);
}

// The plug-ins are built beside this executable and the host libraries: its
// folder, with the separator.
std::string PluginFolder()
{
    char self[PATH_MAX] = {0};
#ifdef _WIN32
    GetModuleFileNameA(nullptr, self, sizeof self - 1);
#else
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
#endif
    std::string path = self;
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

#ifdef _WIN32
const char* const kPluginExtension = ".mexw64";
#else
const char* const kPluginExtension = ".mexa64";
#endif

// Every plug-in the build made (toolbox-plugins.txt, from plugins.txt) has a
// row in the table: a new one without a checker would go unfuzzed silently.
bool TableCoversBuild(const std::string& bin)
{
    FILE* f = fopen((bin + "toolbox-plugins.txt").c_str(), "r");
    if (f == nullptr) {
        fprintf(stderr, "plugin_fuzz: %stoolbox-plugins.txt is missing\n", bin.c_str());
        return false;
    }
    bool covered = true;
    char line[256];
    while (fgets(line, sizeof line, f) != nullptr) {
        std::string name = line;
        name = name.substr(0, name.find('.'));
        bool found = false;
        for (const Plugin& p : g_plugins)
            found = found || name == p.name;
        if (!found && !name.empty() && name != "\n") {
            fprintf(stderr,
                    "plugin_fuzz: the plug-in %s of plugins.txt has no row in the fuzz table "
                    "(fuzz/plugin_fuzz.cpp) and no checker\n",
                    name.c_str());
            covered = false;
        }
    }
    fclose(f);
    return covered;
}

}  // namespace
}  // namespace fuzz

using namespace fuzz;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    (void)argc;
    (void)argv;
    std::string bin = PluginFolder();
    if (!TableCoversBuild(bin))
        exit(2);
    for (Plugin& p : g_plugins) {
        std::string error;
        p.loaded = host::Load(bin + p.name + kPluginExtension, &error);
        if (p.loaded == nullptr) {
            fprintf(stderr, "plugin_fuzz: %s\n", error.c_str());
            exit(2);
        }
    }
    char start[PATH_MAX];
    if (!MakeSandbox() || getcwd(start, sizeof start) == nullptr) {
        perror("plugin_fuzz: sandbox");
        exit(2);
    }
    g_startDir = start;
    if (!Bounded())
        fprintf(stderr, "plugin_fuzz: no sandbox of this process's own (a tmpfs mounted under "
                        "VANTREL_FUZZ_SANDBOX): the functions that write are not called\n");
    atexit(RemoveSandbox);
    // A finding aborts, which runs no exit handler.
    SetBeforeAbort(RemoveSandbox);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader r{data, size, 0};
    Plugin& plugin = g_plugins[r.Byte() % kPluginCount];
    Call call;
    call.nlhs = r.Byte() % 5;
    int nrhs = r.Byte() % 7;
    uint8_t flags = r.Byte();
    int failAllocation = (flags & 0x1F) == 0x1F ? 1 + (flags >> 5) % 4 : 0;
    call.failingAllocation = failAllocation != 0;

    size_t blocks = host::LiveBlocks(), arrays = host::LiveArrays();
    {
        Arguments args;
        Maker maker{r, mxDOUBLE_CLASS};
        for (int i = 0; i < nrhs; i++)
            args.owned.push_back(MakeArray(maker));
        call.in.assign(args.owned.begin(), args.owned.end());

        g_call = std::string(plugin.name) + " nlhs=" + std::to_string(call.nlhs) +
                 (failAllocation ? " failing allocation " + std::to_string(failAllocation) : "");
        for (size_t i = 0; i < call.in.size(); i++)
            g_call += "\n    in" + std::to_string(i + 1) + " = " + Describe(call.in[i]);
        if (!MayRun(plugin, call.in))
            return -1;  // not kept in the corpus

        if (plugin.kind == kFile) {
            call.before = Snapshot();
            if (!call.in.empty())
                call.found = Target(call.in[0], &call.target);
            // Any reader of an entry changes its access time, so a call is
            // held to access times only where no other process sees the
            // sandbox, and only for the entries its names lead to.
            for (size_t i = 0; i < call.in.size() && Bounded(); i++) {
                const mxArray* a = call.in[i];
                std::string key;
                if (Target(a, &key))
                    call.touched.insert(key);
                if (Named(a, &key))
                    call.touched.insert(key);
            }
        }

        // Relative names are the sandbox's only while a plug-in runs;
        // libFuzzer keeps its own files in the directory it was started in.
        Require(chdir(g_box.c_str()) == 0, "cannot enter the sandbox");
        host::FailAllocationNumber(failAllocation);
        call.result = host::Call(plugin.loaded, call.nlhs, call.in);
        host::FailAllocationNumber(0);
        Require(chdir(g_startDir.c_str()) == 0, "cannot leave the sandbox");

        const host::CallResult& result = call.result;
        for (const std::string& f : result.faults)
            Finding("host fault: " + f);
        if (result.raised) {
            std::string own = std::string("Vantrel:") + plugin.name + ":";
            Require(result.id.compare(0, own.size(), own) == 0 && result.id.size() > own.size(),
                    "error identifier outside the function's own: '" + result.id +
                        "': " + result.message);
            Require(result.message.rfind(Head(plugin.name), 0) == 0,
                    "message without the function's prefix: " + result.message);
        }
        if (plugin.kind == kFile) {
            call.after = Snapshot();
            CheckSandboxKept(plugin, call);
        }
        plugin.check(call);
        if (plugin.writes != kWritesNothing)
            ResetSandbox();
        host::Release();
    }
    Require(host::LiveBlocks() == blocks && host::LiveArrays() == arrays,
            "the host holds " + std::to_string(host::LiveBlocks()) + " blocks and " +
                std::to_string(host::LiveArrays()) + " arrays after the call, " +
                std::to_string(blocks) + " and " + std::to_string(arrays) + " before");
    return 0;
}
