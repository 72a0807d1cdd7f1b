/*
 * Reads every slot's header into the profile in one Update. The headers are cleared, and each slot
 * tries its cloud copy, then its local file. A full 128-byte read is copied in. Success clears the
 * profile's list-needed flag, which the profile and load actions watch.
 */
#include "profile/qmProfileActionListPC.h"

#include <stdio.h>

#include <cstring>

#include "profile/qmProfile.h"
#include "steam/SteamRemoteStorage.h"

qmProfileActionList::qmProfileActionList(qmProfile* profile) : qmProfileAction(profile, kKind_List) {}

void qmProfileActionList::Update()
{
    if (!BeginStorageStep())
        return;
    m_profile->ClearSlotHeaders();
    const bool cloud = m_profile->IsCloudEnabled();
    for (u32 slot = 0; slot < qmProfile::kSlotCount; ++slot) {
        char* header = m_profile->GetSlotHeader(slot);
        char bytes[qmProfile::kHeaderSize];
        char name[64];
        // A cloud read shorter than a header, such as 0 for a missing copy, falls through to the
        // local file.
        if (cloud && qmProfile::FormatCloudName(name, sizeof(name), slot) &&
            m_profile->GetRemoteStorage()->FileRead(name, bytes, sizeof(bytes)) == static_cast<s32>(sizeof(bytes))) {
            memcpy(header, bytes, sizeof(bytes));
        } else {
            char path[qmProfile::kMaxPath];
            FILE* file = qmProfile::FormatSavePath(path, sizeof(path), slot) ? fopen(path, "rb") : nullptr;
            if (file) {
                // A local file under 128 bytes leaves the slot's header zeroed, that is, empty.
                if (fread(bytes, 1, sizeof(bytes), file) == sizeof(bytes))
                    memcpy(header, bytes, sizeof(bytes));
                fclose(file);
            }
        }
        // The title is read as text: keep it terminated inside the header.
        header[qmProfile::kHeaderSize - 1] = '\0';
    }
    m_profile->SetSaveListNeeded(false);
    SetResult(true);
}
