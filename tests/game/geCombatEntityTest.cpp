// geCombatEntity: the deferred death and despawn, activation with its saved
// collision masks, the animation tables from a description (unequal lists
// reported, nothing read past a short list), the blink bag's size from the
// blink likelihood, and the state ability records as the entity runs them
// (time from its state logic, the attack-connected condition from its
// landed attacks).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/qmConsole.h"
#include "framework/qmEntityDesc.h"
#include "game/geCombatEntity.h"
#include "physics/frDefenseComponent.h"
#include "support/AssertRecorder.h"
#include "support/CombatTestScene.h"
#include "support/ConsoleLineCapture.h"

namespace {

constexpr f32 kEntityStep = CombatTestScene::kStep;
// Masks with bits on both sides of bit 32.
constexpr u64 kEntityCollideAs = 0x8000000100000004ull;
constexpr u64 kEntityCollideWith = 0x4000000200000003ull;

// Sets the process-wide blink likelihood while in scope.
class ScopedBlinkLikelihood {
public:
    explicit ScopedBlinkLikelihood(f32 value) : m_old(geCombatEntity::GetBlinkLikelyhood())
    {
        geCombatEntity::SetBlinkLikelyhood(value);
    }
    ~ScopedBlinkLikelihood() { geCombatEntity::SetBlinkLikelyhood(m_old); }

private:
    f32 m_old;
};

// A description of a geCombatEntity named name with the nine lists.
std::vector<u8> MakeCombatDesc(const char* name, const char* speaker,
                               const char* const lists[geCombatEntity::kTable_Count])
{
    std::vector<u8> desc(geCombatEntity::kDescPartOffset + geCombatEntity::kDescPartSize, 0);
    qmEntityDesc entity = {};
    entity.scale[0] = entity.scale[1] = entity.scale[2] = 1.0f;
    entity.orientation[0] = 1.0f;
    std::strncpy(entity.name, name, sizeof(entity.name) - 1);
    std::memcpy(desc.data(), &entity, sizeof(entity));
    geCombatEntityDescPart part = {};
    part.value = 7;
    std::strncpy(part.speakerName, speaker, sizeof(part.speakerName) - 1);
    for (u32 i = 0; i < geCombatEntity::kTable_Count; ++i)
        std::strncpy(part.lists[i], lists[i], sizeof(part.lists[i]) - 1);
    std::memcpy(desc.data() + geCombatEntity::kDescPartOffset, &part, sizeof(part));
    return desc;
}

}  // namespace

TEST(geCombatEntity, DeathIsDeferredFiveUpdatesWhileHiddenAndUncollidable)
{
    CombatTestScene test;
    TestCombatant entity(test, qmVec(0.0f, 2.0f, 0.0f));
    ASSERT_TRUE(entity.AddBody(qmVec(0.5f, 1.0f, 0.5f), kEntityCollideAs, kEntityCollideWith));
    entity.AddDefense(1.0f, 0x40);
    entity.Update(kEntityStep);
    const s32 state = entity.GetState();

    entity.Die();
    // Hidden and untouchable at once.
    EXPECT_FALSE(entity.IsActive());
    EXPECT_FALSE(entity.GetMainBoxCharacter().GetAnimation().IsVisible());
    EXPECT_EQ(entity.GetCollideAs(), 0u);
    EXPECT_EQ(entity.GetCollideWith(), 0u);
    EXPECT_EQ(entity.GetDefenseCollision()->GetActiveCollideAs(), 0u);
    EXPECT_FALSE(entity.IsDead());

    // The four updates before the kill do nothing else: a pending state
    // change is not taken.
    entity.SetNextState(state + 3);
    for (int update = 1; update <= 4; ++update) {
        entity.Update(kEntityStep);
        EXPECT_FALSE(entity.IsDead()) << "update " << update;
        EXPECT_EQ(entity.GetState(), state) << "update " << update;
    }
    entity.Update(kEntityStep);
    EXPECT_TRUE(entity.IsDead());
    EXPECT_EQ(entity.GetDieCountdown(), -1);
}

TEST(geCombatEntity, ADespawnRequestedDuringADeathRunsFirst)
{
    CombatTestScene test;
    TestCombatant entity(test, qmVec());
    entity.Die();
    entity.Update(kEntityStep);
    entity.Update(kEntityStep);
    ASSERT_EQ(entity.GetDieCountdown(), 3);

    entity.Despawn();
    for (int update = 1; update <= 4; ++update) {
        entity.Update(kEntityStep);
        EXPECT_EQ(entity.GetDieCountdown(), 3) << "the death waits, update " << update;
        EXPECT_FALSE(entity.IsDead()) << "update " << update;
    }
    entity.Update(kEntityStep);
    EXPECT_TRUE(entity.IsDead());
    EXPECT_EQ(entity.GetDespawnCountdown(), -1);
    EXPECT_EQ(entity.GetDieCountdown(), 3) << "the death never ran";
}

TEST(geCombatEntity, SetActiveSavesAndRestoresTheExactMasks)
{
    CombatTestScene test;
    TestCombatant entity(test, qmVec());
    ASSERT_TRUE(entity.AddBody(qmVec(0.5f, 1.0f, 0.5f), kEntityCollideAs, kEntityCollideWith));
    const qmAnimInstance& animation = entity.GetMainBoxCharacter().GetAnimation();

    // Never deactivated: activating leaves the masks alone.
    entity.SetActive(true);
    EXPECT_EQ(entity.GetCollideAs(), kEntityCollideAs);
    EXPECT_EQ(entity.GetCollideWith(), kEntityCollideWith);
    EXPECT_FALSE(entity.IsCollisionSaved());

    entity.SetActive(false);
    EXPECT_FALSE(entity.IsActive());
    EXPECT_FALSE(animation.IsVisible());
    EXPECT_EQ(entity.GetCollideAs(), 0u);
    EXPECT_EQ(entity.GetCollideWith(), 0u);
    // A second deactivation keeps the saved masks.
    entity.SetActive(false);
    EXPECT_EQ(entity.GetSavedCollideAs(), kEntityCollideAs);
    EXPECT_EQ(entity.GetSavedCollideWith(), kEntityCollideWith);

    entity.SetActive(true);
    EXPECT_TRUE(entity.IsActive());
    EXPECT_TRUE(animation.IsVisible());
    EXPECT_EQ(entity.GetCollideAs(), kEntityCollideAs);
    EXPECT_EQ(entity.GetCollideWith(), kEntityCollideWith);
    EXPECT_FALSE(entity.IsCollisionSaved());
}

TEST(geCombatEntity, WithoutABodySetActiveIsReportedAndDeathStillRuns)
{
    CombatTestScene test;
    TestCombatant entity(test, qmVec());
    AssertRecorder recorder;
    entity.SetActive(false);
    EXPECT_TRUE(recorder.Saw("m_boxCharacter.IsInitialized()"));
    EXPECT_FALSE(entity.IsActive());

    // Die does not deactivate without a main component: nothing more reported.
    recorder.Clear();
    entity.SetActive(true);
    recorder.Clear();
    entity.Die();
    EXPECT_EQ(recorder.Count(), 0u);
    for (int update = 0; update < 5; ++update)
        entity.Update(kEntityStep);
    EXPECT_TRUE(entity.IsDead());
}

TEST(geCombatEntity, AnimationTablesAndUnequalTalkLists)
{
    // Three talk ids, two intros: the talk lists are reported; idle (empty)
    // and walk (one each) are fine.
    const char* const lists[geCombatEntity::kTable_Count] = {
        "hello,bye,later", "hi_in,bye_in", "hi_loop,bye_loop,later_loop", "hi_out,bye_out,later_out", "", "", "",
        "stroll",          "stroll_loop"};
    const std::vector<u8> desc = MakeCombatDesc("talker", "VO_TALKER", lists);
    ConsoleLineCapture console;
    AssertRecorder recorder;
    qmConsole::SetOpen(false);

    geCombatEntity entity(desc.data(), nullptr, nullptr);
    const char kTalkError[] = "Big trouble! geCombatEntity \"talker\"'s talk "
                              "animation lists don't all have identical lengths.";
    ASSERT_EQ(recorder.Count(), 1u);
    EXPECT_EQ(recorder.Reports()[0].message, kTalkError);
    const int line = console.Find(kTalkError);
    ASSERT_GE(line, 0);
    EXPECT_EQ(console.Lines()[line].colour, qmConsole::kRed);
    EXPECT_TRUE(qmConsole::IsOpen());
    qmConsole::SetOpen(false);
    EXPECT_STREQ(entity.GetName(), "talker");
    EXPECT_STREQ(entity.GetSpeakerNameId(), "VO_TALKER");
    EXPECT_EQ(entity.GetDescValue(), 7u);

    recorder.Clear();
    EXPECT_STREQ(entity.GetLoopAnimForTalkType("bye"), "bye_loop");
    EXPECT_STREQ(entity.GetOutroAnimForTalkType("later"), "later_out");
    EXPECT_STREQ(entity.GetLoopAnimForWalkType("stroll"), "stroll_loop");
    EXPECT_STREQ(entity.GetDefaultTalkTypeIntroAnim(), "hi_in");
    EXPECT_STREQ(entity.GetDefaultIdleTypeLoopAnim(), "");
    EXPECT_EQ(recorder.Count(), 0u);
    // The third id has no intro: nothing is read past the short list.
    EXPECT_STREQ(entity.GetIntroAnimForTalkType("later"), "");

    EXPECT_STREQ(entity.GetLoopAnimForTalkType("nope"), "");
    ASSERT_EQ(recorder.Count(), 1u);
    EXPECT_EQ(recorder.Reports()[0].message, "geCombatEntity::GetLoopAnimForTalkType() -- geCombatEntity "
                                             "\"talker\" has no talk type of ID \"nope\".");
    EXPECT_STREQ(entity.GetLoopAnimForIdleType("calm"), "");
    EXPECT_TRUE(recorder.Saw("has no idle type of ID \"calm\""));
    qmConsole::SetOpen(false);
}

TEST(geCombatEntity, BlinkBagSizeFollowsTheLikelihood)
{
    // floor(1 / b + 0.5) entries, the first a blink; no positive count is
    // reported and leaves no bag.
    struct Case {
        f32 likelihood;
        u32 entries;
    };
    const Case cases[] = {{0.25f, 4}, {1.0f, 1}, {2.0f, 1},  {0.3f, 3},
                          {0.15f, 7}, {0.0f, 0}, {-0.5f, 0}, {std::numeric_limits<f32>::quiet_NaN(), 0}};
    CombatTestScene test;
    for (const Case& c : cases) {
        ScopedBlinkLikelihood likelihood(c.likelihood);
        AssertRecorder recorder;
        TestCombatant entity(test, qmVec());
        EXPECT_EQ(entity.GetBlinkChoiceCount(), c.entries) << c.likelihood;
        EXPECT_EQ(recorder.Saw("m_uiNumberOfShuffleBagEntriesForBlink > 0"), c.entries == 0) << c.likelihood;
        if (c.entries == 0) {
            EXPECT_EQ(entity.GetBlinkChoices(), nullptr);
            entity.ToggleBlink();  // nothing to draw from
            continue;
        }
        const u8* choices = entity.GetBlinkChoices();
        EXPECT_EQ(choices[0], 1u);
        for (u32 i = 1; i < c.entries; ++i)
            EXPECT_EQ(choices[i], 0u);
    }
}

TEST(geCombatEntity, AQuarterBlinksOncePerFourDraws)
{
    ScopedBlinkLikelihood likelihood(0.25f);
    CombatTestScene test;
    TestCombatant entity(test, qmVec());
    for (int refill = 0; refill < 3; ++refill) {
        int blinks = 0;
        for (int draw = 0; draw < 4; ++draw)
            blinks += entity.GetBlinkBag().GetNext(entity.GetBlinkChoices(), entity.GetBlinkChoiceCount());
        EXPECT_EQ(blinks, 1) << "refill " << refill;
    }
}

TEST(geCombatEntity, ALikelihoodNeedingThirtyThreeEntriesIsReportedByTheBag)
{
    ScopedBlinkLikelihood likelihood(0.03f);  // floor(33.3 + 0.5) = 33
    CombatTestScene test;
    TestCombatant entity(test, qmVec());
    ASSERT_EQ(entity.GetBlinkChoiceCount(), 33u);
    AssertRecorder recorder;
    int blinks = 0;
    for (int draw = 0; draw < 32; ++draw)
        blinks += entity.GetBlinkBag().GetNext(entity.GetBlinkChoices(), entity.GetBlinkChoiceCount());
    EXPECT_TRUE(recorder.Saw("GetSize() < GetMaxItems()"));
    EXPECT_EQ(blinks, 1) << "the 32 that fit hold the one blink";
}

namespace {

const StateAbility kCombatNoAbility = {kAblDom_None, kAblOp_Add, -1.0f, nullptr, 0};
// State 0: 0x800. State 1: 0x21, 0x20 removed at 0.25 s and added back
// once the attack connects.
const StateAbility kCombatAbilityTable[2][geStateAbilities::kAbilitiesPerState] = {
    {{kAblDom_StateTime, kAblOp_Set, 0.0f, nullptr, 0x800},
     kCombatNoAbility,
     kCombatNoAbility,
     kCombatNoAbility,
     kCombatNoAbility},
    {{kAblDom_StateTime, kAblOp_Set, 0.0f, nullptr, 0x21},
     {kAblDom_StateTime, kAblOp_Remove, 0.25f, nullptr, 0x20},
     {kAblDom_AttackConnected, kAblOp_Add, -1.0f, nullptr, 0x20},
     kCombatNoAbility,
     kCombatNoAbility},
};

// Runs the table above from its state callbacks; landed stands in for an
// attack that connected this frame.
class AbilityTestCombatant : public TestCombatant {
public:
    using TestCombatant::TestCombatant;
    void OnEnterState() override
    {
        // The state logic's first entry is into its start state, -1.
        if (GetState() >= 0)
            InitStateAbilities(GetState(), &kCombatAbilityTable[0][0], 2);
    }
    void UpdateState() override { UpdateStateAbilities(); }
    void UpdateAttack() override
    {
        geCombatEntity::UpdateAttack();
        SetLandedCollideAs(landed);
    }
    u64 landed = 0;
};

}  // namespace

TEST(geCombatEntity, StateAbilitiesRunOnTheEntitysClockAndAttacks)
{
    CombatTestScene test;
    AbilityTestCombatant entity(test, qmVec());
    entity.SetNextState(0);
    entity.Update(0.125f);
    EXPECT_EQ(entity.GetState(), 0);
    EXPECT_EQ(entity.GetCurrentAbilities(), 0x800u);

    entity.SetNextState(1);
    entity.Update(0.125f);
    EXPECT_EQ(entity.GetCurrentAbilities(), 0x21u);
    EXPECT_EQ(entity.GetPreviousAbilities(), 0x800u);
    entity.Update(0.125f);  // 0.25 s in the state
    EXPECT_EQ(entity.GetCurrentAbilities(), 0x01u);

    entity.landed = 0x4;
    entity.Update(0.125f);
    EXPECT_EQ(entity.GetCurrentAbilities(), 0x21u);
    entity.landed = 0;
    entity.Update(0.125f);
    EXPECT_EQ(entity.GetCurrentAbilities(), 0x21u) << "0x20 is cleared once per stay";

    // A state outside the table: reported, the mask stays.
    AssertRecorder recorder;
    entity.SetNextState(5);
    entity.Update(0.125f);
    EXPECT_GT(recorder.Count(), 0u);
    EXPECT_EQ(entity.GetCurrentAbilities(), 0x21u);

    // Back in state 0 its base mask replaces the whole set.
    entity.SetNextState(0);
    entity.Update(0.125f);
    EXPECT_EQ(entity.GetCurrentAbilities(), 0x800u);
    EXPECT_EQ(entity.GetPreviousAbilities(), 0x21u);
}

namespace {

// An entity whose act component answers from the test.
class ActingTestCombatant : public TestCombatant {
public:
    using TestCombatant::TestCombatant;
    bool GetActingStatus(bool& out) const override
    {
        out = acting;
        return hasActComponent;
    }
    bool hasActComponent = true;
    bool acting = false;
};

}  // namespace

TEST(geCombatEntity, ActingForcesStateOneAndReleasesItToStateZero)
{
    CombatTestScene test;
    ActingTestCombatant entity(test, qmVec());
    entity.SetNextState(4);
    entity.Update(kEntityStep);
    ASSERT_EQ(entity.GetState(), 4);

    entity.acting = true;
    entity.Update(kEntityStep);
    EXPECT_EQ(entity.GetState(), 1);
    EXPECT_EQ(entity.GetStateLogic().GetPreviousState(), 4);
    frHitRecord hit(0, 1.0f, 1.0f, 0.0f, qmVec(), qmVec(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(entity.ClassifyHit(hit), frCombatEntity::kHit_Ignored) << "hits are ignored while acting";

    entity.acting = false;
    entity.Update(kEntityStep);
    entity.Update(kEntityStep);
    EXPECT_EQ(entity.GetState(), 0);
    EXPECT_EQ(entity.ClassifyHit(hit), frCombatEntity::kHit_Normal);

    // Without an act component the state is left alone.
    entity.hasActComponent = false;
    entity.SetNextState(1);
    entity.Update(kEntityStep);
    entity.Update(kEntityStep);
    EXPECT_EQ(entity.GetState(), 1);
}
