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

// Every error of this plug-in: the identifier's prefix and the message's head.
#define ERR_ID "Vantrel:PackRow:"
#define ERR_HEAD "PackRow: "

static const char* const kBadCellId = ERR_ID "BadCellElement";

// What the first pass learns of the cells.
struct Packing {
    mxClassID cls;       // the class of cell 0: every non-empty cell has it
    size_t elementSize;  // the bytes of one element of that class
    uint64_t total;      // the elements of all cells together
    bool unassigned;     // whether a never-assigned cell was met
};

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

// Cell 0 sets the class and element size; a never-assigned cell 0 stands for
// an empty double.
static Packing FirstCellPacking(const mxArray* cells)
{
    Packing packing = {mxDOUBLE_CLASS, sizeof(double), 0, false};
    const mxArray* first = mxGetCell(cells, 0);
    if (first != NULL) {
        packing.cls = mxGetClassID(first);
        packing.elementSize = mxGetElementSize(first);
        if (!(mxIsNumeric(first) || mxIsChar(first) || mxIsLogical(first)) || mxIsComplex(first))
            mexErrMsgIdAndTxt(kBadCellId, ERR_HEAD "Cell elements must be numeric or char arrays.");
    }
    return packing;
}

// First pass: classes and counts only. Empty cells, of any class, add
// nothing and are not looked at further. A copy of count * size bytes
// would drop the imaginary part of a complex cell, and would read past
// the stored values of a sparse one: both are refused rather than
// losing data silently.
static void CountCells(const mxArray* cells, uint64_t n, Packing* packing)
{
    for (uint64_t i = 0; i < n; i++) {
        const mxArray* cell = mxGetCell(cells, (mwIndex)i);
        if (cell == NULL) {
            packing->unassigned = true;
            continue;
        }
        const uint64_t count = (uint64_t)mxGetNumberOfElements(cell);
        if (count == 0)
            continue;
        if (mxGetClassID(cell) != packing->cls)
            mexErrMsgIdAndTxt(kBadCellId, ERR_HEAD "Cell elements have different types.");
        if (mxIsComplex(cell))
            mexErrMsgIdAndTxt(kBadCellId, ERR_HEAD "Complex cell elements are not handled.");
        if (mxIsSparse(cell))
            mexErrMsgIdAndTxt(kBadCellId, ERR_HEAD "Sparse cell elements are not handled.");
        packing->total += count;
    }
}

// Second pass: the test for never-assigned cells only where one was met.
static void CopyCells(char* out, const mxArray* cells, uint64_t n, const Packing* packing)
{
    if (packing->unassigned) {
        for (uint64_t i = 0; i < n; i++) {
            const mxArray* cell = mxGetCell(cells, (mwIndex)i);
            if (cell != NULL)
                out = CopyCell(out, cell, packing->elementSize);
        }
    } else {
        for (uint64_t i = 0; i < n; i++)
            out = CopyCell(out, mxGetCell(cells, (mwIndex)i), packing->elementSize);
    }
}

extern "C" VANTREL_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[])
{
    if (nrhs != 1)
        mexErrMsgIdAndTxt(ERR_ID "BadNInput", ERR_HEAD "1 input required.");
    if (nlhs > 1)
        mexErrMsgIdAndTxt(ERR_ID "BadNOutput", ERR_HEAD "1 output allowed.");
    const mxArray* cells = prhs[0];
    if (!mxIsCell(cells))
        mexErrMsgIdAndTxt(ERR_ID "BadtypeInput1", ERR_HEAD "Input must be a cell.");

    const uint64_t n = (uint64_t)mxGetNumberOfElements(cells);
    if (n == 0) {
        plhs[0] = mxCreateDoubleMatrix(0, 0, mxREAL);
        return;
    }
    Packing packing = FirstCellPacking(cells);
    CountCells(cells, n, &packing);

    // Always 0x0 when there is nothing to hold, never 1x0.
    const mwSize rows = packing.total == 0 ? 0 : 1;
    const mwSize cols = (mwSize)packing.total;
    if (packing.cls == mxCHAR_CLASS) {
        mwSize dims[2] = {rows, cols};
        plhs[0] = mxCreateCharArray(2, dims);
    } else {
        plhs[0] = mxCreateNumericMatrix(rows, cols, packing.cls, mxREAL);
    }
    if (packing.total != 0)
        CopyCells((char*)mxGetData(plhs[0]), cells, n, &packing);
}
