// The stand-in host's loader: opens a plug-in by file name as MATLAB does,
// calls it, and reports what MATLAB would punish.
#ifndef VANTREL_HOST_LOADER_H
#define VANTREL_HOST_LOADER_H

#include "../gateway/mex_api.h"

#include <string>
#include <vector>

namespace host {

struct Plugin;  // a loaded plug-in

// Opens the plug-in at `path` (dlopen / LoadLibraryW), checks that it exports
// mexFunction and mexfilerequiredapiversion and that the latter reports
// 0x2018B and 0x7300000. On failure returns null and says why in `error`.
Plugin* Load(const std::string& path, std::string* error);

// Closes the plug-in ("clear"): its static state is gone; Load starts anew.
void Unload(Plugin* plugin);

struct CallResult {
    bool raised = false;    // the call ended with mexErrMsgIdAndTxt / mexErrMsgTxt
    std::string id;         // identifier of the raised error
    std::string message;    // its formatted message
    std::string printed;    // all mexPrintf output of the call
    // The filled output slots 0 .. max(nlhs,1)-1 (null where not filled);
    // empty when the call raised. The arrays belong to the host until the
    // next call of Call or Release, so a test may read them freely.
    std::vector<mxArray*> outputs;
    // Faults found after the call: leaked blocks or arrays, changed inputs,
    // filled slots beyond max(nlhs,1), outputs that are not new arrays; and,
    // also after a raised error, writes past the end of an mxMalloc block
    // and (when asked, CheckOpenHandles) handles left open.
    std::vector<std::string> faults;
};

// Calls the plug-in's mexFunction with `nlhs` and the inputs, exactly as
// MATLAB would. Inputs are arrays the test made with the mx API (outside a
// call they belong to the test, which frees them with mxDestroyArray).
CallResult Call(Plugin* plugin, int nlhs, const std::vector<const mxArray*>& inputs);

// Frees the outputs of the last call now.
void Release();

// Makes every later Call count the handles (Windows) or descriptors (Linux)
// of the process before and after the plug-in runs, and report a call that
// leaves more open than it found as a fault, whether it returned or raised.
// Off by default: the count costs more than some calls it would watch.
void CheckOpenHandles(bool on);

// Makes mxGetNaN hand out a value that is not a NaN (to prove a plug-in's
// own floating-point self-test), or a sound NaN again.
void SetBrokenNaN(bool broken);

// Makes the next `count`-th mxMalloc / mxCalloc / mxRealloc of a call fail
// (answer null), counting from 1; 0 turns this off. Lets tests reach the
// NoMemory paths.
void FailAllocationNumber(int count);
// The count FailAllocationNumber set last (0: off).
int AllocationFailureNumber();

// A function handle (an opaque class), for inputs of that class.
mxArray* MakeFunctionHandle();

// Blocks and arrays alive in the host now, test-owned ones included: a call
// that raised must leave these as they were before it.
size_t LiveBlocks();
size_t LiveArrays();

// An element of MATLAB's string array: a UTF-16 text, or <missing>.
struct StringElement {
    bool missing;
    std::u16string text;
};

// A string array of dimensions `dims` holding `elements` in storage order
// (as many as the dimensions give). The test frees it with mxDestroyArray.
mxArray* MakeStrings(const std::vector<size_t>& dims, const std::vector<StringElement>& elements);

// The elements of a string array in storage order; false when `a` is none.
bool ReadStrings(const mxArray* a, std::vector<StringElement>* elements);

// The calls of mxIsClass and mexCallMATLAB the plug-in made in the last Call.
size_t StringPathCalls();

}  // namespace host

#endif  // VANTREL_HOST_LOADER_H
