// StampWrite(FileName, TimeSpec, Time, TimeType): sets the creation,
// last-access or last-write time of a file or folder and leaves the other two.
#include "timetypes.h"

#include <string.h>

// Every error of this plug-in: the identifier's prefix and the message's head.
#define ERR_ID "Vantrel:StampWrite:"
#define ERR_HEAD "*** StampWrite[mex]: "

static const char* const kNoMemoryId = ERR_ID "NoMemory";
static const char* const kNoMemoryMessage = ERR_HEAD "Cannot get memory for file name.";

// The six elements of a double array that has exactly six, in storage order.
// A sparse array stores only its nonzeros: it is read as the dense array it
// stands for.
static void ReadDateVector(const mxArray* array, double vector[6])
{
    const double* values = mxGetPr(array);
    if (!mxIsSparse(array)) {
        memcpy(vector, values, 6 * sizeof(double));
        return;
    }
    for (int k = 0; k < 6; k++)
        vector[k] = 0.0;
    size_t rows = mxGetM(array), columns = mxGetN(array);
    const mwIndex* ir = mxGetIr(array);
    const mwIndex* jc = mxGetJc(array);
    for (size_t j = 0; j < columns; j++) {
        for (mwIndex k = jc[j]; k < jc[j + 1]; k++) {
            size_t index = j * rows + (size_t)ir[k];
            if (index < 6)
                vector[index] = values[k];
        }
    }
}

// Closes the handle, then raises: no error leaves the file open.
static void CloseAndRaise(HANDLE file, const char* id, const char* message)
{
    CloseHandle(file);
    mexErrMsgIdAndTxt(id, "%s", message);
}

// With four inputs the type is judged before anything else, the count of
// inputs included.
static TimeType TimeTypeInput(int nrhs, const mxArray* prhs[])
{
    TimeType type = Local;
    if (nrhs == 4) {
        if (!mxIsChar(prhs[3]) || mxIsEmpty(prhs[3]))
            mexErrMsgIdAndTxt(ERR_ID "BadType", ERR_HEAD "4th input [Type] must be a string.");
        if (!TimeTypeFromLetter(KeyLetter(prhs[3]), &type))
            mexErrMsgIdAndTxt(ERR_ID "BadInput4", ERR_HEAD "Unknown time type.");
    } else if (nrhs != 3) {
        mexErrMsgIdAndTxt(ERR_ID "BadNInput", ERR_HEAD "3 or 4 inputs required.");
    }
    return type;
}

// The name, the specifier's class, the time's class and size for its type,
// and the outputs; the specifier's letter is judged later.
static void CheckInputs(int nlhs, const mxArray* prhs[], TimeType type)
{
    if (!mxIsChar(prhs[0]))
        mexErrMsgIdAndTxt(ERR_ID "BadName", ERR_HEAD "1st input must be the file name.");
    if (!mxIsChar(prhs[1]) || mxIsEmpty(prhs[1]))
        mexErrMsgIdAndTxt(ERR_ID "BadTimeSpec", ERR_HEAD "2nd input is no time specifier.");
    if (type == Native) {
        if (!mxIsUint64(prhs[2]) || mxGetNumberOfElements(prhs[2]) != 1)
            mexErrMsgIdAndTxt(ERR_ID "BadDateNumber",
                              ERR_HEAD "3rd input must be a scalar UINT64.");
    } else if (!mxIsDouble(prhs[2]) || mxGetNumberOfElements(prhs[2]) != 6) {
        mexErrMsgIdAndTxt(ERR_ID "BadDateVector", ERR_HEAD "3rd input must be a date vector.");
    }
    if (nlhs != 0)
        mexErrMsgIdAndTxt(ERR_ID "BadNOutput", ERR_HEAD "No outputs allowed.");
}

// The named file or folder opened for setting its times.
static HANDLE OpenForWriting(const mxArray* fileName)
{
    WideChar* name = MakeWideName(fileName, kNoMemoryId, kNoMemoryMessage);
    // A name holding a zero names no file.
    HANDLE file = HoldsZeroChar(fileName)
                      ? INVALID_HANDLE_VALUE
                      : CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        // The name's buffers are left to the host's reclaim.
        mexErrMsgIdAndTxt(ERR_ID "MissingFile", ERR_HEAD "File is missing or write protected: %s",
                          WideToUtf8(name, kNoMemoryId, kNoMemoryMessage));
    }
    mxFree(name);
    return file;
}

// The FILETIME of a calendar time read in the type Win, Local or UTC. A
// conversion that fails closes the file and raises.
static FILETIME FileTimeOfParts(HANDLE file, const SYSTEMTIME* parts, TimeType type)
{
    FILETIME time = {0, 0};
    switch (type) {
    case Win: {
        FILETIME local;
        if (!SystemTimeToFileTime(parts, &local))
            CloseAndRaise(file, ERR_ID "BadWin_Sys2FileTime",
                          ERR_HEAD "Time to FILETIME failed. Invalid date?");
        if (!LocalFileTimeToFileTime(&local, &time))
            CloseAndRaise(file, ERR_ID "BadWin_Local2UTC",
                          ERR_HEAD "Local to UTC FILETIME failed!");
        break;
    }
    case Local: {
        SYSTEMTIME utc;
        if (!TzSpecificLocalTimeToSystemTime(NULL, parts, &utc))
            CloseAndRaise(file, ERR_ID "BadLocal_UTC2SysTime",
                          ERR_HEAD "Specific SYSTEMTIME to UTC failed. Invalid date?");
        if (!SystemTimeToFileTime(&utc, &time))
            CloseAndRaise(file, ERR_ID "BadLocal_Sys2FileTime",
                          ERR_HEAD "Time to FILETIME failed!");
        break;
    }
    case UTC:
        if (!SystemTimeToFileTime(parts, &time))
            CloseAndRaise(file, ERR_ID "BadUTC_Sys2FileTime",
                          ERR_HEAD "Time to FILETIME failed. Invalid date?");
        break;
    default:
        CloseAndRaise(file, ERR_ID "BadTypeSwitch",
                      ERR_HEAD "Bad switch type - programming error!");
    }
    return time;
}

// The FILETIME the 3rd input asks for: the raw value itself, or the date
// vector converted in its type.
static FILETIME TimeToSet(HANDLE file, const mxArray* value, TimeType type)
{
    if (type == Native)
        return FileTimeOfRaw(*(const uint64_t*)mxGetData(value));
    double vector[6];
    ReadDateVector(value, vector);
    SYSTEMTIME parts = {0, 0, 0, 0, 0, 0, 0, 0};
    DateVectorToSystemTime(vector, &parts);
    // The zone's rules, read once for the call.
    if (type == Local || type == Win)
        ReadTimeZoneRules();
    return FileTimeOfParts(file, &parts, type);
}

static void Gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    (void)plhs;
    TimeType type = TimeTypeInput(nrhs, prhs);
    CheckInputs(nlhs, prhs, type);
    HANDLE file = OpenForWriting(prhs[0]);
    // The letter is read now but judged only after the conversion.
    int which = KeyLetter(prhs[1]);
    FILETIME time = TimeToSet(file, prhs[2], type);

    if (which != 'c' && which != 'a' && which != 'w')
        CloseAndRaise(file, ERR_ID "BadTimeSpec", ERR_HEAD "Bad TimeSpec!");
    // The update takes a FILETIME of 0 as "leave this time as it is" and one
    // of all ones as "stop updating it": neither would set the time asked
    // for, and the call would report success all the same.
    uint64_t raw = RawValueOf(&time);
    if (raw == 0 || raw == UINT64_MAX)
        CloseAndRaise(file, ERR_ID "SetTimeFailed",
                      ERR_HEAD "The FILETIMEs 0 and 0xFFFFFFFFFFFFFFFF cannot be set.");

    // The one time chosen; null keeps the other two as they are.
    BOOL updated = SetFileTime(file, which == 'c' ? &time : NULL, which == 'a' ? &time : NULL,
                               which == 'w' ? &time : NULL);
    CloseHandle(file);
    if (!updated)
        mexErrMsgIdAndTxt(ERR_ID "SetTimeFailed",
                          ERR_HEAD "Windows-API call StampWrite failed.");
}

// Text inputs, which MATLAB callers may give as strings: the name, the time
// specifier and the time type.
static const TextKind kTextKinds[] = {kOneText, kOneText, kNotText, kOneText};
static const TextInputs kTextInputs = {kTextKinds, 4, false, kNoMemoryId, kNoMemoryMessage};

extern "C" VANTREL_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[])
{
    CallWithTextInputs(Gateway, &kTextInputs, nlhs, plhs, nrhs, prhs);
}
