/*
 * Implements the player's platform profile. Init takes the user, statistics and remote-storage
 * interfaces and asks for the current statistics. The answer comes back through the callback
 * object made in the constructor: it builds the achievement table on a successful reply and
 * refreshes every record's unlocked flag and texts. Update, run each frame, frees a finished list
 * action and queues a new one while the slot headers are stale and the profile is active. Paths
 * come from the manager's profile folder and the slot number. The achievement name callback and
 * count are statics the game must set before the statistics arrive.
 */
#include "profile/qmProfile.h"

#include <errno.h>
#include <stdio.h>

#include <climits>
#include <cstring>

#include "base/qmLog.h"
#include "base/qmSystem.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "profile/qmProfileActionListPC.h"
#include "profile/qmProfileManager.h"
#include "steam/SteamRemoteStorage.h"
#include "steam/SteamUserStats.h"

namespace {

// The game's name lookup, shared by every profile; null until SetAchievementNameCallback is
// called.
qmProfile::AchievementNameCallback s_achievementNameCallback = nullptr;
// UINT_MAX means no count was set: GetAchievementApiName then accepts any index, and
// OnUserStatsReceived builds no table.
u32 s_achievementCount = UINT_MAX;

// Shared by the save and thumbnail formatters; pattern takes the folder, then the slot. For
// example, folder "p", slot 2 and "%s/save%u.sav" give "p/save2.sav".
bool FormatInFolder(char* out, u32 size, u32 slot, const char* pattern)
{
    if (!out || size == 0)
        return false;
    // The output is emptied before any early return, so a caller that ignores the result never
    // reads stale text.
    out[0] = '\0';
    const char* folder = qmProfileManager::GetProfileFolder();
    if (slot >= qmProfile::kSlotCount || !folder || !folder[0])
        return false;
    const int written = snprintf(out, size, pattern, folder, slot);
    // snprintf returns the length it wanted, so a value of size or more means the text was cut.
    // For example, 12 characters into a 12-byte buffer is rejected, not used truncated.
    if (written < 0 || static_cast<u32>(written) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

}  // namespace

// The statistics-received registration, made and dropped with the profile.
class qmProfileStatsCallback {
public:
    // Binds the registration to the owner's private OnUserStatsReceived, which the profile's
    // friend declaration allows.
    explicit qmProfileStatsCallback(qmProfile* owner) : m_callback(owner, &qmProfile::OnUserStatsReceived) {}

private:
    steam::Callback<qmProfile, steam::UserStatsReceived_t> m_callback;
};

// The registration lives on the engine heap for the profile's whole lifetime and is deleted in the
// destructor.
qmProfile::qmProfile() { m_pStatsCallback = QM_NEW(g_engineHeap) qmProfileStatsCallback(this); }

qmProfile::~qmProfile()
{
    // Deleting the list action runs the base action destructor, which also makes the manager
    // forget it.
    if (m_pListAction) {
        QM_DELETE(m_pListAction);
        m_pListAction = nullptr;
    }
    if (m_pAchievements) {
        // The table is raw QM_ALLOC memory, so it is released with QM_FREE.
        QM_FREE(m_pAchievements);
        m_pAchievements = nullptr;
    }
    QM_DELETE(m_pStatsCallback);
    m_pStatsCallback = nullptr;
}

// Starts in StatsRequested; the state becomes Online only when a successful statistics reply
// arrives. Interfaces may be null without the service, and RequestStats then reports and fails.
bool qmProfile::Init(u32 userIndex)
{
    m_userIndex = userIndex;
    m_active = false;
    m_state = kState_StatsRequested;
    // Marks the headers stale, so the first Update after SetActive(true) queues a list action.
    m_listNeeded = true;
    m_pListAction = nullptr;
    m_skipStorage = false;
    ClearSlotHeaders();
    m_pUser = SteamUser();
    m_pUserStats = SteamUserStats();
    // Without a user interface the id stays 0.
    m_steamId = m_pUser ? m_pUser->GetSteamID() : 0;
    m_pRemoteStorage = SteamRemoteStorage();
    return RequestStats();
}

bool qmProfile::RequestStats()
{
    if (!m_pUser || !m_pUserStats) {
        qmLog("qmProfile -> ERROR: Steam API not initialized!\n");
        return false;
    }
    if (!m_pUser->BLoggedOn()) {
        qmLog("qmProfile -> ERROR: Steam servers cannot be reached!\n");
        return false;
    }
    // The answer arrives later through OnUserStatsReceived; true only means the request was sent.
    return m_pUserStats->RequestCurrentStats();
}

void qmProfile::Update()
{
    // The profile frees its own list action once the action has a result.
    if (m_pListAction && !m_pListAction->IsPending()) {
        QM_DELETE(m_pListAction);
        m_pListAction = nullptr;
    }
    // At most one list action at a time, and none while inactive, since an action's constructor
    // asserts an active profile.
    if (m_listNeeded && !m_pListAction && m_active) {
        m_pListAction = QM_NEW(g_engineHeap) qmProfileActionList(this);
        if (!m_pListAction) {
            qmSystem::DebugPrint("qmProfile::Update(ERROR) The list action could not be allocated.\n");
            return;
        }
        qmHeap::SetAllocName(m_pListAction, "qmProfileActionList");
        // Only queued here; while it exists no other is queued, and a successful run clears
        // m_listNeeded.
        qmProfileManager::QueueAction(m_pListAction);
    }
}

void qmProfile::SetActive(bool active)
{
    qmLog("qmProfile::SetActive( %s )\n", active ? "true" : "false");
    m_active = active;
    // Activation clears the pending state; deactivation leaves it as it was.
    if (active)
        m_pendingState = 0;
}

void qmProfile::ShowAchievementsOverlay()
{
    if (ISteamFriends* friends = SteamFriends())
        friends->ActivateGameOverlay("Achievements");
}

bool qmProfile::IsCloudEnabled() const
{
    // A missing remote storage interface counts as disabled.
    return m_pRemoteStorage && m_pRemoteStorage->IsCloudEnabledForAccount() && m_pRemoteStorage->IsCloudEnabledForApp();
}

// A writable pointer into the slot's 128-byte header, or null for slot 5 or above.
char* qmProfile::GetSlotHeader(u32 slot) { return slot < kSlotCount ? m_slotHeaders[slot] : nullptr; }

// An out-of-range slot reads as an empty title rather than null.
const char* qmProfile::GetSlotTitle(u32 slot) const { return slot < kSlotCount ? m_slotHeaders[slot] : ""; }

void qmProfile::ClearSlotHeaders() { memset(m_slotHeaders, 0, sizeof(m_slotHeaders)); }

bool qmProfile::FormatSavePath(char* out, u32 size, u32 slot) { return FormatInFolder(out, size, slot, "%s/save%u.sav"); }

bool qmProfile::FormatThumbPath(char* out, u32 size, u32 slot) { return FormatInFolder(out, size, slot, "%s/save%u.thumb"); }

// The name does not depend on the profile folder; for example, slot 3 gives "./save3.sav".
bool qmProfile::FormatCloudName(char* out, u32 size, u32 slot)
{
    if (!out || size == 0)
        return false;
    out[0] = '\0';
    if (slot >= kSlotCount)
        return false;
    const int written = snprintf(out, size, "%s/save%u.sav", ".", slot);
    // The count must be positive and below size, so the name was not cut.
    return written > 0 && static_cast<u32>(written) < size;
}

// The local and cloud copies are tried independently; the result is true when at least one was
// kept.
bool qmProfile::KeepSlotAside(u32 slot)
{
    bool kept = false;
    char path[kMaxPath];
    // The 8 extra bytes leave room for the ".bad" suffix after any path that fits kMaxPath.
    char aside[kMaxPath + 8];
    if (FormatSavePath(path, sizeof(path), slot)) {
        snprintf(aside, sizeof(aside), "%s.bad", path);
        // A rename, so the save name no longer exists locally; a missing file (ENOENT) is silent.
        if (rename(path, aside) == 0)
            kept = true;
        else if (errno != ENOENT)
            qmSystem::DebugPrint("qmProfile::KeepSlotAside(ERROR) Could not keep %s aside, error code: %u.\n", path,
                                 static_cast<u32>(errno));
    }
    char name[64];
    // The cloud copy is read whole and written again under the ".bad" name; the original remote
    // file stays.
    if (m_pRemoteStorage && FormatCloudName(name, sizeof(name), slot) && m_pRemoteStorage->FileExists(name)) {
        const s32 size = m_pRemoteStorage->GetFileSize(name);
        // A size of 0 or less gives no buffer, and the case ends in the error report below.
        u8* bytes = size > 0 ? static_cast<u8*>(QM_ALLOC(g_engineHeap, static_cast<u32>(size))) : nullptr;
        char asideName[72];
        snprintf(asideName, sizeof(asideName), "%s.bad", name);
        // The read must return exactly the reported size.
        if (bytes && m_pRemoteStorage->FileRead(name, bytes, size) == size && m_pRemoteStorage->FileWrite(asideName, bytes, size))
            kept = true;
        else
            qmSystem::DebugPrint("qmProfile::KeepSlotAside(ERROR) Could not keep the cloud copy %s aside.\n", name);
        if (bytes)
            QM_FREE(bytes);
    }
    return kept;
}

// Replies for another app id, or with a failed result, return early and leave the state unchanged.
void qmProfile::OnUserStatsReceived(steam::UserStatsReceived_t* pCallback)
{
    ISteamUtils* utils = SteamUtils();
    if (!m_pUserStats || !utils) {
        qmLog("qmProfile -> ERROR: Steam API not initialized!\n");
        return;
    }
    // The reply's 64-bit game id is compared with this app's id widened to 64 bits.
    if (pCallback->m_nGameID != static_cast<u64>(utils->GetAppID())) {
        qmLog("qmProfile -> ERROR: Invalid Game ID!\n");
        return;
    }
    if (pCallback->m_eResult != k_EResultOK) {
        qmLog("qmProfile -> WARNING: RequestStats - failed, %d\n", static_cast<int>(pCallback->m_eResult));
        return;
    }
    qmLog("qmProfile -> Received stats and achievements from Steam\n");
    // The table is built only when none exists; later replies reuse it and only refresh the
    // records.
    if (!m_pAchievements) {
        if (s_achievementCount != UINT_MAX && s_achievementNameCallback) {
            const u32 count = s_achievementCount;
            if (count > 0) {
                // A count of 0 allocates nothing, so the warning below follows.
                m_pAchievements = static_cast<Achievement*>(QM_ALLOC(g_engineHeap, count * sizeof(Achievement)));
                if (!m_pAchievements)
                    qmSystem::DebugPrint("qmProfile::OnUserStatsReceived(ERROR) The achievement table could not be allocated.\n");
            }
            if (m_pAchievements) {
                m_achievementTableCount = count;
                // Every record is zeroed first, so its texts start empty and m_achieved starts
                // false.
                for (u32 i = 0; i < count; ++i) {
                    Achievement& record = m_pAchievements[i];
                    memset(&record, 0, sizeof(record));
                    record.m_index = -1;
                    record.m_apiName = "notag";
                }
                for (u32 i = 0; i < count; ++i) {
                    m_pAchievements[i].m_index = static_cast<s32>(i);
                    // A name the callback returns as null becomes "".
                    m_pAchievements[i].m_apiName = GetAchievementApiName(i);
                }
            }
        } else {
            qmLog("qmProfile -> WARNING: Achievement functions not set!\n");
        }
    }
    // The state turns Online even without a table, so HasReceivedStats can be true with no
    // achievements.
    m_state = kState_Online;
    if (!m_pAchievements) {
        qmLog("qmProfile -> WARNING: Achievement Data could not be processed!\n");
        return;
    }
    // Runs on every reply, so a later RequestStats picks up newer unlocks and texts.
    for (u32 i = 0; i < m_achievementTableCount; ++i) {
        Achievement& record = m_pAchievements[i];
        bool achieved = false;
        m_pUserStats->GetAchievement(record.m_apiName, &achieved);
        record.m_achieved = achieved;
        // "%s" copies the text and cuts it to the field: 127 characters of name, 255 of
        // description.
        snprintf(record.m_displayName, sizeof(record.m_displayName), "%s",
                 m_pUserStats->GetAchievementDisplayAttribute(record.m_apiName, "name"));
        snprintf(record.m_description, sizeof(record.m_description), "%s",
                 m_pUserStats->GetAchievementDisplayAttribute(record.m_apiName, "desc"));
    }
}

const char* qmProfile::GetAchievementApiName(u32 index)
{
    // While the count is still UINT_MAX, any index passes this check.
    if (s_achievementNameCallback && index < s_achievementCount) {
        const char* name = s_achievementNameCallback(index);
        return name ? name : "";
    }
    return "";
}

void qmProfile::SetAchievementNameCallback(AchievementNameCallback callback) { s_achievementNameCallback = callback; }

void qmProfile::SetAchievementCount(u32 count) { s_achievementCount = count; }
