// qmFileReader: the engine's one door to operating-system files: open
// read-only, read at an offset, size, last write time, close. A reader is
// used by one thread at a time while a file is open.
#pragma once

#include "base/qmTypes.h"
#include "win32/File.h"

class qmFileReader {
public:
    qmFileReader() : m_file(nullptr) {}
    // Closes a file that is still open.
    ~qmFileReader() { CloseIfOpen(); }
    qmFileReader(const qmFileReader&) = delete;
    qmFileReader& operator=(const qmFileReader&) = delete;

    // Opens path for reading and returns the handle, or null after a report
    // (a missing file; another file still open, which stays open).
    HANDLE Open(const char* path);
    // Reads exactly byteCount bytes from offset. Fewer bytes (the end of the
    // file) or a failed read print the error and answer false.
    bool Read(void* buffer, u32 byteCount, u32 offset, HANDLE event = nullptr);
    // Size of the open file; files of 4 GB and more are reported (0).
    u32 GetSize();
    void GetLastWriteTime(FILETIME* lastWrite);
    // True only when the file's last write time is later than time.
    bool IsNewerThan(const FILETIME& time);
    bool Close();
    void CloseIfOpen();
    bool IsOpen() const { return m_file != nullptr; }

private:
    HANDLE m_file;
};
