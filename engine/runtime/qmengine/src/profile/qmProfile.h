// qmProfile: the signed-in player's platform profile. It asks the service for
// the player's statistics and achievements, keeps the game's achievement
// table with display texts and unlocked state, opens the overlay on the
// achievements page, tells whether cloud storage is available and holds the
// 128-byte headers of the five save slots (read by the list action).
//
// Save files live in the profile folder: "<folder>/save<slot>.sav" (the
// 128-byte header holding the save's title, then the data) and
// "<folder>/save<slot>.thumb"; with cloud storage the same bytes are the
// remote file "./save<slot>.sav". One object, made by qmProfileManager::Init;
// game thread only.
#pragma once

#include "base/qmTypes.h"

class ISteamUser;
class ISteamUserStats;
class ISteamRemoteStorage;
class qmProfileActionList;
namespace steam {
struct UserStatsReceived_t;
}
class qmProfileStatsCallback;

class qmProfile {
public:
    // The game's answer for an achievement index (a static text).
    typedef const char* (*AchievementNameCallback)(u32 index);
    static constexpr u32 kSlotCount = 5;
    static constexpr u32 kHeaderSize = 128;
    static constexpr u32 kMaxPath = 1024;

    enum State : u32 {
        kState_None = 0,
        kState_StatsRequested = 1,
        kState_Online = 2,
    };

    // One achievement of the table, in index order.
    struct Achievement {
        s32 m_index;
        const char* m_apiName;
        char m_displayName[128];
        char m_description[256];
        bool m_achieved;
        u8 m_reserved[3];
        u32 m_reserved2;
    };

    // Registers the statistics-received callback (1101).
    qmProfile();
    // Frees the achievement table and unregisters the callback.
    ~qmProfile();
    qmProfile(const qmProfile&) = delete;
    qmProfile& operator=(const qmProfile&) = delete;

    // Clears the flags and slot headers, sets state 1 and the list-needed
    // flag, takes the service's interfaces and asks for the statistics.
    // False (with a report) without the service or when the user is not
    // logged on.
    bool Init(u32 userIndex);
    // Per frame (the manager's): drops a finished list action and queues a
    // new one while the slot headers must be read again.
    void Update();
    bool RequestStats();

    bool IsActive() const { return m_active; }
    // Prints "qmProfile::SetActive( %s )" and, when made active, clears the
    // pending state.
    void SetActive(bool active);
    // The state word (State).
    u32 GetReady() const { return m_state; }
    u8 GetPendingState() const { return m_pendingState; }
    void SetPendingState(u8 state) { m_pendingState = state; }
    u32 GetUserIndex() const { return m_userIndex; }
    bool HasReceivedStats() const { return m_state == kState_Online; }
    u64 GetSteamId() const { return m_steamId; }

    bool IsSaveListNeeded() const { return m_listNeeded; }
    void SetSaveListNeeded(bool needed) { m_listNeeded = needed; }
    bool IsSkipStorage() const { return m_skipStorage; }
    void SetSkipStorage(bool skip) { m_skipStorage = skip; }

    // Opens the overlay on the achievements page (when the service has one).
    void ShowAchievementsOverlay();
    // Remote storage exists and is enabled for the account and the app.
    bool IsCloudEnabled() const;
    ISteamRemoteStorage* GetRemoteStorage() const { return m_pRemoteStorage; }

    // The slot's 128-byte header (title), or null for a slot out of range.
    char* GetSlotHeader(u32 slot);
    const char* GetSlotTitle(u32 slot) const;
    void ClearSlotHeaders();
    qmProfileActionList* GetListAction() const { return m_pListAction; }

    // "<folder>/save<slot>.sav", "<folder>/save<slot>.thumb" and the cloud
    // name "./save<slot>.sav"; false when the slot is out of range, there is
    // no profile folder or the text does not fit.
    static bool FormatSavePath(char* out, u32 size, u32 slot);
    static bool FormatThumbPath(char* out, u32 size, u32 slot);
    static bool FormatCloudName(char* out, u32 size, u32 slot);
    // Moves the slot's save file (and its cloud copy) aside to
    // "<name>.bad" before it is overwritten; true when something was kept.
    bool KeepSlotAside(u32 slot);

    // The achievement table (null until the statistics arrive) and its size.
    const Achievement* GetAchievements() const { return m_pAchievements; }
    u32 GetAchievementTableCount() const { return m_achievementTableCount; }

    // The API name of an achievement: the callback's answer when one is set
    // and the index is below the count (unlimited until set); else "".
    static const char* GetAchievementApiName(u32 index);
    static void SetAchievementNameCallback(AchievementNameCallback callback);
    static void SetAchievementCount(u32 count);

private:
    friend class qmProfileStatsCallback;
    void OnUserStatsReceived(steam::UserStatsReceived_t* pCallback);

    bool m_active = false;
    u32 m_userIndex = 0;
    u32 m_state = kState_None;
    u8 m_pendingState = 0;
    bool m_skipStorage = false;
    qmProfileStatsCallback* m_pStatsCallback = nullptr;
    ISteamUser* m_pUser = nullptr;
    ISteamUserStats* m_pUserStats = nullptr;
    u64 m_steamId = 0;
    Achievement* m_pAchievements = nullptr;
    u32 m_achievementTableCount = 0;
    ISteamRemoteStorage* m_pRemoteStorage = nullptr;
    char m_slotHeaders[kSlotCount][kHeaderSize] = {};
    bool m_listNeeded = false;
    qmProfileActionList* m_pListAction = nullptr;
};
