/*
 * Runs the file system job. Static request functions post messages to the singleton's queue, and
 * Run handles them one at a time on the job's thread until a quit message arrives. Loaded packages
 * sit in a package table. Each package's file records are built in place inside the package and
 * registered in a file table keyed by name hash. Each table has its own lock, and code that needs
 * both takes the package lock first. A registered record holds one reference for the table, so a
 * count of exactly 1 means nothing else uses it; unload and teardown require that. Failed loads
 * are remembered as path hashes in a small ring.
 */
#include "files/qmFileSystemJob.h"

#include <atomic>
#include <new>
#include <string.h>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "files/private/qmFileMessage.h"
#include "files/private/qmPackageMessage.h"
#include "files/qmFileReader.h"
#include "files/qmFileStream.h"
#include "files/qmFileSystem.h"
#include "files/qmLooseFileMessage.h"
#include "jobs/qmEventMessage.h"
#include "memory/qmMemory.h"

namespace {

// Every package and file is keyed by this seeded hash of its full name; the tables compare hashes,
// never the names themselves.
u32 NameHash(const char* name) { return qmHash(name, strlen(name), QM_NAME_HASH_SEED); }

void ReportMissingFile(const char* name)
{
    QM_ASSERT_TEXT(false, "file", "qmFileSystemJob::GetFileSize(ERROR) File could not be found in currently loaded paks %s\n",
                   name);
}

// Offsets a directory walk over a validated package.
template <typename Fn>
void ForEachEntry(qmManagedPackage* package, Fn fn)
{
    u32 entry = package->FirstEntry();
    for (u32 i = 0; i < package->GetFileCount(); ++i) {
        fn(entry);
        entry = package->NextEntry(entry, i);
    }
}

}  // namespace

// Set by the first job constructed and cleared only by that job's destructor.
std::atomic<qmFileSystemJob*> qmFileSystemJob::s_singleton{nullptr};

qmFileSystemJob* qmFileSystemJob::GetSingleton()
{
    qmFileSystemJob* job = PeekSingleton();
    QM_ASSERT_TEXT(job != nullptr, "s_singleton != NULL");
    return job;
}

qmFileSystemJob::qmFileSystemJob(bool requestStartupPackages) : m_failedCount(0), m_failedNext(0)
{
    for (u32 i = 0; i < kTableBuckets; ++i)
        m_failed[i] = 0;
    QM_ASSERT_TEXT(PeekSingleton() == nullptr, "s_singleton == NULL");
    // A second job is refused: the first stays registered.
    if (PeekSingleton() == nullptr)
        s_singleton.store(this, std::memory_order_release);
    // Startup packages are requested only by the job that became the singleton, because
    // RequestLoadPak posts to the singleton's queue.
    if (requestStartupPackages && PeekSingleton() == this) {
        RequestLoadPak("autoload.pak", 0);
        RequestLoadPak("global.pak", 0);
        RequestLoadPak("_fonts.pak", 0);
    }
}

qmFileSystemJob::~qmFileSystemJob()
{
    // Queued messages are drained first, so waiters on seeked reads, streams and quit messages get
    // their answers before the tables go away.
    DiscardQueued();
    QM_ASSERT_TEXT(PeekSingleton() != nullptr, "s_singleton != NULL");
    qmScopedCriticalSection packageLock(m_packageTableLock);
    qmScopedCriticalSection fileLock(m_fileTableLock);
    // Package lock before file lock, the same order as every other place that takes both.
    for (u32 b = 0; b < qmHashTable<qmManagedPackage>::kBucketCount; ++b) {
        qmListNode<qmManagedPackage>* node = m_packages.GetBucket(b).GetHead();
        while (node) {
            qmManagedPackage* package = node->GetData();
            node = node->GetNext();
            bool referenced = false;
            ForEachEntry(package, [&](u32 entry) {
                if (package->GetEntryRecord(entry)->GetRefCount() != 1)
                    referenced = true;
            });
            if (referenced) {
                // Handles still point into it: leave it allocated.
                QM_ASSERT_TEXT(false, "file->m_refCount == 1",
                               "qmFileSystemJob::~qmFileSystemJob(ERROR) Package %s still has referenced files\n",
                               package->GetPath());
                // The package is only unlinked from the package table; its records stay in the
                // file table until the RemoveAll below.
                m_packages.Remove(&package->m_node);
                continue;
            }
            // Each record was built in place inside the package, so it is destroyed in place
            // before the package memory is released, not freed on its own.
            ForEachEntry(package, [&](u32 entry) {
                qmManagedFile* file = package->GetEntryRecord(entry);
                UnregisterFile(file, package->GetEntryName(entry));
                file->~qmManagedFile();
            });
            m_packages.Remove(&package->m_node);
            qmManagedPackage::Destroy(package);
        }
    }
    // Empties whatever is still linked, such as the records of packages kept because they were
    // still referenced.
    for (u32 b = 0; b < kTableBuckets; ++b)
        m_fileTable[b].RemoveAll();
    // A job that was refused in the constructor leaves the registered singleton alone.
    if (PeekSingleton() == this)
        s_singleton.store(nullptr, std::memory_order_release);
}

// ---------------------------------------------------------------- requests

bool qmFileSystemJob::Post(qmMessage* message)
{
    qmFileSystemJob* job = GetSingleton();
    // Callers pass QM_NEW results unchecked, so a failed allocation arrives here as null and gives
    // false.
    if (!job || !message)
        return false;
    job->m_queue.Post(message);
    return true;
}

bool qmFileSystemJob::RequestLoadPak(const char* path, u32 parameter)
{
    qmFileSystemJob* job = GetSingleton();
    if (!job || !path)
        return false;
    // The hash comes from the full path, so a failure mark set below is found by a later state
    // query with the same path.
    const u32 hash = NameHash(path);
    if (strlen(path) > kMaxPathLength) {
        // A cut path would name another package; waiters for this one see it fail.
        QM_ASSERT_TEXT(false, "package",
                       "qmFileSystemJob::RequestLoadPak(ERROR) Package path %s is longer than %u characters\n", path,
                       kMaxPathLength);
        qmScopedCriticalSection lock(job->m_packageTableLock);
        job->MarkFailed(hash);
        return false;
    }
    {
        qmScopedCriticalSection lock(job->m_packageTableLock);
        // Clearing an old failure mark makes GetPackageState report NotLoaded rather than Failed
        // while the retry is queued. For example, a path that failed once and is requested again
        // reads NotLoaded until the job loads it or marks it again.
        job->ClearFailed(hash);
    }
    qmPackageMessage* message = QM_NEW(g_engineHeap)
        qmPackageMessage(kMsg_LoadPackage, path, qmPackageMessage::kLoadWholeFile, parameter);
    return Post(message);
}

bool qmFileSystemJob::RequestUnloadPak(const char* path)
{
    if (!GetSingleton() || !path)
        return false;
    if (strlen(path) > kMaxPathLength) {
        QM_ASSERT_TEXT(false, "package",
                       "qmFileSystemJob::RequestUnloadPak(ERROR) Package path %s is longer than %u characters\n", path,
                       kMaxPathLength);
        return false;
    }
    qmPackageMessage* message =
        QM_NEW(g_engineHeap) qmPackageMessage(kMsg_UnloadPackage, path, qmPackageMessage::kUnloadMethod, 0);
    return Post(message);
}

bool qmFileSystemJob::RequestLoadLooseFile(const char* path, qmHeap* heap, qmLooseFileCallback callback, void* user)
{
    if (!GetSingleton() || !path || !heap)
        return false;
    return Post(QM_NEW(g_engineHeap) qmLooseFileMessage(path, heap, callback, user));
}

// ---------------------------------------------------------------- package state

void qmFileSystemJob::MarkFailed(u32 pathHash)
{
    // Callers hold the package table lock. A hash already in the ring is not added twice.
    if (IsFailed(pathHash))
        return;
    // The ring keeps the most recent kTableBuckets failures. m_failedNext wraps to 0 and the
    // oldest mark is overwritten, while m_failedCount stops growing at kTableBuckets.
    m_failed[m_failedNext] = pathHash;
    m_failedNext = (m_failedNext + 1) % kTableBuckets;
    if (m_failedCount < kTableBuckets)
        ++m_failedCount;
}

void qmFileSystemJob::ClearFailed(u32 pathHash)
{
    // Only the first m_failedCount slots are searched, which before wrapping are exactly the
    // written ones; a cleared slot keeps its place in the ring.
    for (u32 i = 0; i < m_failedCount; ++i) {
        if (m_failed[i] == pathHash)
            m_failed[i] = ~pathHash;  // no longer matches
    }
}

bool qmFileSystemJob::IsFailed(u32 pathHash) const
{
    for (u32 i = 0; i < m_failedCount; ++i) {
        if (m_failed[i] == pathHash)
            return true;
    }
    return false;
}

qmFileSystemJob::PackageState qmFileSystemJob::GetPackageState(const char* path, bool block)
{
    qmFileSystemJob* job = GetSingleton();
    if (!job || !path)
        return ePackageState_NotLoaded;
    const u32 hash = NameHash(path);
    // Blocking waits for the package lock. Otherwise, if the lock is held, for example by the job
    // while it loads or unloads, the call returns Busy at once instead of a state.
    if (block)
        job->m_packageTableLock.Enter();
    else if (!job->m_packageTableLock.TryEnter())
        return ePackageState_Busy;
    PackageState state = ePackageState_NotLoaded;
    if (job->m_packages.Find(hash))
        state = ePackageState_Loaded;
    else if (job->IsFailed(hash))
        state = ePackageState_Failed;
    job->m_packageTableLock.Leave();
    return state;
}

bool qmFileSystemJob::IsPackageLoaded(const char* path) { return GetPackageState(path, true) == ePackageState_Loaded; }

bool qmFileSystemJob::IsPackageFailed(const char* path) { return GetPackageState(path, true) == ePackageState_Failed; }

bool qmFileSystemJob::IsPackageUnreferenced(const char* path)
{
    qmFileSystemJob* job = GetSingleton();
    if (!job || !path)
        return false;
    qmScopedCriticalSection packageLock(job->m_packageTableLock);
    qmManagedPackage* package = job->m_packages.Find(NameHash(path));
    if (!package)
        return false;
    qmScopedCriticalSection fileLock(job->m_fileTableLock);
    bool unreferenced = true;
    // A count of 1 is the file table's own reference; any higher count means a handle or lookup
    // still holds the record.
    ForEachEntry(package, [&](u32 entry) {
        if (package->GetEntryRecord(entry)->GetRefCount() != 1)
            unreferenced = false;
    });
    return unreferenced;
}

// ---------------------------------------------------------------- file table

qmManagedFile* qmFileSystemJob::FindLocked(u32 hash)
{
    // The caller holds the file table lock. Records are compared by hash only, and the first
    // linked match wins; since RegisterFile appends, that is the earlier registration.
    for (qmListNode<qmManagedFile>* node = m_fileTable[hash % kTableBuckets].GetHead(); node; node = node->GetNext()) {
        if (node->GetData()->m_nameHash == hash)
            return node->GetData();
    }
    return nullptr;
}

qmManagedFile* qmFileSystemJob::FindFileByHash(u32 hash)
{
    qmFileSystemJob* job = GetSingleton();
    if (!job)
        return nullptr;
    qmScopedCriticalSection lock(job->m_fileTableLock);
    qmManagedFile* file = job->FindLocked(hash);
    // The reference is taken under the lock so the record cannot be dropped between lookup and
    // use; each success must be paired with ReleaseReference.
    if (file)
        InterlockedIncrement(&file->m_refCount);
    return file;
}

qmManagedFile* qmFileSystemJob::FindFile(const char* name)
{
    if (!name)
        return nullptr;
    return FindFileByHash(NameHash(name));
}

void qmFileSystemJob::DropReference(qmManagedFile* file)
{
    const LONG count = InterlockedDecrement(&file->m_refCount);
    if (count > 0)
        return;
    QM_ASSERT_MSG(count == 0, "qmFileSystemJob(ERROR) File reference released once too often\n");
    // One release too many is reported and the decrement undone, which leaves the count at 0
    // rather than negative.
    if (count < 0) {
        InterlockedIncrement(&file->m_refCount);
        return;
    }
    // The last reference unlinks the record and marks it unregistered and not present; only then
    // is its owner, if any, told to release it.
    if (file->m_node.IsLinked())
        m_fileTable[file->m_nameHash % kTableBuckets].Remove(&file->m_node);
    file->SetFlags(qmManagedFile::kFlag_Unregistered | qmManagedFile::kFlag_NotPresent);
    if (file->m_owner)
        file->m_owner->ReleaseFile(file);
}

void qmFileSystemJob::ReleaseReference(qmManagedFile* file)
{
    qmFileSystemJob* job = GetSingleton();
    if (!job || !file)
        return;
    qmScopedCriticalSection lock(job->m_fileTableLock);
    job->DropReference(file);
}

bool qmFileSystemJob::FileExists(const char* name)
{
    qmManagedFile* file = FindFile(name);
    if (!file)
        return false;
    ReleaseReference(file);
    return true;
}

u32 qmFileSystemJob::GetFileSize(const char* name)
{
    qmManagedFile* file = FindFile(name);
    if (!file) {
        ReportMissingFile(name ? name : "(null)");
        return 0;
    }
    const u32 size = file->GetSize();
    ReleaseReference(file);
    return size;
}

void qmFileSystemJob::RegisterFile(qmManagedFile* file)
{
    m_fileTable[file->m_nameHash % kTableBuckets].PushBack(&file->m_node);
    // The caller holds the file table lock. The count starts at 1, the reference the table itself
    // holds.
    std::atomic_ref<LONG>(file->m_refCount).store(1, std::memory_order_release);
    file->ClearFlags(qmManagedFile::kFlag_Unregistered | qmManagedFile::kFlag_NotPresent);
}

void qmFileSystemJob::UnregisterFile(qmManagedFile* file, const char* name)
{
    // A record whose count is not 1 is reported but unlinked anyway; the unload and teardown paths
    // check the counts before calling this.
    QM_ASSERT_TEXT(file->GetRefCount() == 1, "file->m_refCount == 1",
                   "qmFileSystemJob::UnregisterFile(ERROR) Actively referenced file cannot be released, %s\n", name);
    if (file->m_node.IsLinked())
        m_fileTable[file->m_nameHash % kTableBuckets].Remove(&file->m_node);
    file->SetFlags(qmManagedFile::kFlag_Unregistered | qmManagedFile::kFlag_NotPresent);
}

void qmFileSystemJob::ReleaseFile(qmManagedFile* file)
{
    if (!file)
        return;
    // The record is destroyed and then handed to qmHeap::Free, unlike package records, which are
    // only destroyed in place.
    file->~qmManagedFile();
    qmHeap::Free(file);
}

// ---------------------------------------------------------------- the job

void qmFileSystemJob::Run()
{
    for (;;) {
        // Get waits for a message. A null one is skipped, and the loop ends only when Dispatch
        // returns false, which only the quit message causes.
        qmMessage* message = m_queue.Get();
        if (message && !Dispatch(message))
            break;
    }
}

bool qmFileSystemJob::Dispatch(qmMessage* message)
{
    switch (message->GetType()) {
    case kMsg_LoadPackage:
        LoadPackage(static_cast<qmPackageMessage*>(message));
        return true;
    case kMsg_UnloadPackage:
        UnloadPackage(static_cast<qmPackageMessage*>(message));
        return true;
    case kMsg_LoadLooseFile:
        LoadLooseFile(static_cast<qmLooseFileMessage*>(message));
        return true;
    case kMsg_ReleaseFile:
        ReleaseFileMessage(static_cast<qmFileMessage*>(message));
        return true;
    case kMsg_SeekedRead:
        SeekedRead(static_cast<qmFileMessage*>(message));
        return true;
    case kMsg_OpenStream:
        qmFileStream::HandleOpen(message);
        return true;
    case kMsg_StreamRead:
        qmFileStream::HandleRead(message);
        return true;
    case kMsg_Quit:
        // The quit message is signalled rather than deleted, and Run returns after it.
        static_cast<qmEventMessage*>(message)->Signal();
        return false;
    default:
        // Its owner and layout are unknown: report it and leave it alone.
        QM_ASSERT_TEXT(false, "false", "qmFileSystem::Run(ERROR) Unknown message type %u ignored\n",
                       message->GetType());
        return true;
    }
}

void qmFileSystemJob::LoadPackage(qmPackageMessage* message)
{
    const char* path = message->GetPath();
    const u32 hash = NameHash(path);
    // Only whole-file loading exists; any other method is marked failed, so waiters see a result
    // instead of waiting.
    if (message->m_loadMethod != qmPackageMessage::kLoadWholeFile) {
        QM_ASSERT_MSG(false, "Need to implement other load methods.");
        LoadFailed(hash);
        delete message;
        return;
    }
    {
        qmScopedCriticalSection lock(m_packageTableLock);
        // A package already in the table is kept and the duplicate request is dropped. The lock is
        // left before the read, but only this thread adds packages, so no other load can come in
        // between.
        if (m_packages.Find(hash)) {
            delete message;
            return;
        }
    }

    qmFileReader reader;
    if (!reader.Open(path)) {
        LoadFailed(hash);
        delete message;
        return;
    }
    const u32 size = reader.GetSize();
    qmManagedPackage* package = qmManagedPackage::Create(path, size);
    // The whole file is read into memory owned by the package and checked by Validate before any
    // entry is used. A failure at any of these steps destroys the package and marks its path
    // failed.
    if (!package || !reader.Read(package->GetFileBytes(), size, 0) ||
        !qmManagedPackage::Validate(package->GetFileBytes(), size, path)) {
        reader.Close();
        qmManagedPackage::Destroy(package);
        LoadFailed(hash);
        delete message;
        return;
    }
    reader.Close();

    package->BuildIndex();
    {
        qmScopedCriticalSection lock(m_fileTableLock);
        // Each entry's record is built in place inside the package and registered with a count of
        // 1. An entry whose hash is already registered is reported but still appended behind the
        // older record, so lookups keep finding the older one.
        ForEachEntry(package, [&](u32 entry) {
            qmManagedFile* file = new (package->GetEntryRecord(entry))
                qmManagedFile(package->GetEntryHash(entry), package->GetEntryFileSize(entry), nullptr);
            if (qmManagedFile* existing = FindLocked(file->m_nameHash))
                ReportCollision(existing, package->GetEntryName(entry), package);
            RegisterFile(file);
        });
    }
    {
        // The package shows as Loaded only after all its files are registered, so a caller that
        // sees Loaded can find every file.
        qmScopedCriticalSection lock(m_packageTableLock);
        m_packages.Add(&package->m_node);
        ClearFailed(hash);
    }
    delete message;
}

bool qmFileSystemJob::LoadFailed(u32 pathHash)
{
    qmScopedCriticalSection lock(m_packageTableLock);
    MarkFailed(pathHash);
    return false;
}

void qmFileSystemJob::ReportCollision(qmManagedFile* existing, const char* name, const qmManagedPackage* loading)
{
    // Only this thread changes the package table, so it may be read here.
    const char* existingName = nullptr;
    for (u32 b = 0; b < qmHashTable<qmManagedPackage>::kBucketCount && !existingName; ++b) {
        for (qmListNode<qmManagedPackage>* n = m_packages.GetBucket(b).GetHead(); n && !existingName; n = n->GetNext()) {
            const u32 entry = n->GetData()->FindEntry(existing->m_nameHash);
            if (entry != qmManagedPackage::kNoEntry)
                existingName = n->GetData()->GetEntryName(entry);
        }
    }
    // The colliding record may belong to the package being loaded, which is not in the package
    // table yet, so its directory is searched too.
    if (!existingName) {
        const u32 entry = loading->FindEntry(existing->m_nameHash);
        if (entry != qmManagedPackage::kNoEntry)
            existingName = loading->GetEntryName(entry);
    }
    // The same name in two packages is not reported; only different names that share a hash are.
    if (existingName && strcmp(existingName, name) != 0) {
        qmFileSystem::Print("qmFileSystem::LoadPackage(WARNING) %s and %s have the same name hash 0x%08x; only %s "
                            "can be found\n",
                            existingName, name, existing->m_nameHash, existingName);
    }
}

void qmFileSystemJob::UnloadPackage(qmPackageMessage* message)
{
    qmManagedPackage* package = nullptr;
    {
        qmScopedCriticalSection packageLock(m_packageTableLock);
        package = m_packages.Find(NameHash(message->GetPath()));
        if (package) {
            // The file lock is taken inside the package lock, the same order as the destructor and
            // IsPackageUnreferenced.
            qmScopedCriticalSection fileLock(m_fileTableLock);
            // Handles point straight into the package: while one file is
            // still referenced the package stays, whole.
            bool referenced = false;
            ForEachEntry(package, [&](u32 entry) {
                if (package->GetEntryRecord(entry)->GetRefCount() != 1) {
                    QM_ASSERT_TEXT(false, "file->m_refCount == 1",
                                   "qmFileSystemJob::UnregisterFile(ERROR) Actively referenced file cannot be "
                                   "released, %s\n",
                                   package->GetEntryName(entry));
                    referenced = true;
                }
            });
            // A referenced package stays loaded and whole, and this request is simply dropped;
            // unloading it later needs a new request.
            if (referenced) {
                package = nullptr;
            } else {
                ForEachEntry(package, [&](u32 entry) {
                    qmManagedFile* file = package->GetEntryRecord(entry);
                    UnregisterFile(file, package->GetEntryName(entry));
                    file->~qmManagedFile();
                });
                m_packages.Remove(&package->m_node);
            }
        }
    }
    // Runs after both locks are left; package is null here when it was not found or was kept.
    qmManagedPackage::Destroy(package);
    delete message;
}

void qmFileSystemJob::ReleaseFileMessage(qmFileMessage* message)
{
    {
        qmScopedCriticalSection lock(m_fileTableLock);
        qmManagedFile* file = FindLocked(NameHash(message->GetName()));
        if (!file) {
            ReportMissingFile(message->GetName());
        } else {
            // The lookup's reference and the sender's.
            InterlockedIncrement(&file->m_refCount);
            DropReference(file);
            DropReference(file);
        }
    }
    delete message;
}

void qmFileSystemJob::SeekedRead(qmFileMessage* message)
{
    qmManagedFile* file = FindFile(message->GetName());
    // Answers default to not completed; only a read that fits sets m_completed.
    message->m_completed = 0;
    if (!file) {
        ReportMissingFile(message->GetName());
    } else if (u64(message->m_offset) + message->m_length > file->GetSize() ||
               (message->m_length && !message->m_destination)) {
        QM_ASSERT_TEXT(false, "file",
                       "qmFileSystem::Run(ERROR) Seeked read of %u bytes at offset %u does not fit %s (%u bytes)\n",
                       message->m_length, message->m_offset, message->GetName(), file->GetSize());
    } else {
        // A zero-length read copies nothing, needs no destination and still completes.
        if (message->m_length)
            memcpy(message->m_destination, file->GetData() + message->m_offset, message->m_length);
        message->m_completed = 1;
        qmFileSystem::Print(
            "qmFileSystem::Run(WARNING) Performing a seeked file read on a previously loaded file %s, this is a "
            "waste of resources\n",
            message->GetName());
    }
    // The lookup's reference goes before the answer, so a requester that
    // has its answer sees the counts settled.
    if (file)
        ReleaseReference(file);
    // The message becomes its own answer, retyped and reprioritised as kMsg_SeekedReadDone, and
    // goes back on the sender's reply queue; without a queue it is deleted.
    message->m_type = kMsg_SeekedReadDone;
    message->m_priority = static_cast<int>(kMsg_SeekedReadDone);
    if (message->m_replyQueue)
        message->m_replyQueue->Post(message);
    else
        delete message;
}

void qmFileSystemJob::LoadLooseFile(qmLooseFileMessage* message)
{
    qmFileReader reader;
    if (reader.Open(message->GetPath())) {
        const u32 size = reader.GetSize();
        // A zero-size file gets no buffer. A failed allocation or read frees the buffer. In both
        // cases m_data and m_size are left as the message was built.
        void* data = size ? message->m_heap->AllocDebug(size, __FILE__, __LINE__) : nullptr;
        if (data && reader.Read(data, size, 0)) {
            message->m_data = data;
            message->m_size = size;
        } else {
            qmHeap::Free(data);
        }
        reader.Close();
    }
    // The callback runs on the job thread whether or not the load worked, and the message is
    // deleted right after, so the callback must not keep it.
    if (message->m_callback)
        message->m_callback(message);
    delete message;
}

void qmFileSystemJob::DiscardQueued()
{
    // Drains the queue without waiting. Each message type ends as it would in Dispatch, but none
    // of the work is done.
    while (qmMessage* message = m_queue.TryGet()) {
        switch (message->GetType()) {
        case kMsg_LoadPackage:
        case kMsg_UnloadPackage:
        case kMsg_LoadLooseFile:
        case kMsg_ReleaseFile:
            delete message;
            break;
        case kMsg_SeekedRead:
            // Seeked reads go back to their senders as not completed, so a waiting requester still
            // gets an answer.
            static_cast<qmFileMessage*>(message)->m_completed = 0;
            message->m_type = kMsg_SeekedReadDone;
            if (static_cast<qmFileMessage*>(message)->m_replyQueue)
                static_cast<qmFileMessage*>(message)->m_replyQueue->Post(message);
            else
                delete message;
            break;
        case kMsg_OpenStream:
        case kMsg_StreamRead:
            // Stream opens and reads are cancelled, so streams still see m_opened set and get
            // their reads back answered with 0.
            qmFileStream::HandleCancel(message);
            break;
        case kMsg_Quit:
            // Quit messages are signalled so a thread waiting on them is released.
            static_cast<qmEventMessage*>(message)->Signal();
            break;
        default:
            break;
        }
    }
}
