// Absolutize: absolute paths from file names, resolved against the current
// directory without touching the file system, with the Windows long-path
// prefix taken off the names and put on the results as the style asks; a
// prefixed name that has no spelling without the prefix is its own answer.
//
// Path = Absolutize(FileName)
// Path = Absolutize(FileName, Style)
//
// FileName is a char array or a cell array of them; Style is 'auto' (the
// default: prefixed from 260 characters on), 'long' (never prefixed) or
// 'full' (always prefixed), judged by its first character.
#include "../gateway/gateway.h"
#include "../gateway/win_services.h"

#include <stdint.h>
#include <string.h>

// Every error of this plug-in: the identifier's prefix and the message's head.
#define ERR_ID "Vantrel:Absolutize:"
#define ERR_HEAD "*** Absolutize[mex]: "

// POSIX has no long-path prefix: names keep it as ordinary text and results
// never get one, but the style is still checked.
#ifdef _WIN32
static const bool kLongPathPrefix = true;
#else
static const bool kLongPathPrefix = false;
#endif

// The one prefix text, used in parts: 0..1 mark a network path, 2..3 and
// 4..7 the prefixed forms of a name, 0..3 the long-path prefix, 0..6 the
// prefix written before a network path in place of its first backslash.
static const WideChar kUncPrefix[] = {'\\', '\\', '?', '\\', 'U', 'N', 'C', '\\', 0};
static const size_t kLongPrefixLength = 4;
static const size_t kNetworkPrefixLength = 7;

static const WideChar kDot[] = {'.', 0};

// What follows a long-path prefix at `rest`: a drive ("C:"), the UNC form,
// or neither (a volume or device name such as Volume{...} or GLOBALROOT,
// absolute already and with no form without the prefix). Each test stops at
// the terminating zero.
enum { kAfterPrefixOther = 0, kAfterPrefixDrive = 1, kAfterPrefixUnc = 2 };
static int AfterPrefix(const WideChar* rest)
{
    if (wcsncmp(rest, kUncPrefix + 4, 4) == 0)
        return kAfterPrefixUnc;
    WideChar letter = (WideChar)(rest[0] | 0x20);
    if (letter >= 'a' && letter <= 'z' && rest[1] == ':')
        return kAfterPrefixDrive;
    return kAfterPrefixOther;
}

static bool HasLongPrefix(const WideChar* path)
{
    return wcsncmp(path, kUncPrefix, 2) == 0 && wcsncmp(path + 2, kUncPrefix + 2, 2) == 0;
}

static const size_t kMaxNameLength = 8191;

enum { kStyleAuto = 0, kStyleNever = 1, kStyleAlways = 2 };
// From this length on the automatic style prefixes a path.
static const DWORD kAutoPrefixLength = 260;

// The work buffer of the common case, so that a short name costs no
// allocation for it. Every resolution writes it before reading it.
static const DWORD kStaticBufferLength = 261;
static WideChar g_pathBuffer[kStaticBufferLength];

// A 1xN char array of the prefix and the path, filled by two block copies.
// Octave's chars are UTF-8 bytes: the path is converted, and the prefix,
// plain ASCII, is one byte a character.
static mxArray* MakeResult(const WideChar* prefix, size_t prefixLength, const WideChar* path,
                           size_t pathLength)
{
    if (sizeof(mxChar) == sizeof(WideChar)) {
        mwSize dims[2] = {1, (mwSize)(prefixLength + pathLength)};
        mxArray* result = mxCreateCharArray(2, dims);
        mxChar* out = mxGetChars(result);
        if (prefixLength != 0)
            memcpy(out, prefix, prefixLength * sizeof(WideChar));
        if (pathLength != 0)
            memcpy(out + prefixLength, path, pathLength * sizeof(WideChar));
        return result;
    }
    if (prefixLength == 0)
        return MakeHostString(path, pathLength);
    mxArray* tail = MakeHostString(path, pathLength);
    size_t tailLength = mxGetNumberOfElements(tail);
    mwSize dims[2] = {1, (mwSize)(prefixLength + tailLength)};
    mxArray* result = mxCreateCharArray(2, dims);
    mxChar* out = mxGetChars(result);
    for (size_t i = 0; i < prefixLength; i++)
        out[i] = (mxChar)prefix[i];
    if (tailLength != 0)
        memcpy(out + prefixLength, mxGetChars(tail), tailLength * sizeof(mxChar));
    mxDestroyArray(tail);
    return result;
}

// A zero-terminated wide copy of `count` host characters (at least one),
// from mxMalloc; `units` gets its length.
static WideChar* CopyName(const mxChar* chars, size_t count, size_t* units)
{
    // The limit counts host characters: UTF-16 units in MATLAB, UTF-8 bytes
    // in Octave.
    if (count > kMaxNameLength)
        mexErrMsgIdAndTxt(ERR_ID "BadInputSize", ERR_HEAD "FileName is too long: %d characters",
                          (int)kMaxNameLength);
    // UTF-16 from UTF-8 never takes more units than there are bytes.
    WideChar* copy = (WideChar*)mxMalloc((count + 1) * sizeof(WideChar));
    if (copy == NULL)
        mexErrMsgIdAndTxt(ERR_ID "NoMemory", ERR_HEAD "No memory for FileName.");
    *units = HostCharsToWide(chars, count, copy);
    copy[*units] = 0;
    return copy;
}

// The units to skip of a name's copy so that the query sees it without its
// prefix. The UNC form keeps two backslashes by overwriting the C of UNC, in
// the copy only. A name that is neither a drive nor the UNC form after it
// keeps it: without it, it would be a name under the current folder. The
// prefix alone stays an empty name.
static size_t NamePrefixLength(WideChar* copy)
{
    if (!kLongPathPrefix || !HasLongPrefix(copy))
        return 0;
    int after = AfterPrefix(copy + 4);
    if (after == kAfterPrefixUnc) {
        copy[6] = '\\';
        return 6;
    }
    if (after == kAfterPrefixDrive || copy[4] == 0)
        return 4;
    return 0;
}

// The units of a name that is its own answer, up to its first zero; 0 for
// any other name. Such a name has the prefix before a drive or UNC\ and a
// component, other than . and .., that ends in a dot or a space. The prefix
// is how that file is reached: the query would drop those characters from
// the name without it, and name another file. There is no spelling of it
// without the prefix, so it comes back as given in every style.
static size_t KeptAsGiven(const WideChar* copy)
{
    if (!kLongPathPrefix || !HasLongPrefix(copy) || AfterPrefix(copy + 4) == kAfterPrefixOther)
        return 0;
    bool kept = false;
    size_t start = 4, i = 4;
    for (;; i++) {
        if (copy[i] != '\\' && copy[i] != '/' && copy[i] != 0)
            continue;
        size_t length = i - start;
        bool dots = (length == 1 || length == 2) && copy[start] == '.' && copy[i - 1] == '.';
        if (length != 0 && !dots && (copy[i - 1] == '.' || copy[i - 1] == ' '))
            kept = true;
        if (copy[i] == 0)
            break;
        start = i + 1;
    }
    return kept ? i : 0;
}

// The answer of the full-path query and where it stands.
struct FullPath {
    WideChar* path;     // the path, in the static buffer or in `dynamic`
    DWORD length;       // its units, without the terminating zero
    WideChar* dynamic;  // the buffer from mxMalloc or mxCalloc, or null; the caller frees it
};

// The full path of `query`, the name's copy after `skip` of its `units`.
static FullPath QueryFullPath(const WideChar* query, size_t units, size_t skip)
{
    // A long name gets a buffer from its own length, so that one query
    // suffices unless the current directory makes the path longer.
    FullPath full = {g_pathBuffer, 0, NULL};
    DWORD length = kStaticBufferLength;
    if (units - skip >= kStaticBufferLength) {
        length = (DWORD)(units + 8);
        full.dynamic = (WideChar*)mxMalloc(length * sizeof(WideChar));
        if (full.dynamic == NULL)
            mexErrMsgIdAndTxt(ERR_ID "NoMemory", ERR_HEAD "No memory for Buffer.");
        full.path = full.dynamic;
    }

    // A path fits only with its terminating zero: an answer of `length` or
    // more is the size needed.
    full.length = GetFullPathNameW(query, length, full.path, NULL);
    if (full.length == 0)
        mexErrMsgIdAndTxt(ERR_ID "API_failed_static",
                          ERR_HEAD "WindowsAPI:AbsolutizeName failed.");
    if (full.length >= length) {
        if (full.dynamic != NULL)
            mxFree(full.dynamic);
        length = full.length + 1;
        full.dynamic = (WideChar*)mxCalloc(length, sizeof(WideChar));
        if (full.dynamic == NULL)
            mexErrMsgIdAndTxt(ERR_ID "NoMemory", ERR_HEAD "No memory for dynamic buffer.");
        full.path = full.dynamic;
        full.length = GetFullPathNameW(query, length, full.path, NULL);
        // Still too small (the current directory changed in between): the
        // buffer does not hold the path, so it is not read.
        if (full.length == 0 || full.length >= length)
            mexErrMsgIdAndTxt(ERR_ID "API_failed_dynamic",
                              ERR_HEAD "Win:AbsolutizeName failed (long name).");
    }
    return full;
}

// The result array of a resolved path of `pathLength` units, with the
// prefix that `style` asks for.
static mxArray* StyledResult(WideChar* path, size_t pathLength, int style)
{
    // Some spellings (//?/c:/dir) come back from the query with the prefix:
    // the style then applies to the path without it, so it is neither
    // doubled nor kept where the style says never. A path with no form
    // without the prefix is the answer as it stands.
    bool bare = true;
    if (kLongPathPrefix && HasLongPrefix(path)) {
        int after = AfterPrefix(path + 4);
        if (after == kAfterPrefixUnc) {
            path += 6;
            pathLength -= 6;
            path[0] = '\\';
        } else if (after == kAfterPrefixDrive) {
            path += 4;
            pathLength -= 4;
        } else {
            bare = false;
        }
    }

    size_t prefixLength = 0;
    if (kLongPathPrefix && bare &&
        (style == kStyleAlways || (style == kStyleAuto && pathLength >= kAutoPrefixLength))) {
        if (wcsncmp(path, kUncPrefix, 2) == 0) {
            // \\server\share becomes \\?\UNC\server\share.
            prefixLength = kNetworkPrefixLength;
            path++;
            pathLength--;
        } else {
            prefixLength = kLongPrefixLength;
        }
    }
    return MakeResult(kUncPrefix, prefixLength, path, pathLength);
}

// The absolute path of one name: `count` host characters at `chars` (none
// when count is 0, which stands for "."), with the prefix that `style` asks
// for. Never returns null: every failure raises.
static mxArray* ResolveName(const mxChar* chars, size_t count, int style)
{
    WideChar* copy = NULL;
    const WideChar* name = kDot;
    size_t units = 0, skip = 0;
    if (count != 0) {
        copy = CopyName(chars, count, &units);
        size_t kept = KeptAsGiven(copy);
        if (kept != 0) {
            mxArray* given = MakeResult(kUncPrefix, 0, copy, kept);
            mxFree(copy);
            return given;
        }
        skip = NamePrefixLength(copy);
        name = copy;
    }
    FullPath full = QueryFullPath(name + skip, units, skip);
    mxArray* result = StyledResult(full.path, full.length, style);
    if (copy != NULL)
        mxFree(copy);
    if (full.dynamic != NULL)
        mxFree(full.dynamic);
    return result;
}

// The style code of the 2nd input; an empty Style of any class is the
// automatic one.
static int StyleInput(int nrhs, const mxArray* prhs[])
{
    if (nrhs < 2 || mxIsEmpty(prhs[1]))
        return kStyleAuto;
    if (!mxIsChar(prhs[1]))
        mexErrMsgIdAndTxt(ERR_ID "BadType", ERR_HEAD "2nd input [Style] must be a string.");
    switch (FirstCharUnit(prhs[1]) & 0xFF) {
    case 'A':
    case 'a': return kStyleAuto;
    case 'L':
    case 'l': return kStyleNever;
    case 'F':
    case 'f': return kStyleAlways;
    default:
        mexErrMsgIdAndTxt(ERR_ID "BadStyle", ERR_HEAD "Unknown Style.");
        return kStyleAuto;
    }
}

// A cell array of names: the cell array of their paths, stored in the
// output slot before its first element is resolved.
static void ResolveCells(const mxArray* names, int style, mxArray* plhs[])
{
    // Octave 7.3 loses the dimensions it makes for a cell array whose
    // elements were not read yet (a leak on every call): an element is
    // read before the dimensions are asked for. An empty cell array has
    // none to read, and leaks nothing.
    size_t count = mxGetNumberOfElements(names);
    if (count != 0)
        mxGetCell(names, (mwIndex)(count - 1));
    mxArray* paths = mxCreateCellArray(mxGetNumberOfDimensions(names), mxGetDimensions(names));
    plhs[0] = paths;
    // From the last element to the first; a never-assigned element is
    // the current directory.
    for (size_t i = count; i-- > 0;) {
        const mxArray* element = mxGetCell(names, (mwIndex)i);
        mxArray* path = NULL;
        if (element == NULL)
            path = ResolveName(NULL, 0, style);
        else if (mxIsChar(element))
            path = ResolveName(mxGetChars(element), mxGetNumberOfElements(element), style);
        else
            mexErrMsgIdAndTxt(ERR_ID "BadInputType",
                              ERR_HEAD "[FileName] must be a string or cell string.");
        mxSetCell(paths, (mwIndex)i, path);
    }
}

static void Gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (nrhs < 1 || nrhs > 2 || nlhs > 1)
        mexErrMsgIdAndTxt(ERR_ID "BadNInput", ERR_HEAD "2 inputs allowed, 1 output allowed.");
    int style = StyleInput(nrhs, prhs);

    // The current folder cannot change during a call: POSIX reads it here
    // once for every name of the call (Windows keeps it in the process).
    const mxArray* names = prhs[0];
    if (mxIsChar(names)) {
        ReadCurrentDirectory();
        plhs[0] = ResolveName(mxGetChars(names), mxGetNumberOfElements(names), style);
    } else if (mxIsCell(names)) {
        ReadCurrentDirectory();
        ResolveCells(names, style, plhs);
    } else {
        mexErrMsgIdAndTxt(ERR_ID "BadInputType",
                          ERR_HEAD "[FileName] must be a string or cell string.");
    }
}

// Text inputs, which MATLAB callers may give as strings: the names (a cell
// of them, or a string array of any size) and the style. Paths come back as
// strings for names given as strings.
static const TextKind kTextKinds[] = {kTexts, kOneText};
static const TextInputs kTextInputs = {kTextKinds, 2, true, ERR_ID "NoMemory",
                                       ERR_HEAD "No memory for FileName."};

extern "C" VANTREL_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[])
{
    CallWithTextInputs(Gateway, &kTextInputs, nlhs, plhs, nrhs, prhs);
}
