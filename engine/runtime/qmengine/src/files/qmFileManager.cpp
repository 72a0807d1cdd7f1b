/*
 * Keeps name-hash buckets of counted file handles behind one lock. GetFile finds or creates a
 * handle, taking the record from the file system job and a name slot, then counts a reference.
 * ReleaseHandle uncounts it and destroys the handle at 0 outside the lock. TickNotifications takes
 * one answer from the notification queue and points matching handles at the record it carries.
 */
#include "files/qmFileManager.h"

#include <new>
#include <string.h>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "files/private/qmFileMessage.h"
#include "files/qmFileHandle.h"
#include "files/qmFileRef.h"
#include "files/qmFileSystemJob.h"
#include "files/qmManagedFile.h"
#include "memory/qmEngineHeaps.h"

qmFileManager& qmFileManager::Instance()
{
    // Built on first use; a function-local static is initialised once even with concurrent
    // callers.
    static qmFileManager s_instance;
    return s_instance;
}

qmMessageQueue& qmFileManager::GetNotificationQueue() { return Instance().m_notifications; }

// Caller holds m_lock. A handle is matched by hash alone; hash 130 searches bucket 130 % 64 = 2.
qmFileHandle* qmFileManager::FindLocked(u32 hash) const
{
    for (qmListNode<qmFileHandle>* node = m_buckets[hash % kBuckets].GetHead(); node; node = node->GetNext()) {
        if (node->GetData()->m_nameHash == hash)
            return node->GetData();
    }
    return nullptr;
}

qmFileHandle* qmFileManager::Find(const char* name)
{
    if (!name)
        return nullptr;
    qmFileManager& self = Instance();
    qmScopedCriticalSection lock(self.m_lock);
    return self.FindLocked(qmHash(name, strlen(name), QM_NAME_HASH_SEED));
}

u32 qmFileManager::GetHandleCount()
{
    qmFileManager& self = Instance();
    qmScopedCriticalSection lock(self.m_lock);
    u32 count = 0;
    for (u32 i = 0; i < kBuckets; ++i)
        count += self.m_buckets[i].GetSize();
    return count;
}

void qmFileManager::GetFile(qmFileRef* out, const char* name)
{
    if (!out)
        return;
    // The old handle is released only after the new one is counted, so asking again for the name
    // already held never lets the count reach 0 and destroy the handle in between.
    qmFileHandle* previous = out->m_ptr;
    out->m_ptr = nullptr;
    qmFileHandle* handle = nullptr;
    if (name) {
        const size_t fileNameSize = strlen(name) + 1;
        // Names longer than a handle can hold are refused before any copy.
        QM_ASSERT(fileNameSize <= qmEngineHeaps::kSmallStringSize);
        if (fileNameSize <= qmEngineHeaps::kSmallStringSize) {
            qmFileManager& self = Instance();
            const u32 hash = qmHash(name, fileNameSize - 1, QM_NAME_HASH_SEED);
            qmScopedCriticalSection lock(self.m_lock);
            handle = self.FindLocked(hash);
            if (!handle) {
                // A found record carries a reference; if no handle ends up holding it, it is given
                // back below.
                qmManagedFile* file = qmFileSystemJob::PeekSingleton() ? qmFileSystemJob::FindFile(name) : nullptr;
                QM_ASSERT_TEXT(file, "false",
                               "qmFileSystemJob::GetFileSize(ERROR) File could not be found in currently loaded paks "
                               "%s\n",
                               name);
                qmSlabAllocatorBase* slab = qmEngineHeaps::s_fileHandles;
                void* slot = nullptr;
                if (file && slab) {
                    QM_ASSERT(sizeof(qmFileHandle) <= slab->GetSlotSize());
                    if (sizeof(qmFileHandle) <= slab->GetSlotSize())
                        slot = slab->Alloc();
                }
                if (slot) {
                    // Constructed in the slab slot with a count of 0; it is counted further down.
                    handle = new (slot) qmFileHandle(&self, hash, &self.m_notifications, file);
                    if (handle->AllocName(name)) {
                        self.m_buckets[hash % kBuckets].PushBack(&handle->m_node);
                    } else {
                        // m_name is still null here, so the destructor posts no release, and the
                        // record's reference is returned by the check that follows.
                        handle->~qmFileHandle();
                        slab->Free(slot);
                        handle = nullptr;
                    }
                }
                if (!handle && file)
                    qmFileSystemJob::ReleaseReference(file);
            }
            // Counted while the lock is held so a concurrent ReleaseHandle cannot destroy it
            // first.
            if (handle)
                InterlockedIncrement(&handle->m_refCount);
        }
    }
    out->m_ptr = handle;
    if (previous)
        ReleaseHandle(previous);
}

void qmFileManager::ReleaseHandle(qmFileHandle* handle)
{
    if (!handle)
        return;
    qmFileManager& self = Instance();
    {
        qmScopedCriticalSection lock(self.m_lock);
        // Decrementing under the lock keeps a GetFile from finding a handle that is about to leave
        // its bucket.
        const LONG count = InterlockedDecrement(&handle->m_refCount);
        if (count > 0)
            return;
        if (count < 0) {
            QM_ASSERT_MSG(count == 0, "qmFileManager(ERROR) File handle %s released once too often\n",
                          handle->GetName());
            // An extra release is undone, leaving the count at 0 and the handle alive.
            InterlockedIncrement(&handle->m_refCount);
            return;
        }
        self.m_buckets[handle->m_nameHash % kBuckets].Remove(&handle->m_node);
    }
    // Destroyed outside the lock; the destructor posts the release message.
    handle->~qmFileHandle();
    if (qmEngineHeaps::s_fileHandles)
        qmEngineHeaps::s_fileHandles->Free(handle);
}

void qmFileManager::TickNotifications()
{
    qmFileManager& self = Instance();
    qmMessage* message = self.m_notifications.TryGet();
    if (!message)
        return;
    if (message->GetType() != qmFileSystemJob::kMsg_SeekedReadDone) {
        // Its owner and layout are unknown: report it and leave it alone.
        QM_ASSERT_TEXT(false, "false", "qmFileSystem::TickNotifications(ERROR) Unknown notification type %u ignored\n",
                       message->GetType());
        return;
    }
    qmFileMessage* answer = static_cast<qmFileMessage*>(message);
    const char* name = answer->GetName();
    const u32 hash = qmHash(name, strlen(name), QM_NAME_HASH_SEED);
    {
        qmScopedCriticalSection lock(self.m_lock);
        // The answer's m_value holds the record pointer; every handle whose hash matches the
        // answer's name takes it.
        for (qmListNode<qmFileHandle>* node = self.m_buckets[hash % kBuckets].GetHead(); node; node = node->GetNext()) {
            if (node->GetData()->m_nameHash == hash)
                node->GetData()->m_managedFile = reinterpret_cast<qmManagedFile*>(answer->m_value);
        }
    }
    // Deleting the answer also frees its name copy.
    delete answer;
}
