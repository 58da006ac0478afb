// The stand-in libmex: raising errors and printing. A raised error unwinds to
// the loader, which reclaims what the call took, as MATLAB does.
#include "host_control.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Keeps the last error's identifier and text, and everything printed, in strings that outlive the
// stack unwinding, so the loader can read them after its catch. Both error functions fill them
// before they throw, and vhost_mex_reset empties them so that nothing of an earlier call shows in
// the next.
std::string g_id;
std::string g_message;
std::string g_printed;

struct RaisedError {};  // caught by the loader with catch (...)

std::string Format(const char* format, va_list args)
{
    // Measuring uses up an argument list, so the first vsnprintf gets a copy and the second, which
    // writes, the untouched original.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0)
        return format;
    // vsnprintf also writes a terminating zero: "ab%d" with 7 gives n = 3, so 4 characters are
    // reserved and the zero is then cut off.
    std::string text((size_t)n + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize((size_t)n);
    return text;
}

}  // namespace

extern "C" {

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    g_message = Format(format, args);
    va_end(args);
    g_id = identifier;
    throw RaisedError();
}

void mexErrMsgTxt(const char* message)
{
    g_id.clear();
    g_message = message;
    throw RaisedError();
}

void mexWarnMsgIdAndTxt(const char* identifier, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    g_printed += "Warning [" + std::string(identifier) + "]: " + Format(format, args) + "\n";
    va_end(args);
}

int mexPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    g_printed += text;
    return (int)text.size();
}

// Raises as MATLAB does when the called function fails: the calling plug-in
// ends there.
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name)
{
    int status = vhost_call_function(nlhs, plhs, nrhs, prhs, name);
    if (status == 0)
        return 0;
    g_id = status == 1 ? "MATLAB:UndefinedFunction" : "vhost:notModelled";
    g_message = vhost_call_message();
    throw RaisedError();
}

void vhost_mex_reset(void)
{
    g_id.clear();
    g_message.clear();
    g_printed.clear();
}

const char* vhost_error_id(void) { return g_id.c_str(); }
const char* vhost_error_message(void) { return g_message.c_str(); }
const char* vhost_printed(void) { return g_printed.c_str(); }

}  // extern "C"
