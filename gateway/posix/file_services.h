// POSIX forms of the Windows file services; included by win_services.h only.
#ifndef VANTREL_POSIX_FILE_SERVICES_H
#define VANTREL_POSIX_FILE_SERVICES_H

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES ((DWORD)0xFFFFFFFFu)

#define FILE_BEGIN 0u
#define FILE_END 2u

// The attributes of a file or folder, or INVALID_FILE_ATTRIBUTES when there
// is no such entry. A folder has FILE_ATTRIBUTE_DIRECTORY; an entry without
// any write permission bit has FILE_ATTRIBUTE_READONLY; a link whose target
// is missing shows as a reparse point, as on Windows, since the entry itself
// exists.
DWORD GetFileAttributesW(LPCWSTR name);

// Moves the file pointer of a handle opened for writing to `distance` from
// the beginning (FILE_BEGIN) or from the end (FILE_END); other methods fail.
// Fails on a position before the start, as on Windows; any position at or
// after it is accepted, even one beyond the largest file the file system can
// hold (SetEndOfFile then fails there). `newPosition` may be null.
BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                      DWORD method);

// Cuts or extends the file at its pointer, the very file the handle opened
// (with Linux's calls through its /proc name, with no open for writing
// unless the growth needs one). A growth is allocated first, as on Windows, so that a
// disk too full for it fails here with the file as it was; sparse only where
// the file system cannot allocate. Fails when the file system or the
// process's file size limit cannot hold that length; never raises SIGXFSZ.
BOOL SetEndOfFile(HANDLE handle);

// Renames a file or folder. Never replaces an existing destination: fails
// with EEXIST instead. A rename of an entry to itself succeeds and does
// nothing, as on Windows. A file or link moves to another file system by a
// copy and the removal of the source, as on Windows; a folder does not
// (EXDEV). 0 on success, -1 with errno set otherwise.
int _wrename(const WideChar* oldName, const WideChar* newName);

// 0 when the entry exists (mode 0, any entry, a dangling link included) or
// when it may be read (4), written (2) or both (6); -1 otherwise.
int _waccess(const WideChar* name, int mode);

// Removes a file, never a folder. As the Windows read-only attribute does, a
// file without any write permission bit is refused (EACCES). 0 on success.
int _wremove(const WideChar* name);

#endif
