/*
 * Keeps the process-wide profile state in file-local statics: the single qmProfile, the running
 * action, the pending queue and the profile folder path. Init registers the Steam callbacks,
 * builds the folder under the user's data directory and allocates the profile on the engine heap.
 * Update advances the profile, then the current action, pulling the next pending action when none
 * runs. The queue functions only link action nodes, so the caller keeps ownership, and Forget lets
 * an action being destroyed clear itself from s_current. The two stored callbacks route the
 * service's answers to the current unlock action.
 */
#include "profile/qmProfileManager.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmLog.h"
#include "base/qmSystem.h"
#include "containers/qmList.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "profile/qmProfile.h"
#include "profile/qmProfileAction.h"
#include "profile/qmProfileActionUnlockPC.h"
#include "steam/SteamUserStats.h"

namespace {

const char* const kCompanyFolder = "Quillmoor Technologies";
const size_t kMaxFolderLength = 1024;

// Null before Init, after Shutdown or when allocation failed; Update does nothing while it is
// null, though actions can still be queued.
qmProfile* s_profile = nullptr;
// The action whose Update runs each frame; it is not linked in s_pending while current, and it is
// cleared once it stops being pending or calls Forget.
qmProfileAction* s_current = nullptr;
qmList<qmProfileAction> s_pending;
// Stays empty until Init has made both folder levels; GetProfileFolder returns this buffer
// directly.
char s_folder[kMaxFolderLength] = "";

// The application-data folder: $XDG_DATA_HOME, else ~/.local/share. 0, or
// the error code when there is none.
int FindDataFolder(char* out, size_t size)
{
    // Only absolute paths are taken: a relative XDG_DATA_HOME such as "data" falls through to
    // HOME, so HOME="/home/u" gives "/home/u/.local/share".
    const char* data = getenv("XDG_DATA_HOME");
    int written = -1;
    if (data && data[0] == '/')
        written = snprintf(out, size, "%s", data);
    else if (const char* home = getenv("HOME"); home && home[0] == '/')
        written = snprintf(out, size, "%s/.local/share", home);
    else
        return ENOENT;
    // snprintf returns the untruncated length, so a result equal to or above size means the path
    // was cut off.
    if (written < 0 || static_cast<size_t>(written) >= size)
        return ENAMETOOLONG;
    return 0;
}

// Appends "/name" and creates that folder; false (with the report) when it
// cannot be made and does not exist.
bool AppendAndCreate(char* path, size_t size, const char* name)
{
    size_t length = strlen(path);
    int written = snprintf(path + length, size - length, "/%s", name);
    int error = 0;
    // On truncation the path is cut back to its old end, so the caller's buffer still names the
    // parent folder.
    if (written < 0 || static_cast<size_t>(written) >= size - length) {
        path[length] = '\0';
        error = ENAMETOOLONG;
    } else if (mkdir(path, 0755) != 0 && errno != EEXIST) {
        error = errno;
    }
    // The failure is reported through the assert, and the result still reaches the caller in
    // non-assert builds.
    QM_ASSERT_TEXT(error == 0, "bResult || GetLastError() == ERROR_ALREADY_EXISTS",
                   "qmProfileManager::Init(ERROR) : CreateDirectory() failed, error code: %u.", static_cast<u32>(error));
    return error == 0;
}

bool GameIdMatches(u64 gameId)
{
    ISteamUtils* utils = SteamUtils();
    // A callback for another app id is ignored; without a utils interface nothing matches.
    return utils && gameId == static_cast<u64>(utils->GetAppID());
}

// The current action as the unlock action, or null when another kind runs.
qmProfileActionUnlockPC* CurrentUnlockAction()
{
    // The kind is checked before the static cast, so the unlock-only calls below never reach
    // another kind of action.
    if (!s_current || s_current->GetKind() != qmProfileAction::kKind_Unlock)
        return nullptr;
    return static_cast<qmProfileActionUnlockPC*>(s_current);
}

// Holds the two Steam callback objects, which are built from this object and its member handlers;
// each handler forwards to the manager's static handler.
class qmProfileManagerCallbacks {
public:
    qmProfileManagerCallbacks() : m_statsStored(this, &qmProfileManagerCallbacks::OnStatsStored),
                                  m_achievementStored(this, &qmProfileManagerCallbacks::OnAchievementStored)
    {
    }

private:
    void OnStatsStored(steam::UserStatsStored_t* pCallback) { qmProfileManager::OnUserStatsStored(pCallback); }
    void OnAchievementStored(steam::UserAchievementStored_t* pCallback)
    {
        qmProfileManager::OnUserAchievementStored(pCallback);
    }

    steam::Callback<qmProfileManagerCallbacks, steam::UserStatsStored_t> m_statsStored;
    steam::Callback<qmProfileManagerCallbacks, steam::UserAchievementStored_t> m_achievementStored;
};

// A function-local static, so the callbacks are registered on the first Init only and stay
// registered until the program exits, even across Shutdown.
void RegisterCallbacks() { static qmProfileManagerCallbacks s_callbacks; }

}  // namespace

void qmProfileManager::Init(const char* gameFolder)
{
    RegisterCallbacks();
    // A second Init still reaches the registration above but leaves the folder and the profile
    // unchanged.
    if (s_profile) {
        qmSystem::DebugPrint("qmProfileManager::Init(ERROR) The profile exists already.\n");
        return;
    }

    char folder[kMaxFolderLength];
    int error = FindDataFolder(folder, sizeof(folder));
    QM_ASSERT_TEXT(error == 0, "SUCCEEDED( hResult )", "qmProfileManager::Init(ERROR) : SHGetFolderPath() failed, error code: %u.",
                   static_cast<u32>(error));
    // Cleared first, so a failed folder step leaves an empty path instead of a stale one.
    s_folder[0] = '\0';
    // Creates two levels in turn, the company folder and then the game folder; a null or empty
    // gameFolder uses "Game", and the path is kept only when both levels exist.
    if (error == 0 && AppendAndCreate(folder, sizeof(folder), kCompanyFolder) &&
        AppendAndCreate(folder, sizeof(folder), gameFolder && gameFolder[0] ? gameFolder : "Game"))
        snprintf(s_folder, sizeof(s_folder), "%s", folder);

    // The folder is kept even when the profile cannot be made.
    if (!g_engineHeap) {
        qmSystem::DebugPrint("qmProfileManager::Init(ERROR) There is no Engine heap for the profile.\n");
        return;
    }
    s_profile = QM_NEW_ARRAY(g_engineHeap, qmProfile, 1);
    if (!s_profile) {
        qmSystem::DebugPrint("qmProfileManager::Init(ERROR) The profile could not be allocated.\n");
        return;
    }
    // The allocation name is set on the block start, which lies kArrayPrefix bytes before the
    // returned array pointer.
    qmHeap::SetAllocName(reinterpret_cast<u8*>(s_profile) - qmMemoryDetail::kArrayPrefix, "User Profile");
    s_profile->Init(0);
}

void qmProfileManager::Update()
{
    if (!s_profile)
        return;
    if (s_profile->IsActive())
        s_profile->Update();
    // The next action is taken only when nothing runs, so actions run strictly one after another
    // in queue order.
    if (!s_current) {
        s_current = s_pending.GetFront();
        if (s_current)
            s_pending.Remove(&s_current->m_node);
    }
    if (!s_current)
        return;
    s_current->Update();
    // The action may have been destroyed by its own step (Forget cleared it).
    if (s_current && !s_current->IsPending())
        s_current = nullptr;
}

void qmProfileManager::Shutdown()
{
    // Counts the current action too, e.g. three queued plus one running reports 4.
    const u32 dropped = s_pending.GetSize() + (s_current ? 1u : 0u);
    if (dropped)
        qmSystem::DebugPrint("qmProfileManager::Shutdown(WARNING) %u profile actions were not finished.\n", dropped);
    // Only unlinks the nodes; no action is deleted here.
    s_pending.RemoveAll();
    s_current = nullptr;
    if (s_profile) {
        QM_DELETE_ARRAY(s_profile);
        s_profile = nullptr;
    }
    s_folder[0] = '\0';
}

void qmProfileManager::QueueAction(qmProfileAction* action)
{
    // Queueing the running action would link it while it is still current, so it is refused.
    if (!action || action == s_current) {
        QM_ASSERT_MSG(action && action != s_current, "qmProfileManager::QueueAction(ERROR) A null or running action.");
        return;
    }
    s_pending.PushBack(&action->m_node);
}

void qmProfileManager::QueueActionFirst(qmProfileAction* action)
{
    if (!action || action == s_current) {
        QM_ASSERT_MSG(action && action != s_current, "qmProfileManager::QueueActionFirst(ERROR) A null or running action.");
        return;
    }
    // Goes ahead of every queued action, but the current action still finishes first.
    s_pending.PushFront(&action->m_node);
}

void qmProfileManager::RunActionNow(qmProfileAction* action)
{
    if (!action) {
        QM_ASSERT_MSG(action, "qmProfileManager::RunActionNow(ERROR) A null action.");
        return;
    }
    if (action == s_current)
        return;
    // Unlinked from the pending list first, so the action is never both current and queued.
    s_pending.Remove(&action->m_node);
    // The interrupted action resumes next, ahead of everything queued, once the new one finishes.
    if (s_current)
        s_pending.PushFront(&s_current->m_node);
    s_current = action;
}

bool qmProfileManager::IsBusy() { return s_current || !s_pending.IsEmpty(); }

qmProfile* qmProfileManager::GetProfile() { return s_profile; }

qmProfileAction* qmProfileManager::GetCurrentAction() { return s_current; }

u32 qmProfileManager::GetPendingCount() { return s_pending.GetSize(); }

const char* qmProfileManager::GetProfileFolder() { return s_folder; }

void qmProfileManager::Forget(qmProfileAction* action)
{
    // Only the current action is cleared; a queued action stays linked in s_pending.
    if (action && action == s_current)
        s_current = nullptr;
}

void qmProfileManager::OnUserStatsStored(steam::UserStatsStored_t* pCallback)
{
    // Checked first, so a callback for another game never touches the unlock action.
    if (!GameIdMatches(pCallback->m_nGameID)) {
        qmLog("qmProfileManager -> ERROR: Invalid Game ID!\n");
        return;
    }
    // k_EResultOK is the only success; any other result is logged with its code.
    if (pCallback->m_eResult == k_EResultOK)
        qmLog("qmProfileManager -> Stored Steam user stats!\n");
    else
        qmLog("qmProfileManager -> Store User Stats FAILED! (%d)\n", static_cast<int>(pCallback->m_eResult));
    // A store that failed brings no achievement callback: the unlock action
    // waiting for one fails here instead of waiting forever.
    qmProfileActionUnlockPC* unlock = CurrentUnlockAction();
    if (unlock && unlock->IsWaitingForStore())
        unlock->OnStored(pCallback->m_eResult == k_EResultOK);
}

void qmProfileManager::OnUserAchievementStored(steam::UserAchievementStored_t* pCallback)
{
    if (!GameIdMatches(pCallback->m_nGameID)) {
        qmLog("qmProfileManager -> ERROR: Invalid Game ID!\n");
        return;
    }
    // The name is fixed-size data from the service: read it bounded.
    char name[sizeof(pCallback->m_rgchAchievementName)];
    // The %.*s bound stops at the array size even when the service's name has no terminator, and
    // snprintf always terminates the copy.
    snprintf(name, sizeof(name), "%.*s", static_cast<int>(sizeof(name) - 1), pCallback->m_rgchAchievementName);
    // Only a current unlock action with a matching name is answered; any other current action only
    // gets the warning logged.
    if (s_current) {
        qmProfileActionUnlockPC* p_unlock_action = CurrentUnlockAction();
        if (p_unlock_action && p_unlock_action->CheckAchievementTag(name))
            p_unlock_action->OnStored(true);
        else
            qmLog("qmProfileManager -> WARNING: Achievement '%s' stored while another profile action runs.\n", name);
    }
    qmLog("qmProfileManager -> Achievement '%s' updated! ( %d / %d )!\n", name, static_cast<int>(pCallback->m_nCurProgress),
          static_cast<int>(pCallback->m_nMaxProgress));
}
