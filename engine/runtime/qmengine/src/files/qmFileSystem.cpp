/*
 * Answers package queries by path and forwards the frame tick to the file manager. Each query
 * hashes the path, finds the package in the job's package table and reads it while holding that
 * table's lock.
 */
#include "files/qmFileSystem.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "files/qmFileManager.h"
#include "files/qmFileSystemJob.h"
#include "win32/Debug.h"

void qmFileSystem::Print(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts text longer than 1023 characters and always terminates it within the buffer.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    OutputDebugStringA(text);
}

u32 qmFileSystem::GetFileCount(const char* path)
{
    qmFileSystemJob* job = qmFileSystemJob::GetSingleton();
    if (!job || !path)
        return 0;
    // The package table lock is held through the call, and UnloadPackage removes packages under
    // the same lock, so the package cannot be unloaded while it is being counted or listed.
    qmScopedCriticalSection lock(job->GetPackageTableLock());
    const qmManagedPackage* package = job->FindPackage(qmHash(path, strlen(path), QM_NAME_HASH_SEED));
    QM_ASSERT_TEXT(package, "package",
                   "qmFileSystem::GetFileCount(ERROR) Package header must be loaded before performing other file "
                   "commands on a package %s\n",
                   path);
    return package ? package->GetFileCount() : 0;
}

u32 qmFileSystem::GetFileList(const char* path, const char** list, u32 listSize)
{
    qmFileSystemJob* job = qmFileSystemJob::GetSingleton();
    if (!job || !path)
        return 0;
    qmScopedCriticalSection lock(job->GetPackageTableLock());
    const qmManagedPackage* package = job->FindPackage(qmHash(path, strlen(path), QM_NAME_HASH_SEED));
    QM_ASSERT_TEXT(package, "package",
                   "qmFileSystem::GetFileList(ERROR) Package header must be loaded before performing other file "
                   "commands on a package %s\n",
                   path);
    return package ? package->GetFileList(list, listSize) : 0;
}

void qmFileSystem::TickNotifications() { qmFileManager::TickNotifications(); }
