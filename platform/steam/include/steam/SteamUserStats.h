// The user, user-statistics and utilities interfaces of the platform service:
// the logged-on user, achievements kept in the local store (a text file of
// achieved API names in the store folder), and the application id that the
// service's callbacks carry as their game id.
//
// The accessors answer null while the service is not running. StoreStats
// queues one achievement-stored callback (1103) per achievement set since the
// last store, then the statistics-stored callback (1102); both are delivered
// by SteamAPI_RunCallbacks. Test switches: the user's logged-on state, a
// number of StoreStats calls to refuse, and the result the next stores report.
#pragma once

#include <cstdint>

#include "steam/SteamApi.h"

typedef uint32_t AppId_t;

enum EResult : int {
    k_EResultOK = 1,
    k_EResultFail = 2,
};

class ISteamUser {
public:
    bool BLoggedOn();
    uint64_t GetSteamID();
};

class ISteamUserStats {
public:
    // Asks for the user's statistics; answered by callback 1101. False when
    // the user is not logged on.
    bool RequestCurrentStats();
    // False for a null, empty or over-long name (127 characters at most).
    bool SetAchievement(const char* name);
    bool GetAchievement(const char* name, bool* achieved);
    bool ClearAchievement(const char* name);
    // The display text ("name" or "desc") from the stand-in's achievement
    // table; "" for an unknown or bad name or key.
    const char* GetAchievementDisplayAttribute(const char* name, const char* key);
    // False when the user is not logged on or a refusal is switched on.
    bool StoreStats();
};

class ISteamUtils {
public:
    AppId_t GetAppID();
};

ISteamUser* SteamUser();
ISteamUserStats* SteamUserStats();
ISteamUtils* SteamUtils();

namespace steam {

// The stand-in's own application id, a number with no meaning elsewhere (a
// callback's game id is this, upper 32 bits 0).
constexpr AppId_t kAppId = 7700001;

enum : int {
    kCallbackUserStatsReceived = 1101,
    kCallbackUserStatsStored = 1102,
    kCallbackUserAchievementStored = 1103,
};

struct UserStatsReceived_t {
    static constexpr int kCallbackId = kCallbackUserStatsReceived;
    uint64_t m_nGameID;
    EResult m_eResult;
    uint64_t m_steamIDUser;
};

struct UserStatsStored_t {
    static constexpr int kCallbackId = kCallbackUserStatsStored;
    uint64_t m_nGameID;
    EResult m_eResult;
};

struct UserAchievementStored_t {
    static constexpr int kCallbackId = kCallbackUserAchievementStored;
    uint64_t m_nGameID;
    bool m_bGroupAchievement;
    char m_rgchAchievementName[128];
    uint32_t m_nCurProgress;
    uint32_t m_nMaxProgress;
};

// Test switches (reset by SteamAPI_Init, which also reads the stored achievements).
void SetLoggedOn(bool loggedOn);
void RefuseStoreStats(int count);
void SetStoreResult(EResult result);
// Called by SteamAPI_Init with the store folder.
void ResetUserStats(const std::string& folder);

}  // namespace steam
