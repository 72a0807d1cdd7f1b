/*
 * Shares one texture per file name, counted by references and guarded by a single lock.
 * AcquireTexture finds an entry by the name's hash or builds one from the file; the new entry sits
 * on the pending list until Update sees it ready. ReleaseTexture moves an entry whose count
 * reaches zero onto the freeable list, where a later acquire can revive it. Only creating a new
 * entry evicts: ready freeable textures are freed in release order while the tracked size exceeds
 * kBudget. Shutdown frees whatever it can, whatever the references.
 */
#include "render/qmTexCache.h"

#include <cstring>
#include <new>

#include "base/qmAssert.h"
#include "base/qmCriticalSection.h"
#include "base/qmHash.h"
#include "base/qmSystem.h"
#include "containers/qmHashTable.h"
#include "containers/qmList.h"
#include "files/qmFileManager.h"
#include "files/qmFileRef.h"
#include "memory/qmEngineHeaps.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmTexture.h"

namespace {

// Three list nodes let one entry sit in its table bucket, the pending list and the freeable list
// at once.
struct CachedTexture {
    qmListNode<CachedTexture> m_tableNode;
    qmListNode<CachedTexture> m_pendingListNode;
    qmListNode<CachedTexture> m_freeableListNode;
    // The table is keyed by this hash alone, so lookups never compare the names themselves.
    u32 m_hash;
    u32 m_refCount;
    qmTexture* m_texture;

    explicit CachedTexture(u32 hash)
        : m_tableNode(this), m_pendingListNode(this), m_freeableListNode(this), m_hash(hash), m_refCount(0),
          m_texture(nullptr)
    {
    }
};

struct TexCacheState {
    qmCriticalSection lock;
    qmHashTable<CachedTexture> table;
    qmList<CachedTexture> pending;
    qmList<CachedTexture> freeable;
    // The sum of CalcMemNeeded over all entries, counted from creation on and not only once ready.
    u32 cacheSize = 0;
};

TexCacheState& State()
{
    // A function-local static, built on first use.
    static TexCacheState state;
    return state;
}

u32 NameHash(const char* name) { return qmHash(name, std::strlen(name), QM_NAME_HASH_SEED); }

// Unlinks the entry everywhere and returns its slot (the texture is the
// caller's).
void FreeEntry(TexCacheState& s, CachedTexture* entry)
{
    s.freeable.Remove(&entry->m_freeableListNode);
    s.pending.Remove(&entry->m_pendingListNode);
    s.table.Remove(&entry->m_tableNode);
    // Entries are placement-constructed in heap slots, so each is destroyed by hand and its slot
    // returned; the texture slot is not freed here.
    entry->~CachedTexture();
    qmEngineHeaps::s_cachedTextures->Free(entry);
}

// Evicts freeable ready textures, oldest freed first, until the cache is
// within its budget or nothing more can go.
void Evict(TexCacheState& s)
{
    qmListNode<CachedTexture>* node = s.freeable.GetHead();
    while (s.cacheSize > qmTexCache::kBudget && node) {
        // The next node is taken first because FreeEntry unlinks the current one.
        qmListNode<CachedTexture>* next = node->GetNext();
        CachedTexture* entry = node->GetData();
        // Textures still loading are skipped and stay listed for a later eviction.
        if (entry->m_texture->IsReady()) {
            const u32 size = entry->m_texture->CalcMemNeeded();
            QM_ASSERT_TEXT(s.cacheSize >= size, "s_cacheSize >= iter->m_texture->CalcMemNeeded()");
            // Clamped at zero so that a size mismatch cannot wrap the unsigned total.
            s.cacheSize = s.cacheSize >= size ? s.cacheSize - size : 0;
            qmRenderReleaseCommands::ReleaseCachedTexture(entry->m_texture);
            FreeEntry(s, entry);
        }
        node = next;
    }
}

// A new entry for a name not cached yet (under the lock); null after a
// report when the file is missing or no valid ".tex" file.
CachedTexture* CreateEntry(TexCacheState& s, const char* fileName, u32 hash)
{
    qmFileRef file;
    qmFileManager::GetFile(&file, fileName);
    // Every failure path releases the file reference before returning null.
    if (!file.IsLoaded()) {
        qmSystem::DebugPrint("qmTexCache::AcquireTexture(ERROR) texture file '%s' is not loaded\n", fileName);
        file.Release();
        return nullptr;
    }
    qmTexFileInfo info;
    if (!qmTexture::ParseTexFile(file.GetData(), file.GetSize(), info, fileName)) {
        qmSystem::DebugPrint("qmTexCache::AcquireTexture(ERROR) '%s' is no texture file\n", fileName);
        file.Release();
        return nullptr;
    }
    void* entrySlot = qmEngineHeaps::s_cachedTextures ? qmEngineHeaps::s_cachedTextures->Alloc() : nullptr;
    void* textureSlot = qmEngineHeaps::s_cachedQmTextures ? qmEngineHeaps::s_cachedQmTextures->Alloc() : nullptr;
    // When only one slot was obtained it is given back, so a failure leaks from neither heap.
    if (!entrySlot || !textureSlot) {
        qmSystem::DebugPrint("qmTexCache::AcquireTexture(ERROR) no cache slot left for '%s'\n", fileName);
        if (entrySlot)
            qmEngineHeaps::s_cachedTextures->Free(entrySlot);
        if (textureSlot)
            qmEngineHeaps::s_cachedQmTextures->Free(textureSlot);
        file.Release();
        return nullptr;
    }
    static_assert(sizeof(CachedTexture) <= 120 && sizeof(qmTexture) <= 88, "cache slots are too small");
    CachedTexture* entry = new (entrySlot) CachedTexture(hash);
    entry->m_texture = new (textureSlot) qmTexture();
    entry->m_texture->InitCompressed(info.container, info.containerSize, info.width, info.height, 1,
                                     info.pixelFormat, 1, "qmTexCache");
    s.pending.PushBack(&entry->m_pendingListNode);
    s.table.Add(&entry->m_tableNode);
    // Counted now, so the new texture weighs on the eviction that follows.
    s.cacheSize += entry->m_texture->CalcMemNeeded();
    // The image bytes stay in the loaded package.
    file.Release();
    return entry;
}

}  // namespace

qmTexture* qmTexCache::AcquireTexture(const char* fileName)
{
    if (!fileName) {
        QM_ASSERT(fileName);
        return nullptr;
    }
    TexCacheState& s = State();
    const u32 hash = NameHash(fileName);
    qmScopedCriticalSection guard(s.lock);
    CachedTexture* entry = s.table.GetItem(hash);
    if (entry) {
        // An entry whose count had reached zero leaves the freeable list here, so eviction can no
        // longer take it.
        s.freeable.Remove(&entry->m_freeableListNode);
    } else {
        entry = CreateEntry(s, fileName, hash);
        if (!entry)
            return nullptr;
        ++entry->m_refCount;
        // The new entry is on no freeable list, so eviction cannot remove the texture about to be
        // returned.
        Evict(s);
        return entry->m_texture;
    }
    ++entry->m_refCount;
    return entry->m_texture;
}

void qmTexCache::ReleaseTexture(const char* fileName)
{
    if (!fileName) {
        QM_ASSERT(fileName);
        return;
    }
    TexCacheState& s = State();
    const u32 hash = NameHash(fileName);
    qmScopedCriticalSection guard(s.lock);
    CachedTexture* cached = s.table.GetItem(hash);
    QM_ASSERT(cached);
    if (!cached)
        return;
    // A texture on the freeable list has no reference left to drop.
    QM_ASSERT_TEXT(cached->m_freeableListNode.m_pList == nullptr && cached->m_refCount > 0,
                   "cached->m_freeableListNode.m_list == NULL");
    // Builds without the assert ignore a release of an entry with no references instead of
    // counting below zero.
    if (cached->m_freeableListNode.m_pList != nullptr || cached->m_refCount == 0)
        return;
    // The entry is appended at the tail, so Evict frees the longest-released entries first.
    if (--cached->m_refCount == 0)
        s.freeable.PushBack(&cached->m_freeableListNode);
}

void qmTexCache::Update()
{
    TexCacheState& s = State();
    qmScopedCriticalSection guard(s.lock);
    qmListNode<CachedTexture>* node = s.pending.GetHead();
    while (node) {
        qmListNode<CachedTexture>* next = node->GetNext();
        qmTexture* texture = node->GetData()->m_texture;
        // Ready textures leave the pending list; the others get Finish on every Update until they
        // are ready.
        if (texture->IsReady())
            s.pending.Remove(node);
        else
            texture->Finish();
        node = next;
    }
}

void qmTexCache::Shutdown()
{
    TexCacheState& s = State();
    qmScopedCriticalSection guard(s.lock);
    for (u32 bucket = 0; bucket < qmHashTable<CachedTexture>::kBucketCount; ++bucket) {
        qmListNode<CachedTexture>* node = s.table.GetBucket(bucket).GetHead();
        while (node) {
            qmListNode<CachedTexture>* next = node->GetNext();
            CachedTexture* entry = node->GetData();
            // A referenced entry is reported but still freed when its texture is not
            // decompressing.
            if (entry->m_refCount)
                qmSystem::DebugPrint("qmTexCache::Shutdown(ERROR) a texture still has %u references\n",
                                     entry->m_refCount);
            // A decompressing texture keeps its entry and its size in the cache.
            if (entry->m_texture->IsDecompressing()) {
                qmSystem::DebugPrint("qmTexCache::Shutdown(ERROR) a texture is still decompressing and stays\n");
            } else {
                entry->m_texture->Finish();
                const u32 size = entry->m_texture->CalcMemNeeded();
                s.cacheSize = s.cacheSize >= size ? s.cacheSize - size : 0;
                qmRenderReleaseCommands::ReleaseCachedTexture(entry->m_texture);
                FreeEntry(s, entry);
            }
            node = next;
        }
    }
}

u32 qmTexCache::GetCacheSize()
{
    TexCacheState& s = State();
    qmScopedCriticalSection guard(s.lock);
    return s.cacheSize;
}

u32 qmTexCache::GetEntryCount()
{
    TexCacheState& s = State();
    qmScopedCriticalSection guard(s.lock);
    return s.table.GetCount();
}

u32 qmTexCache::GetPendingCount()
{
    TexCacheState& s = State();
    qmScopedCriticalSection guard(s.lock);
    return s.pending.GetSize();
}

u32 qmTexCache::GetFreeableCount()
{
    TexCacheState& s = State();
    qmScopedCriticalSection guard(s.lock);
    return s.freeable.GetSize();
}

qmTexture* qmTexCache::FindTexture(const char* fileName)
{
    if (!fileName)
        return nullptr;
    TexCacheState& s = State();
    const u32 hash = NameHash(fileName);
    qmScopedCriticalSection guard(s.lock);
    CachedTexture* entry = s.table.GetItem(hash);
    // Looks up without taking a reference, so the pointer can be evicted once the count is zero.
    return entry ? entry->m_texture : nullptr;
}

u32 qmTexCache::GetRefCount(const char* fileName)
{
    if (!fileName)
        return 0;
    TexCacheState& s = State();
    const u32 hash = NameHash(fileName);
    qmScopedCriticalSection guard(s.lock);
    CachedTexture* entry = s.table.GetItem(hash);
    // Zero both for an unknown name and for a cached entry waiting for eviction.
    return entry ? entry->m_refCount : 0;
}
