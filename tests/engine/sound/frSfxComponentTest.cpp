/*
 * Tests the SFX component and the sound-event watcher against SfxTestProject, a loaded test sound
 * project whose event ids the P:: constants name. A component plays sounds under keys: -1 stores a
 * sound under its own id, and any other key is matched as given. Update drops sounds that have
 * ended and, when following, moves live sounds to the owner's transform. The watcher reads cue
 * texts through lookup callbacks, which the tests back with a map keyed by name hash or by track.
 * It plays or stops sounds on the component it watches, and it first asks its owner entity about
 * cues that look like footsteps.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmod/fmod_event.hpp>

#include "base/qmHash.h"
#include "framework/frEntity.h"
#include "framework/frSfxComponent.h"
#include "framework/frSoundEventWatcher.h"
#include "math/qmFoundationStack.h"
#include "render/qmMeshManager.h"
#include "sound/qmSfxScene.h"
#include "sound/qmSoundNames.h"
#include "support/AssertRecorder.h"
#include "support/SfxTestProject.h"

namespace {

using P = SfxTestProject;

// An undocked component that neither needs an owner nor follows one.
std::unique_ptr<frSfxComponent> LooseComponent()
{
    // Without an owner requirement, Play raises no undocked report, as it does at 640. Without
    // following, Update leaves positions alone.
    auto sfx = std::make_unique<frSfxComponent>();
    sfx->SetRequireOwner(false);
    sfx->SetFollowOwner(false);
    return sfx;
}

TEST(frSfxComponent, KeysMatchTheirOwnValueOrTheSystemIdOfAnIdKeyedSound)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    auto sfx = LooseComponent();
    ASSERT_TRUE(sfx->Play(P::kFxLoop, -1, 0, -1.0f));     // keyed by id 2
    ASSERT_TRUE(sfx->Play(P::kFxTrigger, 7, 0, -1.0f));   // id 1 under key 7
    struct Case {
        s32 key;
        bool playing;
        s32 systemId;
    };
    // The trigger's own id finds nothing, because it was stored under key 7, and the unused key 5
    // finds nothing either.
    const Case cases[] = {{P::kFxLoop, true, P::kFxLoop}, {7, true, P::kFxTrigger}, {P::kFxTrigger, false, -1}, {5, false, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(sfx->IsPlaying(c.key), c.playing) << c.key;
        qmSfxEventHandle handle = sfx->GetEvent(c.key);
        EXPECT_EQ(static_cast<bool>(handle), c.playing) << c.key;
        if (handle) {
            EXPECT_EQ(handle->GetSystemId(), c.systemId);
        }
    }
    // Stop returns true only when it removed something, so the second call at the end returns
    // false.
    EXPECT_TRUE(sfx->Stop(P::kFxLoop, true));
    EXPECT_FALSE(sfx->IsPlaying(P::kFxLoop));
    EXPECT_TRUE(sfx->IsPlaying(7));
    EXPECT_EQ(sfx->GetSoundCount(), 1u);
    EXPECT_FALSE(sfx->Stop(P::kFxLoop, true));
}

TEST(frSfxComponent, TwoSoundsUnderOneKeyActOnTheFirstAdded)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    auto sfx = LooseComponent();
    // The second sound shares key 9. GetEvent and SetParameter act on the first one added.
    ASSERT_TRUE(sfx->Play(P::kFxLoop, 9, 0, 0.5f));
    const qmSfxEventHandle first = sfx->GetEvent(9);
    ASSERT_TRUE(sfx->Play(P::kFxTrigger, 9, 0, 0.5f));
    EXPECT_EQ(sfx->GetEvent(9).Get(), first.Get());
    sfx->SetParameter(9, 0, 0.75f);
    FMOD::EventParameter* parameter = nullptr;
    float value = 0.0f;
    // The value is read back from the FMOD event to confirm that SetParameter reached the first
    // sound's event.
    ASSERT_EQ(first->GetFmodEvent()->getParameterByIndex(0, &parameter), FMOD_OK);
    parameter->getValue(&value);
    EXPECT_FLOAT_EQ(value, 0.75f);
    // Stopping key 9 removes only the first sound, which leaves the trigger reachable under the
    // same key.
    sfx->Stop(9, true);
    EXPECT_FALSE(first->IsLive());
    qmSfxEventHandle second = sfx->GetEvent(9);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetSystemId(), P::kFxTrigger);
}

TEST(frSfxComponent, AnEndedSoundLeavesOnTheNextUpdateAndFreesItsSlot)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    qmSfxScene* scene = project.Manager().GetScene(2);  // two slots
    auto sfx = LooseComponent();
    // The third argument 2 places both sounds in the two-slot scene taken above.
    ASSERT_TRUE(sfx->Play(P::kFxLoop, -1, 2, -1.0f));
    ASSERT_TRUE(sfx->Play(P::kFxLoop, 4, 2, -1.0f));
    qmSfxEvent* slot = scene->GetSlot(0);
    // Stopped from the scene, the sounds stop playing at once. The component keeps both entries
    // and its hold on slot 0 until its next Update.
    scene->StopAll(true);
    EXPECT_FALSE(sfx->IsPlaying(P::kFxLoop));
    EXPECT_EQ(sfx->GetSoundCount(), 2u);
    EXPECT_EQ(slot->GetRefCount(), 1);
    sfx->Update(1.0f / 60.0f);
    EXPECT_EQ(sfx->GetSoundCount(), 0u);
    EXPECT_EQ(slot->GetRefCount(), 0);
    EXPECT_EQ(frSfxComponent::GetPoolUsedCount(), 0u);
    // Once the component lets go, the scene hands out slot 0 again.
    EXPECT_EQ(scene->PlayEvent(P::kFxLoop).Get(), slot);
}

TEST(frSfxComponent, AFullPoolIsReportedAndTheUntrackedSoundStopped)
{
    SfxTestProject project({310}, {1});
    ASSERT_TRUE(project.Ok()) << project.Error();
    ASSERT_EQ(frSfxComponent::GetPoolUsedCount(), 0u);
    {
        auto a = LooseComponent();
        auto b = LooseComponent();
        // 200 + 100 plays bring the used pool count up to kPoolBuckets.
        for (u32 i = 0; i < 200; ++i)
            ASSERT_TRUE(a->Play(P::kFxLoop, -1, 0, -1.0f)) << i;
        for (u32 i = 0; i < 100; ++i)
            ASSERT_TRUE(b->Play(P::kFxLoop2, -1, 0, -1.0f)) << i;
        EXPECT_EQ(frSfxComponent::GetPoolUsedCount(), frSfxComponent::kPoolBuckets);
        AssertRecorder reports;
        // The extra play still returns true but is reported and left untracked. The unchanged
        // active instance counts show it was stopped.
        EXPECT_TRUE(b->Play(P::kFxLoop2, 55, 0, -1.0f));
        EXPECT_TRUE(reports.Saw("Could not add SFX, global pool is probably full"));
        EXPECT_FALSE(b->IsPlaying(55));
        EXPECT_EQ(b->GetSoundCount(), 100u);
        // Nothing plays that no component can stop.
        EXPECT_EQ(project.Info(P::kFxLoop).instancesactive, 200);
        EXPECT_EQ(project.Info(P::kFxLoop2).instancesactive, 100);
    }
    // Destroying both components at the end of the scope frees all their pool entries.
    EXPECT_EQ(frSfxComponent::GetPoolUsedCount(), 0u);
}

TEST(frSfxComponent, PlayingUndockedIsReportedButPlays)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    frSfxComponent sfx;
    // The owner requirement is left at its default, so the undocked play is reported yet still
    // plays.
    sfx.SetFollowOwner(false);
    AssertRecorder reports;
    EXPECT_TRUE(sfx.Play(P::kFxLoop, -1, 0, -1.0f));
    EXPECT_TRUE(reports.Saw("This SFX component is not docked!"));
    EXPECT_TRUE(sfx.IsPlaying(P::kFxLoop));
}

TEST(frSfxComponent, FollowingMovesLiveSoundsToTheOwnerTransform)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    frSfxComponent sfx;
    sfx.SetRequireOwner(false);
    ASSERT_TRUE(sfx.Play(P::kFxLoop, -1, 0, 0.5f));
    qmFoundationStack::Reset();
    // With following on, Update takes this pushed transform, which puts the sound at (3, 4, 5).
    qmFoundationStack::Push(qmVec(3.0f, 4.0f, 5.0f), qmQuaternion(), qmVec(1.0f, 1.0f, 1.0f), qmFoundationStack::kFlag_All);
    sfx.Update(1.0f / 60.0f);
    // Resetting the stack keeps the pushed transform out of later tests.
    qmFoundationStack::Reset();
    EXPECT_FLOAT_EQ(sfx.GetDisplacement().x, 3.0f);
    EXPECT_FLOAT_EQ(sfx.GetDisplacement().z, 5.0f);
    FMOD_VECTOR position = {};
    sfx.GetEvent(P::kFxLoop)->GetFmodEvent()->get3DAttributes(&position, nullptr, nullptr);
    EXPECT_FLOAT_EQ(position.x, 3.0f);
    EXPECT_FLOAT_EQ(position.y, 4.0f);
    EXPECT_FLOAT_EQ(position.z, 5.0f);
}

// ---------------------------------------------------------------- watcher

// A 2D frame's text properties by key.
struct FakeFrame {
    std::map<u32, std::string> texts;
    void Set(const std::string& key, const std::string& text)
    {
        // Texts are stored under the name hash with QM_NAME_HASH_SEED, so Lookup answers the
        // hashes the watcher asks for.
        texts[qmHash(key.c_str(), key.size(), QM_NAME_HASH_SEED)] = text;
    }
    static const char* Lookup(void* user, u32 hash)
    {
        const auto& texts = static_cast<FakeFrame*>(user)->texts;
        const auto it = texts.find(hash);
        // A null result stands for a key that is not on the frame.
        return it == texts.end() ? nullptr : it->second.c_str();
    }
};

TEST(frSoundEventWatcher, KeySequencesOfAPass)
{
    struct Case {
        std::vector<std::string> keys;      // present on the frame
        std::vector<std::string> expected;  // found, in order
    };
    // As the cases show, the unnumbered key or key 1 must be present. After that, numbering goes
    // on from 2 and stops at the first gap. Eight keys yield six, up to playSfx5, and a frame with
    // no "playSfx" or "playSfx1" yields nothing.
    const Case cases[] = {
        {{"playSfx"}, {"playSfx"}},
        {{"playSfx1", "playSfx2", "playSfx3"}, {"playSfx1", "playSfx2", "playSfx3"}},
        {{"playSfx", "playSfx2"}, {"playSfx", "playSfx2"}},
        {{"playSfx2"}, {}},
        {{"playSfx1", "playSfx3"}, {"playSfx1"}},
        {{"playSfx", "playSfx1", "playSfx3"}, {"playSfx", "playSfx1"}},
        {{"playSfx", "playSfx1", "playSfx2", "playSfx3", "playSfx4", "playSfx5", "playSfx6", "playSfx7"},
         {"playSfx", "playSfx1", "playSfx2", "playSfx3", "playSfx4", "playSfx5"}},
        {{"stopSfx", "playSfx9"}, {}},
    };
    for (const Case& c : cases) {
        FakeFrame frame;
        for (const std::string& key : c.keys)
            frame.Set(key, key);  // each text names its key
        // The array is sized to the per-pass limit, and the returned count says how many entries
        // were filled.
        const char* found[frSoundEventWatcher::kMaxKeysPerPass] = {};
        const u32 count = frSoundEventWatcher::CollectPassCues("playSfx", &FakeFrame::Lookup, &frame, found);
        std::vector<std::string> got(found, found + count);
        EXPECT_EQ(got, c.expected) << (c.keys.empty() ? "" : c.keys.front());
    }
}

// An owner that logs the footsteps it is asked about and answers as told.
class FootstepOwner : public frEntity {
public:
    FootstepOwner() : frEntity(nullptr, nullptr, nullptr) {}
    // Every call is logged, and the result tells the watcher whether the owner took the footstep.
    bool HandleFootstep(const char* soundName) override
    {
        names.push_back(soundName);
        return answer;
    }
    bool answer = false;
    std::vector<std::string> names;
};

TEST(frSoundEventWatcher, FramePlaysStopsAndAsksAboutFootsteps)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    const s32 chime = GetSoundIdByName("EFFECTS_DemoChime");
    const s32 box = GetSoundIdByName("EFFECTS_DemoBoxLand");
    const s32 step = GetSoundIdByName("EFFECTS_FootstepStone");
    ASSERT_TRUE(chime >= 0 && box >= 0 && step >= 0);
    auto sfx = LooseComponent();
    FootstepOwner owner;
    frSoundEventWatcher watcher(&owner);
    watcher.WatchAnimMesh(nullptr, sfx.get());

    ASSERT_TRUE(sfx->Play(box, -1, 0, -1.0f));
    FakeFrame frame;
    // The play cue is matched in any case, an unknown name is skipped, and stopSfx stops the box
    // sound. None of these texts looks like a footstep, so the owner is never asked.
    frame.Set("playSfx", "effects_demochime");  // any case
    frame.Set("playSfx1", "NoSuchSound");
    frame.Set("stopSfx", "EFFECTS_DemoBoxLand");
    watcher.RunFrameCues(&FakeFrame::Lookup, &frame);
    EXPECT_TRUE(sfx->IsPlaying(chime));
    EXPECT_FALSE(sfx->IsPlaying(box));
    EXPECT_TRUE(owner.names.empty());

    // Footsteps are told by "_FS" or "FOOTSTEP" in the cue's text, in that
    // case; the event is found in any case.
    struct Case {
        const char* cue;
        bool handled;
        bool asked;
        bool plays;
    };
    // Upper-case "FOOTSTEP" makes the watcher ask the owner, and it plays only if the owner
    // declines. The mixed-case "Footstep" is not asked about and plays directly.
    const Case cases[] = {{"EFFECTS_FOOTSTEPSTONE", true, true, false},
                          {"EFFECTS_FOOTSTEPSTONE", false, true, true},
                          {"EFFECTS_FootstepStone", true, false, true}};
    for (const Case& c : cases) {
        // Each case starts from a stopped footstep, so IsPlaying reflects only that case.
        sfx->Stop(step, true);
        owner.answer = c.handled;
        owner.names.clear();
        FakeFrame steps;
        steps.Set("playSfx", c.cue);
        watcher.RunFrameCues(&FakeFrame::Lookup, &steps);
        ASSERT_EQ(owner.names.size(), c.asked ? 1u : 0u) << c.cue;
        if (c.asked) {
            EXPECT_EQ(owner.names[0], c.cue);
        }
        EXPECT_EQ(sfx->IsPlaying(step), c.plays) << c.cue << " " << c.handled;
    }
}

struct TrackTexts {
    // Each track maps to its current text, and a missing track reads as null.
    std::map<const qmMeshPropertyTrack*, const char*> now;
    static const char* Text(void* user, const qmMeshPropertyTrack* track)
    {
        const auto& now = static_cast<TrackTexts*>(user)->now;
        const auto it = now.find(track);
        return it == now.end() ? nullptr : it->second;
    }
};

qmMeshPropertyTrack Track(const char* name, const u8* values = nullptr, u32 bytes = 0, u8 keys = 1)
{
    // Each track gets one key and no values by default. The once test passes its own values and
    // two keys.
    return qmMeshPropertyTrack{0, keys, name, nullptr, values, bytes};
}

TEST(frSoundEventWatcher, TheEleventhTrackIsReportedAndIgnored)
{
    std::vector<qmMeshPropertyTrack> tracks;
    // Eleven tracks alternate play and stop. The table keeps kMaxSounds of them, with a single
    // report, in track order.
    for (int i = 0; i < 11; ++i)
        tracks.push_back(Track(i % 2 ? "stopSfx" : "playSfx"));
    frSoundEventWatcher watcher(nullptr);
    AssertRecorder reports;
    watcher.BuildSoundTable(tracks.data(), static_cast<u32>(tracks.size()));
    EXPECT_EQ(watcher.GetSoundCount(), frSoundEventWatcher::kMaxSounds);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_TRUE(reports.Saw("Too many sound effects for this node"));
    EXPECT_TRUE(watcher.IsPlayEntry(0));
    EXPECT_FALSE(watcher.IsPlayEntry(1));
}

TEST(frSoundEventWatcher, AOnceCueSoundsOnlyDuringTheFirstLoop)
{
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    const u8 onceValues[] = {0, 1};  // two timed texts: the byte at index 1
    struct Case {
        bool withOnce;
        u32 soundsAfterSecondLoop;
    };
    for (const Case& c : {Case{true, 1}, Case{false, 2}}) {
        // The "sfxOnce1" track only sets the flag for entry 0, so only "sfx_play_a" counts as a
        // sound. The case without it pops the once track.
        std::vector<qmMeshPropertyTrack> tracks = {Track("sfx_play_a"), Track("sfxOnce1", onceValues, 2, 2)};
        if (!c.withOnce)
            tracks.pop_back();
        auto sfx = LooseComponent();
        frSoundEventWatcher watcher(nullptr);
        watcher.WatchAnimMesh(nullptr, sfx.get());
        watcher.BuildSoundTable(tracks.data(), static_cast<u32>(tracks.size()));
        ASSERT_EQ(watcher.GetSoundCount(), 1u);
        EXPECT_EQ(watcher.GetOnceFlag(0), c.withOnce ? 1 : 0);
        TrackTexts texts;
        const char* cue = "EFFECTS_DemoBoxLand";
        texts.now[&tracks[0]] = cue;
        // The first argument acts as the loop number. Repeating the same text in the same loop
        // adds nothing.
        watcher.RunSoundTable(0, &TrackTexts::Text, &texts);
        EXPECT_EQ(sfx->GetSoundCount(), 1u);
        watcher.RunSoundTable(0, &TrackTexts::Text, &texts);  // the same text: nothing new
        EXPECT_EQ(sfx->GetSoundCount(), 1u);
        // A new loop forgets the texts seen, so the cue sounds again unless the once flag is set,
        // giving 1 or 2 sounds.
        watcher.RunSoundTable(1, &TrackTexts::Text, &texts);  // a new loop forgets the texts
        EXPECT_EQ(sfx->GetSoundCount(), c.soundsAfterSecondLoop) << c.withOnce;
    }
}

}  // namespace
