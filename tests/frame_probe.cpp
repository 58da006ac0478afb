// Exposes the frame's helpers to the tests, built only for them.
#include "gateway.h"

#include <string.h>

static const char* kNoMemoryId = "Vantrel:frameprobe:NoMemory";
static const char* kNoMemoryMessage = "*** frameprobe[mex]: Cannot get memory.";

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    (void)nlhs;
    (void)nrhs;
    char what[16] = "";
    mxGetString(prhs[0], what, sizeof what);
    if (strcmp(what, "call") == 0) {
        // The host's mexCallMATLAB: function prhs[1] of prhs[2].
        char function[16] = "";
        mxGetString(prhs[1], function, sizeof function);
        mxArray* in[1] = {(mxArray*)prhs[2]};
        mexCallMATLAB(1, plhs, 1, in, function);
        return;
    }
    if (strcmp(what, "class") == 0) {
        // What a plug-in may ask of any array: its class and its size.
        plhs[0] = mxCreateString(mxGetClassName(prhs[1]));
        plhs[1] = mxCreateLogicalScalar(mxIsClass(prhs[1], "string") && !mxIsChar(prhs[1]));
        mwSize ndim = mxGetNumberOfDimensions(prhs[1]);
        plhs[2] = mxCreateDoubleMatrix(1, ndim + 1, mxREAL);
        for (mwSize d = 0; d < ndim; d++)
            mxGetPr(plhs[2])[d] = (double)mxGetDimensions(prhs[1])[d];
        mxGetPr(plhs[2])[ndim] = (double)mxGetNumberOfElements(prhs[1]);
        return;
    }
    WideChar* wide = MakeWideName(prhs[1], kNoMemoryId, kNoMemoryMessage);
    size_t units = 0;
    while (wide[units] != 0)
        units++;
    if (strcmp(what, "wide") == 0) {
        // The units with the terminating zero.
        plhs[0] = mxCreateNumericMatrix(1, units + 1, mxUINT16_CLASS, mxREAL);
        memcpy(mxGetData(plhs[0]), wide, (units + 1) * sizeof(WideChar));
    } else if (strcmp(what, "utf8") == 0) {
        char* text = WideToUtf8(wide, kNoMemoryId, kNoMemoryMessage);
        size_t bytes = strlen(text);
        plhs[0] = mxCreateNumericMatrix(1, bytes, mxUINT8_CLASS, mxREAL);
        // An empty array may have no data at all: memcpy takes no null.
        if (bytes != 0)
            memcpy(mxGetData(plhs[0]), text, bytes);
        mxFree(text);
    } else if (strcmp(what, "host") == 0) {
        plhs[0] = MakeHostString(wide, units);
    } else if (strcmp(what, "first") == 0) {
        plhs[0] = mxCreateDoubleScalar(FirstCharUnit(prhs[1]));
    }
    mxFree(wide);
}
