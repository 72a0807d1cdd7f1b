/*
 * Tests the Steam API layer: starting and stopping it, the callback registry, one-shot call
 * results, and dropping queued work on shutdown. Each test gets its own profile from the fixture.
 * Listener records overlay events and can unregister another Callback from inside its handler;
 * Caller records call results together with their failure flag. Posts made before Init are lost,
 * and anything posted is delivered only inside SteamAPI_RunCallbacks, so the tests post, check
 * that nothing has arrived yet, and then run.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "steam/SteamApi.h"
#include "support/SteamTestProfile.h"

namespace {

// Points the profile folder at a fresh temporary directory for each test.
class SteamApiTest : public testing::Test {
protected:
    // A profile that could not be prepared stops the test before any API call.
    void SetUp() override { ASSERT_TRUE(m_profile.Ok()); }

    SteamTestProfile m_profile;
};

struct Listener {
    std::vector<int> seen;
    // When a test sets this, each event this listener hears unregisters that other Callback.
    steam::Callback<Listener, steam::GameOverlayActivated_t>* other = nullptr;
    void OnOverlay(steam::GameOverlayActivated_t* data)
    {
        // The flag is stored as an int so the recorded list compares directly against integer
        // literals.
        seen.push_back(data->m_bActive);
        if (other)
            other->Unregister();  // the second listener must not hear this one
    }
};

struct Caller {
    std::vector<std::pair<int, bool>> answers;
    // The failure flag is kept next to the value, so a malformed answer shows up as the pair (0,
    // true).
    void OnAnswer(steam::GameOverlayActivated_t* data, bool ioFailure) { answers.push_back({data->m_bActive, ioFailure}); }
};

}  // namespace

TEST_F(SteamApiTest, InitCreatesTheProfileFolderAndCanBeRefused)
{
    ASSERT_TRUE(SteamAPI_Init());
    // A second Init while running also succeeds.
    EXPECT_TRUE(SteamAPI_Init());
    // The store folder is built under the test profile's root, and Init creates it on disk.
    EXPECT_EQ(steam::StoreFolder(), m_profile.Root() + "/Quillmoor Technologies/Brassvale");
    struct stat info;
    EXPECT_EQ(stat(steam::StoreFolder().c_str(), &info), 0);
    SteamAPI_Shutdown();
    EXPECT_FALSE(steam::IsRunning());

    // Setting BRASSVALE_STEAM to "0" makes Init refuse.
    setenv("BRASSVALE_STEAM", "0", 1);
    EXPECT_FALSE(SteamAPI_Init());
    unsetenv("BRASSVALE_STEAM");
    const char* home = getenv("HOME");
    std::string savedHome = home ? home : "";
    // Init also fails when XDG_DATA_HOME points where no folder can be made and HOME is unset.
    setenv("XDG_DATA_HOME", "/proc/no-such-place", 1);
    unsetenv("HOME");
    EXPECT_FALSE(SteamAPI_Init());
    // XDG_DATA_HOME goes back to the profile root, and HOME is restored only if it was set before.
    setenv("XDG_DATA_HOME", m_profile.Root().c_str(), 1);
    if (home)
        setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(SteamApiTest, CallbacksReachEveryRegisteredListenerOnRunCallbacksOnly)
{
    Listener a, b;
    // {1} sets m_bActive, the value the listeners record.
    steam::GameOverlayActivated_t shown = {1};
    {
        steam::Callback<Listener, steam::GameOverlayActivated_t> first(&a, &Listener::OnOverlay);
        steam::Callback<Listener, steam::GameOverlayActivated_t> second(&b, &Listener::OnOverlay);

        // Posted while the API is not running, so even the RunCallbacks after Init delivers
        // nothing.
        steam::PostCallback(steam::kCallbackGameOverlayActivated, &shown, sizeof(shown));  // not running: dropped
        ASSERT_TRUE(SteamAPI_Init());
        SteamAPI_RunCallbacks();
        EXPECT_TRUE(a.seen.empty());

        steam::PostCallback(steam::kCallbackGameOverlayActivated, &shown, sizeof(shown));
        EXPECT_TRUE(a.seen.empty());  // queued until the game thread runs them
        SteamAPI_RunCallbacks();
        EXPECT_EQ(a.seen, std::vector<int>{1});
        EXPECT_EQ(b.seen, std::vector<int>{1});

        // A handler that unregisters a later listener keeps it from hearing.
        a.other = &second;
        steam::GameOverlayActivated_t hidden = {0};
        steam::PostCallback(steam::kCallbackGameOverlayActivated, &hidden, sizeof(hidden));
        SteamAPI_RunCallbacks();
        // first was registered before second, so a's handler unregisters second before b's turn; a
        // hears 0 and b keeps only its earlier 1.
        EXPECT_EQ(a.seen, (std::vector<int>{1, 0}));
        EXPECT_EQ(b.seen, std::vector<int>{1});

        // A payload of the wrong size is not handed to a typed listener.
        steam::PostCallback(steam::kCallbackGameOverlayActivated, "x", 2);
        SteamAPI_RunCallbacks();
        // a still holds two entries because the two-byte payload was not passed to it.
        EXPECT_EQ(a.seen.size(), 2u);
    }
    // Destroyed listeners are gone from the registry.
    steam::PostCallback(steam::kCallbackGameOverlayActivated, &shown, sizeof(shown));
    SteamAPI_RunCallbacks();
    // Both Callback objects left scope above, so this post reaches nobody.
    EXPECT_EQ(a.seen.size(), 2u);
}

TEST_F(SteamApiTest, CallResultsGoOnceToTheReceiverOfThatCall)
{
    ASSERT_TRUE(SteamAPI_Init());
    Caller caller;
    steam::CallResult<Caller, steam::GameOverlayActivated_t> result;
    // Each NewCall returns a distinct handle, never kSteamAPICallInvalid.
    SteamAPICall_t call = steam::NewCall();
    SteamAPICall_t otherCall = steam::NewCall();
    EXPECT_NE(call, kSteamAPICallInvalid);
    EXPECT_NE(call, otherCall);
    result.Set(call, &caller, &Caller::OnAnswer);
    EXPECT_TRUE(result.IsActive());

    steam::GameOverlayActivated_t answer = {1};
    steam::CompleteCall(otherCall, &answer, sizeof(answer), false);  // nobody waits for it
    steam::CompleteCall(call, &answer, sizeof(answer), false);
    steam::CompleteCall(call, &answer, sizeof(answer), false);  // a second answer finds no receiver
    // All three completions are delivered in this single run, yet only the first answer to call
    // reaches the caller.
    SteamAPI_RunCallbacks();
    ASSERT_EQ(caller.answers.size(), 1u);
    EXPECT_EQ(caller.answers[0], std::make_pair(1, false));
    // After its one delivery the CallResult is inactive, so the same object can be Set again
    // below.
    EXPECT_FALSE(result.IsActive());

    // A malformed answer arrives as a failed call; a cancelled one not at all.
    SteamAPICall_t bad = steam::NewCall();
    result.Set(bad, &caller, &Caller::OnAnswer);
    // Three bytes, not the size of the struct, so OnAnswer gets ioFailure true and m_bActive 0.
    steam::CompleteCall(bad, "ab", 3, false);
    SteamAPICall_t cancelled = steam::NewCall();
    steam::CallResult<Caller, steam::GameOverlayActivated_t> dropped;
    dropped.Set(cancelled, &caller, &Caller::OnAnswer);
    // Cancelling before completion means the later answer to cancelled is never delivered.
    dropped.Cancel();
    steam::CompleteCall(cancelled, &answer, sizeof(answer), false);
    SteamAPI_RunCallbacks();
    // Only the malformed call added an answer; the cancelled one added none.
    ASSERT_EQ(caller.answers.size(), 2u);
    EXPECT_EQ(caller.answers[1], std::make_pair(0, true));
}

TEST_F(SteamApiTest, ShutdownDropsWhatIsQueued)
{
    ASSERT_TRUE(SteamAPI_Init());
    Listener a;
    steam::Callback<Listener, steam::GameOverlayActivated_t> listener(&a, &Listener::OnOverlay);
    steam::GameOverlayActivated_t shown = {1};
    steam::PostCallback(steam::kCallbackGameOverlayActivated, &shown, sizeof(shown));
    // The event is queued but not yet run when Shutdown clears the queue; after a fresh Init,
    // RunCallbacks finds it gone.
    SteamAPI_Shutdown();
    ASSERT_TRUE(SteamAPI_Init());
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(a.seen.empty());
}
