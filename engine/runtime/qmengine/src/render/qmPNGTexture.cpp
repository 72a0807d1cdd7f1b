/*
 * Shares one qmTexture among every qmPNGTexture made for the same file name. Each loaded file gets
 * an Entry from a fixed pool, kept on the doubly linked s_loaded list, and each Entry keeps a
 * doubly linked list of its users through their m_nextUser and m_prevUser fields. The constructor
 * finds or creates the Entry and links the new user at the head. The destructor unlinks the user;
 * when the last one goes, it unlinks the Entry, lets the texture finish decompressing, hands it to
 * deferred release and returns the slot to the pool.
 */
#include "render/qmPNGTexture.h"

#include <cstring>
#include <new>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "containers/qmObjectPool.h"
#include "files/qmFileManager.h"
#include "files/qmFileRef.h"
#include "memory/qmMemory.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmTexture.h"
#include "win32/Sync.h"

struct qmPNGTexture::Entry {
    // Entries are matched by this hash alone, so names with equal hashes share one entry.
    u32 nameHash;
    qmTexture* texture;
    Entry* next;  // in the list of loaded entries
    Entry* prev;
    qmPNGTexture* users;  // head of the user list
    u32 width;
    u32 height;
};

namespace {
// Slots are at least 16 bytes, s_maxCachedPngs of them; the pool is a function-local static, built
// on first use.
qmStaticObjectPool<sizeof(qmPNGTexture::Entry) < 16 ? 16 : sizeof(qmPNGTexture::Entry), qmPNGTexture::s_maxCachedPngs>&
Pool()
{
    static qmStaticObjectPool<sizeof(qmPNGTexture::Entry) < 16 ? 16 : sizeof(qmPNGTexture::Entry),
                              qmPNGTexture::s_maxCachedPngs>
        s_pool;
    return s_pool;
}
qmPNGTexture::Entry* s_loaded = nullptr;
}  // namespace

u32 qmPNGTexture::GetNumEntries()
{
    return Pool().GetUsedCount();
}

qmPNGTexture::qmPNGTexture(const char* fileName, u32 width, u32 height, u32 depth)
    : m_entry(nullptr), m_texture(nullptr), m_nextUser(nullptr), m_prevUser(nullptr), m_width(0), m_height(0)
{
    QM_ASSERT(fileName);
    if (!fileName)
        return;
    const u32 hash = qmHash(fileName, std::strlen(fileName), QM_NAME_HASH_SEED);
    Entry* entry = s_loaded;
    while (entry && entry->nameHash != hash)
        entry = entry->next;

    if (!entry) {
        qmFileRef file;
        qmFileManager::GetFile(&file, fileName);
        if (!file.IsLoaded()) {
            file.Release();
            return;  // reported by the file manager
        }
        qmTexFileInfo info;
        if (!qmTexture::ParseTexFile(file.GetData(), file.GetSize(), info, fileName)) {
            file.Release();
            return;
        }
        void* alloc = Pool().Alloc();
        QM_ASSERT_TEXT(alloc, "alloc",
                       "qmPNGTexture::qmPNGTexture(ERROR) : texture pool is full, is s_maxCachedPngs too small?");
        if (!alloc) {
            file.Release();
            return;
        }
        entry = new (alloc) Entry();
        entry->nameHash = hash;
        entry->users = nullptr;
        entry->prev = nullptr;
        entry->next = s_loaded;
        if (s_loaded)
            s_loaded->prev = entry;
        s_loaded = entry;
        entry->texture = QM_NEW(g_engineHeap) qmTexture();
        entry->width = info.width;
        entry->height = info.height;
        // The entry keeps the file's size even when the caller's size is used. A later constructor
        // call for the same name reuses this texture whatever width, height and depth it passes.
        if (depth == 1)
            entry->texture->InitCompressed(info.container, info.containerSize, info.width, info.height, 1,
                                           info.pixelFormat, 1, nullptr);
        else
            entry->texture->InitCompressed(info.container, info.containerSize, width, height, depth,
                                           info.pixelFormat, 1, nullptr);
        // The bytes stay in their loaded package.
        file.Release();
    }

    m_entry = entry;
    m_nextUser = entry->users;
    if (entry->users)
        entry->users->m_prevUser = this;
    entry->users = this;
    m_texture = entry->texture;
    m_width = entry->width;
    m_height = entry->height;
}

qmPNGTexture::~qmPNGTexture()
{
    Entry* entry = m_entry;
    if (!entry)
        return;
    if (m_prevUser)
        m_prevUser->m_nextUser = m_nextUser;
    else
        entry->users = m_nextUser;
    if (m_nextUser)
        m_nextUser->m_prevUser = m_prevUser;
    m_entry = nullptr;
    // Other users still hold the entry, so the texture stays.
    if (entry->users)
        return;

    if (entry->prev)
        entry->prev->next = entry->next;
    else
        s_loaded = entry->next;
    if (entry->next)
        entry->next->prev = entry->prev;
    qmTexture* texture = entry->texture;
    if (texture) {
        // The decompress job may still be writing the texture: let it end
        // before the texture can go.
        while (texture->IsDecompressing())
            SwitchToThread();
        if (!texture->IsReady())
            texture->Finish();
        QM_ASSERT(m_texture->IsReady());
        qmRenderReleaseCommands::ReleaseTexture(texture, false);
    }
    entry->~Entry();
    Pool().Free(entry);
}
