// qmProfileManager: owns the one platform profile, makes the profile folder,
// listens to the statistics-stored (1102) and achievement-stored (1103)
// callbacks, and runs profile actions strictly one at a time: the head of
// the pending list becomes current and its Update runs every frame until it
// has a result. Game thread only (the callbacks arrive from
// SteamAPI_RunCallbacks in the frame loop).
#pragma once

#include "base/qmTypes.h"

class qmProfile;
class qmProfileAction;
namespace steam {
struct UserStatsStored_t;
struct UserAchievementStored_t;
}

class qmProfileManager {
public:
    // Registers the callbacks (once), makes "<application data>/Quillmoor
    // Technologies/<gameFolder>", then creates the profile and initialises it.
    static void Init(const char* gameFolder);
    // The profile's update (while active), then the current action's step.
    static void Update();
    // Unlinks the actions still queued (their owners delete them), drops the
    // current one, and destroys and frees the profile.
    static void Shutdown();

    static void QueueAction(qmProfileAction* action);
    static void QueueActionFirst(qmProfileAction* action);
    // The current action (if any) goes back to the front of the pending list
    // and the given one becomes current.
    static void RunActionNow(qmProfileAction* action);
    // An action is current or one is pending.
    static bool IsBusy();

    static qmProfile* GetProfile();
    static qmProfileAction* GetCurrentAction();
    static u32 GetPendingCount();
    // "" before Init or when the folder could not be made.
    static const char* GetProfileFolder();

    // An action being destroyed stops being current.
    static void Forget(qmProfileAction* action);

    // The callbacks' handlers (public for the registration object).
    static void OnUserStatsStored(steam::UserStatsStored_t* pCallback);
    static void OnUserAchievementStored(steam::UserAchievementStored_t* pCallback);
};
