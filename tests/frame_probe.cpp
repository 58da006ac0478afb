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
