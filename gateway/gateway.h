// The frame every plug-in is compiled with: the version report, wide file
// names, key letters, and the UTF-8 form of a wide name for messages.
#ifndef VANTREL_GATEWAY_H
#define VANTREL_GATEWAY_H

#include "mex_api.h"

#include <stddef.h>
#include <stdint.h>

// Wide names are UTF-16 everywhere: the Windows calls take wchar_t, which is
// 16 bits there; elsewhere char16_t keeps the same width.
#ifdef _WIN32
typedef wchar_t WideChar;
#define VANTREL_EXPORT __declspec(dllexport)
#else
typedef char16_t WideChar;
// Builds hide every other symbol (-fvisibility=hidden) where the compiler
// has visibility.
#if defined(__GNUC__) || defined(__clang__)
#define VANTREL_EXPORT __attribute__((visibility("default")))
#else
#define VANTREL_EXPORT
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif
// The entry MATLAB calls once for every call of the function; each plug-in
// defines it.
VANTREL_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
// Stores 0x2018B (built by release 2018b) and 0x7300000 (the array interface
// with 64-bit sizes and indices).
VANTREL_EXPORT void mexfilerequiredapiversion(unsigned int* built_by_release,
                                              unsigned int* target_api_version);
#ifdef __cplusplus
}
#endif

// A new zero-terminated wide name holding the characters of `text` (a char
// array), from mxMalloc: the caller frees it with mxFree. Raises the given
// NoMemory error when the buffer cannot be had.
WideChar* MakeWideName(const mxArray* text, const char* noMemoryId, const char* noMemoryMessage);

// Writes the UTF-16 form of `count` host characters at `chars` into `out`
// (room for `count` units suffices) and returns the number of units written.
// MATLAB's chars are UTF-16 already; Octave's are UTF-8 bytes, and a byte that
// is not part of valid UTF-8 becomes a lone surrogate, which opens no file.
size_t HostCharsToWide(const mxChar* chars, size_t count, WideChar* out);

// The same for `count` bytes of UTF-8 text, whatever the host.
size_t Utf8ToWide(const char* text, size_t count, WideChar* out);

// A new char row holding the wide text `wide` of `count` units, in the host's
// char width (UTF-8 on Octave, where the lone surrogates HostCharsToWide made
// of stray bytes become those bytes again).
mxArray* MakeHostString(const WideChar* wide, size_t count);

// Writes the UTF-8 bytes of the code point `cp` (at most U+10FFFF, no
// surrogate) at `out`, which has room for four, and returns their number.
// The one encoder of the frame and the POSIX services; what becomes of a
// lone surrogate is decided by each caller.
size_t PutUtf8(unsigned long cp, char* out);

// The UTF-8 form of a zero-terminated wide name, from mxMalloc, for messages
// formatted with %s (the meaning of %S and %ws differs between C run-times).
// Unpaired surrogates show as U+FFFD. Raises the given NoMemory error.
char* WideToUtf8(const WideChar* wide, const char* noMemoryId, const char* noMemoryMessage);

// Whether a char array holds a zero character anywhere. The file calls end a
// name at its first zero, so such a name would reach them as its prefix and
// act on another file: the file functions refuse it as a missing name.
bool HoldsZeroChar(const mxArray* text);

// The first character of a non-empty char array as an unsigned code unit in
// the host's width: a 16-bit unit in MATLAB, a byte in Octave.
unsigned int FirstCharUnit(const mxArray* text);

// MATLAB's strings as text inputs. A plug-in states, input by input, how it
// takes text, and CallWithTextInputs hands its gateway the char row that a
// string scalar holds (or, where a cell of names is taken, the cell of char
// rows of a string array's size), converted by the host. A string that holds
// no such text (more than one element where one text is expected, a
// <missing> element) is passed on as it is, so the plug-in raises for it the
// error it raises for any input that is not text. Char inputs never reach
// the string test. Octave has no string class: nothing is converted there.
typedef enum {
    kNotText,  // not text: passed on as it is
    kOneText,  // one text: a char array, or a string scalar
    kTexts     // a char array or a cell of them, or a string array of any size
} TextKind;

// How a plug-in takes text.
typedef struct {
    const TextKind* kinds;        // input by input; inputs beyond `count` as the last
    int count;
    bool textOut;                 // the output follows the first input: strings for strings
    const char* noMemoryId;       // raised when the copy of the inputs cannot be had
    const char* noMemoryMessage;
} TextInputs;

typedef void (*GatewayFunction)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Calls `gateway` with the inputs as `texts` takes them, and destroys what
// the conversions made before it returns. A call that raises leaves that to
// the host, which reclaims every array made during a failed call.
void CallWithTextInputs(GatewayFunction gateway, const TextInputs* texts, int nlhs,
                        mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#endif  // VANTREL_GATEWAY_H
