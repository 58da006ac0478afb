#include "gateway.h"

#include <string.h>

// MATLAB's own mex command links a version report of its own (the build
// script then defines VANTREL_HOST_API_VERSION); every other build gets this.
#ifndef VANTREL_HOST_API_VERSION
void mexfilerequiredapiversion(unsigned int* built_by_release, unsigned int* target_api_version)
{
    *built_by_release = 0x2018B;
    *target_api_version = 0x7300000;
}
#endif

// Octave's char arrays hold UTF-8 bytes; MATLAB's hold UTF-16 units.
static const bool kHostCharsAreBytes = sizeof(mxChar) == 1;

size_t Utf8ToWide(const char* text, size_t count, WideChar* out)
{
    const unsigned char* s = (const unsigned char*)text;
    size_t i = 0, n = 0;
    while (i < count) {
        unsigned int b = s[i];
        unsigned int need = b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2
                          : b >= 0xF0 && b <= 0xF4 ? 3 : 4;  // 4: never a lead byte
        if (need == 0) {
            out[n++] = (WideChar)b;
            i++;
            continue;
        }
        unsigned long cp = need == 1 ? (b & 0x1F) : need == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = need < 4 && i + need < count;
        for (unsigned int k = 1; ok && k <= need; k++) {
            unsigned int c = s[i + k];
            if ((c & 0xC0) != 0x80)
                ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
        if (ok && ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out[n++] = (WideChar)(0xDC00 | b);
            i++;
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            out[n++] = (WideChar)(0xD800 | (cp >> 10));
            out[n++] = (WideChar)(0xDC00 | (cp & 0x3FF));
            i += need + 1;
        } else {
            out[n++] = (WideChar)cp;
            i += need + 1;
        }
    }
    return n;
}

size_t HostCharsToWide(const mxChar* chars, size_t count, WideChar* out)
{
    if (!kHostCharsAreBytes) {
        if (count != 0)
            memcpy(out, chars, count * sizeof(WideChar));
        return count;
    }
    return Utf8ToWide((const char*)chars, count, out);
}

WideChar* MakeWideName(const mxArray* text, const char* noMemoryId, const char* noMemoryMessage)
{
    size_t n = mxGetNumberOfElements(text);
    WideChar* name = (WideChar*)mxMalloc(2 * n + 2);
    if (name == NULL)
        mexErrMsgIdAndTxt(noMemoryId, "%s", noMemoryMessage);
    size_t units = n == 0 ? 0 : HostCharsToWide(mxGetChars(text), n, name);
    name[units] = 0;
    return name;
}

// Decodes the code point at wide[*i] and advances *i; unpaired surrogates
// give U+FFFD.
static unsigned long NextCodePoint(const WideChar* wide, size_t count, size_t* i)
{
    unsigned long u = (unsigned short)wide[*i];
    (*i)++;
    if (u >= 0xD800 && u <= 0xDBFF && *i < count) {
        unsigned long low = (unsigned short)wide[*i];
        if (low >= 0xDC00 && low <= 0xDFFF) {
            (*i)++;
            return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    if (u >= 0xD800 && u <= 0xDFFF)
        return 0xFFFD;
    return u;
}

size_t PutUtf8(unsigned long cp, char* out)
{
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (char)(0xC0 | (cp >> 6));
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = (char)(0xE0 | (cp >> 12));
        out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | (cp >> 18));
    out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

char* WideToUtf8(const WideChar* wide, const char* noMemoryId, const char* noMemoryMessage)
{
    size_t count = 0;
    while (wide[count] != 0)
        count++;
    // A unit gives at most three bytes (a pair gives four for two units).
    char* text = (char*)mxMalloc(3 * count + 1);
    if (text == NULL)
        mexErrMsgIdAndTxt(noMemoryId, "%s", noMemoryMessage);
    size_t n = 0;
    for (size_t i = 0; i < count;)
        n += PutUtf8(NextCodePoint(wide, count, &i), text + n);
    text[n] = 0;
    return text;
}

// The UTF-8 bytes of the character at wide[*i], for a host whose chars are
// bytes. A lone surrogate that stands for a byte which was not UTF-8 (see
// HostCharsToWide) becomes that byte again, so such names come back as given.
static size_t PutHostChars(const WideChar* wide, size_t count, size_t* i, char* out)
{
    unsigned int u = (unsigned short)wide[*i];
    if (u >= 0xDC80 && u <= 0xDCFF) {
        (*i)++;
        out[0] = (char)(u & 0xFF);
        return 1;
    }
    return PutUtf8(NextCodePoint(wide, count, i), out);
}

mxArray* MakeHostString(const WideChar* wide, size_t count)
{
    mwSize dims[2] = {1, (mwSize)count};
    if (!kHostCharsAreBytes) {
        mxArray* row = mxCreateCharArray(2, dims);
        // An empty row may have no data at all: nothing is copied to it.
        if (count != 0)
            memcpy(mxGetChars(row), wide, count * sizeof(WideChar));
        return row;
    }
    size_t bytes = 0;
    char buffer[4];
    for (size_t i = 0; i < count;)
        bytes += PutHostChars(wide, count, &i, buffer);
    dims[1] = (mwSize)bytes;
    mxArray* row = mxCreateCharArray(2, dims);
    char* out = (char*)mxGetChars(row);
    for (size_t i = 0; i < count;)
        out += PutHostChars(wide, count, &i, out);
    return row;
}

bool HoldsZeroChar(const mxArray* text)
{
    size_t n = mxGetNumberOfElements(text);
    const mxChar* chars = mxGetChars(text);
    for (size_t i = 0; i < n; i++)
        if (chars[i] == 0)
            return true;
    return false;
}

unsigned int FirstCharUnit(const mxArray* text)
{
    const mxChar* chars = mxGetChars(text);
    return kHostCharsAreBytes ? (unsigned int)(unsigned char)chars[0] : (unsigned int)chars[0];
}

// mexCallMATLAB with one input and one output; a failure there raises in the
// host and ends the call.
static mxArray* CallHost(const char* function, const mxArray* input)
{
    mxArray* in[1] = {const_cast<mxArray*>(input)};
    mxArray* out[1] = {NULL};
    mexCallMATLAB(1, out, 1, in, function);
    return out[0];
}

// The char row or cell of char rows that the string `text` holds, made by
// the host, or null when it holds none to take as `kind`. What the host
// makes of a <missing> element is not documented: it is never asked.
static mxArray* StringAsText(const mxArray* text, TextKind kind)
{
    size_t n = mxGetNumberOfElements(text);
    if (n != 1 && kind == kOneText)
        return NULL;
    mxArray* missing = CallHost("ismissing", text);
    const mxLogical* flags = mxGetLogicals(missing);
    bool any = false;
    for (size_t i = 0; i < n; i++)
        any = any || flags[i] != 0;
    mxDestroyArray(missing);
    if (any)
        return NULL;
    return CallHost(n == 1 ? "char" : "cellstr", text);
}

// The inputs of one call as the plug-in reads them.
typedef struct {
    const mxArray** args;  // the inputs: prhs itself while no string was taken
    mxArray** made;        // input by input, what its string became, or null
} TakenInputs;

static void TakeTextInputs(const TextInputs* texts, int nrhs, const mxArray* prhs[],
                           TakenInputs* taken)
{
    taken->args = prhs;
    taken->made = NULL;
    for (int i = 0; i < nrhs; i++) {
        const mxArray* a = prhs[i];
        TextKind kind = texts->kinds[i < texts->count ? i : texts->count - 1];
        if (kind == kNotText || mxIsChar(a) || (kind == kTexts && mxIsCell(a)) ||
            !mxIsClass(a, "string"))
            continue;
        mxArray* text = StringAsText(a, kind);
        if (text == NULL)
            continue;
        if (taken->made == NULL) {
            // One block: the copy of the inputs, then what each became.
            void* block = mxCalloc(2 * (size_t)nrhs, sizeof(mxArray*));
            if (block == NULL)
                mexErrMsgIdAndTxt(texts->noMemoryId, "%s", texts->noMemoryMessage);
            taken->args = (const mxArray**)block;
            taken->made = (mxArray**)block + nrhs;
            memcpy(taken->args, prhs, (size_t)nrhs * sizeof(mxArray*));
        }
        taken->args[i] = text;
        taken->made[i] = text;
    }
}

static void FreeTextInputs(TakenInputs* taken, int nrhs)
{
    if (taken->made == NULL)
        return;
    for (int i = 0; i < nrhs; i++)
        if (taken->made[i] != NULL)
            mxDestroyArray(taken->made[i]);
    mxFree((void*)taken->args);
}

// The string form, of the same size, of a text output (a char row, or a
// cell of char rows), made by the host; `text` is destroyed.
static mxArray* TextAsString(mxArray* text)
{
    // A char row goes in a cell of one, whose string is a scalar whatever
    // the row's size: MATLAB does not say what an empty char matrix becomes.
    mxArray* cell = text;
    if (mxIsChar(text)) {
        cell = mxCreateCellMatrix(1, 1);
        mxSetCell(cell, 0, text);
    }
    mxArray* result = CallHost("string", cell);
    mxDestroyArray(cell);
    return result;
}

void CallWithTextInputs(GatewayFunction gateway, const TextInputs* texts, int nlhs,
                        mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    TakenInputs taken;
    TakeTextInputs(texts, nrhs, prhs, &taken);
    gateway(nlhs, plhs, nrhs, taken.args);
    if (texts->textOut && taken.made != NULL && taken.made[0] != NULL && plhs[0] != NULL)
        plhs[0] = TextAsString(plhs[0]);
    FreeTextInputs(&taken, nrhs);
}
