/*
 * Creates and destroys file handles: the constructor starts the count at 0 with no name, AllocName
 * gives the handle a name slot, and the destructor posts a release of the file system job's record
 * and frees the slot.
 */
#include "files/qmFileHandle.h"

#include <string.h>

#include "base/qmAssert.h"
#include "files/private/qmFileMessage.h"
#include "files/qmFileSystemJob.h"
#include "memory/qmEngineHeaps.h"
#include "memory/qmMemory.h"

qmFileHandle::qmFileHandle(qmFileManager* owner, u32 nameHash, qmMessageQueue* notifications,
                           qmManagedFile* managedFile)
    : m_owner(owner), m_refCount(0), m_nameHash(nameHash), m_node(this), m_notifications(notifications),
      m_managedFile(managedFile), m_name(nullptr)
{
}

qmFileHandle::~qmFileHandle()
{
    // A handle that never got a name sends no release message, so when AllocName fails in GetFile
    // the caller must give the record back itself.
    if (m_name && qmFileSystemJob::PeekSingleton()) {
        qmFileMessage* message =
            QM_NEW(g_engineHeap) qmFileMessage(qmFileSystemJob::kMsg_ReleaseFile, m_name, m_notifications, 0);
        if (message)
            qmFileSystemJob::Post(message);
    }
    if (m_name && qmEngineHeaps::s_smallStrings)
        qmEngineHeaps::s_smallStrings->Free(m_name);
    m_name = nullptr;
}

bool qmFileHandle::AllocName(const char* name)
{
    const size_t fileNameSize = strlen(name) + 1;
    QM_ASSERT(fileNameSize <= qmEngineHeaps::kSmallStringSize);
    if (fileNameSize > qmEngineHeaps::kSmallStringSize || !qmEngineHeaps::s_smallStrings)
        return false;
    m_name = static_cast<char*>(qmEngineHeaps::s_smallStrings->Alloc());
    if (!m_name)
        return false;
    // Copies the terminator too.
    memcpy(m_name, name, fileNameSize);
    return true;
}
