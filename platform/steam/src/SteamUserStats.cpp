/*
 * Keeps the achieved names in memory, loads them from a text file with one API name per line, and
 * saves them back to it. It also tracks the names set since the last successful store, and one
 * mutex guards all of this. SetAchievement and ClearAchievement change only memory; StoreStats
 * writes the file and queues the achievement-stored and stats-stored callbacks, which
 * SteamAPI_RunCallbacks delivers later. ResetUserStats, run by SteamAPI_Init, points at the store
 * folder's file, clears the switches and reloads the achieved names.
 */
#include "steam/SteamUserStats.h"

#include "steam/SteamRemoteStorage.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const kAchievementsFile = "achievements.txt";
const size_t kMaxNameLength = 127;
const uint64_t kUserId = 0x0110000100000001ull;

struct UserState {
    std::mutex mutex;
    std::string file;
    bool loggedOn = true;
    int refusals = 0;
    EResult storeResult = k_EResultOK;
    std::set<std::string> achieved;
    std::vector<std::string> unstored;  // set since the last store, in order
};

UserState& U()
{
    static UserState* state = new UserState;
    return *state;
}

// A limit of 127 lets every valid name fit the 128-byte callback field with its terminator.
bool ValidName(const char* name) { return name && name[0] && strlen(name) <= kMaxNameLength; }

// The caller must hold the state mutex; a missing file leaves the set empty, and invalid lines are
// skipped.
void ReadAchievements()
{
    FILE* file = fopen(U().file.c_str(), "r");
    if (!file)
        return;
    char line[256];
    while (fgets(line, sizeof(line), file)) {
        size_t length = strcspn(line, "\r\n");
        line[length] = '\0';
        if (ValidName(line))
            U().achieved.insert(line);
    }
    fclose(file);
}

// Rewrites the whole set in sorted order to ".new", then renames it over the file; the caller must
// hold the mutex. ok accumulates, so every line is still attempted after a failure.
bool WriteAchievements()
{
    std::string temporary = U().file + ".new";
    FILE* file = fopen(temporary.c_str(), "w");
    if (!file)
        return false;
    bool ok = true;
    for (const std::string& name : U().achieved)
        ok = fprintf(file, "%s\n", name.c_str()) > 0 && ok;
    ok = fclose(file) == 0 && ok;
    return ok && rename(temporary.c_str(), U().file.c_str()) == 0;
}

ISteamUser g_user;
ISteamUserStats g_userStats;
ISteamUtils g_utils;

}  // namespace

bool ISteamUser::BLoggedOn()
{
    std::lock_guard<std::mutex> lock(U().mutex);
    return U().loggedOn;
}

uint64_t ISteamUser::GetSteamID() { return kUserId; }

bool ISteamUserStats::RequestCurrentStats()
{
    {
        std::lock_guard<std::mutex> lock(U().mutex);
        if (!U().loggedOn)
            return false;
    }
    steam::UserStatsReceived_t received = {};
    received.m_nGameID = steam::kAppId;
    received.m_eResult = k_EResultOK;
    received.m_steamIDUser = kUserId;
    steam::PostCallback(received.kCallbackId, &received, sizeof(received));
    return true;
}

bool ISteamUserStats::SetAchievement(const char* name)
{
    if (!ValidName(name))
        return false;
    std::lock_guard<std::mutex> lock(U().mutex);
    U().achieved.insert(name);
    // Set again before the store answers: still one callback.
    std::vector<std::string>& unstored = U().unstored;
    // Setting A, B, then A again leaves unstored as [A, B], so the next store posts two
    // achievement-stored callbacks.
    if (std::find(unstored.begin(), unstored.end(), name) == unstored.end())
        unstored.push_back(name);
    return true;
}

bool ISteamUserStats::GetAchievement(const char* name, bool* achieved)
{
    if (!ValidName(name) || !achieved)
        return false;
    std::lock_guard<std::mutex> lock(U().mutex);
    *achieved = U().achieved.count(name) != 0;
    return true;
}

bool ISteamUserStats::ClearAchievement(const char* name)
{
    if (!ValidName(name))
        return false;
    std::lock_guard<std::mutex> lock(U().mutex);
    // The file changes only at the next successful StoreStats.
    U().achieved.erase(name);
    return true;
}

bool ISteamUserStats::StoreStats()
{
    std::vector<std::string> stored;
    EResult result;
    {
        std::lock_guard<std::mutex> lock(U().mutex);
        if (!U().loggedOn)
            return false;
        // Each refusal uses up one count and posts nothing.
        if (U().refusals > 0) {
            --U().refusals;
            return false;
        }
        result = U().storeResult;
        // A failed file write turns a configured OK into Fail.
        if (result == k_EResultOK && !WriteAchievements())
            result = k_EResultFail;
        // On failure, unstored is kept, so a later successful store still reports those names.
        if (result == k_EResultOK)
            stored.swap(U().unstored);
    }
    // Posted after the lock is released, since PostCallback takes the registry mutex; the posts
    // are dropped while the service is not running.
    for (const std::string& name : stored) {
        steam::UserAchievementStored_t done = {};
        done.m_nGameID = steam::kAppId;
        snprintf(done.m_rgchAchievementName, sizeof(done.m_rgchAchievementName), "%s", name.c_str());
        steam::PostCallback(done.kCallbackId, &done, sizeof(done));
    }
    steam::UserStatsStored_t statsStored = {};
    statsStored.m_nGameID = steam::kAppId;
    statsStored.m_eResult = result;
    // The stats-stored callback is always queued after the achievement callbacks, and carries the
    // result on both success and failure.
    steam::PostCallback(statsStored.kCallbackId, &statsStored, sizeof(statsStored));
    return true;
}

AppId_t ISteamUtils::GetAppID() { return steam::kAppId; }

const char* ISteamUserStats::GetAchievementDisplayAttribute(const char* name, const char* key)
{
    return ValidName(name) ? steam::GetAchievementText(name, key) : "";
}

namespace {
bool Available() { return steam::IsRunning() && !steam::IsApiMissing(); }
}  // namespace

ISteamUser* SteamUser() { return Available() ? &g_user : nullptr; }
ISteamUserStats* SteamUserStats() { return Available() ? &g_userStats : nullptr; }
ISteamUtils* SteamUtils() { return Available() ? &g_utils : nullptr; }

namespace steam {

void SetLoggedOn(bool loggedOn)
{
    std::lock_guard<std::mutex> lock(U().mutex);
    U().loggedOn = loggedOn;
}

void RefuseStoreStats(int count)
{
    std::lock_guard<std::mutex> lock(U().mutex);
    // A negative count is treated as 0.
    U().refusals = count > 0 ? count : 0;
}

void SetStoreResult(EResult result)
{
    std::lock_guard<std::mutex> lock(U().mutex);
    // The result stays in force for every later store until it is changed again or SteamAPI_Init
    // resets it.
    U().storeResult = result;
}

void ResetUserStats(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(U().mutex);
    U().file = folder + "/" + kAchievementsFile;
    U().loggedOn = true;
    U().refusals = 0;
    U().storeResult = k_EResultOK;
    U().achieved.clear();
    U().unstored.clear();
    // ReadAchievements relies on the lock held here.
    ReadAchievements();
}

}  // namespace steam
