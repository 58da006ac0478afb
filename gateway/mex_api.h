// The host's C Matrix API as the plug-ins see it.
//
// A build through the host's own `mex` command (MATLAB's, or Octave's
// `mkoctfile --mex`) uses that host's mex.h. The project's CMake builds define
// VANTREL_OWN_MX_API and get the declarations below instead: written from the
// documented interface with 64-bit sizes and indices, so every function whose
// signature carries a size, an index or a dimension list binds to its `_730`
// entry point. Keep this list in step with gateway/libmx.def and
// gateway/libmex.def, from which the Windows import libraries are made.
#ifndef VANTREL_MEX_API_H
#define VANTREL_MEX_API_H

#ifndef VANTREL_OWN_MX_API
#include <mex.h>
#else

#include <stddef.h>
#include <stdint.h>

// Declares by hand the array handle, the scalar types and the host functions that a build without
// the host's mex.h links against. mxArray stays incomplete, so plug-ins hold only pointers to it
// and reach its contents through the calls below. A plug-in writes the plain name, the
// preprocessor turns it into the versioned one where a macro exists, and C linkage lets that exact
// name bind to the host's library.
typedef struct mxArray_tag mxArray;
// Must be as wide as what the `_730` entry points read: dimension lists pass by pointer, so a
// 32-bit type here would make the host read two entries as one.
typedef size_t mwSize;
typedef size_t mwIndex;
// Its two bytes make kHostCharsAreBytes false in gateway.cpp, so names are copied there unit by
// unit with no UTF-8 decoding.
typedef char16_t mxChar;        // one UTF-16 code unit
typedef unsigned char mxLogical;  // one byte, 0 or 1

// The numbers are part of the host's binary interface and follow from the order alone:
// mxDOUBLE_CLASS is 6 and mxUINT64_CLASS is 15. An entry inserted or moved would shift those after
// it.
typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS,
    mxSTRUCT_CLASS,
    mxLOGICAL_CLASS,
    mxCHAR_CLASS,
    mxVOID_CLASS,
    mxDOUBLE_CLASS,
    mxSINGLE_CLASS,
    mxINT8_CLASS,
    mxUINT8_CLASS,
    mxINT16_CLASS,
    mxUINT16_CLASS,
    mxINT32_CLASS,
    mxUINT32_CLASS,
    mxINT64_CLASS,
    mxUINT64_CLASS,
    mxFUNCTION_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

// These macros take no arguments, so they also rename a function whose address is taken. A new one
// needs its `_730` declaration below as well, or its uses do not compile.
#define mxCreateNumericMatrix mxCreateNumericMatrix_730
#define mxCreateNumericArray mxCreateNumericArray_730
#define mxCreateDoubleMatrix mxCreateDoubleMatrix_730
#define mxCreateLogicalMatrix mxCreateLogicalMatrix_730
#define mxCreateLogicalArray mxCreateLogicalArray_730
#define mxCreateCharArray mxCreateCharArray_730
#define mxCreateCellArray mxCreateCellArray_730
#define mxCreateCellMatrix mxCreateCellMatrix_730
#define mxCreateStructMatrix mxCreateStructMatrix_730
#define mxCreateStructArray mxCreateStructArray_730
#define mxCreateSparse mxCreateSparse_730
#define mxCreateSparseLogicalMatrix mxCreateSparseLogicalMatrix_730
#define mxGetCell mxGetCell_730
#define mxSetCell mxSetCell_730
#define mxGetFieldByNumber mxGetFieldByNumber_730
#define mxSetFieldByNumber mxSetFieldByNumber_730
#define mxGetField mxGetField_730
#define mxSetField mxSetField_730
#define mxGetNumberOfDimensions mxGetNumberOfDimensions_730
#define mxGetDimensions mxGetDimensions_730
#define mxSetDimensions mxSetDimensions_730
#define mxSetM mxSetM_730
#define mxSetN mxSetN_730
#define mxGetIr mxGetIr_730
#define mxGetJc mxGetJc_730
#define mxGetNzmax mxGetNzmax_730
#define mxGetString mxGetString_730
#define mxCalcSingleSubscript mxCalcSingleSubscript_730
#define mxCreateStringFromNChars mxCreateStringFromNChars_730

#ifdef __cplusplus
extern "C" {
#endif

// Functions with a size, an index or a dimension list: `_730` entry points.
mxArray* mxCreateNumericMatrix_730(mwSize m, mwSize n, mxClassID classid, mxComplexity flag);
mxArray* mxCreateNumericArray_730(mwSize ndim, const mwSize* dims, mxClassID classid,
                                  mxComplexity flag);
mxArray* mxCreateDoubleMatrix_730(mwSize m, mwSize n, mxComplexity flag);
mxArray* mxCreateLogicalMatrix_730(mwSize m, mwSize n);
mxArray* mxCreateLogicalArray_730(mwSize ndim, const mwSize* dims);
mxArray* mxCreateCharArray_730(mwSize ndim, const mwSize* dims);
mxArray* mxCreateCellArray_730(mwSize ndim, const mwSize* dims);
mxArray* mxCreateCellMatrix_730(mwSize m, mwSize n);
mxArray* mxCreateStructMatrix_730(mwSize m, mwSize n, int nfields, const char** fieldnames);
mxArray* mxCreateStructArray_730(mwSize ndim, const mwSize* dims, int nfields,
                                 const char** fieldnames);
// `nzmax` is the room for nonzero elements, not their count; the column starts from mxGetJc tell
// how many are in use.
mxArray* mxCreateSparse_730(mwSize m, mwSize n, mwSize nzmax, mxComplexity flag);
mxArray* mxCreateSparseLogicalMatrix_730(mwSize m, mwSize n, mwSize nzmax);
mxArray* mxGetCell_730(const mxArray* pa, mwIndex i);
// The cell takes ownership of `value`: TextAsString therefore destroys only the cell, and the text
// goes with it. An element already in place is not freed by the call.
void mxSetCell_730(mxArray* pa, mwIndex i, mxArray* value);
mxArray* mxGetFieldByNumber_730(const mxArray* pa, mwIndex i, int fieldnum);
void mxSetFieldByNumber_730(mxArray* pa, mwIndex i, int fieldnum, mxArray* value);
mxArray* mxGetField_730(const mxArray* pa, mwIndex i, const char* fieldname);
void mxSetField_730(mxArray* pa, mwIndex i, const char* fieldname, mxArray* value);
mwSize mxGetNumberOfDimensions_730(const mxArray* pa);
// The list belongs to the array and must not be freed or written through.
const mwSize* mxGetDimensions_730(const mxArray* pa);
int mxSetDimensions_730(mxArray* pa, const mwSize* dims, mwSize ndim);
void mxSetM_730(mxArray* pa, mwSize m);
void mxSetN_730(mxArray* pa, mwSize n);
mwIndex* mxGetIr_730(const mxArray* pa);
mwIndex* mxGetJc_730(const mxArray* pa);
mwSize mxGetNzmax_730(const mxArray* pa);
// `buflen` counts the terminating zero, so n single-byte characters need n + 1. A nonzero return
// means failure or a cut text.
int mxGetString_730(const mxArray* pa, char* buf, mwSize buflen);
mwIndex mxCalcSingleSubscript_730(const mxArray* pa, mwSize nsubs, const mwIndex* subs);
mxArray* mxCreateStringFromNChars_730(const char* str, mwSize n);

// Functions with their plain names.
size_t mxGetNumberOfElements(const mxArray* pa);
size_t mxGetElementSize(const mxArray* pa);
size_t mxGetM(const mxArray* pa);
// Columns times all higher dimensions: a 2x3x4 array gives 12.
size_t mxGetN(const mxArray* pa);
mxClassID mxGetClassID(const mxArray* pa);
const char* mxGetClassName(const mxArray* pa);
bool mxIsChar(const mxArray* pa);
bool mxIsCell(const mxArray* pa);
bool mxIsStruct(const mxArray* pa);
bool mxIsNumeric(const mxArray* pa);
bool mxIsLogical(const mxArray* pa);
bool mxIsDouble(const mxArray* pa);
bool mxIsSingle(const mxArray* pa);
bool mxIsUint64(const mxArray* pa);
bool mxIsComplex(const mxArray* pa);
bool mxIsSparse(const mxArray* pa);
bool mxIsEmpty(const mxArray* pa);
bool mxIsFunctionHandle(const mxArray* pa);
bool mxIsClass(const mxArray* pa, const char* classname);
void* mxGetData(const mxArray* pa);
double* mxGetPr(const mxArray* pa);
double* mxGetPi(const mxArray* pa);
void* mxGetImagData(const mxArray* pa);
// Converts the first element to double, so 64-bit integers beyond 2^53 may lose their low digits.
double mxGetScalar(const mxArray* pa);
// The characters carry no terminating zero; take the length from mxGetNumberOfElements.
mxChar* mxGetChars(const mxArray* pa);
mxLogical* mxGetLogicals(const mxArray* pa);
double mxGetNaN(void);
double mxGetInf(void);
bool mxIsFinite(double x);
bool mxIsNaN(double x);
bool mxIsInf(double x);
mxArray* mxCreateDoubleScalar(double value);
mxArray* mxCreateLogicalScalar(bool value);
mxArray* mxCreateString(const char* str);
void mxDestroyArray(mxArray* pa);
mxArray* mxDuplicateArray(const mxArray* in);
void* mxMalloc(size_t n);
// The zero fill matters to TakeTextInputs, where a null slot means that the input was not
// converted.
void* mxCalloc(size_t n, size_t size);
void* mxRealloc(void* ptr, size_t size);
void mxFree(void* ptr);

// libmex
void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);
void mexErrMsgTxt(const char* message);
void mexWarnMsgIdAndTxt(const char* identifier, const char* format, ...);
int mexPrintf(const char* format, ...);
// `prhs` is not const here, hence the const_cast in CallHost. The caller owns the arrays returned
// in `plhs`.
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[],
                  const char* functionName);

#ifdef __cplusplus
}
#endif

#endif  // VANTREL_OWN_MX_API

#endif  // VANTREL_MEX_API_H
