// The sandbox where none can be walked (the Windows build): no bounded
// folder, so the driver calls no function that writes, and the calls run in
// the current folder, which no name of a call reaches as the tree's.
#include "sandbox.h"

#include <limits.h>
#include <unistd.h>

namespace fuzz {

std::string g_root;
std::string g_box;
Text g_box16;

bool MakeSandbox()
{
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr)
        return false;
    g_root = g_box = here;
    g_box16 = Ascii(here);
    return true;
}

bool Bounded() { return false; }
void ResetSandbox() {}
void RemoveSandbox() {}
Tree Snapshot() { return Tree(); }
std::string KeyOfBox() { return ""; }

// Every tree here is the empty one.
std::string Diff(const Tree&, const Tree&, bool, const std::set<std::string>&, const std::string&)
{
    return "";
}

bool StaysInside(const mxArray*) { return false; }
bool Target(const mxArray*, std::string*) { return false; }
bool Named(const mxArray*, std::string*) { return false; }

}  // namespace fuzz
