// A seeded random driver in place of libFuzzer, for the builds libFuzzer does
// not reach (Windows, under Wine): every input of the corpus once, then
// inputs made from the corpus by a few random edits (or anew), until a number
// of runs or seconds. A finding keeps its input in the artifact folder and
// ends the run, as libFuzzer's does, so that one replay shows it.
//   random_fuzz [-seed=N] [-runs=N] [-max_total_time=S] [-artifact_prefix=DIR/] PATH...
// A PATH is a corpus folder or one input; with only files and no -runs or
// -max_total_time, each file is run once (a replay).
#include "report.h"
#include "sandbox.h"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes g_input;               // the input being run, kept by a finding
std::string g_artifacts;     // where a finding's input goes
unsigned long long g_runs;   // inputs run so far

// xorshift64*: the same seed gives the same inputs on every host.
struct Random {
    uint64_t state;
    uint64_t Next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ull;
    }
    size_t Below(size_t n) { return n == 0 ? 0 : (size_t)(Next() % n); }
};

// FNV-1a, for the name of a kept input.
std::string NameOf(const Bytes& b)
{
    uint64_t h = 14695981039346656037ull;
    for (uint8_t c : b)
        h = (h ^ c) * 1099511628211ull;
    char name[40];
    snprintf(name, sizeof name, "crash-%016llx", (unsigned long long)h);
    return name;
}

void KeepInput()
{
    fprintf(stderr, "random_fuzz: finding at input %llu\n", g_runs);
    std::string path = g_artifacts + NameOf(g_input);
    FILE* f = fopen(path.c_str(), "wb");
    if (f != nullptr) {
        fwrite(g_input.data(), 1, g_input.size(), f);
        fclose(f);
        fprintf(stderr, "random_fuzz: input kept in %s\n", path.c_str());
    }
    fflush(stderr);
    fuzz::RemoveSandbox();
}

bool ReadFile(const std::string& path, Bytes* out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    out->clear();
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + n);
    fclose(f);
    return true;
}

// The files of a folder, or the one file a path names.
void AddInputs(const std::string& path, std::vector<Bytes>* corpus)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return;
    Bytes b;
    if (!S_ISDIR(st.st_mode)) {
        if (ReadFile(path, &b))
            corpus->push_back(b);
        return;
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr)
        return;
    while (struct dirent* d = readdir(dir))
        if (d->d_name[0] != '.' && ReadFile(path + "/" + d->d_name, &b))
            corpus->push_back(b);
    closedir(dir);
}

void Run(const Bytes& input)
{
    g_input = input;
    g_runs++;
    LLVMFuzzerTestOneInput(g_input.data(), g_input.size());
}

// One to eight edits of a corpus input: a byte set, a bit flipped, bytes
// inserted, removed or copied from another input.
Bytes Mutate(const std::vector<Bytes>& corpus, Random& rnd)
{
    Bytes b = corpus.empty() ? Bytes() : corpus[rnd.Below(corpus.size())];
    if (b.empty() || rnd.Below(16) == 0) {
        b.resize(1 + rnd.Below(64));
        for (uint8_t& c : b)
            c = (uint8_t)rnd.Next();
        return b;
    }
    for (size_t edits = 1 + rnd.Below(8); edits-- > 0;) {
        size_t at = rnd.Below(b.size());
        switch (rnd.Below(5)) {
        case 0: b[at] = (uint8_t)rnd.Next(); break;
        case 1: b[at] ^= (uint8_t)(1u << rnd.Below(8)); break;
        case 2: b.insert(b.begin() + at, 1 + rnd.Below(4), (uint8_t)rnd.Next()); break;
        case 3:
            b.erase(b.begin() + at, b.begin() + std::min(b.size(), at + 1 + rnd.Below(4)));
            break;
        default: {
            const Bytes& other = corpus[rnd.Below(corpus.size())];
            size_t from = rnd.Below(other.size()),
                   n = std::min<size_t>(1 + rnd.Below(16), other.size() - from);
            b.insert(b.begin() + at, other.begin() + from, other.begin() + from + n);
        }
        }
        if (b.empty())
            b.push_back(0);
    }
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned long long seed = 1, runs = 0;
    double seconds = 0;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (strncmp(a, "-seed=", 6) == 0)
            seed = strtoull(a + 6, nullptr, 10);
        else if (strncmp(a, "-runs=", 6) == 0)
            runs = strtoull(a + 6, nullptr, 10);
        else if (strncmp(a, "-max_total_time=", 16) == 0)
            seconds = atof(a + 16);
        else if (strncmp(a, "-artifact_prefix=", 17) == 0)
            g_artifacts = a + 17;
        else if (a[0] == '-')
            fprintf(stderr, "random_fuzz: %s ignored\n", a);
        else
            paths.push_back(a);
    }
    LLVMFuzzerInitialize(&argc, &argv);
    fuzz::SetBeforeAbort(KeepInput);

    std::vector<Bytes> corpus;
    for (const std::string& p : paths)
        AddInputs(p, &corpus);
    for (const Bytes& b : corpus)
        Run(b);
    unsigned long long fromCorpus = g_runs;

    Random rnd{seed * 0x9E3779B97F4A7C15ull + 1};
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    while ((runs != 0 && g_runs - fromCorpus < runs) || (seconds > 0 && elapsed() < seconds))
        Run(Mutate(corpus, rnd));
    printf("random_fuzz: %llu inputs (%llu of the corpus), seed %llu, %.0f s\n", g_runs, fromCorpus,
           seed, elapsed());
    printf("stat::number_of_executed_units: %llu\n", g_runs);
    return 0;
}
