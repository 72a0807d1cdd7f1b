// qmFileSystemJob: the long-lived job that owns every loaded package and the
// table of their files. Requests (load or unload a package, release a file,
// read part of a file, load a loose file, streams) are messages to its
// prioritised queue; lookups by name may come from any thread.
//
// Loaded packages are keyed by the hash of the exact path requested
// ("autoload.pak", relative to the data directory). Every file of a package
// is registered under the hash of its full asset name ("_engine:enginetext.ltb")
// as stored in the package's directory, whatever the package's file name;
// lookups match the 32-bit hash alone.
//
// Waiting for a package: poll GetPackageState (without blocking, so the
// caller never waits behind a long load) until it answers Loaded, or Failed
// for a package that is missing or corrupt (its error has been reported).
#pragma once

#include <atomic>

#include "base/qmCriticalSection.h"
#include "base/qmTypes.h"
#include "containers/qmHashTable.h"
#include "containers/qmList.h"
#include "files/qmFileOwner.h"
#include "files/qmManagedFile.h"
#include "files/qmManagedPackage.h"
#include "jobs/qmJob.h"
#include "jobs/qmMessageQueue.h"

class qmFileMessage;
class qmHeap;
class qmLooseFileMessage;
class qmPackageMessage;

typedef void (*qmLooseFileCallback)(class qmLooseFileMessage* message);

class qmFileSystemJob : public qmJob, public qmFileOwner {
public:
    // The one job (registered by its constructor, cleared by its
    // destructor). GetSingleton reports "s_singleton != NULL" when there is
    // none; PeekSingleton does not.
    static qmFileSystemJob* GetSingleton();
    static qmFileSystemJob* PeekSingleton() { return s_singleton.load(std::memory_order_acquire); }

    static constexpr u32 kTableBuckets = 64;
    static constexpr u32 kMaxPathLength = 31;

    // Message types.
    static constexpr u32 kMsg_UnloadPackage = 4;
    static constexpr u32 kMsg_LoadPackage = 5;
    static constexpr u32 kMsg_LoadLooseFile = 50;
    static constexpr u32 kMsg_ReleaseFile = 51;
    static constexpr u32 kMsg_SeekedRead = 52;
    static constexpr u32 kMsg_SeekedReadDone = 53;
    static constexpr u32 kMsg_OpenStream = 54;
    static constexpr u32 kMsg_StreamRead = 55;
    static constexpr u32 kMsg_Quit = 56;

    enum PackageState {
        ePackageState_Busy = -1,  // the table was locked: ask again
        ePackageState_NotLoaded = 0,
        ePackageState_Loaded = 1,
        ePackageState_Failed = 2,  // missing, unreadable or corrupt; reported
    };

    // Registers the singleton and, unless told otherwise, requests
    // "autoload.pak" and "global.pak".
    explicit qmFileSystemJob(bool requestStartupPackages = true);
    // Frees the packages still loaded (a package with referenced files is
    // reported and kept) and the messages still queued.
    ~qmFileSystemJob() override;

    // The job's body: takes messages until the quit message (type 56), then
    // signals its event.
    void Run() override;

    // Requests. False (reported) without a job or for a path over 31
    // characters, which is also marked failed.
    static bool RequestLoadPak(const char* path, u32 parameter = 0);
    static bool RequestUnloadPak(const char* path);
    static bool RequestLoadLooseFile(const char* path, qmHeap* heap, qmLooseFileCallback callback, void* user);
    // Posts any message to the job's queue.
    static bool Post(qmMessage* message);

    static bool IsPackageLoaded(const char* path);
    static bool IsPackageFailed(const char* path);
    // The package's state; with block false the table lock is only tried.
    static PackageState GetPackageState(const char* path, bool block);
    // True when every file of the loaded package has only the package's own
    // reference; false for a package that is not loaded.
    static bool IsPackageUnreferenced(const char* path);

    // The first file registered under the name's hash, with one reference
    // added, or null. Release that reference with ReleaseReference.
    static qmManagedFile* FindFile(const char* name);
    static qmManagedFile* FindFileByHash(u32 hash);
    static void ReleaseReference(qmManagedFile* file);
    static bool FileExists(const char* name);
    // A missing file is reported and gives 0.
    static u32 GetFileSize(const char* name);

    // Links a record into the file table (count 1, bits 0 and 3 cleared) /
    // unlinks it (its count must be 1). The caller holds the file-table lock.
    void RegisterFile(qmManagedFile* file);
    void UnregisterFile(qmManagedFile* file, const char* name);

    // File owner: destroys a record that is not part of a package.
    void ReleaseFile(qmManagedFile* file) override;

    // For the package queries of qmFileSystem.
    qmCriticalSection& GetPackageTableLock() { return m_packageTableLock; }
    qmManagedPackage* FindPackage(u32 pathHash) const { return m_packages.Find(pathHash); }

private:
    // Handles one message; false after the quit message.
    bool Dispatch(qmMessage* message);
    void LoadPackage(qmPackageMessage* message);
    void UnloadPackage(qmPackageMessage* message);
    void ReleaseFileMessage(qmFileMessage* message);
    void SeekedRead(qmFileMessage* message);
    void LoadLooseFile(qmLooseFileMessage* message);
    void DiscardQueued();

    bool LoadFailed(u32 pathHash);
    void MarkFailed(u32 pathHash);
    void ClearFailed(u32 pathHash);
    bool IsFailed(u32 pathHash) const;
    void ReportCollision(qmManagedFile* existing, const char* name, const qmManagedPackage* loading);

    // Drops one reference; the caller holds the file-table lock.
    void DropReference(qmManagedFile* file);
    qmManagedFile* FindLocked(u32 hash);

    qmList<qmManagedFile> m_fileTable[kTableBuckets];
    qmCriticalSection m_fileTableLock;
    qmMessageQueue m_queue;
    qmHashTable<qmManagedPackage> m_packages;
    qmCriticalSection m_packageTableLock;
    // Hashes of paths whose last load failed (the oldest is forgotten first).
    u32 m_failed[kTableBuckets];
    u32 m_failedCount;
    u32 m_failedNext;

    static std::atomic<qmFileSystemJob*> s_singleton;
};
