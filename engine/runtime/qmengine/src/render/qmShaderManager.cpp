/*
 * Polls a time-stamp file from the game thread and, when its write time changes, reads a list of
 * shader paths and each listed file into heap blocks. The render thread later swaps those bytes
 * into matching shader data through a queued callback. The manager is one object shared by both
 * threads. m_pendingData being non-null marks an update in flight and stops further polls. Reload
 * consumes the entries and ends with FreeUpdate, whose final release store of null lets the game
 * thread poll again.
 */
#include "render/qmShaderManager.h"

#include <sys/stat.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "base/qmLittleEndian.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "render/qmRenderCommandList.h"
#include "render/qmShaderData.h"
#include "win32/Debug.h"

namespace {

// Formats into a 1024-character buffer, so vsnprintf truncates longer text, and sends it to the
// debugger output.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    OutputDebugStringA(text);
}

// Checked before Open, so an absent stamp or list is skipped without an open error.
bool IsRegularFile(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}


}  // namespace

qmShaderManager::qmShaderManager()
    : m_modificationTime{0, 0},
      m_countdown(kPollSeconds),
      m_pendingData(nullptr),
      m_pendingSize(0),
      m_entries(nullptr),
      m_entryCount(0)
{
}

qmShaderManager::~qmShaderManager()
{
    FreeUpdate();
}

void qmShaderManager::Init()
{
    // When the stamp already exists, its current time becomes the baseline, so startup does not
    // reload. When it is absent, the zero time differs from any later stamp, so the first
    // appearance triggers an update.
    m_modificationTime = FILETIME{0, 0};
    if (IsRegularFile(kTimeStampFile) && Open(kTimeStampFile)) {
        GetLastWriteTime(&m_modificationTime);
        Close();
    }
    m_countdown = kPollSeconds;
}

bool qmShaderManager::IsUpdatePending() const
{
    return m_pendingData.load(std::memory_order_acquire) != nullptr;
}

void qmShaderManager::Update(f32 elapsed)
{
    // At 60 frames of 0.0167 s the poll runs about every 180 frames. While an update is pending
    // the countdown keeps falling, so the first frame after it is freed polls at once.
    m_countdown -= elapsed;
    if (m_countdown > 0.0f || IsUpdatePending())
        return;
    m_countdown = kPollSeconds;

    if (!IsRegularFile(kTimeStampFile) || !Open(kTimeStampFile))
        return;
    FILETIME time;
    GetLastWriteTime(&time);
    Close();
    // Any difference counts, including an older time.
    if (CompareFileTime(&time, &m_modificationTime) == 0)
        return;
    // Recorded before the list is read, so a list that fails is not retried until the stamp
    // changes again.
    m_modificationTime = time;

    u8* list = nullptr;
    u32 listSize = 0;
    if (!ReadWholeFile(kUpdateListFile, kMaxUpdateListSize, &list, &listSize))
        return;
    // A relaxed store is enough here: only ReadEntries on this thread reads it, and no callback is
    // queued yet.
    m_pendingData.store(list, std::memory_order_relaxed);
    m_pendingSize = listSize;
    if (ReadEntries() == 0) {
        FreeUpdate();
        return;
    }

    // The update stays pending until the render thread has run it.
    qmRenderCommandList& renderList = qmRenderCommandList::GetGameList();
    // AddCallback gives no result; an unchanged write position means the command did not fit.
    const u32* before = renderList.GetWritePosition();
    // Stored again with release ordering before queuing, pairing with the acquire load in
    // IsUpdatePending.
    m_pendingData.store(list, std::memory_order_release);
    renderList.AddCallback(&qmShaderManager::Reload, this);
    if (renderList.GetWritePosition() == before) {
        Print("qmShaderManager::Update(ERROR) The render list is full, shader update dropped\n");
        FreeUpdate();
    }
}

// Entries that are refused, missing or unreadable are skipped without counting. A list of 2 whose
// second path is "../x" keeps 1.
u32 qmShaderManager::ReadEntries()
{
    const u8* data = m_pendingData.load(std::memory_order_relaxed);
    const u32 size = m_pendingSize;
    if (size < 4) {
        Print("qmShaderManager::Update(ERROR) %s is too short\n", kUpdateListFile);
        return 0;
    }
    const u32 count = qmReadU32(data);
    if (count == 0)
        return 0;
    if (count > kMaxUpdateEntries) {
        Print("qmShaderManager::Update(ERROR) %s lists %u shaders, more than %u\n", kUpdateListFile, count,
              kMaxUpdateEntries);
        return 0;
    }
    m_entries = QM_NEW_ARRAY(g_engineHeap, UpdateEntry, count);
    if (!m_entries)
        return 0;
    m_entryCount = 0;
    u32 offset = 4;
    // The loop also stops at the end of the data, and memchr is bounded by the bytes left, so a
    // path is never read past the block.
    for (u32 i = 0; i < count && offset < size; ++i) {
        const char* path = reinterpret_cast<const char*>(data + offset);
        const void* end = std::memchr(path, 0, size - offset);
        if (!end) {
            Print("qmShaderManager::Update(ERROR) %s ends inside path %u\n", kUpdateListFile, i);
            break;
        }
        offset += static_cast<u32>(static_cast<const char*>(end) - path) + 1;

        char name[kAssetNameSize];
        const bool allowed = IsReloadPathAllowed(path) && MakeAssetName(path, name, sizeof(name));
        // Existence is tested apart from the link check, so a missing allowed file reports "Could
        // not find" rather than "Refused".
        if (allowed && !IsRegularFile(path)) {
            Print("qmShaderManager::Update(ERROR) Could not find \"%s\"\n", path);
            continue;
        }
        if (!allowed || !IsInsideDataDirectory(path)) {
            Print("qmShaderManager::Update(ERROR) Refused shader path \"%.*s\"\n", static_cast<int>(kAssetNameSize),
                  path);
            continue;
        }
        // The slot is filled in place and counted only on success, so a failed read leaves it to
        // be reused by the next path.
        UpdateEntry& entry = m_entries[m_entryCount];
        if (!ReadWholeFile(path, kMaxShaderFileSize, &entry.m_bytecode, &entry.m_size))
            continue;
        // The seeded hash of the "package:file" name is the key that qmShaderData::Find matches.
        entry.m_nameHash = qmHash(name, std::strlen(name), QM_NAME_HASH_SEED);
        // Points into the pending list block and is valid until FreeUpdate frees it.
        entry.m_path = path;
        ++m_entryCount;
    }
    return m_entryCount;
}

// Outputs are zeroed first, so callers see null and 0 on every failure. Sizes 0 and above limit
// are refused; with the 4 MiB shader limit, a file of 4194305 bytes fails.
bool qmShaderManager::ReadWholeFile(const char* path, u32 limit, u8** data, u32* size)
{
    *data = nullptr;
    *size = 0;
    if (!IsRegularFile(path)) {
        Print("qmShaderManager::Update(ERROR) Could not find \"%s\"\n", path);
        return false;
    }
    if (!Open(path))
        return false;
    const u32 fileSize = GetSize();
    bool ok = fileSize > 0 && fileSize <= limit;
    if (!ok)
        Print("qmShaderManager::Update(ERROR) \"%s\" has %u bytes, not 1 to %u\n", path, fileSize, limit);
    u8* block = nullptr;
    if (ok) {
        block = static_cast<u8*>(QM_ALLOC(g_engineHeap, fileSize));
        ok = block != nullptr && Read(block, fileSize, 0);
    }
    Close();
    if (!ok) {
        if (block)
            QM_FREE(block);
        return false;
    }
    qmHeap::SetAllocName(block, "Shader Update");
    *data = block;
    *size = fileSize;
    return true;
}

// Runs on the render thread. The file name does not say the kind, so each hash is tried in both
// registries. Find adds no reference, and Recreate keeps the old shader when the new one fails.
void qmShaderManager::Reload(void* argument)
{
    qmShaderManager* manager = static_cast<qmShaderManager*>(argument);
    for (u32 i = 0; i < manager->m_entryCount; ++i) {
        UpdateEntry& entry = manager->m_entries[i];
        const qmShaderData::Kind kinds[] = {qmShaderData::kKind_Vertex, qmShaderData::kKind_Pixel};
        for (qmShaderData::Kind kind : kinds) {
            qmShaderData* data = qmShaderData::Find(kind, entry.m_nameHash);
            if (data)
                data->Recreate(entry.m_bytecode, entry.m_size, entry.m_path);
        }
    }
    manager->FreeUpdate();
}

// Also runs from the destructor and after failed reads. The pending pointer is cleared last with
// release ordering, so the game thread sees no update pending only after the entries are freed.
void qmShaderManager::FreeUpdate()
{
    for (u32 i = 0; i < m_entryCount; ++i) {
        if (m_entries[i].m_bytecode)
            QM_FREE(m_entries[i].m_bytecode);
    }
    if (m_entries)
        QM_DELETE_ARRAY(m_entries);
    m_entries = nullptr;
    m_entryCount = 0;
    u8* data = m_pendingData.load(std::memory_order_relaxed);
    m_pendingSize = 0;
    m_pendingData.store(nullptr, std::memory_order_release);
    if (data)
        QM_FREE(data);
}

// "shaders/a.vsh" passes. "/a", "a//b", "./a", "a/../b", "a/" and "a\\b" fail.
bool qmShaderManager::IsReloadPathAllowed(const char* path)
{
    if (!path)
        return false;
    const size_t length = strnlen(path, kAssetNameSize);
    if (length == 0 || length >= kAssetNameSize || path[0] == '/')
        return false;
    const char* part = path;
    // The loop runs up to and including the terminator, so the last part is checked too.
    for (size_t i = 0; i <= length; ++i) {
        const char c = path[i];
        if (c == '/' || c == 0) {
            const size_t partLength = static_cast<size_t>(path + i - part);
            if (partLength == 0 || (partLength == 1 && part[0] == '.') ||
                (partLength == 2 && part[0] == '.' && part[1] == '.'))
                return false;
            part = path + i + 1;
            continue;
        }
        // Whether char is signed or unsigned, bytes from 0x80 upward fail one of the two range
        // tests.
        if (c < 0x20 || c > 0x7E || c == '\\' || c == ':')
            return false;
    }
    return true;
}

// Only the first slash changes: "shaders/sub/a.vsh" becomes "shaders:sub/a.vsh".
bool qmShaderManager::MakeAssetName(const char* path, char* name, u32 size)
{
    if (!path || !name || size == 0)
        return false;
    const size_t length = strnlen(path, size);
    // A length equal to size means the terminator would not fit.
    if (length >= size)
        return false;
    std::memcpy(name, path, length + 1);
    char* slash = std::strchr(name, '/');
    if (slash)
        *slash = ':';
    return true;
}

// realpath resolves links and "..", so a link inside the directory that points outside is caught.
bool qmShaderManager::IsInsideDataDirectory(const char* path)
{
    if (!path || !IsRegularFile(path))
        return false;
    char base[PATH_MAX];
    char resolved[PATH_MAX];
    if (!realpath(".", base) || !realpath(path, resolved))
        return false;
    const size_t baseLength = std::strlen(base);
    // The data directory may be the root itself.
    if (baseLength == 1)
        return resolved[0] == '/';
    // The slash test rejects siblings sharing the prefix: with base "/game/data",
    // "/game/database/x" fails.
    return std::strncmp(resolved, base, baseLength) == 0 && resolved[baseLength] == '/';
}
