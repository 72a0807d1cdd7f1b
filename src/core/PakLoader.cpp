/*
 * Tracks package load requests as pooled entries in a list, keyed by a hash of the name cut to
 * kMaxNameLength characters. RequestLoad posts a load through m_post and either blocks until the
 * file system job lists it loaded or failed or the wait limit passes, or leaves the entry waiting
 * for UpdateLoadedState to poll once a frame. m_bAllLoaded is true only while no entry is still
 * waiting. UnloadPak and UnloadAll drop entries and post unloads. The clock and the poster can be
 * swapped through SetClock and SetPoster, and the destructor unloads everything and clears
 * s_pGlobal when it points here.
 */
#include "core/PakLoader.h"

#include <cstring>
#include <new>

#include "base/qmHash.h"
#include "base/qmSystem.h"
#include "base/qmWaitLimits.h"
#include "files/qmFileSystemJob.h"

namespace {

// Callers hash the cut name, so two names that differ only past kMaxNameLength characters share
// one entry.
u32 PakNameHash(const char* name) { return qmHash(name, std::strlen(name), QM_NAME_HASH_SEED); }

// HasTimeLeft subtracts in u32, so a wrapped tick count still gives the elapsed time: start
// 0xFFFFFF00 and now 0x100 give 0x200, that is 512 ms.
u32 SystemClockMs() { return static_cast<u32>(GetTickCount()); }

bool HasFileSystemJob(const char* who, const char* name)
{
    if (qmFileSystemJob::PeekSingleton())
        return true;
    qmSystem::DebugPrint("%s(ERROR) There is no file system job to load or unload %s\n", who, name);
    return false;
}

}  // namespace

PakLoader* PakLoader::s_pGlobal = nullptr;

// No requests yet, so everything counts as loaded; a limit of 0 defers to the engine's start-up
// limit.
PakLoader::PakLoader() : m_bAllLoaded(true), m_waitLimitMs(0), m_clock(&SystemClockMs), m_post(&PostToFileSystem) {}

PakLoader::~PakLoader()
{
    UnloadAll();
    if (s_pGlobal == this)
        s_pGlobal = nullptr;
}

// Null puts back the tick-count clock.
void PakLoader::SetClock(ClockFn clock) { m_clock = clock ? clock : &SystemClockMs; }

// Null puts back the file system poster.
void PakLoader::SetPoster(PostFn post) { m_post = post ? post : &PostToFileSystem; }

u32 PakLoader::GetWaitLimitMs() const { return m_waitLimitMs ? m_waitLimitMs : qmWaitLimits::GetStartupMs(); }

// Only the load and unload messages are posted (loads at priority 0); any other type answers
// false.
bool PakLoader::PostToFileSystem(u32 type, const char* name)
{
    if (type == qmFileSystemJob::kMsg_LoadPackage)
        return qmFileSystemJob::RequestLoadPak(name, 0);
    if (type == qmFileSystemJob::kMsg_UnloadPackage)
        return qmFileSystemJob::RequestUnloadPak(name);
    return false;
}

// Copies at most kMaxNameLength characters and terminates them; a null or empty name leaves out
// empty and answers false.
bool PakLoader::CutName(const char* name, char* out)
{
    out[0] = 0;
    if (!name || !name[0])
        return false;
    size_t length = 0;
    while (length < kMaxNameLength && name[length])
        ++length;
    std::memcpy(out, name, length);
    out[length] = 0;
    return true;
}

// False also when there is no file system job to ask.
bool PakLoader::IsPakLoaded(const char* name)
{
    char cut[kNameSize];
    if (!CutName(name, cut) || !qmFileSystemJob::PeekSingleton())
        return false;
    return qmFileSystemJob::GetPackageState(cut, true) == qmFileSystemJob::ePackageState_Loaded;
}

// A linear scan comparing hashes only.
PakLoader::Entry* PakLoader::FindEntryByHash(u32 hash) const
{
    for (qmListNode<Entry>* node = m_requests.GetHead(); node; node = node->GetNext())
        if (node->GetData()->m_nameHash == hash)
            return node->GetData();
    return nullptr;
}

PakLoader::Entry* PakLoader::FindEntry(const char* name) const
{
    char cut[kNameSize];
    return CutName(name, cut) ? FindEntryByHash(PakNameHash(cut)) : nullptr;
}

// Unlinks, destroys and pools the entry; the caller refreshes m_bAllLoaded afterwards.
void PakLoader::FreeEntry(Entry* entry)
{
    m_requests.Remove(&entry->m_node);
    entry->~Entry();
    m_entryPool.Free(entry);
}

// Failed entries count as finished; only waiting ones clear the flag.
void PakLoader::RefreshAllLoaded()
{
    m_bAllLoaded = true;
    for (qmListNode<Entry>* node = m_requests.GetHead(); node; node = node->GetNext())
        if (node->GetData()->m_loaded == kPak_Waiting)
            m_bAllLoaded = false;
}

// With a limit of 5000, start 1000 and now 6000, the elapsed 5000 is not below the limit, so no
// time is left.
bool PakLoader::HasTimeLeft(u32 start) const { return static_cast<u32>(m_clock() - start) < GetWaitLimitMs(); }

// Blocks the calling thread, yielding its slice between checks; true only once the package is
// listed loaded.
bool PakLoader::WaitForLoad(const char* who, const char* name, u32 start)
{
    if (!HasFileSystemJob(who, name))
        return false;
    for (;;) {
        const qmFileSystemJob::PackageState state = qmFileSystemJob::GetPackageState(name, true);
        if (state == qmFileSystemJob::ePackageState_Loaded)
            return true;
        if (state == qmFileSystemJob::ePackageState_Failed) {
            qmSystem::DebugPrint("%s(ERROR) Package %s could not be loaded\n", who, name);
            return false;
        }
        if (!HasTimeLeft(start)) {
            qmSystem::DebugPrint("%s(ERROR) Waited %u ms for package %s to load; giving up\n", who, GetWaitLimitMs(),
                                 name);
            return false;
        }
        SwitchToThread();
    }
}

// A package not listed loaded, failed or never requested alike, counts as unloaded.
bool PakLoader::WaitForUnload(const char* who, const char* name, u32 start)
{
    if (!qmFileSystemJob::PeekSingleton())
        return true;  // nothing can be loaded
    for (;;) {
        if (qmFileSystemJob::GetPackageState(name, true) != qmFileSystemJob::ePackageState_Loaded)
            return true;
        if (!HasTimeLeft(start)) {
            qmSystem::DebugPrint("%s(ERROR) Waited %u ms for package %s to unload; giving up\n", who,
                                 GetWaitLimitMs(), name);
            return false;
        }
        SwitchToThread();
    }
}

PakLoader::Entry* PakLoader::RequestLoad(const char* name, bool wait)
{
    char cut[kNameSize];
    if (!CutName(name, cut)) {
        qmSystem::DebugPrint("PakLoader::RequestLoad(ERROR) A package request without a name is refused\n");
        return nullptr;
    }
    // A long name is only warned about; the cut name is what gets requested and listed.
    if (std::strlen(name) > kMaxNameLength)
        qmSystem::DebugPrint("PakLoader::RequestLoad(WARNING) Package name %s is longer than %u characters; "
                             "requesting %s\n",
                             name, kMaxNameLength, cut);
    if (!HasFileSystemJob("PakLoader::RequestLoad", cut))
        return nullptr;
    // A package already loaded gets no entry, and the answer is null.
    if (qmFileSystemJob::GetPackageState(cut, true) == qmFileSystemJob::ePackageState_Loaded)
        return nullptr;

    const u32 hash = PakNameHash(cut);
    Entry* entry = FindEntryByHash(hash);
    if (!entry) {
        // kMaxPaks caps the list even while the entry pool still has blocks.
        if (m_requests.GetSize() >= kMaxPaks) {
            qmSystem::DebugPrint("PakLoader::RequestLoad(ERROR) %u packages are listed already; %s is refused\n",
                                 kMaxPaks, cut);
            return nullptr;
        }
        void* block = m_entryPool.Alloc();
        if (!block) {
            qmSystem::DebugPrint("PakLoader::RequestLoad(ERROR) No entry left for %s; refused\n", cut);
            return nullptr;
        }
        // Posting before the entry is built lets a failed post hand the block back with the list
        // unchanged.
        if (!m_post(qmFileSystemJob::kMsg_LoadPackage, cut)) {
            qmSystem::DebugPrint("PakLoader::RequestLoad(ERROR) The request for %s could not be posted\n", cut);
            m_entryPool.Free(block);
            return nullptr;
        }
        entry = new (block) Entry();
        std::memcpy(entry->m_name, cut, sizeof(cut));
        entry->m_nameHash = hash;
        m_requests.PushBack(&entry->m_node);
    }
    // A repeated request for a loaded or failed entry posts nothing and returns the entry
    // unchanged.
    if (entry->m_loaded != kPak_Waiting)
        return entry;
    // The entry stays waiting, and UpdateLoadedState settles it on a later frame.
    if (!wait) {
        m_bAllLoaded = false;
        return entry;
    }
    // On a timeout the entry stays waiting, so a later UpdateLoadedState can still mark it loaded.
    if (WaitForLoad("PakLoader::RequestLoad", cut, m_clock()))
        entry->m_loaded = kPak_Loaded;
    else if (qmFileSystemJob::GetPackageState(cut, true) == qmFileSystemJob::ePackageState_Failed)
        entry->m_loaded = kPak_Failed;
    RefreshAllLoaded();
    return entry;
}

void PakLoader::UpdateLoadedState()
{
    // Nothing is waiting, or there is no job to ask, so the scan is skipped.
    if (m_bAllLoaded || !qmFileSystemJob::PeekSingleton())
        return;
    for (qmListNode<Entry>* node = m_requests.GetHead(); node; node = node->GetNext()) {
        Entry* entry = node->GetData();
        if (entry->m_loaded != kPak_Waiting)
            continue;
        // Without blocking: a busy table is asked again next frame.
        const qmFileSystemJob::PackageState state = qmFileSystemJob::GetPackageState(entry->m_name, false);
        if (state == qmFileSystemJob::ePackageState_Loaded) {
            entry->m_loaded = kPak_Loaded;
        } else if (state == qmFileSystemJob::ePackageState_Failed) {
            qmSystem::DebugPrint("PakLoader::UpdateLoadedState(ERROR) Package %s could not be loaded; going on "
                                 "without it\n",
                                 entry->m_name);
            entry->m_loaded = kPak_Failed;
        }
    }
    RefreshAllLoaded();
}

bool PakLoader::UnloadPak(const char* name)
{
    char cut[kNameSize];
    if (!CutName(name, cut)) {
        qmSystem::DebugPrint("PakLoader::UnloadPak(ERROR) An unload without a package name is ignored\n");
        return false;
    }
    bool stillLoading = false;
    // The entry is dropped before the unload is posted, whatever the post's outcome.
    if (Entry* entry = FindEntryByHash(PakNameHash(cut))) {
        stillLoading = entry->m_loaded == kPak_Waiting;
        FreeEntry(entry);
        RefreshAllLoaded();
    }
    // Without a file system job nothing can be loaded, so dropping the entry is enough.
    if (!qmFileSystemJob::PeekSingleton())
        return true;
    // A load still queued is followed by the unload (same priority, posting
    // order), so the package does not stay behind unlisted.
    if (stillLoading || qmFileSystemJob::GetPackageState(cut, true) == qmFileSystemJob::ePackageState_Loaded) {
        if (!m_post(qmFileSystemJob::kMsg_UnloadPackage, cut)) {
            qmSystem::DebugPrint("PakLoader::UnloadPak(ERROR) The unload of %s could not be posted\n", cut);
            return false;
        }
    }
    // When nothing was posted, the package is not listed loaded and the wait returns true at once.
    return WaitForUnload("PakLoader::UnloadPak", cut, m_clock());
}

bool PakLoader::UnloadAll()
{
    // Without a job, entries are only freed: nothing is posted or waited for, and the result is
    // true.
    const bool haveJob = qmFileSystemJob::PeekSingleton() != nullptr;
    const u32 start = m_clock();
    bool waiting = haveJob;
    bool ok = true;
    while (Entry* entry = m_requests.GetFront()) {
        m_requests.Remove(&entry->m_node);
        // A failed post skips that entry's wait but the loop goes on freeing the rest.
        if (haveJob && !m_post(qmFileSystemJob::kMsg_UnloadPackage, entry->m_name)) {
            qmSystem::DebugPrint("PakLoader::UnloadAll(ERROR) The unload of %s could not be posted\n", entry->m_name);
            ok = false;
        } else if (waiting && !WaitForUnload("PakLoader::UnloadAll", entry->m_name, start)) {
            // One deadline for the whole list: the rest are posted, not waited for.
            waiting = false;
            ok = false;
        }
        entry->~Entry();
        m_entryPool.Free(entry);
    }
    // The list is empty now, so nothing is waiting.
    m_bAllLoaded = true;
    return ok;
}
