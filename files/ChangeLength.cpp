// ChangeLength: set the length of an existing file, or change it by a signed
// number of bytes.
//
// [Status, Text] = ChangeLength(FileName, Bytes, Mode)
//
// The file is opened for writing with share mode 0, so no other handle may
// be open on it meanwhile; its pointer is moved and the end of file set
// there. A failure is diagnosed from the file's attributes and reported as a
// status and text when outputs are asked for, as an error otherwise.
#include "../gateway/gateway.h"
#include "../gateway/win_services.h"

#include <stdint.h>

// Every error of this plug-in: the identifier's prefix and the message's head.
#define ERR_ID "Vantrel:ChangeLength:"
#define ERR_HEAD "*** ChangeLength[mex]: "

static const char* const kNoMemoryId = ERR_ID "NoMemory";
static const char* const kNoMemoryMessage = ERR_HEAD "Cannot get memory for unicode string.";

// Status codes; success is 0 and every failure negative.
enum {
    kChanged = 0,
    kIsFolder = -1,
    kNotFound = -2,
    kNoSpace = -3,
    kBadPosition = -4,
    kLocked = -5
};

static const char* StatusText(int status)
{
    switch (status) {
    case kChanged: return "";
    case kIsFolder: return "Given path is a directory, or file is read-only.";
    case kNotFound: return "File not found.";
    case kNoSpace: return "No space on device.";
    case kBadPosition: return "File length must be positive.";
    default: return "File is write protected or in use.";
    }
}

// Truncated toward zero; NaN, infinite and out-of-range values become -2^63.
// The range is tested in double: converting a double beyond the 64-bit range
// to an integer is undefined.
static int64_t BytesFromDouble(double value)
{
    const double twoTo63 = 9223372036854775808.0;
    if (value >= -twoTo63 && value < twoTo63)
        return (int64_t)value;
    return INT64_MIN;
}

// Opens the file alone, moves its end and closes it again: the status.
static int Resize(const WideChar* name, int64_t bytes, bool fromEnd)
{
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD attributes = GetFileAttributesW(name);
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return kNotFound;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return kIsFolder;
        return kLocked;
    }
    LARGE_INTEGER distance;
    distance.QuadPart = bytes;
    int status;
    if (!SetFilePointerEx(file, distance, NULL, fromEnd ? FILE_END : FILE_BEGIN))
        status = kBadPosition;
    else if (!SetEndOfFile(file))
        status = kNoSpace;
    else
        status = kChanged;
    CloseHandle(file);
    return status;
}

static void Gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (nrhs < 2 || nrhs > 3)
        mexErrMsgIdAndTxt(ERR_ID "BadNInput", ERR_HEAD "2 or 3 inputs required.");
    if (nlhs > 2)
        mexErrMsgIdAndTxt(ERR_ID "BadNOutput", ERR_HEAD "2 outputs allowed.");
    if (!mxIsChar(prhs[0]) || mxIsEmpty(prhs[0]))
        mexErrMsgIdAndTxt(ERR_ID "BadTypeInput1", ERR_HEAD "File name must be a non-empty string.");
    if (!mxIsNumeric(prhs[1]) || mxGetNumberOfElements(prhs[1]) != 1)
        mexErrMsgIdAndTxt(ERR_ID "BadTypeInput2", ERR_HEAD "[Bytes] must be a numerical scalar.");
    bool fromEnd = false;
    if (nrhs == 3) {
        if (!mxIsChar(prhs[2]))
            mexErrMsgIdAndTxt(ERR_ID "BadTypeInput3",
                              ERR_HEAD "3rd input [Mode] must be a string.");
        if (!mxIsEmpty(prhs[2])) {
            // The whole first unit counts: a letter whose low byte is 's'
            // is not 's'.
            unsigned int key = FirstCharUnit(prhs[2]);
            if (key == 'M' || key == 'm')
                fromEnd = true;
            else if (key != 'S' && key != 's')
                mexErrMsgIdAndTxt(ERR_ID "UnknownStringInput3",
                                  ERR_HEAD "Input [Mode] must be 'set' or 'move'.");
        }
    }

    WideChar* name = MakeWideName(prhs[0], kNoMemoryId, kNoMemoryMessage);
    int64_t bytes = BytesFromDouble(mxGetScalar(prhs[1]));
    // A name holding a zero names no file: no file call is made for it.
    int status = HoldsZeroChar(prhs[0]) ? kNotFound : Resize(name, bytes, fromEnd);

    if (nlhs > 0) {
        plhs[0] = mxCreateDoubleScalar((double)status);
        if (nlhs > 1)
            plhs[1] = mxCreateString(StatusText(status));
    } else if (status != kChanged) {
        char* shown = WideToUtf8(name, kNoMemoryId, kNoMemoryMessage);
        mexErrMsgIdAndTxt(ERR_ID "Failed", ERR_HEAD "Cannot resize file: %s\n    File: %s",
                          StatusText(status), shown);
    }
    mxFree(name);
}

// Text inputs, which MATLAB callers may give as strings: the name and the mode.
static const TextKind kTextKinds[] = {kOneText, kNotText, kOneText};
static const TextInputs kTextInputs = {kTextKinds, 3, false, kNoMemoryId, kNoMemoryMessage};

extern "C" VANTREL_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[])
{
    CallWithTextInputs(Gateway, &kTextInputs, nlhs, plhs, nrhs, prhs);
}
