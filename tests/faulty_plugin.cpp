// A plug-in with the faults a strict host must catch, one per request, built
// only for the host's own tests.
#include "gateway.h"

#include <string.h>

static int g_calls = 0;  // lives as long as the plug-in stays loaded

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    char what[32] = "";
    if (nrhs > 0)
        mxGetString(prhs[0], what, sizeof what);
    g_calls++;
    if (strcmp(what, "leak_block") == 0) {
        mxMalloc(16);
    } else if (strcmp(what, "leak_array") == 0) {
        mxCreateDoubleScalar(1);
    } else if (strcmp(what, "write_input") == 0) {
        mxGetPr(prhs[1])[0] += 1;
    } else if (strcmp(what, "extra_slot") == 0) {
        plhs[nlhs > 1 ? nlhs : 1] = mxCreateDoubleScalar(2);
    } else if (strcmp(what, "return_input") == 0) {
        plhs[0] = (mxArray*)prhs[1];
        return;
    } else if (strcmp(what, "input_in_output") == 0) {
        plhs[0] = mxCreateCellMatrix(1, 1);
        mxSetCell(plhs[0], 0, (mxArray*)prhs[1]);
        return;
    } else if (strcmp(what, "free_twice") == 0) {
        void* p = mxMalloc(8);
        mxFree(p);
        mxFree(p);
    } else if (strcmp(what, "raise") == 0) {
        mxMalloc(64);
        mxCreateDoubleMatrix(3, 3, mxREAL);
        plhs[0] = mxCreateDoubleScalar(5);
        mexErrMsgIdAndTxt("Vantrel:faulty:Raised", "*** faulty[mex]: raised %d after %s.", 7, "work");
    } else if (strcmp(what, "read_string") == 0) {
        // A string's data is no char: MATLAB gives it no meaning.
        mxGetData(prhs[1]);
        mxGetChars(prhs[1]);
        mxGetM(prhs[1]);
    } else if (strcmp(what, "print") == 0) {
        mexPrintf("line %d\n", 1);
        mexPrintf("%s\n", "two");
    } else if (strcmp(what, "malloc") == 0) {
        if (mxMalloc(8) == NULL)
            mexErrMsgIdAndTxt("Vantrel:faulty:NoMemory", "no memory");
        mexErrMsgIdAndTxt("Vantrel:faulty:Got", "got memory");
    }
    plhs[0] = mxCreateDoubleScalar(g_calls);
}
