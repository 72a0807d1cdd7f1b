// qmProfileActionUnlockPC: unlocks one achievement. Step 0 sets it and asks
// the service to store the statistics (again every update until the service
// accepts); step 1 waits for the store's answer (OnStored, from the profile
// manager's callbacks) and sets the result; step 2 is done.
#pragma once

#include "profile/qmProfileAction.h"

class qmProfileActionUnlockPC : public qmProfileAction {
public:
    qmProfileActionUnlockPC(qmProfile* profile, s32 achievementIndex);

    void Update() override;

    // The name equals the achievement's API name, ignoring case.
    bool CheckAchievementTag(const char* name) const;
    void OnStored(bool success);

    s32 GetStep() const { return m_step; }
    s32 GetAchievementIndex() const { return m_achievementIndex; }
    // Accepted by the service and no answer yet.
    bool IsWaitingForStore() const { return m_step == 1 && !m_stored; }

private:
    void Fail();

    s32 m_step;
    s32 m_achievementIndex;
    u8 m_stored;
    u8 m_storedSuccess;
};
