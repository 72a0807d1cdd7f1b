/*
 * Tests the sound manager and its scenes against a small FMOD event project that each test loads
 * afresh through SfxTestProject. The tests cover how events map to groups and how categories are
 * ducked while trigger events play. They check how scene, master, mix and per-event volumes
 * combine and clamp, and fixed slot counts per scene. They check reference-counted handles that
 * keep an ended slot from reuse, and when an event's loaded data is marked pending and freed. End
 * and steal callbacks arrive from the event system's own update, done directly by MixOnly or by
 * the audio thread; these only mark data pending. The manager's Update is what then frees it,
 * unless the event is playing again by then.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fmod/fmod_event.hpp>

#include "sound/qmSfxManager.h"
#include "sound/qmSfxScene.h"
#include "support/AssertRecorder.h"
#include "support/SfxTestProject.h"

namespace {

using P = SfxTestProject;

// Steps the event system alone (one mixed block, callbacks delivered on this
// thread), without the scenes' per-frame step.
void MixOnly(const SfxTestProject& project) { project.Events()->update(); }

TEST(qmSfxManager, LoadsTheProjectAndMapsEveryEventToItsGroup)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    qmSfxManager& m = project.Manager();
    // Ids run from 0 to kEventCount - 1 with no gaps. The table below is indexed by id, so for
    // example ids 2 and 6 belong to FX/Sub.
    EXPECT_EQ(m.GetEventCount(), P::kEventCount);
    EXPECT_NE(m.GetSystem(), nullptr);
    FMOD::EventGroup* fx = nullptr;
    FMOD::EventGroup* sub = nullptr;
    FMOD::EventGroup* mus = nullptr;
    project.Events()->getGroup("FX", false, &fx);
    project.Events()->getGroup("FX/Sub", false, &sub);
    project.Events()->getGroup("MUS", false, &mus);
    const FMOD::EventGroup* expected[P::kEventCount] = {fx, fx, sub, mus, fx, mus, sub, mus};
    for (s32 id = 0; id < P::kEventCount; ++id)
        EXPECT_EQ(m.GetEventGroup(id), expected[id]) << id;
    EXPECT_FLOAT_EQ(m.GetEventLengthSeconds(P::kFxShort), 0.05f);
}

TEST(qmSfxManager, DucksWhileATriggerPlaysAndRisesAfterOneFrameOfHold)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    qmSfxManager& m = project.Manager();
    // The first three names are the trigger, ducked and music categories. 0.4 is the level ducked
    // categories fall to, and with the two 0.5 values the move between 1 and 0.4 takes 0.5 s each
    // way. The final 0 is the hold time referred to below.
    m.SetCategories("HighPriority", "LowPriority", "music", 0.4f, 0.5f, 0.5f, 0.0f);
    qmSfxScene* scene = m.GetScene(0);
    qmSfxEventHandle trigger = scene->PlayEvent(P::kFxTrigger);
    ASSERT_TRUE(trigger);
    // The trigger count rises as soon as PlayEvent starts an event from the trigger category,
    // before any Update.
    EXPECT_EQ(m.GetDuckTriggerCount(), 1);
    // Falling by (1 - 0.4) x 0.1 / 0.5 = 0.12 a frame of 0.1 s, held at 0.4.
    const f32 falling[] = {0.88f, 0.76f, 0.64f, 0.52f, 0.40f, 0.40f};
    for (f32 level : falling) {
        m.Update(0.1f);
        EXPECT_NEAR(m.GetDuckLevel(), level, 1e-5f);
        EXPECT_NEAR(project.CategoryVolume("music"), level, 1e-5f);
        EXPECT_NEAR(project.CategoryVolume("LowPriority"), level, 1e-5f);
        // The trigger category itself is never lowered; only the ducked and music categories
        // follow the level.
        EXPECT_NEAR(project.CategoryVolume("HighPriority"), 1.0f, 1e-6f);
    }
    trigger->Stop(true);
    // Stopping a trigger drops the count at once, but the level only starts moving on later
    // Updates.
    EXPECT_EQ(m.GetDuckTriggerCount(), 0);
    // Hold time 0: one frame stays, then 0.12 a frame up to 1.
    const f32 rising[] = {0.40f, 0.52f, 0.64f, 0.76f, 0.88f, 1.0f, 1.0f};
    for (f32 level : rising) {
        m.Update(0.1f);
        EXPECT_NEAR(m.GetDuckLevel(), level, 1e-5f);
        EXPECT_NEAR(project.CategoryVolume("music"), level, 1e-5f);
    }
    // The count never goes below 0.
    m.OnDuckTriggerFinished();
    EXPECT_EQ(m.GetDuckTriggerCount(), 0);
}

TEST(qmSfxManager, MissingCategoriesSwitchDuckingOff)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    qmSfxManager& m = project.Manager();
    // Unknown category names, and a null music name, are accepted. Events then get duck class -1
    // and nothing changes the level from 1.
    m.SetCategories("NoSuchTrigger", "NoSuchDucked", nullptr, 0.4f, 0.5f, 0.5f, 0.0f);
    qmSfxEventHandle trigger = m.GetScene(0)->PlayEvent(P::kFxTrigger);
    ASSERT_TRUE(trigger);
    EXPECT_EQ(trigger->GetDuckClass(), -1);
    EXPECT_EQ(m.GetDuckTriggerCount(), 0);
    m.Update(0.1f);
    EXPECT_FLOAT_EQ(m.GetDuckLevel(), 1.0f);
}

TEST(qmSfxManager, DuckClassFollowsTheTopLevelCategory)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    qmSfxManager& m = project.Manager();
    m.SetCategories("HighPriority", "LowPriority", "music", 0.4f, 0.5f, 0.5f, 0.0f);
    struct Case {
        s32 id;
        s32 duckClass;
    };
    // FX_Loop sits in "footsteps", a child of LowPriority.
    const Case cases[] = {{P::kFxTrigger, 1}, {P::kFxShort, 0}, {P::kFxLoop, 0}, {P::kMusLoop, 0}, {P::kFxPlain, -1}};
    for (const Case& c : cases) {
        qmSfxEventHandle handle = m.GetScene(0)->PlayEvent(c.id);
        ASSERT_TRUE(handle) << c.id;
        EXPECT_EQ(handle->GetDuckClass(), c.duckClass) << c.id;
        // Each event is stopped so the next case does not inherit it.
        handle->Stop(true);
    }
}

TEST(qmSfxManager, MixVolumesClampBelowOnlyAndEventVolumesClampToOne)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    qmSfxManager& m = project.Manager();
    struct Case {
        f32 set;
        f32 stored;
    };
    // Mix volume is clamped at 0 from below only, so 3.0 is kept as set.
    const Case cases[] = {{-0.5f, 0.0f}, {3.0f, 3.0f}, {0.25f, 0.25f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        m.SetEventMixVolume(P::kFxLoop, c.set);
        EXPECT_FLOAT_EQ(m.GetEventMixVolume(P::kFxLoop), c.stored) << c.set;
    }
    AssertRecorder reports;
    // kEventCount is one past the last id, so this call is reported with text naming the id check.
    m.SetEventMixVolume(P::kEventCount, 0.5f);
    EXPECT_TRUE(reports.Saw("nSystemId"));
    // Final volume = scene x master x mix x given, clamped to 0..1.
    struct VolumeCase {
        f32 mix;
        f32 master;
        f32 given;
        f32 expected;
    };
    // Traces: 3 x 1 x 0.5 = 1.5 clamps to 1. 2 x 0.5 x 0.5 = 0.5. 1 x 1 x -2 = -2 clamps to 0.
    const VolumeCase volumes[] = {
        {3.0f, 1.0f, 0.5f, 1.0f}, {0.5f, 1.0f, 0.5f, 0.25f}, {2.0f, 0.5f, 0.5f, 0.5f}, {1.0f, 1.0f, -2.0f, 0.0f}};
    for (const VolumeCase& c : volumes) {
        m.SetEventMixVolume(P::kFxLoop, c.mix);
        m.SetMasterVolume(c.master);
        qmSfxEventHandle handle = m.GetScene(0)->PlayEvent(P::kFxLoop);
        ASSERT_TRUE(handle);
        handle->SetVolume(c.given);
        float volume = -1.0f;
        // The volume is read from the FMOD event itself, showing what was actually applied rather
        // than what the handle stored.
        handle->GetFmodEvent()->getVolume(&volume);
        EXPECT_NEAR(volume, c.expected, 1e-6f) << c.mix << " " << c.master << " " << c.given;
        handle->Stop(true);
    }
}

TEST(qmSfxScene, SceneVolumeClampsAndReachesLiveEvents)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    qmSfxScene* scene = project.Manager().GetScene(0);
    qmSfxEventHandle a = scene->PlayEvent(P::kFxLoop);
    qmSfxEventHandle b = scene->PlayEvent(P::kFxTrigger);
    ASSERT_TRUE(a && b);
    struct Case {
        f32 set;
        f32 stored;
    };
    // Unlike mix volume, scene volume is clamped at both ends, so 1.5 is stored as 1.
    const Case cases[] = {{1.5f, 1.0f}, {0.3f, 0.3f}, {-1.0f, 0.0f}};
    for (const Case& c : cases) {
        scene->SetVolume(c.set);
        EXPECT_FLOAT_EQ(scene->GetVolume(), c.stored) << c.set;
        // The FMOD volume equals the scene value, so SetVolume reaches events that are already
        // playing. For these events the other factors are 1.
        for (const qmSfxEventHandle* h : {&a, &b}) {
            float volume = -1.0f;
            (*h)->GetFmodEvent()->getVolume(&volume);
            EXPECT_NEAR(volume, c.stored, 1e-6f) << c.set;
        }
    }
}

TEST(qmSfxScene, TheNinthEventOfAnEightSlotSceneIsStoppedAndReported)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    qmSfxScene* scene = project.Manager().GetScene(1);
    // Scene 1 is built with eight slots. A full scene rejects further events rather than growing.
    ASSERT_EQ(scene->GetSlotCount(), 8u);
    std::vector<qmSfxEventHandle> handles;
    for (int i = 0; i < 8; ++i) {
        handles.push_back(scene->PlayEvent(P::kFxLoop));
        ASSERT_TRUE(handles.back()) << i;
    }
    AssertRecorder reports;
    qmSfxEventHandle ninth = scene->PlayEvent(P::kFxLoop);
    // A full scene returns an empty handle and reports the lack of space.
    EXPECT_FALSE(ninth);
    EXPECT_TRUE(reports.Saw("No space for event!"));
    // Nothing plays untracked: only the eight slotted instances are in use.
    MixOnly(project);
    EXPECT_EQ(project.Info(P::kFxLoop).instancesactive, 8);
    u32 count = 0;
    // The returned array is owned by the caller and released with std::free. The first argument is
    // given as null here.
    s32* ids = scene->GetPlayingEventIds(nullptr, &count);
    EXPECT_EQ(count, 8u);
    std::free(ids);
}

TEST(qmSfxScene, DataIsFreedOneUpdateAfterTheLastOfTwoSlotsEnds)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    qmSfxManager& m = project.Manager();
    qmSfxScene* scene = m.GetScene(0);
    qmSfxEventHandle first = scene->PlayEvent(P::kFxLoop);
    qmSfxEventHandle second = scene->PlayEvent(P::kFxLoop);
    ASSERT_TRUE(first && second);
    EXPECT_GT(project.Info(P::kFxLoop).memoryused, 0);
    first->Stop(true);
    // Data stays loaded while any slot in the scene still plays the event. Stopping one of two
    // therefore marks nothing pending.
    EXPECT_FALSE(scene->IsPending(P::kFxLoop));
    m.Update(1.0f / 60.0f);
    EXPECT_GT(project.Info(P::kFxLoop).memoryused, 0);
    second->Stop(true);
    // Stopping the last one marks the data pending, but it is only released on the following
    // Update.
    EXPECT_TRUE(scene->IsPending(P::kFxLoop));
    EXPECT_GT(project.Info(P::kFxLoop).memoryused, 0);
    m.Update(1.0f / 60.0f);
    EXPECT_FALSE(scene->IsPending(P::kFxLoop));
    EXPECT_EQ(project.Info(P::kFxLoop).memoryused, 0);
}

TEST(qmSfxScene, AOneShotThatEndsOnItsOwnQueuesItsDataAndARestartKeepsIt)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    qmSfxManager& m = project.Manager();
    qmSfxScene* scene = m.GetScene(0);
    qmSfxEventHandle shot = scene->PlayEvent(P::kFxShort);
    ASSERT_TRUE(shot);
    // 50 ms end within a few mixed blocks of 1024 frames.
    for (int i = 0; i < 50 && shot->IsLive(); ++i)
        MixOnly(project);
    ASSERT_FALSE(shot->IsLive());
    EXPECT_TRUE(scene->IsPending(P::kFxShort));
    // Started again before the next update: the data stays.
    qmSfxEventHandle again = scene->PlayEvent(P::kFxShort);
    ASSERT_TRUE(again);
    // Playing the event again before the next Update clears the pending mark, so that Update keeps
    // the data loaded.
    EXPECT_FALSE(scene->IsPending(P::kFxShort));
    m.Update(1.0f / 60.0f);
    EXPECT_GT(project.Info(P::kFxShort).memoryused, 0);
    EXPECT_TRUE(again->IsLive());
}

TEST(qmSfxScene, AStolenEventEndsItsSlotAndDuckingButQueuesNoData)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    qmSfxManager& m = project.Manager();
    m.SetCategories("HighPriority", "LowPriority", "music", 0.4f, 0.5f, 0.5f, 0.0f);
    qmSfxScene* scene = m.GetScene(0);
    qmSfxEventHandle first = scene->PlayEvent(P::kFxSteal);
    ASSERT_TRUE(first);
    // The second play takes over the first one's FMOD instance but gets its own slot.
    qmSfxEventHandle second = scene->PlayEvent(P::kFxSteal);
    ASSERT_TRUE(second);
    EXPECT_NE(first.Get(), second.Get());
    // The stolen callback arrives with the next mix.
    for (int i = 0; i < 10 && first->IsLive(); ++i)
        MixOnly(project);
    EXPECT_FALSE(first->IsLive());
    EXPECT_TRUE(second->IsLive());
    // The stolen slot gave up its trigger count and the new one took one, leaving 1. Nothing is
    // pending because the event is still playing.
    EXPECT_EQ(m.GetDuckTriggerCount(), 1);
    EXPECT_FALSE(scene->IsPending(P::kFxSteal));
}

TEST(qmSfxScene, HandlesKeepEndedSlotsFromReuse)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    qmSfxScene* scene = project.Manager().GetScene(2);
    // Scene 2 has two slots, so one slot held by a handle leaves a single free one.
    ASSERT_EQ(scene->GetSlotCount(), 2u);
    qmSfxEventHandle held = scene->PlayEvent(P::kFxLoop);
    ASSERT_TRUE(held);
    qmSfxEvent* heldSlot = held.Get();
    held->Stop(true);
    EXPECT_FALSE(held->IsLive());
    // After Stop the slot is no longer live, but the remaining handle reference keeps it out of
    // reuse.
    EXPECT_EQ(heldSlot->GetRefCount(), 1);
    qmSfxEventHandle next = scene->PlayEvent(P::kFxLoop);
    ASSERT_TRUE(next);
    EXPECT_NE(next.Get(), heldSlot);
    {
        AssertRecorder reports;
        EXPECT_FALSE(scene->PlayEvent(P::kFxLoop));
        EXPECT_TRUE(reports.Saw("No space for event!"));
    }
    // A copy counts too; once every handle is gone the slot is reused.
    qmSfxEventHandle copy = held;
    // Copying a handle adds a reference, and Reset removes one. The slot is reused only once the
    // count reaches 0.
    EXPECT_EQ(heldSlot->GetRefCount(), 2);
    held.Reset();
    {
        AssertRecorder reports;
        // One reference remains through the copy, so the scene is still full.
        EXPECT_FALSE(scene->PlayEvent(P::kFxLoop));
    }
    copy.Reset();
    EXPECT_EQ(heldSlot->GetRefCount(), 0);
    qmSfxEventHandle reused = scene->PlayEvent(P::kFxLoop);
    // With no references left, the freed slot is the one handed out again.
    EXPECT_EQ(reused.Get(), heldSlot);
}

TEST(qmSfxScene, ASlotWithoutAnEventIgnoresControlsAndReports3DAttributes)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    qmSfxScene* scene = project.Manager().GetScene(0);
    qmSfxEventHandle handle = scene->PlayEvent(P::kFxShort);
    ASSERT_TRUE(handle);
    EXPECT_FLOAT_EQ(handle->GetLengthSeconds(), 0.05f);
    handle->Stop(true);
    // Once the event has stopped, these calls act on a slot with no FMOD event, and the test
    // expects them to return normally.
    handle->SetVolume(0.5f);
    handle->SetParameter(0, 1.0f);
    handle->SetPaused(true);
    handle->Stop(false);
    // Without an event the length reads -1 rather than the event's 0.05 s.
    EXPECT_FLOAT_EQ(handle->GetLengthSeconds(), -1.0f);
    AssertRecorder reports;
    const f32 v[3] = {0.0f, 0.0f, 0.0f};
    handle->Set3DAttributes(v, v, v);
    EXPECT_TRUE(reports.Saw("FMOD event not found"));
}

TEST(qmSfxManager, ReverbMinusOneSwitchesTheAmbientReverbOffAndKeepsTheMainOne)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    qmSfxManager& m = project.Manager();
    FMOD_REVERB_PROPERTIES cave = {};
    // Fetching preset 1 directly confirms that index 1 exists before the manager is asked to use
    // it.
    ASSERT_EQ(project.Events()->getReverbPresetByIndex(1, &cave, nullptr), FMOD_OK);
    m.SetReverbPreset(1);
    FMOD_REVERB_PROPERTIES main = {};
    project.Events()->getReverbProperties(&main);
    EXPECT_EQ(main.Environment, 8);
    EXPECT_FLOAT_EQ(main.DecayTime, 2.91f);
    // Passing -1 changes only the ambient reverb. The main properties read back below are the same
    // as after preset 1.
    m.SetReverbPreset(-1);
    FMOD_REVERB_PROPERTIES ambient = {};
    project.Events()->getReverbAmbientProperties(&ambient);
    EXPECT_EQ(ambient.Environment, -1);
    EXPECT_EQ(ambient.Room, -10000);
    EXPECT_EQ(ambient.RoomHF, -10000);
    EXPECT_EQ(ambient.Reflections, -2602);
    EXPECT_EQ(ambient.Flags, 0x33Fu);
    project.Events()->getReverbProperties(&main);
    EXPECT_EQ(main.Environment, 8);
    EXPECT_FLOAT_EQ(main.DecayTime, 2.91f);
}

TEST(qmSfxManager, ASecondPreloadLoadsNothingAndFreeingAnUnlistedGroupDoesNothing)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    qmSfxManager& m = project.Manager();
    const qmSfxGroupId fx = {{0}, 1};
    const qmSfxGroupId sub = {{0, 0}, 2};
    // A second preload of the same group is not counted again.
    m.PreloadGroup(fx);
    m.PreloadGroup(fx);
    EXPECT_EQ(m.GetPreloadCount(), 1u);
    // Preloading finishes asynchronously, so the test polls for up to about 2 s.
    for (int i = 0; i < 2000 && !m.IsPreloadFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(m.IsPreloadFinished());
    EXPECT_GT(project.Info(P::kFxShort).memoryused, 0);
    // Freeing a group that was never preloaded leaves the preload count unchanged.
    m.FreePreloadedGroup(sub);
    EXPECT_EQ(m.GetPreloadCount(), 1u);
    // A preloaded group keeps its data when its events end.
    qmSfxEventHandle shot = m.GetScene(0)->PlayEvent(P::kFxTrigger);
    ASSERT_TRUE(shot);
    shot->Stop(true);
    // Even after the trigger event ends and an Update runs, its group's preloaded data stays
    // loaded.
    m.Update(1.0f / 60.0f);
    EXPECT_GT(project.Info(P::kFxTrigger).memoryused, 0);
    m.FreePreloadedGroup(fx);
    EXPECT_EQ(m.GetPreloadCount(), 0u);
    // Freeing the preloaded group releases its data, and the count returns to 0.
    EXPECT_EQ(project.Info(P::kFxShort).memoryused, 0);
}

}  // namespace

namespace {

// On SDL's audio thread (the dummy driver headless) the end of a one-shot
// arrives from that thread: the slot ends and its data waits for the game
// thread's next update.
TEST(qmSfxScene, AnEndFromTheAudioThreadIsFreedByTheNextUpdate)
{
    // Autodetected output makes mixing, and so the end callback, happen on the audio thread rather
    // than through MixOnly.
    SfxTestProject project({4}, {1}, FMOD_OUTPUTTYPE_AUTODETECT);
    ASSERT_TRUE(project.Ok()) << project.Error();
    qmSfxManager& m = project.Manager();
    qmSfxScene* scene = m.GetScene(0);
    qmSfxEventHandle shot = scene->PlayEvent(P::kFxShort);
    ASSERT_TRUE(shot);
    // Bounded wait for the mixer (no timing is checked).
    for (int i = 0; i < 5000 && shot->IsLive(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(shot->IsLive());
    EXPECT_TRUE(scene->IsPending(P::kFxShort));
    // The data is still loaded because the audio thread only marks it pending. Freeing waits for
    // Update on this thread.
    EXPECT_GT(project.Info(P::kFxShort).memoryused, 0);
    m.Update(1.0f / 60.0f);
    EXPECT_FALSE(scene->IsPending(P::kFxShort));
    EXPECT_EQ(project.Info(P::kFxShort).memoryused, 0);
}

}  // namespace

namespace {

// An event whose data cannot load is reported by StartEvent (it does not wait
// for a ready state that never comes) and plays nothing; its instance is
// given back.
TEST(qmSfxScene, AnEventWhoseDataFailsToLoadGivesANullHandle)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    qmSfxScene* scene = project.Manager().GetScene(0);
    // Each of three failed attempts returns an empty handle rather than hanging, and the zero
    // instance count below shows none were kept.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(scene->PlayEvent(P::kFxMissing)) << i;
    EXPECT_EQ(project.Info(P::kFxMissing).instancesactive, 0);
    // A loadable event still gets a slot, so the failures used up none.
    EXPECT_TRUE(scene->PlayEvent(P::kFxShort));
}

}  // namespace
