// The sandbox of the file functions: a small tree made anew after every call
// that may have changed it, walked before and after each call, and the
// reading of names against it.
//
// The tree lives in a folder made for this process under
// $VANTREL_FUZZ_SANDBOX (which the tier mounts in the run's own mount
// namespace), with a small tmpfs of the process's own mounted on it: grown
// files then fill that file system, not the machine's memory nor another
// worker's room, and no other process sees (or reads) the entries. Where
// that mount fails the functions that write are not called (Bounded() is
// false); without $VANTREL_FUZZ_SANDBOX the tree goes to the temporary
// folder, where others may read it.
#ifndef VANTREL_FUZZ_SANDBOX_H
#define VANTREL_FUZZ_SANDBOX_H

#include "report.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace fuzz {

struct Entry {
    char type = '?';         // f file, d folder, l link, p FIFO
    mode_t mode = 0;         // permission bits
    int64_t size = 0;        // bytes of a file, 0 for a folder
    std::string content;     // the first kContentLimit bytes of a file
    std::string link;        // a link's text
    uint64_t atime = 0;      // FILETIME ticks
    uint64_t mtime = 0;      // FILETIME ticks
};

// Entries by their path relative to the root, "" for the root itself.
typedef std::map<std::string, Entry> Tree;
const size_t kContentLimit = 1 << 20;

// Paths made for this process: the root, and the box (root/a/b/box), the
// current folder while a plug-in runs, so that ".." and "../.." lead to
// entries of the tree too.
extern std::string g_root;
extern std::string g_box;
extern Text g_box16;  // the box as UTF-16

// Makes the root and the tree; false (with the reason printed) when that
// fails.
bool MakeSandbox();
bool Bounded();
void ResetSandbox();
void RemoveSandbox();
Tree Snapshot();
std::string KeyOfBox();  // the box's key in a Tree

// The first difference between two trees: types, modes, link texts, sizes
// and contents; with `times`, the write times of every entry but links
// and the access times of the entries in `touched`, skipping `skipTimes`.
std::string Diff(const Tree& want, const Tree& got, bool times,
                 const std::set<std::string>& touched = {}, const std::string& skipTimes = "\x01");

// Whether a name handed to a function that writes stays inside the root.
bool StaysInside(const mxArray* name);
// The entry a name leads to (links followed), as a key of the tree; false
// when there is none.
bool Target(const mxArray* name, std::string* key);
// The entry a name names (the last component not followed); false outside
// the root.
bool Named(const mxArray* name, std::string* key);

}  // namespace fuzz

#endif  // VANTREL_FUZZ_SANDBOX_H
