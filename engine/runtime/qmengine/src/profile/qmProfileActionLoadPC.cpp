/*
 * Loads one slot into the caller's buffer over several Updates. While the headers are stale, it
 * makes a list action and hands it to the manager. On a later Update it either finds the headers
 * fresh or gives up. m_done keeps a finished load from acting again. With fresh headers, an empty
 * title fails. Otherwise the cloud copy is tried when its size is positive, then the local file.
 */
#include "profile/qmProfileActionLoadPC.h"

#include <stdio.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "memory/qmMemory.h"
#include "profile/qmProfile.h"
#include "profile/qmProfileActionListPC.h"
#include "profile/qmProfileManager.h"
#include "steam/SteamRemoteStorage.h"

qmProfileActionLoad::qmProfileActionLoad(qmProfile* profile, void* destination, u32 length, u32 slot)
    : qmProfileAction(profile, kKind_Load), m_destination(static_cast<u8*>(destination)), m_length(length), m_slot(slot),
      m_contentList(nullptr), m_done(false)
{
}

qmProfileActionLoad::~qmProfileActionLoad()
{
    if (m_contentList)
        QM_DELETE(m_contentList);
    m_contentList = nullptr;
}

// Takes a whole cloud file: the size must equal header plus length. For example, 128 + 400 = 528,
// and only the 400 bytes after the header are copied.
bool qmProfileActionLoad::ReadInto(const u8* bytes, u32 size)
{
    if (size != qmProfile::kHeaderSize + m_length)
        return false;
    memcpy(m_destination, bytes + qmProfile::kHeaderSize, m_length);
    return true;
}

void qmProfileActionLoad::Update()
{
    if (!BeginStorageStep()) {
        // Skipped storage counts as loaded.
        if (GetResult() == kResult_Success)
            m_done = true;
        return;
    }
    if (m_done)
        return;
    if (m_profile->IsSaveListNeeded()) {
        // A list that finished while the flag is still set did not succeed, so the load fails
        // instead of asking again forever.
        if (m_contentList && !m_contentList->IsPending()) {
            // The list ran and the headers are still stale (it could not run).
            QM_DELETE(m_contentList);
            m_contentList = nullptr;
            m_done = true;
            SetResult(false);
            return;
        }
        QM_ASSERT_TEXT(m_contentList == nullptr, "m_contentList == NULL");
        if (!m_contentList)
            m_contentList = QM_NEW(g_engineHeap) qmProfileActionList(m_profile);
        if (!m_contentList) {
            m_done = true;
            SetResult(false);
            return;
        }
        // This load checks the flag again on its next Update.
        qmProfileManager::RunActionNow(m_contentList);
        return;
    }
    if (m_contentList) {
        QM_DELETE(m_contentList);
        m_contentList = nullptr;
    }
    m_done = true;
    const char* header = m_profile->GetSlotHeader(m_slot);
    // A zero first byte means no save in the slot, since listing zeroes headers before filling
    // them.
    if (!m_destination || m_length == 0 || !header || header[0] == '\0') {
        SetResult(false);
        return;
    }
    const size_t expected = qmProfile::kHeaderSize + static_cast<size_t>(m_length);
    char name[64];
    if (m_profile->IsCloudEnabled() && qmProfile::FormatCloudName(name, sizeof(name), m_slot) &&
        m_profile->GetRemoteStorage()->GetFileSize(name) > 0) {
        // One spare byte lets an over-long cloud file return more than the expected count, so
        // ReadInto sees the wrong size and refuses it.
        std::string bytes(expected + 1, '\0');
        const s32 read = m_profile->GetRemoteStorage()->FileRead(name, bytes.data(), static_cast<s32>(bytes.size()));
        // A read of 0 or less falls back to the local file.
        if (read > 0) {
            const bool ok = ReadInto(reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(read));
            if (!ok)
                qmSystem::DebugPrint("qmProfileActionLoad::Update(ERROR) The cloud save %s holds %d bytes, not %u.\n", name, read,
                                     static_cast<u32>(expected));
            SetResult(ok);
            return;
        }
    }
    char path[qmProfile::kMaxPath];
    FILE* file = qmProfile::FormatSavePath(path, sizeof(path), m_slot) ? fopen(path, "rb") : nullptr;
    if (!file) {
        qmSystem::DebugPrint("qmProfileActionLoad::Update(ERROR) The save file of slot %u is missing or unreadable.\n", m_slot);
        SetResult(false);
        return;
    }
    // The length first, so a refused file leaves the destination untouched.
    struct stat info;
    // The file must be regular and exactly header plus length bytes before anything is read into
    // the destination.
    const bool sized = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && static_cast<u64>(info.st_size) == expected;
    // The data starts right after the 128-byte header.
    const bool ok = sized && fseek(file, qmProfile::kHeaderSize, SEEK_SET) == 0 &&
                    fread(m_destination, 1, m_length, file) == m_length;
    fclose(file);
    if (!sized)
        qmSystem::DebugPrint("qmProfileActionLoad::Update(ERROR) The save file %s holds %llu bytes, not %u.\n", path,
                             static_cast<unsigned long long>(info.st_size), static_cast<u32>(expected));
    else if (!ok)
        qmSystem::DebugPrint("qmProfileActionLoad::Update(ERROR) The save file %s could not be read.\n", path);
    SetResult(ok);
}
