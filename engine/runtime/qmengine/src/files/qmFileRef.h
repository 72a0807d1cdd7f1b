// qmFileRef: a counted reference to a named file of a loaded package, made by
// qmFileManager::GetFile. Its data is the file's bytes inside the package,
// shared by every reference; it stays valid until the reference is released.
// References are released explicitly (Release); moving one hands it over.
#pragma once

#include "base/qmTypes.h"

class qmFileHandle;

class qmFileRef {
public:
    qmFileRef() : m_ptr(0) {}
    qmFileRef(qmFileRef&& other) : m_ptr(other.m_ptr) { other.m_ptr = 0; }
    qmFileRef& operator=(qmFileRef&& other);
    qmFileRef(const qmFileRef&) = delete;
    qmFileRef& operator=(const qmFileRef&) = delete;

    // The handle exists, has a record, and the record's data is present.
    bool IsLoaded() const;
    bool IsNull() const { return m_ptr == 0; }
    // The file's bytes / size; both assert "IsLoaded()" (null / 0 otherwise).
    u8* GetData() const;
    u32 GetSize() const;
    // Drops this reference; the handle goes with its last one.
    void Release();

    // The shared fixed-up mark of loaders that turn offsets inside a file
    // into pointers once for every reference.
    void SetFixedUp();
    bool IsFixedUp() const;

    qmFileHandle* m_ptr;
};
