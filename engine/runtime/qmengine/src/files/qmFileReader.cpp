/*
 * Wraps one read-only Win32 file handle; a closed reader holds null rather than
 * INVALID_HANDLE_VALUE, so IsOpen and CloseIfOpen test a single value.
 */
#include "files/qmFileReader.h"

#include "base/qmAssert.h"
#include "files/qmFileSystem.h"
#include "win32/Sync.h"

HANDLE qmFileReader::Open(const char* path)
{
    QM_ASSERT_MSG(!m_file, "qmFileReader::Open(ERROR) Another file is currently open");
    if (m_file)
        return nullptr;
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_READONLY, nullptr);
    QM_ASSERT_TEXT(file != INVALID_HANDLE_VALUE, "m_file != INVALID_HANDLE_VALUE",
                   "qmFileReader::Open(ERROR) Could not open file \"%s\"\n", path ? path : "(null)");
    m_file = file == INVALID_HANDLE_VALUE ? nullptr : file;
    return m_file;
}

bool qmFileReader::Read(void* buffer, u32 byteCount, u32 offset, HANDLE event)
{
    // On a handle opened without overlapped mode, the OVERLAPPED offset still picks where a
    // synchronous ReadFile starts; the high part is 0, so offsets stay below 4 GB.
    OVERLAPPED overlapped = {};
    overlapped.Offset = offset;
    overlapped.OffsetHigh = 0;
    overlapped.hEvent = event;
    DWORD bytesRead = 0;
    BOOL ok = ReadFile(m_file, buffer, byteCount, &bytesRead, &overlapped);
    if (!ok || bytesRead != byteCount) {
        // A read that succeeds but comes back short sets no error, so it is reported as
        // ERROR_HANDLE_EOF.
        const DWORD error = ok ? ERROR_HANDLE_EOF : GetLastError();
        qmFileSystem::Print("qmFileReader::Read(ERROR) : File not succesful - Error code: %u", error);
        return false;
    }
    return true;
}

u32 qmFileReader::GetSize()
{
    QM_ASSERT(m_file);
    if (!m_file)
        return 0;
    DWORD high = 0;
    const DWORD low = GetFileSize(m_file, &high);
    // INVALID_FILE_SIZE can also be a real low part, so only a set last error means failure.
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS)
        return 0;
    QM_ASSERT_MSG(high == 0, "qmFileReader::GetSize(ERROR) File is 4 GB or larger\n");
    return high == 0 ? low : 0;
}

void qmFileReader::GetLastWriteTime(FILETIME* lastWrite)
{
    const BOOL ok = m_file ? GetFileTime(m_file, nullptr, nullptr, lastWrite) : FALSE;
    QM_ASSERT_TEXT(ok, "NULL", "qmFileReader::GetLastWriteTime(ERROR) Unable to get last write time\n");
    // A failed query hands back a zero time, so IsNewerThan then answers false against any time.
    if (!ok && lastWrite)
        *lastWrite = FILETIME{0, 0};
}

bool qmFileReader::IsNewerThan(const FILETIME& time)
{
    FILETIME mine;
    GetLastWriteTime(&mine);
    return CompareFileTime(&mine, &time) == 1;
}

bool qmFileReader::Close()
{
    const BOOL success = CloseHandle(m_file);
    QM_ASSERT_MSG(success, "qmFileReader::Close(ERROR) Unable to close file\n");
    // m_file is cleared even when closing fails.
    m_file = nullptr;
    return success != FALSE;
}

void qmFileReader::CloseIfOpen()
{
    if (m_file)
        Close();
}
