/*
 * Drives one achievement unlock through the Steam user-stats interface as a small state machine
 * held in m_step. Update is called once per frame by the profile manager. In step 0 it sets the
 * achievement and asks for a store. In step 1 it waits until OnStored records the service's
 * answer. Both Fail and an answered store end in step 2 with a result set. CheckAchievementTag
 * lets the manager match an incoming achievement-stored callback to this action.
 */
#include "profile/qmProfileActionUnlockPC.h"

#include <strings.h>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "profile/qmProfile.h"
#include "steam/SteamUserStats.h"

qmProfileActionUnlockPC::qmProfileActionUnlockPC(qmProfile* profile, s32 achievementIndex)
    : qmProfileAction(profile, kKind_Unlock), m_step(0), m_achievementIndex(achievementIndex), m_stored(0), m_storedSuccess(0)
{
}

void qmProfileActionUnlockPC::Fail()
{
    SetResult(false);
    m_step = 2;
}

void qmProfileActionUnlockPC::Update()
{
    QM_ASSERT_TEXT(m_profile && m_profile->IsActive(), "m_profile->IsActive()");
    switch (m_step) {
    case 0: {
        ISteamUserStats* stats = SteamUserStats();
        if (!stats) {
            Fail();
            return;
        }
        const char* name = qmProfile::GetAchievementApiName(static_cast<u32>(m_achievementIndex));
        if (m_achievementIndex < 0 || !name[0]) {
            qmSystem::DebugPrint("qmProfileActionUnlockPC::Update(ERROR) Achievement %d has no API name.\n", m_achievementIndex);
            Fail();
            return;
        }
        if (!stats->SetAchievement(name)) {
            qmSystem::DebugPrint("qmProfileActionUnlockPC::Update(ERROR) Achievement \"%s\" could not be set.\n", name);
            Fail();
            return;
        }
        // A refused store leaves m_step at 0, so the next Update sets the achievement again and
        // asks once more.
        if (stats->StoreStats())
            m_step = 1;
        break;
    }
    case 1:
        if (m_stored) {
            SetResult(m_storedSuccess != 0);
            m_step = 2;
        }
        break;
    default:
        break;
    }
}

bool qmProfileActionUnlockPC::CheckAchievementTag(const char* name) const
{
    if (!name || m_achievementIndex < 0)
        return false;
    const char* own = qmProfile::GetAchievementApiName(static_cast<u32>(m_achievementIndex));
    return own[0] && strcasecmp(own, name) == 0;
}

void qmProfileActionUnlockPC::OnStored(bool success)
{
    m_storedSuccess = success ? 1 : 0;
    m_stored = 1;
}
