/*
 * Gives read-only file access behind Win32-style handles. CreateFileA opens only existing regular
 * files for GENERIC_READ and wraps the descriptor in a File kernel object. ReadFile, GetFileSize
 * and GetFileTime recover that object with FileFromHandle, which sets ERROR_INVALID_HANDLE for
 * anything else. Errno values are mapped to Win32 error codes, and stat times become FILETIME
 * counts of 100-nanosecond ticks since 1601.
 */
#include "win32/File.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "win32/Sync.h"

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
const uint64_t kEpochDifference = 11644473600ull;

// Owns one descriptor, closed on destruction; Wait reports signalled at once, as there is nothing
// to wait on.
class File final : public win32::KernelObject {
public:
    explicit File(int fd) : m_fd(fd) {}
    ~File() override
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    DWORD Wait(DWORD) override { return WAIT_OBJECT_0; }
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

File* FileFromHandle(HANDLE handle)
{
    // The cast yields null for handles of other kernel object kinds, so those fail here as invalid
    // handles.
    File* file = dynamic_cast<File*>(win32::KernelObject::FromHandle(handle));
    if (!file)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    // Every errno not listed is reported as ERROR_READ_FAULT.
    default: return ERROR_READ_FAULT;
    }
}

FILETIME ToFileTime(const timespec& t)
{
    // Worked: 1 s and 500 ns give (1 + 11644473600) * 10000000 + 5 = 116444736010000005 ticks,
    // split into low and high 32-bit halves below.
    const uint64_t ticks = (static_cast<uint64_t>(t.tv_sec) + kEpochDifference) * 10000000ull +
                           static_cast<uint64_t>(t.tv_nsec) / 100u;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, SECURITY_ATTRIBUTES*, DWORD creation, DWORD, HANDLE)
{
    // Only GENERIC_READ with OPEN_EXISTING is accepted; share mode, security, flags and template
    // are ignored.
    if (!path || access != GENERIC_READ || creation != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // Directories and devices are refused with ERROR_ACCESS_DENIED, and the descriptor is closed
    // first.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The handle is the KernelObject base pointer, which FromHandle later maps back.
    return static_cast<win32::KernelObject*>(new File(fd));
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, DWORD* bytesRead, OVERLAPPED* overlapped)
{
    if (bytesRead)
        *bytesRead = 0;
    File* file = FileFromHandle(handle);
    if (!file)
        return FALSE;
    // A null buffer is allowed only for a zero-byte read.
    if (!buffer && toRead > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    off_t position = 0;
    if (overlapped) {
        // With OVERLAPPED, the 64-bit offset is read with pread, which leaves the descriptor's own
        // position unchanged; the call still completes synchronously.
        position = static_cast<off_t>((static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
        struct stat st;
        if (fstat(file->Fd(), &st) != 0) {
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
        // A non-empty read at or past the end fails with ERROR_HANDLE_EOF, while the
        // non-overlapped path returns TRUE with zero bytes instead.
        if (toRead > 0 && position >= st.st_size) {
            overlapped->Internal = ERROR_HANDLE_EOF;
            overlapped->InternalHigh = 0;
            SetLastError(ERROR_HANDLE_EOF);
            return FALSE;
        }
    }
    DWORD done = 0;
    // A short read doesn't end the call; it loops until the request is filled or end of file, and
    // EINTR retries without advancing.
    while (done < toRead) {
        char* at = static_cast<char*>(buffer) + done;
        const ssize_t n = overlapped ? pread(file->Fd(), at, toRead - done, position + done)
                                     : read(file->Fd(), at, toRead - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetLastError(ErrorFromErrno(errno));
            // Even on failure, bytesRead reports the bytes already copied.
            if (bytesRead)
                *bytesRead = done;
            return FALSE;
        }
        if (n == 0)
            break;  // end of file
        done += static_cast<DWORD>(n);
    }
    if (bytesRead)
        *bytesRead = done;
    if (overlapped) {
        overlapped->Internal = ERROR_SUCCESS;
        overlapped->InternalHigh = done;
        // The event is set only after the result fields are stored, so a woken waiter sees them.
        if (overlapped->hEvent)
            SetEvent(overlapped->hEvent);
    }
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, DWORD* sizeHigh)
{
    File* file = FileFromHandle(handle);
    if (!file)
        return INVALID_FILE_SIZE;
    struct stat st;
    if (fstat(file->Fd(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(size >> 32);
    // Clearing the last error lets a caller tell a real low half of 0xFFFFFFFF from the
    // INVALID_FILE_SIZE failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL GetFileTime(HANDLE handle, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    File* file = FileFromHandle(handle);
    if (!file)
        return FALSE;
    struct stat st;
    if (fstat(file->Fd(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    // Linux keeps no creation time here: the last status change stands in.
    if (creation)
        *creation = ToFileTime(st.st_ctim);
    if (lastAccess)
        *lastAccess = ToFileTime(st.st_atim);
    if (lastWrite)
        *lastWrite = ToFileTime(st.st_mtim);
    return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b)
{
    const uint64_t x = (static_cast<uint64_t>(a->dwHighDateTime) << 32) | a->dwLowDateTime;
    const uint64_t y = (static_cast<uint64_t>(b->dwHighDateTime) << 32) | b->dwLowDateTime;
    // Both times are joined into 64-bit tick counts first, so the result is -1, 0 or 1 by plain
    // time order.
    return x < y ? -1 : (x > y ? 1 : 0);
}
