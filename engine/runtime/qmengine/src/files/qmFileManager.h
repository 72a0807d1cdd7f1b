// qmFileManager: hands out counted references to files of loaded packages.
// One handle a name (64 buckets by the name's hash) shares the file system
// job's record among every reference; the first reference to a name finds
// the record, the last one lets it go. Also owns the notification queue that
// the file system job answers seeked reads on.
#pragma once

#include "base/qmCriticalSection.h"
#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "jobs/qmMessageQueue.h"

class qmFileHandle;
class qmFileRef;

class qmFileManager {
public:
    static constexpr u32 kBuckets = 64;

    // The handle of the name, or null.
    static qmFileHandle* Find(const char* name);
    // Makes *out a new reference to the named file (releasing what *out held).
    // A name that no loaded package holds, or of 128 characters or more, is
    // reported and leaves *out empty.
    static void GetFile(qmFileRef* out, const char* name);
    // Drops one reference of a handle; the last one destroys it.
    static void ReleaseHandle(qmFileHandle* handle);
    // Live handles (for reports and tests).
    static u32 GetHandleCount();

    static qmMessageQueue& GetNotificationQueue();
    // One notification a call; see qmFileSystem::TickNotifications.
    static void TickNotifications();

private:
    qmFileManager() {}
    static qmFileManager& Instance();
    qmFileHandle* FindLocked(u32 hash) const;

    qmCriticalSection m_lock;
    qmList<qmFileHandle> m_buckets[kBuckets];
    qmMessageQueue m_notifications;
};
