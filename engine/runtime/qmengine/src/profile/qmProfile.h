// qmProfile: the signed-in player's platform profile (least form): the
// active, ready and pending-state flags, the platform service's user and
// user-statistics interfaces, the statistics request and its answer, and the
// game's achievement API names. One object, made by qmProfileManager::Init.
#pragma once

#include "base/qmTypes.h"

class ISteamUser;
class ISteamUserStats;
class ISteamUtils;
namespace steam {
struct UserStatsReceived_t;
}
class qmProfileStatsCallback;

class qmProfile {
public:
    // The game's answer for an achievement index (a static text).
    typedef const char* (*AchievementNameCallback)(u32 index);
    static constexpr u32 kStateSize = 640;

    // Registers the statistics-received callback (1101).
    qmProfile();
    // Unregisters it.
    ~qmProfile();
    qmProfile(const qmProfile&) = delete;
    qmProfile& operator=(const qmProfile&) = delete;

    // Clears the active flag, sets the ready word and the save-list-needed
    // flag, takes the service's interfaces and asks for the user's
    // statistics. False (with a report) without the service or when the user
    // is not logged on.
    bool Init(u32 userIndex);
    // The per-frame step the manager runs while the profile is active.
    void Update();

    bool IsActive() const { return m_active != 0; }
    // Prints "qmProfile::SetActive( true )" and, when made active, clears the
    // pending state.
    void SetActive(bool active);
    u32 GetReady() const { return m_ready; }
    u8 GetPendingState() const { return m_pendingState; }
    void SetPendingState(u8 state) { m_pendingState = state; }
    u32 GetUserIndex() const { return m_userIndex; }
    bool IsSaveListNeeded() const { return m_saveListNeeded != 0; }
    bool HasReceivedStats() const { return m_statsReceived != 0; }
    u64 GetSteamId() const { return m_steamId; }

    // The API name of an achievement: the callback's answer when one is set
    // and the index is below the count (unlimited until set); else "".
    static const char* GetAchievementApiName(u32 index);
    static void SetAchievementNameCallback(AchievementNameCallback callback);
    static void SetAchievementCount(u32 count);

private:
    friend class qmProfileStatsCallback;
    void OnUserStatsReceived(steam::UserStatsReceived_t* pCallback);

    u8 m_active = 0;
    u8 m_pendingState = 0;
    u8 m_saveListNeeded = 0;
    u8 m_statsReceived = 0;
    u32 m_ready = 0;
    u32 m_userIndex = 0;
    u64 m_steamId = 0;
    ISteamUser* m_pUser = nullptr;
    ISteamUserStats* m_pUserStats = nullptr;
    qmProfileStatsCallback* m_pStatsCallback = nullptr;
    u8 m_state[kStateSize] = {};
};
