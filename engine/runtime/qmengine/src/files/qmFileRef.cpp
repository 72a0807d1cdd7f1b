/*
 * Counted reference to a file handle: it releases through qmFileManager, and its queries read the
 * shared record the handle points at, answering 0 or false when nothing is loaded.
 */
#include "files/qmFileRef.h"

#include "base/qmAssert.h"
#include "files/qmFileHandle.h"
#include "files/qmFileManager.h"
#include "files/qmManagedFile.h"

qmFileRef& qmFileRef::operator=(qmFileRef&& other)
{
    // Self-move is a no-op; otherwise the held reference is released before the other's is taken,
    // and the other is left empty.
    if (this != &other) {
        Release();
        m_ptr = other.m_ptr;
        other.m_ptr = 0;
    }
    return *this;
}

// Loaded means a handle, a record and the record's data being present.
bool qmFileRef::IsLoaded() const { return m_ptr && m_ptr->m_managedFile && m_ptr->m_managedFile->IsPresent(); }

u8* qmFileRef::GetData() const
{
    const bool loaded = IsLoaded();
    QM_ASSERT(IsLoaded());
    return loaded ? m_ptr->m_managedFile->GetData() : 0;
}

u32 qmFileRef::GetSize() const
{
    const bool loaded = IsLoaded();
    QM_ASSERT(IsLoaded());
    return loaded ? m_ptr->m_managedFile->GetSize() : 0;
}

void qmFileRef::Release()
{
    if (!m_ptr)
        return;
    qmFileManager::ReleaseHandle(m_ptr);
    m_ptr = 0;
}

void qmFileRef::SetFixedUp()
{
    QM_ASSERT_MSG(m_ptr, "qmFileHandle::SetFixedUp(ERROR) File handle must be loaded before calling\n");
    if (!m_ptr)
        return;
    QM_ASSERT_TEXT(m_ptr->m_managedFile, "m_managedFile",
                   "qmFileHandle::SetFixedUp(ERROR) Managed file must be loaded before calling\n");
    // The flag lives on the shared record, so every reference to the same name sees it.
    if (m_ptr->m_managedFile)
        m_ptr->m_managedFile->SetFlags(qmManagedFile::kFlag_FixedUp);
}

bool qmFileRef::IsFixedUp() const
{
    QM_ASSERT_MSG(m_ptr, "qmFileHandle::IsFixedUp(ERROR) File handle must be loaded before calling\n");
    if (!m_ptr)
        return false;
    QM_ASSERT_TEXT(m_ptr->m_managedFile, "m_managedFile",
                   "qmFileHandle::IsFixedUp(ERROR) Managed file must be loaded before calling\n");
    return m_ptr->m_managedFile && (m_ptr->m_managedFile->GetFlags() & qmManagedFile::kFlag_FixedUp) != 0;
}
