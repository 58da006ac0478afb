// StampRead(FileName, TimeType, FieldType): the creation, last-access and
// last-write times of a file or folder, as date vectors or raw values.
#include "timetypes.h"

// Every error of this plug-in: the identifier's prefix and the message's head.
#define ERR_ID "Vantrel:StampRead:"
#define ERR_HEAD "*** StampRead[mex]: "

static const char* const kNoMemoryId = ERR_ID "NoMemory";
static const char* const kNoMemoryMessage = ERR_HEAD "Cannot get memory for FileName.";

// One time in the chosen type: a date vector, or the raw value for Native.
// Every conversion is made before the array is created.
static mxArray* MakeTimeValue(const FILETIME* time, TimeType type)
{
    SYSTEMTIME parts = {0, 0, 0, 0, 0, 0, 0, 0};
    switch (type) {
    case Win: {
        FILETIME local;
        if (!FileTimeToLocalFileTime(time, &local))
            mexErrMsgIdAndTxt(ERR_ID "BadUTC2Local", ERR_HEAD "UTC to local FILETIME failed!");
        if (!FileTimeToSystemTime(&local, &parts))
            mexErrMsgIdAndTxt(ERR_ID "BadToSystemTimeWIN",
                              ERR_HEAD "FILETIME to SYTEMTIME failed!");
        break;
    }
    case Local: {
        SYSTEMTIME utc;
        if (!FileTimeToSystemTime(time, &utc))
            mexErrMsgIdAndTxt(ERR_ID "BadToSystemTimeLOCAL",
                              ERR_HEAD "FILETIME to SYTEMTIME failed!");
        if (!SystemTimeToTzSpecificLocalTime(NULL, &utc, &parts))
            mexErrMsgIdAndTxt(ERR_ID "BadToTzSystemTime",
                              ERR_HEAD "FILETIME to specific SYTEMTIME failed!");
        break;
    }
    case UTC:
        if (!FileTimeToSystemTime(time, &parts))
            mexErrMsgIdAndTxt(ERR_ID "BadToSystemTimeUTC",
                              ERR_HEAD "FILETIME to SYTEMTIME failed!");
        break;
    case Native: {
        mxArray* raw = mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL);
        *(uint64_t*)mxGetData(raw) = RawValueOf(time);
        return raw;
    }
    default:
        mexErrMsgIdAndTxt(ERR_ID "BadTypeSwitch", ERR_HEAD "Programming error!");
        return NULL;
    }
    return MakeDateVector(&parts);
}

// The time type of the 2nd input; an empty input of any class keeps Local.
static TimeType TimeTypeInput(int nrhs, const mxArray* prhs[])
{
    TimeType type = Local;
    if (nrhs >= 2 && !mxIsEmpty(prhs[1])) {
        if (!mxIsChar(prhs[1]))
            mexErrMsgIdAndTxt(ERR_ID "BadTimeType",
                              ERR_HEAD "2nd input [TimeType] must be a string.");
        if (!TimeTypeFromLetter(KeyLetter(prhs[1]), &type))
            mexErrMsgIdAndTxt(ERR_ID "BadTimeType", ERR_HEAD "[TimeType] string not recognized.");
    }
    return type;
}

// The field letter of the 3rd input; an empty input of any class keeps 's',
// the struct of all three times.
static int FieldInput(int nrhs, const mxArray* prhs[])
{
    int field = 's';
    if (nrhs == 3 && !mxIsEmpty(prhs[2])) {
        if (!mxIsChar(prhs[2]))
            mexErrMsgIdAndTxt(ERR_ID "BadFieldType",
                              ERR_HEAD "3rd input [FieldType] must be a string.");
        field = KeyLetter(prhs[2]);
        if (field != 's' && field != 'c' && field != 'a' && field != 'w')
            mexErrMsgIdAndTxt(ERR_ID "BadOutputType",
                              ERR_HEAD "[FieldType] string not recognized.");
    }
    return field;
}

// Creation, last access and last write of the named file or folder.
static void ReadFileTimes(const mxArray* fileName, FILETIME times[3])
{
    WideChar* name = MakeWideName(fileName, kNoMemoryId, kNoMemoryMessage);
    // Access 0 reads the times without read access; backup semantics open a
    // folder as well as a file. A name holding a zero names no file.
    HANDLE file = HoldsZeroChar(fileName)
                      ? INVALID_HANDLE_VALUE
                      : CreateFileW(name, 0, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        // The name's buffers are left to the host's reclaim.
        mexErrMsgIdAndTxt(ERR_ID "MissFile", ERR_HEAD "File or folder is not existing: %s",
                          WideToUtf8(name, kNoMemoryId, kNoMemoryMessage));
    }
    mxFree(name);

    // The handle is closed before the query's answer is looked at, so no
    // error finds it open.
    BOOL queried = GetFileTime(file, &times[0], &times[1], &times[2]);
    CloseHandle(file);
    if (!queried)
        mexErrMsgIdAndTxt(ERR_ID "CreateFileFailed", ERR_HEAD "StampRead[win] failed!");
}

static void Gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (nrhs < 1 || nrhs > 3)
        mexErrMsgIdAndTxt(ERR_ID "BadNInput", ERR_HEAD "1 to 3 inputs required.");
    TimeType type = TimeTypeInput(nrhs, prhs);
    int field = FieldInput(nrhs, prhs);
    if (nlhs > 1)
        mexErrMsgIdAndTxt(ERR_ID "BadNOutput", ERR_HEAD "1 output allowed.");
    if (!mxIsChar(prhs[0]))
        mexErrMsgIdAndTxt(ERR_ID "BadFileName", ERR_HEAD "1st input must be the file name.");

    FILETIME times[3];
    ReadFileTimes(prhs[0], times);

    // The zone's rules, read once for all the conversions of the call.
    if (type == Local || type == Win)
        ReadTimeZoneRules();
    if (field == 's') {
        static const char* fieldNames[3] = {"Creation", "Access", "Write"};
        plhs[0] = mxCreateStructMatrix(1, 1, 3, fieldNames);
        for (int k = 0; k < 3; k++)
            mxSetFieldByNumber(plhs[0], 0, k, MakeTimeValue(&times[k], type));
    } else {
        int picked = field == 'c' ? 0 : field == 'a' ? 1 : 2;
        plhs[0] = MakeTimeValue(&times[picked], type);
    }
}

// Text inputs, which MATLAB callers may give as strings: the name, TimeType
// and FieldType (every input).
static const TextKind kTextKinds[] = {kOneText};
static const TextInputs kTextInputs = {kTextKinds, 1, false, kNoMemoryId, kNoMemoryMessage};

extern "C" VANTREL_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[])
{
    CallWithTextInputs(Gateway, &kTextInputs, nlhs, plhs, nrhs, prhs);
}
