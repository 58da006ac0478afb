// PackRow: the contents of all cells of a cell array, one after the other,
// in one row.
//
// Row = PackRow(C)
//
// Cell 0 sets the class and element size. A first pass, which reads no
// element data, checks every cell and counts the elements; the output is
// then made once at its final size and each cell's values reach it in one
// block copy.
#include "../gateway/gateway.h"

#include <stdint.h>
#include <string.h>

static const char* const kBadCellId = "Vantrel:PackRow:BadCellElement";

// Copies the values of a cell that holds an array to `out` and returns the
// position after them. An empty array copies nothing (its data may be null).
static char* CopyCell(char* out, const mxArray* cell, size_t elementSize)
{
    size_t bytes = (size_t)mxGetNumberOfElements(cell) * elementSize;
    if (bytes != 0) {
        memcpy(out, mxGetData(cell), bytes);
        out += bytes;
    }
    return out;
}

extern "C" VANTREL_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[])
{
    if (nrhs != 1)
        mexErrMsgIdAndTxt("Vantrel:PackRow:BadNInput", "PackRow: 1 input required.");
    if (nlhs > 1)
        mexErrMsgIdAndTxt("Vantrel:PackRow:BadNOutput", "PackRow: 1 output allowed.");
    const mxArray* cells = prhs[0];
    if (!mxIsCell(cells))
        mexErrMsgIdAndTxt("Vantrel:PackRow:BadtypeInput1", "PackRow: Input must be a cell.");

    const uint64_t n = (uint64_t)mxGetNumberOfElements(cells);
    if (n == 0) {
        plhs[0] = mxCreateDoubleMatrix(0, 0, mxREAL);
        return;
    }

    // A never-assigned cell 0 stands for an empty double.
    mxClassID refClass = mxDOUBLE_CLASS;
    size_t elementSize = sizeof(double);
    const mxArray* first = mxGetCell(cells, 0);
    if (first != NULL) {
        refClass = mxGetClassID(first);
        elementSize = mxGetElementSize(first);
        if (!(mxIsNumeric(first) || mxIsChar(first) || mxIsLogical(first)) || mxIsComplex(first))
            mexErrMsgIdAndTxt(kBadCellId, "PackRow: Cell elements must be numeric or char arrays.");
    }

    // First pass: classes and counts only. Empty cells, of any class, add
    // nothing and are not looked at further. A copy of count * size bytes
    // would drop the imaginary part of a complex cell, and would read past
    // the stored values of a sparse one: both are refused rather than
    // losing data silently.
    uint64_t total = 0;
    bool unassigned = false;
    for (uint64_t i = 0; i < n; i++) {
        const mxArray* cell = mxGetCell(cells, (mwIndex)i);
        if (cell == NULL) {
            unassigned = true;
            continue;
        }
        const uint64_t count = (uint64_t)mxGetNumberOfElements(cell);
        if (count == 0)
            continue;
        if (mxGetClassID(cell) != refClass)
            mexErrMsgIdAndTxt(kBadCellId, "PackRow: Cell elements have different types.");
        if (mxIsComplex(cell))
            mexErrMsgIdAndTxt(kBadCellId, "PackRow: Complex cell elements are not handled.");
        if (mxIsSparse(cell))
            mexErrMsgIdAndTxt(kBadCellId, "PackRow: Sparse cell elements are not handled.");
        total += count;
    }

    // Always 0x0 when there is nothing to hold, never 1x0.
    const mwSize rows = total == 0 ? 0 : 1;
    const mwSize cols = (mwSize)total;
    if (refClass == mxCHAR_CLASS) {
        mwSize dims[2] = {rows, cols};
        plhs[0] = mxCreateCharArray(2, dims);
    } else {
        plhs[0] = mxCreateNumericMatrix(rows, cols, refClass, mxREAL);
    }
    if (total == 0)
        return;

    // Second pass: the test for never-assigned cells only where one was met.
    char* out = (char*)mxGetData(plhs[0]);
    if (unassigned) {
        for (uint64_t i = 0; i < n; i++) {
            const mxArray* cell = mxGetCell(cells, (mwIndex)i);
            if (cell != NULL)
                out = CopyCell(out, cell, elementSize);
        }
    } else {
        for (uint64_t i = 0; i < n; i++)
            out = CopyCell(out, mxGetCell(cells, (mwIndex)i), elementSize);
    }
}
