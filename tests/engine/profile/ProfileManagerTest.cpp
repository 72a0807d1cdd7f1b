// The profile manager's action queue, the achievement unlock action over the
// platform service's stand-in, the stored-statistics callbacks and shutdown
// with actions still queued.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "profile/qmProfile.h"
#include "profile/qmProfileAction.h"
#include "profile/qmProfileActionUnlockPC.h"
#include "profile/qmProfileManager.h"
#include "steam/SteamUserStats.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/LogCapture.h"
#include "support/SteamTestProfile.h"

namespace {

// An action that appends its tag to a shared log at each step and succeeds
// after a given number of steps.
class TaggedAction : public qmProfileAction {
public:
    TaggedAction(qmProfile* profile, char tag, int steps, std::string* log)
        : qmProfileAction(profile, kKind_Save), m_tag(tag), m_steps(steps), m_log(log)
    {
    }
    void Update() override
    {
        *m_log += m_tag;
        if (--m_steps == 0)
            SetResult(true);
    }

private:
    char m_tag;
    int m_steps;
    std::string* m_log;
};

const char* AchievementName(u32 index)
{
    static const char* const names[] = {"ACH_ZERO", "ACH_ONE", "ACH_TWO", "ACH_THREE"};
    return index < 4 ? names[index] : nullptr;
}

// A running service in a fresh profile folder, an initialised manager and an
// active profile with four named achievements.
class ProfileManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_store.Ok());
        ASSERT_TRUE(SteamAPI_Init());
        qmProfile::SetAchievementNameCallback(&AchievementName);
        qmProfile::SetAchievementCount(4);
        qmProfileManager::Init("Brassvale");
        m_profile = qmProfileManager::GetProfile();
        ASSERT_NE(m_profile, nullptr);
        m_profile->SetActive(true);
        // The active profile first reads its save-slot headers (a list
        // action); the tests start with an idle queue.
        Frame();
        while (qmProfileManager::IsBusy())
            Frame();
    }
    void TearDown() override
    {
        qmProfileManager::Shutdown();
        qmProfile::SetAchievementNameCallback(nullptr);
        qmProfile::SetAchievementCount(0xFFFFFFFFu);
    }
    // One frame as the foundation job runs it.
    static void Frame()
    {
        SteamAPI_RunCallbacks();
        qmProfileManager::Update();
    }

    SteamTestProfile m_store;
    qmProfile* m_profile = nullptr;
    std::string m_log;
};

TEST_F(ProfileManagerTest, ActionsRunOneAtATimeInQueueOrder)
{
    TaggedAction a(m_profile, 'A', 2, &m_log);
    TaggedAction b(m_profile, 'B', 1, &m_log);
    TaggedAction c(m_profile, 'C', 1, &m_log);
    qmProfileManager::QueueAction(&a);
    qmProfileManager::QueueAction(&b);
    qmProfileManager::QueueActionFirst(&c);
    EXPECT_TRUE(qmProfileManager::IsBusy());
    EXPECT_EQ(qmProfileManager::GetPendingCount(), 3u);

    // Frame by frame: C; A; A (done); B. B waits for A's result.
    const char* const expected[] = {"C", "CA", "CAA", "CAAB"};
    const u32 pendingAfter[] = {2, 1, 1, 0};
    for (int frame = 0; frame < 4; ++frame) {
        Frame();
        EXPECT_EQ(m_log, expected[frame]) << "frame " << frame;
        EXPECT_EQ(qmProfileManager::GetPendingCount(), pendingAfter[frame]) << "frame " << frame;
    }
    EXPECT_EQ(qmProfileManager::GetCurrentAction(), nullptr);
    EXPECT_FALSE(qmProfileManager::IsBusy());
    for (TaggedAction* action : {&a, &b, &c})
        EXPECT_EQ(action->GetResult(), qmProfileAction::kResult_Success);
    Frame();
    EXPECT_EQ(m_log, "CAAB");
}

TEST_F(ProfileManagerTest, RunActionNowSuspendsTheCurrentActionAndDeletionStopsIt)
{
    TaggedAction a(m_profile, 'A', 3, &m_log);
    TaggedAction older(m_profile, 'O', 1, &m_log);
    qmProfileManager::QueueAction(&a);
    qmProfileManager::QueueAction(&older);
    Frame();
    ASSERT_EQ(qmProfileManager::GetCurrentAction(), &a);

    TaggedAction now(m_profile, 'N', 1, &m_log);
    qmProfileManager::RunActionNow(&now);
    EXPECT_EQ(qmProfileManager::GetCurrentAction(), &now);
    EXPECT_EQ(qmProfileManager::GetPendingCount(), 2u);
    for (int frame = 0; frame < 4; ++frame)
        Frame();
    // A resumes where it was, before the older pending action.
    EXPECT_EQ(m_log, "ANAAO");

    // An owner deleting its action while it is current leaves no dangling
    // current action: the next one starts on the following update.
    m_log.clear();
    TaggedAction* doomed = new TaggedAction(m_profile, 'D', 5, &m_log);
    TaggedAction after(m_profile, 'F', 1, &m_log);
    qmProfileManager::QueueAction(doomed);
    qmProfileManager::QueueAction(&after);
    Frame();
    delete doomed;
    EXPECT_EQ(qmProfileManager::GetCurrentAction(), nullptr);
    Frame();
    EXPECT_EQ(m_log, "DF");
}

TEST_F(ProfileManagerTest, ShutdownLetsGoOfQueuedActions)
{
    DebugOutputCapture output;
    TaggedAction* a = new TaggedAction(m_profile, 'A', 3, &m_log);
    TaggedAction* b = new TaggedAction(m_profile, 'B', 1, &m_log);
    qmProfileManager::QueueAction(a);
    qmProfileManager::QueueAction(b);
    Frame();
    qmProfileManager::Shutdown();
    EXPECT_NE(output.Text().find("qmProfileManager::Shutdown(WARNING) 2 profile actions were not finished."), std::string::npos);
    EXPECT_FALSE(qmProfileManager::IsBusy());
    EXPECT_EQ(qmProfileManager::GetProfile(), nullptr);
    Frame();
    EXPECT_EQ(m_log, "A");
    // The owners delete them afterwards (they are in no list any more).
    delete b;
    delete a;
}

struct UnlockCase {
    const char* name;
    bool serviceMissing;
    bool loggedOn;
    int refusals;
    EResult storeResult;
    s32 index;
    int doneFrame;  // the frame whose update sets the result; 0 = still pending after six
    s32 result;
    s32 stepAfter;
};

TEST_F(ProfileManagerTest, UnlockActionOverTheService)
{
    // Frame 1 sets the achievement and stores; the store's callbacks arrive
    // at the start of the next frame, whose update then sets the result.
    const UnlockCase cases[] = {
        {"stored", false, true, 0, k_EResultOK, 3, 2, qmProfileAction::kResult_Success, 2},
        {"store refused twice, retried", false, true, 2, k_EResultOK, 1, 4, qmProfileAction::kResult_Success, 2},
        {"store failed", false, true, 0, k_EResultFail, 3, 2, qmProfileAction::kResult_Failure, 2},
        {"service missing", true, true, 0, k_EResultOK, 3, 1, qmProfileAction::kResult_Failure, 2},
        {"not logged on: retried", false, false, 0, k_EResultOK, 3, 0, qmProfileAction::kResult_Pending, 0},
        {"no API name", false, true, 0, k_EResultOK, 4, 1, qmProfileAction::kResult_Failure, 2},
    };
    for (const UnlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SteamAPI_Init());
        steam::SetLoggedOn(c.loggedOn);
        steam::RefuseStoreStats(c.refusals);
        steam::SetStoreResult(c.storeResult);
        if (c.serviceMissing)
            SteamAPI_Shutdown();
        DebugOutputCapture output;
        LogCapture log;
        qmProfileActionUnlockPC unlock(m_profile, c.index);
        qmProfileManager::QueueAction(&unlock);
        int doneFrame = 0;
        for (int frame = 1; frame <= 6 && doneFrame == 0; ++frame) {
            Frame();
            if (!unlock.IsPending())
                doneFrame = frame;
        }
        EXPECT_EQ(doneFrame, c.doneFrame);
        EXPECT_EQ(unlock.GetResult(), c.result);
        EXPECT_EQ(unlock.GetStep(), c.stepAfter);
        // The action set the achievement by its API name, whatever the store did.
        if (!c.serviceMissing && c.index < 4) {
            bool achieved = false;
            ASSERT_TRUE(SteamUserStats()->GetAchievement(AchievementName(static_cast<u32>(c.index)), &achieved));
            EXPECT_TRUE(achieved);
        }
        if (c.result == qmProfileAction::kResult_Success) {
            EXPECT_EQ(LogCapture::Count("qmProfileManager -> Achievement '" + std::string(AchievementName(c.index)) +
                                        "' updated! ( 0 / 0 )!\n"),
                      1u);
        }
        if (c.storeResult == k_EResultFail) {
            EXPECT_EQ(LogCapture::Count("qmProfileManager -> Store User Stats FAILED! (2)\n"), 1u);
        }
        if (c.index >= 4) {
            EXPECT_NE(output.Text().find("qmProfileActionUnlockPC::Update(ERROR) Achievement 4 has no API name."),
                      std::string::npos);
        }
        qmProfileManager::Shutdown();  // drops the action still waiting
        SteamAPI_Shutdown();
        qmProfileManager::Init("Brassvale");
        m_profile = qmProfileManager::GetProfile();
        m_profile->SetActive(true);
    }
}

TEST_F(ProfileManagerTest, StoredAchievementsLastInTheStore)
{
    qmProfileActionUnlockPC unlock(m_profile, 2);
    qmProfileManager::QueueAction(&unlock);
    Frame();
    Frame();
    ASSERT_EQ(unlock.GetResult(), qmProfileAction::kResult_Success);
    SteamAPI_Shutdown();
    ASSERT_TRUE(SteamAPI_Init());
    bool achieved = false;
    ASSERT_TRUE(SteamUserStats()->GetAchievement("ACH_TWO", &achieved));
    EXPECT_TRUE(achieved);
    ASSERT_TRUE(SteamUserStats()->GetAchievement("ACH_ONE", &achieved));
    EXPECT_FALSE(achieved);
}

struct StoredCallbackCase {
    const char* name;
    bool achievement;  // 1103, else 1102
    u64 gameId;
    const char* achievementName;
    EResult result;
    const char* text;
    bool told;    // the waiting unlock action got its answer
    s32 outcome;  // its result after the next update
};

TEST_F(ProfileManagerTest, StoredCallbacksCheckTheGameIdAndTheCurrentAction)
{
    const u64 app = steam::kAppId;
    const u64 otherApp = app | (1ull << 32);
    const StoredCallbackCase cases[] = {
        {"achievement, name in other case", true, app, "ach_three", k_EResultOK,
         "qmProfileManager -> Achievement 'ach_three' updated! ( 0 / 0 )!\n", true, qmProfileAction::kResult_Success},
        {"achievement, other game", true, otherApp, "ACH_THREE", k_EResultOK, "qmProfileManager -> ERROR: Invalid Game ID!\n",
         false, qmProfileAction::kResult_Pending},
        {"achievement, another one", true, app, "ACH_ONE", k_EResultOK,
         "qmProfileManager -> Achievement 'ACH_ONE' updated! ( 0 / 0 )!\n", false, qmProfileAction::kResult_Pending},
        {"stats stored", false, app, "", k_EResultOK, "qmProfileManager -> Stored Steam user stats!\n", true,
         qmProfileAction::kResult_Success},
        {"stats failed", false, app, "", k_EResultFail, "qmProfileManager -> Store User Stats FAILED! (2)\n", true,
         qmProfileAction::kResult_Failure},
        {"stats, other game", false, otherApp, "", k_EResultOK, "qmProfileManager -> ERROR: Invalid Game ID!\n", false,
         qmProfileAction::kResult_Pending},
    };
    DebugOutputCapture output;  // the Shutdown reports of the actions left waiting
    for (const StoredCallbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The unlock waits for its answer (the stand-in's own answers stay
        // queued: the handlers are called directly).
        qmProfileActionUnlockPC unlock(m_profile, 3);
        qmProfileManager::QueueAction(&unlock);
        qmProfileManager::Update();
        ASSERT_TRUE(unlock.IsWaitingForStore());
        LogCapture log;
        if (c.achievement) {
            steam::UserAchievementStored_t data = {};
            data.m_nGameID = c.gameId;
            snprintf(data.m_rgchAchievementName, sizeof(data.m_rgchAchievementName), "%s", c.achievementName);
            qmProfileManager::OnUserAchievementStored(&data);
        } else {
            steam::UserStatsStored_t data = {};
            data.m_nGameID = c.gameId;
            data.m_eResult = c.result;
            qmProfileManager::OnUserStatsStored(&data);
        }
        EXPECT_EQ(LogCapture::Count(c.text), 1u) << LogCapture::Text();
        EXPECT_EQ(!unlock.IsWaitingForStore(), c.told);
        qmProfileManager::Update();
        EXPECT_EQ(unlock.GetResult(), c.outcome);
        qmProfileManager::Shutdown();
        qmProfileManager::Init("Brassvale");
        m_profile = qmProfileManager::GetProfile();
        m_profile->SetActive(true);
    }
}

TEST_F(ProfileManagerTest, AchievementCallbackLeavesOtherKindsOfActionAlone)
{
    TaggedAction save(m_profile, 'S', 2, &m_log);
    qmProfileManager::QueueAction(&save);
    qmProfileManager::Update();
    ASSERT_EQ(qmProfileManager::GetCurrentAction(), &save);
    LogCapture log;
    steam::UserAchievementStored_t achievement = {};
    achievement.m_nGameID = steam::kAppId;
    // A name that fills the field with no terminator is read bounded.
    memset(achievement.m_rgchAchievementName, 'X', sizeof(achievement.m_rgchAchievementName));
    qmProfileManager::OnUserAchievementStored(&achievement);
    steam::UserStatsStored_t stats = {};
    stats.m_nGameID = steam::kAppId;
    stats.m_eResult = k_EResultFail;
    qmProfileManager::OnUserStatsStored(&stats);
    EXPECT_EQ(LogCapture::Count("' updated! ( 0 / 0 )!\n"), 1u);
    EXPECT_EQ(LogCapture::Count("stored while another profile action runs"), 1u);
    EXPECT_EQ(LogCapture::Text().find(std::string(128, 'X')), std::string::npos);
    EXPECT_EQ(save.GetResult(), qmProfileAction::kResult_Pending);
    qmProfileManager::Update();
    EXPECT_EQ(m_log, "SS");
    EXPECT_EQ(save.GetResult(), qmProfileAction::kResult_Success);
}

struct ProfileInitCase {
    const char* name;
    bool serviceMissing;
    bool loggedOn;
    bool answer;
    const char* text;
};

TEST_F(ProfileManagerTest, ProfileInitReportsAMissingServiceOrUser)
{
    const ProfileInitCase cases[] = {
        {"running", false, true, true, "qmProfile -> Received stats and achievements from Steam\n"},
        {"service missing", true, true, false, "qmProfile -> ERROR: Steam API not initialized!\n"},
        {"not logged on", false, false, false, "qmProfile -> ERROR: Steam servers cannot be reached!\n"},
    };
    // Only the profile under test listens (nothing else queued before it).
    qmProfileManager::Shutdown();
    for (const ProfileInitCase& c : cases) {
        SCOPED_TRACE(c.name);
        SteamAPI_Shutdown();
        ASSERT_TRUE(SteamAPI_Init());
        steam::SetLoggedOn(c.loggedOn);
        if (c.serviceMissing)
            SteamAPI_Shutdown();
        LogCapture log;
        qmProfile profile;
        EXPECT_EQ(profile.Init(7), c.answer);
        EXPECT_FALSE(profile.IsActive());
        EXPECT_EQ(profile.GetReady(), 1u);
        EXPECT_TRUE(profile.IsSaveListNeeded());
        SteamAPI_RunCallbacks();
        EXPECT_EQ(profile.HasReceivedStats(), c.answer);
        EXPECT_EQ(LogCapture::Count(c.text), 1u) << LogCapture::Text();
        SteamAPI_Shutdown();
    }
}

TEST_F(ProfileManagerTest, ProfileFolderAndAchievementNames)
{
    const std::string folder = m_store.Root() + "/Quillmoor Technologies/Brassvale";
    EXPECT_EQ(std::string(qmProfileManager::GetProfileFolder()), folder);
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    // A second start over the existing folder goes on without a report.
    qmProfileManager::Shutdown();
    AssertRecorder asserts;
    qmProfileManager::Init("Brassvale");
    EXPECT_EQ(asserts.Count(), 0u);
    EXPECT_EQ(std::string(qmProfileManager::GetProfileFolder()), folder);

    // A file where the folder should be is reported and the profile still made.
    qmProfileManager::Shutdown();
    FILE* blocker = fopen((m_store.Root() + "/Quillmoor Technologies/Blocked").c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    fclose(blocker);
    qmProfileManager::Init("Blocked/Inner");
    EXPECT_TRUE(asserts.Saw("CreateDirectory() failed"));
    EXPECT_STREQ(qmProfileManager::GetProfileFolder(), "");
    EXPECT_NE(qmProfileManager::GetProfile(), nullptr);

    EXPECT_STREQ(qmProfile::GetAchievementApiName(0), "ACH_ZERO");
    EXPECT_STREQ(qmProfile::GetAchievementApiName(3), "ACH_THREE");
    EXPECT_STREQ(qmProfile::GetAchievementApiName(4), "");
    qmProfile::SetAchievementCount(2);
    EXPECT_STREQ(qmProfile::GetAchievementApiName(2), "");
    qmProfile::SetAchievementNameCallback(nullptr);
    EXPECT_STREQ(qmProfile::GetAchievementApiName(0), "");
}

}  // namespace
