// Files: open for reading, positioned reads, size, last write time, and the
// file-time comparison. A file handle is a kernel object: CloseHandle closes
// it, and waiting on it returns at once (reads complete before they return).
#pragma once

#include "win32/Types.h"

struct SECURITY_ATTRIBUTES;

#define GENERIC_READ 0x80000000u
#define FILE_SHARE_READ 0x00000001u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#ifndef ERROR_FILE_NOT_FOUND
#define ERROR_FILE_NOT_FOUND 2u
#endif
#ifndef ERROR_PATH_NOT_FOUND
#define ERROR_PATH_NOT_FOUND 3u
#endif
#ifndef ERROR_ACCESS_DENIED
#define ERROR_ACCESS_DENIED 5u
#endif
#define ERROR_READ_FAULT 30u
#define ERROR_HANDLE_EOF 38u

// 100-nanosecond intervals since 1 January 1601 (UTC).
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// Position of a read (the file is read from Offset, OffsetHigh:Offset as a
// 64-bit value) and an event to signal when it completes (may be null).
struct OVERLAPPED {
    uintptr_t Internal;
    uintptr_t InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};

// Opens an existing regular file. Only GENERIC_READ with OPEN_EXISTING is
// supported; anything else fails with ERROR_INVALID_PARAMETER. A missing file
// fails with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND, a folder with
// ERROR_ACCESS_DENIED. Returns INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security, DWORD creation,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// Reads up to toRead bytes. With an OVERLAPPED record the read starts at its
// offset (the file position is not used) and its event, when given, is
// signalled; without one it reads from the file position and advances it.
// A read that starts at or past the end fails with ERROR_HANDLE_EOF when an
// offset was given, else succeeds with 0 bytes; a read that meets the end
// succeeds with fewer bytes.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD* bytesRead, OVERLAPPED* overlapped);

// Low 32 bits of the size; the high bits go to *sizeHigh when given.
// INVALID_FILE_SIZE with the error set on failure.
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);

// Creation, last access and last write times; any pointer may be null.
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);

// -1 when a is earlier than b, 0 when equal, 1 when later.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
