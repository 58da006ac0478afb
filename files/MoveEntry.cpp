// MoveEntry: rename or move a file, replacing an existing destination only
// when asked to.
//
// [Status, Text] = MoveEntry(Source, Dest, Mode)
//
// The rename never replaces a destination by itself. When it fails, the
// cause is found by existence tests; with forced replacement the destination
// is removed (files only) and the rename tried once more. The outcome is a
// status and text when outputs are asked for, an error otherwise.
#include "../gateway/gateway.h"
#include "../gateway/win_services.h"

// Every error of this plug-in: the identifier's prefix and the message's head.
#define ERR_ID "Vantrel:MoveEntry:"
#define ERR_HEAD "*** MoveEntry[mex]: "

static const char* const kNoMemoryId = ERR_ID "NoMemory";
static const char* const kNoMemoryMessage = ERR_HEAD "Cannot get memory for wchar string.";

// Status codes; success is 1 and every failure negative.
enum {
    kRenamed = 1,
    kNoSource = -1,
    kDestExists = -2,
    kDestKept = -3,
    kUnknown = -4
};

static const char* StatusText(int status)
{
    switch (status) {
    case kRenamed: return "";
    case kNoSource: return "Source is not existing.";
    case kDestExists: return "Destination is existing already.";
    case kDestKept: return "Destination is write protected or a folder.";
    default: return "Unknown problem.";
    }
}

// True when removing Dest would lose the file that Source leads to: Source
// is a link (or a chain of them) to the very entry Dest names, or another
// spelling of Dest's name. A second hard link of the file keeps it once Dest
// is gone, so Source as a plain name of a file with other names is not.
static bool DestIsSourceFile(const WideChar* source, const WideChar* dest)
{
    FileIdentity target, entry, own;
    if (!QueryFileIdentity(source, true, &target) || !QueryFileIdentity(dest, false, &entry))
        return false;
    if (target.volume != entry.volume || target.index != entry.index)
        return false;
    bool sourceIsLink = !QueryFileIdentity(source, false, &own) || own.volume != target.volume ||
                        own.index != target.index;
    return sourceIsLink || target.links < 2;
}

// The rename and, when it fails, the diagnosis: the first cause found
// decides. The entries may change between the calls; the status then tells
// what the tests saw.
static int Rename(const WideChar* source, const WideChar* dest, bool force)
{
    if (_wrename(source, dest) == 0)
        return kRenamed;
    if (_waccess(source, 0) != 0)
        return kNoSource;
    if (_waccess(dest, 0) != 0)
        return kUnknown;
    if (!force)
        return kDestExists;
    // Dest is kept as a destination that cannot be removed: the file would
    // go with it, and the rename would leave a link to nothing.
    if (DestIsSourceFile(source, dest) || _wremove(dest) != 0)
        return kDestKept;
    return _wrename(source, dest) == 0 ? kRenamed : kUnknown;
}

static void Gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (nrhs < 2 || nrhs > 3)
        mexErrMsgIdAndTxt(ERR_ID "BadNInput", ERR_HEAD "2 or 3 inputs required.");
    if (nlhs > 2)
        mexErrMsgIdAndTxt(ERR_ID "BadNOutput", ERR_HEAD "2 outputs allowed.");
    if (!mxIsChar(prhs[0]) || !mxIsChar(prhs[1]))
        mexErrMsgIdAndTxt(ERR_ID "BadInputType", ERR_HEAD "Inputs must be strings.");
    bool force = false;
    if (nrhs == 3) {
        if (!mxIsChar(prhs[2]))
            mexErrMsgIdAndTxt(ERR_ID "BadTypeInput3",
                              ERR_HEAD "3rd input [Mode] must be a string.");
        if (!mxIsEmpty(prhs[2])) {
            unsigned int key = FirstCharUnit(prhs[2]);
            force = key == 'F' || key == 'f';
        }
    }

    WideChar* source = MakeWideName(prhs[0], kNoMemoryId, kNoMemoryMessage);
    WideChar* dest = MakeWideName(prhs[1], kNoMemoryId, kNoMemoryMessage);
    // A name holding a zero names no file, and the rename is not tried: a
    // Source so named is missing; a Dest so named cannot be made, which the
    // diagnosis reports as for any rename that fails to an absent Dest.
    int status;
    if (HoldsZeroChar(prhs[0]))
        status = kNoSource;
    else if (HoldsZeroChar(prhs[1]))
        status = _waccess(source, 0) != 0 ? kNoSource : kUnknown;
    else
        status = Rename(source, dest, force);

    if (nlhs > 0) {
        plhs[0] = mxCreateDoubleScalar((double)status);
        if (nlhs > 1)
            plhs[1] = mxCreateString(StatusText(status));
    } else if (status != kRenamed) {
        char* shownSource = WideToUtf8(source, kNoMemoryId, kNoMemoryMessage);
        char* shownDest = WideToUtf8(dest, kNoMemoryId, kNoMemoryMessage);
        mexErrMsgIdAndTxt(ERR_ID "Failed",
                          ERR_HEAD "Cannot rename file: %s\n    Source: %s\n    Dest:   %s",
                          StatusText(status), shownSource, shownDest);
    }
    mxFree(source);
    mxFree(dest);
}

// Text inputs, which MATLAB callers may give as strings: the source, the
// destination and the mode (every input).
static const TextKind kTextKinds[] = {kOneText};
static const TextInputs kTextInputs = {kTextKinds, 1, false, kNoMemoryId, kNoMemoryMessage};

extern "C" VANTREL_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[])
{
    CallWithTextInputs(Gateway, &kTextInputs, nlhs, plhs, nrhs, prhs);
}
