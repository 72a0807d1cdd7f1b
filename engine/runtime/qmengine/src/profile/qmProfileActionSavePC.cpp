/*
 * Saves one slot. The constructor copies the caller's data, title and thumbnail path into one heap
 * block, so the caller's buffers need not outlive the call. Update writes the title into the slot
 * header and tries the cloud file first. When that fails, it writes the local file and copies the
 * thumbnail. In every case after the storage check, it marks the headers stale so the next list
 * reads them again.
 */
#include "profile/qmProfileActionSavePC.h"

#include <errno.h>
#include <stdio.h>

#include <cstring>
#include <string>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "profile/qmProfile.h"
#include "steam/SteamRemoteStorage.h"

namespace {

// Data longer than 1 MiB is refused in the constructor.
const u32 kMaxSaveLength = 1024u * 1024u;
// The size limit passed to ReadWholeFile for the thumbnail picture.
const size_t kMaxThumbnail = 16u * 1024u * 1024u;

// The bytes of a string with its terminator; null counts as "", which is 1 byte.
size_t TextSize(const char* text) { return (text ? strlen(text) : 0) + 1; }

}  // namespace

qmProfileActionSave::qmProfileActionSave(qmProfile* profile, const void* data, u32 length, u32 slot, const char* title,
                                         const char* thumbnailPath)
    : qmProfileAction(profile, kKind_Save), m_buffer(nullptr), m_length(0), m_slot(slot), m_title(""),
      m_thumbnailPath("")
{
    // A refused save keeps m_buffer null, so Update fails it without touching storage.
    if (!data || length == 0 || length > kMaxSaveLength || slot >= qmProfile::kSlotCount) {
        qmSystem::DebugPrint("qmProfileActionSave::qmProfileActionSave(ERROR) Bad save: %u bytes for slot %u.\n", length, slot);
        return;
    }
    // Rounds the length up to a multiple of 4 (for example, 10 to 12), so the texts start aligned
    // after zeroed padding.
    const u32 rounded = (length + 3u) & ~3u;
    const size_t titleSize = TextSize(title);
    const size_t pathSize = TextSize(thumbnailPath);
    // The block holds data, padding, title with terminator, and thumbnail path with terminator.
    m_buffer = static_cast<u8*>(QM_ALLOC(g_engineHeap, static_cast<u32>(rounded + titleSize + pathSize)));
    if (!m_buffer) {
        qmSystem::DebugPrint("qmProfileActionSave::qmProfileActionSave(ERROR) The save data buffer could not be allocated.\n");
        return;
    }
    qmHeap::SetAllocName(m_buffer, "save data buffer");
    memset(m_buffer, 0, rounded);
    memcpy(m_buffer, data, length);
    char* text = reinterpret_cast<char*>(m_buffer + rounded);
    memcpy(text, title ? title : "", titleSize);
    m_title = text;
    text += titleSize;
    memcpy(text, thumbnailPath ? thumbnailPath : "", pathSize);
    m_thumbnailPath = text;
    // Set last, so m_length stays 0 on every failure path.
    m_length = length;
}

qmProfileActionSave::~qmProfileActionSave()
{
    if (m_buffer)
        QM_FREE(m_buffer);
    m_buffer = nullptr;
}

// Writes header then data to the slot's local file, then copies the thumbnail when a path was
// given. It returns false only when the save file itself could not be written.
bool qmProfileActionSave::WriteLocal(const char* header)
{
    char path[qmProfile::kMaxPath];
    if (!qmProfile::FormatSavePath(path, sizeof(path), m_slot)) {
        qmSystem::DebugPrint("qmProfileActionSave::Update(ERROR) : There is no profile folder for save slot %u.\n", m_slot);
        return false;
    }
    int error = 0;
    if (!steam::WriteFileAtomic(path, header, qmProfile::kHeaderSize, m_buffer, m_length, &error)) {
        QM_ASSERT_TEXT(false, "fh", "qmProfileActionSave::Update(ERROR) : Could not write %s, error code: %u.", path,
                       static_cast<u32>(error));
        return false;
    }
    if (!m_thumbnailPath[0])
        return true;
    char thumbPath[qmProfile::kMaxPath];
    std::string picture;
    error = 0;
    // A failed read that leaves errno at 0 is reported as EIO.
    if (!steam::ReadWholeFile(m_thumbnailPath, &picture, kMaxThumbnail))
        error = errno ? errno : EIO;
    else if (!qmProfile::FormatThumbPath(thumbPath, sizeof(thumbPath), m_slot) ||
             !steam::WriteFileAtomic(thumbPath, picture.data(), picture.size(), nullptr, 0, &error))
        error = error ? error : EIO;
    // The save itself is in place: a thumbnail that cannot be copied is
    // reported and the save still counts.
    if (error)
        qmSystem::DebugPrint("qmProfileActionSave::Update(ERROR) : Could not copy thumbnail, error code: %u.\n",
                             static_cast<u32>(error));
    return true;
}

void qmProfileActionSave::Update()
{
    if (!BeginStorageStep())
        return;
    if (!m_buffer) {
        SetResult(false);
        return;
    }
    char* header = m_profile->GetSlotHeader(m_slot);
    // Zeroing first leaves every byte after the title at 0 in the stored header; a title over 127
    // characters is cut.
    memset(header, 0, qmProfile::kHeaderSize);
    snprintf(header, qmProfile::kHeaderSize, "%s", m_title);

    bool written = false;
    char name[64];
    // The cloud holds one file with the header followed by the data, the layout the load action
    // checks.
    if (m_profile->IsCloudEnabled() && qmProfile::FormatCloudName(name, sizeof(name), m_slot)) {
        const u32 total = qmProfile::kHeaderSize + m_length;
        u8* bytes = static_cast<u8*>(QM_ALLOC(g_engineHeap, total));
        if (bytes) {
            memcpy(bytes, header, qmProfile::kHeaderSize);
            memcpy(bytes + qmProfile::kHeaderSize, m_buffer, m_length);
            written = m_profile->GetRemoteStorage()->FileWrite(name, bytes, static_cast<s32>(total));
            QM_FREE(bytes);
        }
        if (!written)
            qmSystem::DebugPrint("qmProfileActionSave::Update(WARNING) : The cloud copy %s could not be written; saving locally.\n",
                                 name);
    }
    // The local file is written only when no cloud write happened or it failed.
    if (!written)
        written = WriteLocal(header);
    // Set even on failure, since the in-memory header was already overwritten.
    m_profile->SetSaveListNeeded(true);
    SetResult(written);
}
