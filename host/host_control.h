// What the loader asks of the stand-in libmx and libmex, in plain C so that
// nothing but C types crosses the module boundaries (on Windows every module
// carries its own static C++ run-time).
#ifndef VANTREL_HOST_CONTROL_H
#define VANTREL_HOST_CONTROL_H

#include "../gateway/mex_api.h"

#if defined(_WIN32) && defined(VANTREL_BUILDING_HOST)
#define VHOST_API __declspec(dllexport)
#elif defined(_WIN32)
#define VHOST_API __declspec(dllimport)
#else
#define VHOST_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// libmx
// Starts a call: snapshots the inputs, starts counting what the call takes.
VHOST_API void vhost_begin_call(const mxArray** inputs, int ninputs);
// Ends a call that returned normally: checks the slots (the first `allowed`
// may hold new arrays, the rest of the `nslots` must be empty), leaks and the
// inputs, and frees what must not survive. Returns the faults, one a line
// (empty when none), valid until the next call.
VHOST_API const char* vhost_end_call(mxArray** slots, int nslots, int allowed);
// Ends a call that raised: frees every block and array the call took.
// Returns the faults found in them (a write past a block), as
// vhost_end_call does.
VHOST_API const char* vhost_reclaim(void);
VHOST_API void vhost_set_broken_nan(int broken);
VHOST_API void vhost_fail_allocation(int count);
// What mxMalloc writes into a new block (and mxRealloc into its growth):
// 1, the default, what a real host's reused block holds, the bytes of the
// block freed last and then a pattern of plausible values; 2, 0xA5 in every
// byte; 0, nothing, the system's memory as it is (for the benchmarks).
VHOST_API void vhost_fill_blocks(int fill);
VHOST_API mxArray* vhost_create_function_handle(void);
VHOST_API size_t vhost_live_blocks(void);
VHOST_API size_t vhost_live_arrays(void);
// MATLAB's string arrays, made and read by tests: element i is the `lengths[i]`
// UTF-16 units at texts[i], or <missing> where texts[i] is null.
VHOST_API mxArray* vhost_create_strings(mwSize ndim, const mwSize* dims,
                                        const mxChar* const* texts, const size_t* lengths);
// Element i of a string array: 1 and its text, 0 when <missing>, -1 when `a`
// is no string array or has no element i.
VHOST_API int vhost_string_element(const mxArray* a, size_t i, const mxChar** text,
                                   size_t* length);
// The calls of mxIsClass and mexCallMATLAB since the last reset: a char input
// must cost none.
VHOST_API void vhost_reset_string_path_calls(void);
VHOST_API size_t vhost_string_path_calls(void);
// What libmex's mexCallMATLAB asks of libmx, which holds the arrays: 0 and
// plhs[0] set, 1 for a function the host does not know, 2 for an input the
// model leaves open; vhost_call_message says which.
VHOST_API int vhost_call_function(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[],
                                  const char* name);
VHOST_API const char* vhost_call_message(void);

// libmex
VHOST_API void vhost_mex_reset(void);
VHOST_API const char* vhost_error_id(void);
VHOST_API const char* vhost_error_message(void);
VHOST_API const char* vhost_printed(void);

#ifdef __cplusplus
}
#endif

#endif  // VANTREL_HOST_CONTROL_H
