#include "profile/qmProfile.h"

#include <climits>
#include <cstring>

#include "base/qmLog.h"
#include "memory/qmMemory.h"
#include "steam/SteamUserStats.h"

namespace {

qmProfile::AchievementNameCallback s_achievementNameCallback = nullptr;
u32 s_achievementCount = UINT_MAX;

}  // namespace

// The statistics-received registration, made and dropped with the profile.
class qmProfileStatsCallback {
public:
    explicit qmProfileStatsCallback(qmProfile* owner) : m_callback(owner, &qmProfile::OnUserStatsReceived) {}

private:
    steam::Callback<qmProfile, steam::UserStatsReceived_t> m_callback;
};

qmProfile::qmProfile() { m_pStatsCallback = QM_NEW(g_engineHeap) qmProfileStatsCallback(this); }

qmProfile::~qmProfile()
{
    QM_DELETE(m_pStatsCallback);
    m_pStatsCallback = nullptr;
}

bool qmProfile::Init(u32 userIndex)
{
    m_userIndex = userIndex;
    m_active = 0;
    m_ready = 1;
    m_saveListNeeded = 1;
    m_statsReceived = 0;
    memset(m_state, 0, sizeof(m_state));
    m_pUser = SteamUser();
    m_pUserStats = SteamUserStats();
    m_steamId = m_pUser ? m_pUser->GetSteamID() : 0;
    if (!m_pUser || !m_pUserStats) {
        qmLog("qmProfile -> ERROR: Steam API not initialized!\n");
        return false;
    }
    if (!m_pUser->BLoggedOn()) {
        qmLog("qmProfile -> ERROR: Steam servers cannot be reached!\n");
        return false;
    }
    return m_pUserStats->RequestCurrentStats();
}

void qmProfile::Update() {}

void qmProfile::SetActive(bool active)
{
    qmLog("qmProfile::SetActive( %s )\n", active ? "true" : "false");
    m_active = active ? 1 : 0;
    if (active)
        m_pendingState = 0;
}

void qmProfile::OnUserStatsReceived(steam::UserStatsReceived_t* pCallback)
{
    ISteamUtils* utils = SteamUtils();
    if (!m_pUserStats || !utils) {
        qmLog("qmProfile -> ERROR: Steam API not initialized!\n");
        return;
    }
    if (pCallback->m_nGameID != static_cast<u64>(utils->GetAppID())) {
        qmLog("qmProfile -> ERROR: Invalid Game ID!\n");
        return;
    }
    if (pCallback->m_eResult != k_EResultOK) {
        qmLog("qmProfile -> WARNING: RequestStats - failed, %d\n", static_cast<int>(pCallback->m_eResult));
        return;
    }
    qmLog("qmProfile -> Received stats and achievements from Steam\n");
    m_statsReceived = 1;
}

const char* qmProfile::GetAchievementApiName(u32 index)
{
    if (s_achievementNameCallback && index < s_achievementCount) {
        const char* name = s_achievementNameCallback(index);
        return name ? name : "";
    }
    return "";
}

void qmProfile::SetAchievementNameCallback(AchievementNameCallback callback) { s_achievementNameCallback = callback; }

void qmProfile::SetAchievementCount(u32 count) { s_achievementCount = count; }
