// What the benchmarks share: loading a plug-in through the stand-in host,
// and one octave-cli run that times what an Octave user writes instead,
// with the Octave builds of the plug-ins, whose times the Octave rows replay.
#ifndef VANTREL_BENCH_SUPPORT_H
#define VANTREL_BENCH_SUPPORT_H

#include "../host/host_control.h"
#include "../host/loader.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

typedef void (*MexFunction)(int, mxArray**, int, const mxArray**);

// The plug-ins stand beside the benchmark executable.
inline std::string BinDir()
{
    char self[4096] = {0};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? (size_t)n : 0);
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// `s` as one word for /bin/sh.
inline std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A plug-in the host loaded, with its entry for rows that skip the host's
// checks.
struct Plugin {
    host::Plugin* loaded = nullptr;
    MexFunction entry = nullptr;
    std::string error;
};

inline Plugin LoadPlugin(const std::string& name)
{
    Plugin p;
    // Blocks as MATLAB's and Octave's mxMalloc give them, not filled with
    // the test host's pattern, which would touch every page before the
    // plug-in does.
    vhost_fill_blocks(0);
    std::string path = BinDir() + "/" + name + ".mexa64";
    p.loaded = host::Load(path, &p.error);
    if (p.loaded == nullptr)
        return p;
    // The module the host loaded (RTLD_NOLOAD opens nothing new).
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    p.entry = module ? (MexFunction)dlsym(module, "mexFunction") : nullptr;
    if (module)
        dlclose(module);
    if (p.entry == nullptr)
        p.error = "no mexFunction in " + path;
    return p;
}

// ---------------------------------------------------------------------------
// Octave, run once a benchmark executable for all its Octave rows.

struct OctaveRun {
    bool ran = false;
    std::string error;        // nothing was measured
    std::string pluginError;  // a build failed; Octave's own functions were still timed
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, double> values;
};

// A plug-in to build for Octave from `source` (below the source tree); the
// file functions need the POSIX services too.
struct OctavePlugin {
    const char* name;
    const char* source;
    bool posix;
};

// Takes one line the script printed into the run.
typedef void (*OctaveLineReader)(const std::string& line, OctaveRun& run);

// The lines of bench/arrays_octave.m: "time LABEL SECONDS ..." and
// "value LABEL NUMBER".
inline void ReadTimeOrValue(const std::string& line, OctaveRun& run)
{
    std::istringstream words(line);
    std::string kind, label;
    words >> kind >> label;
    double t;
    if (kind == "time")
        while (words >> t)
            run.times[label].push_back(t);
    else if (kind == "value" && words >> t)
        run.values[label] = t;
}

// Builds `plugins` for Octave in a temporary folder, as buildToolbox does,
// and has octave-cli evaluate SCRIPT(ARGS, FOLDER) from bench/, FOLDER ''
// when a build failed so that the script times only Octave's own functions.
// `tag` names the folder and the messages.
inline void RunOctave(OctaveRun& run, const std::string& tag,
                      const std::vector<OctavePlugin>& plugins, const std::string& script,
                      const std::string& args, OctaveLineReader read)
{
    run.ran = true;
    if (system("command -v octave-cli >/dev/null 2>&1") != 0) {
        run.error = "octave-cli not found (scripts/ensure-deps installs it)";
        return;
    }
    const std::string source = VANTREL_SOURCE_DIR;
    std::string dirTemplate = "/tmp/" + tag + "-bench-XXXXXX";
    const char* dir = mkdtemp(&dirTemplate[0]);
    if (dir == nullptr) {
        run.error = "no temporary folder";
        return;
    }
    bool built = true;
    std::string names;
    for (const OctavePlugin& p : plugins) {
        std::string build = "cd " + Quote(dir) + " && mkoctfile --mex -I" +
                            Quote(source + "/gateway") + " -o " + p.name + ".mex " +
                            Quote(source + "/" + p.source) + " " +
                            Quote(source + "/gateway/gateway.cpp") +
                            (p.posix ? " " + Quote(source) + "/gateway/posix/*.cpp" : "") +
                            " >/dev/null 2>&1";
        built = built && system(build.c_str()) == 0;
        names += (names.empty() ? "" : " and ") + std::string(p.name);
    }
    if (!built)
        run.pluginError = "mkoctfile could not build " + names + " for Octave";
    std::ostringstream eval;
    eval << "addpath('" << source << "/bench'); " << script << "(" << args << ", '"
         << (built ? dir : "") << "');";
    std::string command = "LC_ALL=C.UTF-8 octave-cli --no-gui --norc --quiet --eval " +
                          Quote(eval.str()) + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) {
        run.error = "cannot start octave-cli";
    } else {
        char line[4096];
        while (fgets(line, sizeof line, out) != nullptr)
            read(line, run);
        if (pclose(out) != 0 || run.times.empty())
            run.error = "octave-cli failed on bench/" + script + ".m";
    }
    std::string clean = "rm -rf " + Quote(dir);
    if (system(clean.c_str()) != 0)
        fprintf(stderr, "%s_bench: could not remove %s\n", tag.c_str(), dir);
}

// Replays the Octave times of `label` as the row's iterations; false, with
// the row skipped, when there are none.
inline bool ReplayOctaveTimes(benchmark::State& state, const OctaveRun& run,
                              const std::string& label)
{
    auto found = run.times.find(label);
    if (!run.error.empty() || found == run.times.end() || found->second.empty()) {
        const std::string& why = !run.error.empty() ? run.error : run.pluginError;
        state.SkipWithError(why.empty() ? "not measured" : why.c_str());
        return false;
    }
    const std::vector<double>& times = found->second;
    size_t k = 0;
    for (auto _ : state)
        state.SetIterationTime(times[k++ % times.size()]);
    return true;
}

// -1 when the script printed no value for `label`.
inline double OctaveValue(const OctaveRun& run, const std::string& label)
{
    auto found = run.values.find(label);
    return found == run.values.end() ? -1 : found->second;
}

}  // namespace bench

#endif  // VANTREL_BENCH_SUPPORT_H
