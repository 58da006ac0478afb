// The file functions per call against the system calls that do their work,
// in the same run, on a file of the temporary folder:
//   StampRead(f) (struct, local) and StampRead(f,'UTC','w') against
//     open(O_PATH) + statx + close, and statx on the name alone;
//   StampWrite(f,'w',dv,'UTC') against open + futimens + close, and
//     utimensat on the name alone;
//   ChangeLength(f,N) against open + ftruncate + close;
//   StampWrite and ChangeLength also against the bare calls of their
//   race-free shape on Linux (the name opened with O_PATH, judged by fstat
//   and access(2), then worked on through that descriptor), shown only;
//   MoveEntry(a,b) against renameat2(RENAME_NOREPLACE), the call it makes.
// Each plug-in is loaded through the stand-in host and first called once
// through host::Call, which must find no fault and the expected effect; the
// timed rows then call its entry directly on arrays of the host's mx API, as
// MATLAB does, since host::Call snapshots and compares every input.
//
// The repetitions of all rows are interleaved at random. After the rows, the
// ratio of each function to its floor (medians of the repetitions, with the
// spread of the per-repetition ratios) and the system
// calls a call makes: this executable runs itself under `strace -f -c` as a
// driver that makes the same calls 0 and kCountedCalls times; the difference
// per call is printed, by system call. Without strace that part is skipped
// with a note. The last lines give the worst ratio of each function.
#include "bench_support.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const int kRepetitions = 5;
const int kCountedCalls = 2000;
const double kLength = 1000;  // ChangeLength's N: the file's own length

// ---- the files and the calls ----------------------------------------------

struct Setup {
    std::string error;  // nothing can be timed
    std::string dir, file, a, b;
    bench::Plugin read, write, change, move;
    // The inputs of each call, made once with the host's mx API.
    std::vector<const mxArray*> readStruct, readUtcWrite, writeUtc, changeSet, moveAB, moveBA;
};

bool MakeFile(const std::string& path, size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::string data(size, 'x');
    bool ok = write(fd, data.data(), size) == (ssize_t)size;
    return close(fd) == 0 && ok;
}

// Calls through the host with all its checks: the expected answer, no fault.
bool Checked(Setup& s, bench::Plugin& p, int nlhs, const std::vector<const mxArray*>& in,
             const char* label)
{
    host::CallResult r = host::Call(p.loaded, nlhs, in);
    bool ok = !r.raised && r.faults.empty();
    if (ok && nlhs == 2)
        ok = r.outputs.size() == 2 && r.outputs[0] != nullptr &&
             mxGetScalar(r.outputs[0]) == (p.loaded == s.move.loaded ? 1 : 0);
    host::Release();
    if (!ok && s.error.empty())
        s.error = std::string(label) + " does not work here: " +
                  (r.raised ? r.id + ": " + r.message
                            : r.faults.empty() ? std::string("wrong status") : r.faults[0]);
    return ok;
}

Setup& Shared()
{
    static Setup s;
    static bool made = false;
    if (made)
        return s;
    made = true;
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantrel-files-bench-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data()) == nullptr) {
        s.error = "no temporary folder";
        return s;
    }
    s.dir = buffer.data();
    s.file = s.dir + "/f.bin";
    s.a = s.dir + "/a.bin";
    s.b = s.dir + "/b.bin";
    if (!MakeFile(s.file, (size_t)kLength) || !MakeFile(s.a, 100)) {
        s.error = "cannot make the files";
        return s;
    }
    s.read = bench::LoadPlugin("StampRead");
    s.write = bench::LoadPlugin("StampWrite");
    s.change = bench::LoadPlugin("ChangeLength");
    s.move = bench::LoadPlugin("MoveEntry");
    for (bench::Plugin* p : {&s.read, &s.write, &s.change, &s.move})
        if (p->entry == nullptr) {
            s.error = p->error;
            return s;
        }
    mxArray* file = mxCreateString(s.file.c_str());
    mxArray* a = mxCreateString(s.a.c_str());
    mxArray* b = mxCreateString(s.b.c_str());
    mxArray* dv = mxCreateDoubleMatrix(1, 6, mxREAL);
    const double when[6] = {2021, 1, 15, 12, 0, 30.25};
    memcpy(mxGetPr(dv), when, sizeof when);
    s.readStruct = {file};
    s.readUtcWrite = {file, mxCreateString("UTC"), mxCreateString("w")};
    s.writeUtc = {file, mxCreateString("w"), dv, mxCreateString("UTC")};
    s.changeSet = {file, mxCreateDoubleScalar(kLength)};
    s.moveAB = {a, b};
    s.moveBA = {b, a};
    // ChangeLength and MoveEntry are checked with their status outputs; the
    // timed calls ask for none, as one writes them.
    bool ok = Checked(s, s.read, 1, s.readStruct, "StampRead(f)") &&
              Checked(s, s.read, 1, s.readUtcWrite, "StampRead(f,'UTC','w')") &&
              Checked(s, s.write, 0, s.writeUtc, "StampWrite(f,'w',dv,'UTC')") &&
              Checked(s, s.change, 2, s.changeSet, "ChangeLength(f,N)") &&
              Checked(s, s.move, 2, s.moveAB, "MoveEntry(a,b)") &&
              Checked(s, s.move, 2, s.moveBA, "MoveEntry(b,a)");
    struct stat st;
    if (ok && (stat(s.file.c_str(), &st) != 0 || st.st_size != (off_t)kLength))
        s.error = "ChangeLength(f,N) left another length";
    return s;
}

void RemoveFiles()
{
    Setup& s = Shared();
    if (s.dir.empty())
        return;
    for (const std::string& f : {s.file, s.a, s.b})
        unlink(f.c_str());
    rmdir(s.dir.c_str());
}

// One call of a plug-in's entry, as MATLAB makes it; its outputs freed.
// False when it raised (the host throws to unwind).
bool CallEntry(bench::Plugin& p, int nlhs, std::vector<const mxArray*>& in)
{
    mxArray* out[2] = {nullptr, nullptr};
    try {
        p.entry(nlhs, out, (int)in.size(), in.data());
    } catch (...) {
        return false;
    }
    for (mxArray* o : out)
        if (o != nullptr)
            mxDestroyArray(o);
    return true;
}

// The calls of each function and of each floor, by the row's name; the
// driver under strace makes the same ones.
typedef std::function<bool(int k)> OneCall;

int RenameNoReplace(const std::string& from, const std::string& to)
{
    return (int)syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1u);
}

std::map<std::string, OneCall> Calls()
{
    Setup& s = Shared();
    std::map<std::string, OneCall> c;
    c["StampRead(f)"] = [&s](int) { return CallEntry(s.read, 1, s.readStruct); };
    c["StampRead(f,'UTC','w')"] = [&s](int) { return CallEntry(s.read, 1, s.readUtcWrite); };
    c["StampWrite(f,'w',dv,'UTC')"] = [&s](int) { return CallEntry(s.write, 0, s.writeUtc); };
    c["ChangeLength(f,N)"] = [&s](int) { return CallEntry(s.change, 0, s.changeSet); };
    c["MoveEntry(a,b)"] = [&s](int k) {
        return CallEntry(s.move, 0, k % 2 == 0 ? s.moveAB : s.moveBA);
    };
    c["statx"] = [&s](int) {
        struct statx sx;
        return statx(AT_FDCWD, s.file.c_str(), AT_STATX_SYNC_AS_STAT,
                     STATX_BTIME | STATX_ATIME | STATX_MTIME, &sx) == 0;
    };
    c["open+statx+close"] = [&s](int) {
        int fd = open(s.file.c_str(), O_PATH | O_CLOEXEC);
        struct statx sx;
        bool ok = fd >= 0 && statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT,
                                   STATX_BTIME | STATX_ATIME | STATX_MTIME, &sx) == 0;
        return close(fd) == 0 && ok;
    };
    c["utimensat"] = [&s](int) {
        struct timespec t[2] = {{0, UTIME_OMIT}, {1610712030, 250000000}};
        return utimensat(AT_FDCWD, s.file.c_str(), t, 0) == 0;
    };
    c["open+futimens+close"] = [&s](int) {
        int fd = open(s.file.c_str(), O_WRONLY | O_CLOEXEC);
        struct timespec t[2] = {{0, UTIME_OMIT}, {1610712030, 250000000}};
        bool ok = fd >= 0 && futimens(fd, t) == 0;
        return close(fd) == 0 && ok;
    };
    // The race-free shape bare, what StampWrite and ChangeLength do on
    // Linux without the plug-in around it: O_PATH open, fstat, access(2),
    // the work through the descriptor (utimensat and its fstat read-back;
    // truncate of its /proc name), close.
    c["O_PATH shape, utimensat"] = [&s](int) {
        int fd = open(s.file.c_str(), O_PATH | O_CLOEXEC);
        struct stat st;
        struct timespec t[2] = {{0, UTIME_OMIT}, {1610712030, 250000000}};
        bool ok = fd >= 0 && fstat(fd, &st) == 0 &&
                  faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0 &&
                  utimensat(fd, "", t, AT_EMPTY_PATH) == 0 && fstat(fd, &st) == 0;
        return close(fd) == 0 && ok;
    };
    c["O_PATH shape, truncate"] = [&s](int) {
        int fd = open(s.file.c_str(), O_PATH | O_CLOEXEC);
        struct stat st;
        char name[32];
        snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
        bool ok = fd >= 0 && fstat(fd, &st) == 0 &&
                  faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0 &&
                  truncate(name, (off_t)kLength) == 0;
        return close(fd) == 0 && ok;
    };
    c["open+ftruncate+close"] = [&s](int) {
        int fd = open(s.file.c_str(), O_WRONLY | O_CLOEXEC);
        bool ok = fd >= 0 && ftruncate(fd, (off_t)kLength) == 0;
        return close(fd) == 0 && ok;
    };
    c["renameat2"] = [&s](int k) {
        return k % 2 == 0 ? RenameNoReplace(s.a, s.b) == 0 : RenameNoReplace(s.b, s.a) == 0;
    };
    return c;
}

// Each function against the floor it is held to (a target) or, for
// comparison only, against the bare call on the name (no target).
struct Pairing {
    const char* function;
    const char* row;
    const char* floor;
    double target;  // 0: shown only
};
const Pairing kPairings[] = {
    {"StampRead", "StampRead(f)", "open+statx+close", 1.3},
    {"StampRead", "StampRead(f,'UTC','w')", "open+statx+close", 1.3},
    {"StampRead", "StampRead(f)", "statx", 0},
    {"StampRead", "StampRead(f,'UTC','w')", "statx", 0},
    {"StampWrite", "StampWrite(f,'w',dv,'UTC')", "open+futimens+close", 1.3},
    {"StampWrite", "StampWrite(f,'w',dv,'UTC')", "utimensat", 0},
    {"StampWrite", "StampWrite(f,'w',dv,'UTC')", "O_PATH shape, utimensat", 0},
    {"ChangeLength", "ChangeLength(f,N)", "open+ftruncate+close", 1.3},
    {"ChangeLength", "ChangeLength(f,N)", "O_PATH shape, truncate", 0},
    {"MoveEntry", "MoveEntry(a,b)", "renameat2", 1.05},
};
const char* const kOrder[] = {"StampRead(f)",
                              "StampRead(f,'UTC','w')",
                              "statx",
                              "open+statx+close",
                              "StampWrite(f,'w',dv,'UTC')",
                              "utimensat",
                              "open+futimens+close",
                              "O_PATH shape, utimensat",
                              "ChangeLength(f,N)",
                              "open+ftruncate+close",
                              "O_PATH shape, truncate",
                              "MoveEntry(a,b)",
                              "renameat2"};

void BM_Call(benchmark::State& state, std::string name)
{
    Setup& s = Shared();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    OneCall call = Calls()[name];
    int k = 0;
    bool ok = true;
    for (auto _ : state)
        ok = call(k++) && ok;
    // An odd count leaves MoveEntry's file at b: put it back.
    if (k % 2 == 1 && (name == "MoveEntry(a,b)" || name == "renameat2"))
        RenameNoReplace(s.b, s.a);
    if (!ok)
        state.SkipWithError("a call failed");
}

// ---- system calls per call, counted by strace ------------------------------

// The driver: the setup, then `count` calls of `name`.
int Drive(const std::string& name, int count)
{
    Setup& s = Shared();
    if (!s.error.empty()) {
        fprintf(stderr, "%s\n", s.error.c_str());
        return 1;
    }
    std::map<std::string, OneCall> calls = Calls();
    if (calls.count(name) == 0)
        return 2;
    for (int k = 0; k < count; k++)
        if (!calls[name](k))
            return 3;
    if (count % 2 == 1)
        RenameNoReplace(s.b, s.a);
    RemoveFiles();
    return 0;
}

// The calls of each system call in a `strace -c` summary.
std::map<std::string, long> ReadSummary(const std::string& path)
{
    std::map<std::string, long> calls;
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr)
        return calls;
    char line[512];
    while (fgets(line, sizeof line, f) != nullptr) {
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word)
            w.push_back(word);
        // "% time seconds usecs/call calls [errors] syscall"
        if (w.size() < 5 || w[0].find('.') == std::string::npos || w.back() == "total")
            continue;
        calls[w.back()] += atol(w[3].c_str());
    }
    fclose(f);
    return calls;
}

// The system calls one call of `name` makes, by system call; false with the
// reason when they cannot be counted.
bool CountSystemCalls(const std::string& self, const std::string& name,
                      std::map<std::string, double>* perCall, std::string* why)
{
    std::map<std::string, long> runs[2];
    for (int r = 0; r < 2; r++) {
        std::string out = Shared().dir + "-strace.txt";
        std::string command = "strace -f -c -o " + bench::Quote(out) + " " + bench::Quote(self) +
                              " --count-system-calls " + bench::Quote(name) + " " +
                              std::to_string(r == 0 ? 0 : kCountedCalls) + " >/dev/null 2>&1";
        int status = system(command.c_str());
        runs[r] = ReadSummary(out);
        unlink(out.c_str());
        if (status != 0 || runs[r].empty()) {
            *why = "the driver under strace failed";
            return false;
        }
    }
    perCall->clear();
    for (const auto& c : runs[1]) {
        double n = (double)(c.second - runs[0][c.first]) / kCountedCalls;
        if (n >= 0.005)
            (*perCall)[c.first] = n;
    }
    return true;
}

// ---- the reporter: ratios and the summary ----------------------------------

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0)
                times[r.run_name.function_name.substr(strlen("files/"))].push_back(
                    r.GetAdjustedRealTime());  // in the row's unit, us
    }
    std::map<std::string, std::vector<double>> times;  // per repetition, in us
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Summarize(const RatioReporter& report, const std::string& self)
{
    auto times = [&](const std::string& row) {
        auto found = report.times.find(row);
        return found == report.times.end() ? std::vector<double>() : found->second;
    };
    printf("\nPer call, median of %d repetitions, against the floor in the same run:\n",
           kRepetitions);
    std::map<std::string, double> worst;
    std::map<std::string, std::string> worstLine;
    for (const Pairing& p : kPairings) {
        std::vector<double> row = times(p.row), floor = times(p.floor);
        if (row.empty() || floor.empty()) {
            printf("  %-28s not measured\n", p.row);
            continue;
        }
        std::vector<double> ratios;
        for (size_t k = 0; k < row.size() && k < floor.size(); k++)
            ratios.push_back(row[k] / floor[k]);
        double ratio = Median(row) / Median(floor);
        char target[32] = "";
        if (p.target > 0)
            snprintf(target, sizeof target, "  target %.2fx", p.target);
        printf("  %-28s %8.2f us  %-20s %8.2f us  ratio %5.2fx (repetitions %.2f-%.2f)%s\n",
               p.row, Median(row), p.floor, Median(floor), ratio,
               *std::min_element(ratios.begin(), ratios.end()),
               *std::max_element(ratios.begin(), ratios.end()), target);
        if (p.target > 0 && ratio > worst[p.function]) {
            worst[p.function] = ratio;
            char line[256];
            snprintf(line, sizeof line, "%.2fx %s (%s), target %.2fx: %s", ratio, p.floor, p.row,
                     p.target, std::round(ratio * 100) / 100 <= p.target ? "met" : "not met");
            worstLine[p.function] = line;
        }
    }

    printf("\nSystem calls per call (strace -f -c, %d calls less none):\n", kCountedCalls);
    if (system("command -v strace >/dev/null 2>&1") != 0) {
        printf("  skipped: strace is not installed\n");
    } else {
        for (const char* row : kOrder) {
            std::map<std::string, double> perCall;
            std::string why;
            if (!CountSystemCalls(self, row, &perCall, &why)) {
                printf("  %-28s skipped: %s\n", row, why.c_str());
                continue;
            }
            double total = 0;
            std::string parts;
            for (const auto& c : perCall) {
                total += c.second;
                char part[96];
                snprintf(part, sizeof part, "%s%s %.2g", parts.empty() ? "" : ", ",
                         c.first.c_str(), c.second);
                parts += part;
            }
            printf("  %-28s %5.2f calls per call: %s\n", row, total, parts.c_str());
        }
    }

    printf("\n");
    for (const char* function : {"StampRead", "StampWrite", "ChangeLength", "MoveEntry"})
        printf("%s: worst ratio %s\n", function,
               worstLine.count(function) ? worstLine[function].c_str() : "not measured");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && strcmp(argv[1], "--count-system-calls") == 0)
        return Drive(argv[2], atoi(argv[3]));
    char self[4096] = {0};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;

    for (const char* row : kOrder)
        benchmark::RegisterBenchmark((std::string("files/") + row).c_str(), BM_Call,
                                     std::string(row))
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.1)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(false);
    // The repetitions of all rows run in a random order, so that a row and
    // its floor meet the same load of this shared machine; a flag given on
    // the command line comes later and wins.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = (int)args.size();
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Summarize(reporter, self);
    RemoveFiles();
    benchmark::Shutdown();
    return 0;
}
