// qmFileHandle: the file manager's shared, counted handle of one named file,
// kept in a slot of the "File Handles" slab. It holds one reference to the
// file system job's record of the file; its name is a "Small Strings" slot.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "win32/Sync.h"

class qmFileManager;
class qmManagedFile;
class qmMessageQueue;

class qmFileHandle {
public:
    qmFileHandle(qmFileManager* owner, u32 nameHash, qmMessageQueue* notifications, qmManagedFile* managedFile);
    // Asks the file system job to drop the handle's hold on the record (a
    // release message with the name) and returns the name's slot.
    ~qmFileHandle();
    qmFileHandle(const qmFileHandle&) = delete;
    qmFileHandle& operator=(const qmFileHandle&) = delete;

    // Copies the name into a "Small Strings" slot. Names of 128 characters
    // and more are refused (reported) before anything is copied.
    bool AllocName(const char* name);
    const char* GetName() const { return m_name ? m_name : ""; }

    qmFileManager* m_owner;
    LONG m_refCount;  // interlocked
    u32 m_nameHash;
    qmListNode<qmFileHandle> m_node;
    qmMessageQueue* m_notifications;
    qmManagedFile* m_managedFile;
    char* m_name;
};
