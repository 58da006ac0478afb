// What the POSIX services share: names in UTF-8 and handles as descriptors.
#ifndef VANTREL_POSIX_INTERNAL_H
#define VANTREL_POSIX_INTERNAL_H

#include "../win_services.h"

#include <stddef.h>

// The UTF-8 form of a wide name, in `out` of `size` bytes. False when the name
// is not valid UTF-16 or does not fit: such a name opens nothing.
bool WideNameToPath(LPCWSTR name, char* out, size_t size);

// A handle is the descriptor plus one, so that no descriptor is taken for
// INVALID_HANDLE_VALUE and no memory is held by an open handle.
int HandleToFd(HANDLE handle);

#endif  // VANTREL_POSIX_INTERNAL_H
