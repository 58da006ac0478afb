// The check of each plug-in: what a call must give, from a small model of
// the function, and for the file functions what it may do to the sandbox.
// One checker a function; the driver's table (plugin_fuzz.cpp) says which
// runs for which plug-in.
#ifndef VANTREL_FUZZ_CHECKS_H
#define VANTREL_FUZZ_CHECKS_H

#include "report.h"
#include "sandbox.h"

#include <set>
#include <string>
#include <vector>

namespace fuzz {

// A call made, as its checker sees it.
struct Call {
    int nlhs = 0;
    std::vector<const mxArray*> in;
    host::CallResult result;
    bool failingAllocation = false;     // an allocation of the call was made to fail
    Tree before, after;                 // the sandbox around the call (file functions)
    std::string target;                 // the entry the first input leads to ...
    bool found = false;                 // ... where there is one
    std::set<std::string> touched;      // the entries the inputs lead to or name, in a
                                        // sandbox no other process sees
};

// The parts of a call a checker reads, under the names every checker uses:
//   const auto& [nlhs, in, r, before, after] = Unpack(call);
struct CallParts {
    int nlhs;
    const std::vector<const mxArray*>& in;
    const host::CallResult& r;
    const Tree& before;
    const Tree& after;
};
inline CallParts Unpack(const Call& c) { return {c.nlhs, c.in, c.result, c.before, c.after}; }

typedef void (*Checker)(const Call& call);

void CheckRangeBreach(const Call& call);
void CheckHasCommon(const Call& call);
void CheckPackRow(const Call& call);
void CheckAbsolutize(const Call& call);
void CheckStampRead(const Call& call);
void CheckStampWrite(const Call& call);
void CheckChangeLength(const Call& call);
void CheckMoveEntry(const Call& call);

}  // namespace fuzz

#endif  // VANTREL_FUZZ_CHECKS_H
