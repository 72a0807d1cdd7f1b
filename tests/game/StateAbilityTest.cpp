// State abilities: entering a state installs its base mask (replacing the
// old one, which is kept as the previous mask); each further record applies
// once per stay when its condition first holds (a time in the state, an
// active mesh part, an attack that connected); an invalid state is reported
// and nothing outside the table is read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/StateAbility.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"
#include "support/GuardedBuffer.h"

namespace {

// An owner whose conditions the test sets: the time in the state, the one
// mesh part that is active, the attack-hit mask of this frame.
class AbilityOwner : public geStateAbilities {
public:
    f32 stateTime = 0.0f;
    std::string activePart;
    u64 attackHits = 0;

protected:
    f32 GetAbilityStateTime() const override { return stateTime; }
    bool IsAbilityPartActive(const char* partName) const override { return activePart == partName; }
    u64 GetAbilityAttackHitMask() const override { return attackHits; }
};

const StateAbility kNoAbility = {kAblDom_None, kAblOp_Add, -1.0f, nullptr, 0};

// Three states of five records each.
//   0: base 0x800;
//   1: base 0x21, 0x20 removed at 0.25 s, 0x20 added back when the attack
//      connects, 0x100 added while the "grab_" part is active;
//   2: base 0 (record 0 holds Add: entering installs it all the same),
//      0x4 added at 0.5 s, then records of domains 3, 4 and 9.
const StateAbility kAbilityTable[] = {
    {kAblDom_StateTime, kAblOp_Set, 0.0f, nullptr, 0x800}, kNoAbility, kNoAbility, kNoAbility, kNoAbility,

    {kAblDom_StateTime, kAblOp_Set, 0.0f, nullptr, 0x21},
    {kAblDom_StateTime, kAblOp_Remove, 0.25f, nullptr, 0x20},
    {kAblDom_AttackConnected, kAblOp_Add, -1.0f, nullptr, 0x20},
    {kAblDom_PropertyMesh, kAblOp_Add, -1.0f, "grab_", 0x100},
    kNoAbility,

    {kAblDom_StateTime, kAblOp_Add, 0.0f, nullptr, 0x0},
    {kAblDom_StateTime, kAblOp_Add, 0.5f, nullptr, 0x4},
    {3, kAblOp_Add, 0.0f, nullptr, 0x8},
    {4, kAblOp_Add, 0.0f, nullptr, 0x8},
    {9, kAblOp_Add, 0.0f, nullptr, 0x8},
};
const s32 kAbilityStates = 3;

class StateAbilityTest : public testing::Test {
protected:
    void SetUp() override { qmMemory::Init(); }
    AbilityOwner m_owner;
};

TEST_F(StateAbilityTest, EnteringAStateInstallsItsBaseMaskAlone)
{
    EXPECT_EQ(m_owner.GetCurrentAbilities(), 0u);  // both masks start empty
    EXPECT_EQ(m_owner.GetPreviousAbilities(), 0u);
    m_owner.InitStateAbilities(1, kAbilityTable, kAbilityStates);
    EXPECT_EQ(m_owner.GetCurrentAbilities(), 0x21u);
    m_owner.stateTime = 0.0f;
    m_owner.activePart = "grab_";
    m_owner.UpdateStateAbilities();
    EXPECT_EQ(m_owner.GetCurrentAbilities(), 0x121u);

    // State 0: exactly 0x800, whatever was set; the old mask is kept.
    m_owner.InitStateAbilities(0, kAbilityTable, kAbilityStates);
    EXPECT_EQ(m_owner.GetCurrentAbilities(), 0x800u);
    EXPECT_EQ(m_owner.GetPreviousAbilities(), 0x121u);
    EXPECT_TRUE(m_owner.HasAbility(0x800));
    EXPECT_TRUE(m_owner.HasAbility(0x801));
    EXPECT_FALSE(m_owner.HasAbility(0x21));
    EXPECT_FALSE(m_owner.HasAbility(0));  // an empty mask never matches
    // The working copy's base record is the Set operation whatever the
    // table holds, and its first update only consumes it.
    m_owner.InitStateAbilities(2, kAbilityTable, kAbilityStates);
    EXPECT_EQ(m_owner.GetCurrentStateAbilityArray()[0].nAblOp, kAblOp_Set);
    EXPECT_EQ(kAbilityTable[10].nAblOp, kAblOp_Add);
    EXPECT_EQ(m_owner.GetCurrentAbilities(), 0u);
    EXPECT_EQ(m_owner.GetPreviousAbilities(), 0x800u);
}

TEST_F(StateAbilityTest, TimedRecordsApplyOncePerStay)
{
    AssertRecorder rec;
    m_owner.InitStateAbilities(1, kAbilityTable, kAbilityStates);
    // Frames of the stay: (time in the state, attack hits) -> mask after
    // the update.
    struct Frame {
        f32 time;
        u64 hits;
        u32 mask;
    };
    const Frame frames[] = {
        {0.0f, 0, 0x21},  // the base record is consumed, nothing changes
        {0.1f, 0, 0x21},
        {0.2499f, 0, 0x21},
        {0.25f, 0, 0x01},  // 0x20 cleared on the first frame at 0.25 s
        {0.3f, 0, 0x01},  // an attack that hits nothing leaves its record pending
        {0.35f, 1ull << 40, 0x21},  // the attack connects: 0x20 added back
        {0.4f, 0, 0x21},  // and the timed removal does not come again
        {5.0f, 1, 0x21},
    };
    for (const Frame& f : frames) {
        m_owner.stateTime = f.time;
        m_owner.attackHits = f.hits;
        m_owner.UpdateStateAbilities();
        EXPECT_EQ(m_owner.GetCurrentAbilities(), f.mask) << "at " << f.time;
    }
    const StateAbility* working = m_owner.GetCurrentStateAbilityArray();
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(working[i].nAblDomain, kAblDom_None) << "record " << i;  // consumed
    EXPECT_EQ(working[3].nAblDomain, kAblDom_PropertyMesh);  // its part never became active

    // Re-entering gets fresh copies: the removal comes again.
    m_owner.InitStateAbilities(1, kAbilityTable, kAbilityStates);
    EXPECT_EQ(kAbilityTable[6].nAblDomain, kAblDom_StateTime);  // the table itself is untouched
    m_owner.stateTime = 0.3f;
    m_owner.attackHits = 0;
    m_owner.UpdateStateAbilities();
    EXPECT_EQ(m_owner.GetCurrentAbilities(), 0x01u);
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(StateAbilityTest, UnknownDomainsNeverApplyAndAboveFiveAreReported)
{
    AssertRecorder rec;
    m_owner.InitStateAbilities(2, kAbilityTable, kAbilityStates);
    m_owner.stateTime = 1.0f;
    m_owner.attackHits = ~0ull;
    m_owner.UpdateStateAbilities();
    EXPECT_EQ(m_owner.GetCurrentAbilities(), 0x4u);  // domains 3, 4 and 9 add nothing
    ASSERT_EQ(rec.Count(), 1u);  // domain 9
    EXPECT_EQ(rec.Reports()[0].expression, "0");
    m_owner.UpdateStateAbilities();
    EXPECT_EQ(rec.Count(), 2u);  // reported again: it is never consumed
    EXPECT_EQ(m_owner.GetCurrentAbilities(), 0x4u);
}

TEST_F(StateAbilityTest, AnInvalidStateIsReportedAndNothingOutsideTheTableIsRead)
{
    // The table ends where a guard page begins: a read of a sixth state
    // record would fault.
    const StateAbility* guardedTable = nullptr;
    GuardedBuffer guarded(std::string(reinterpret_cast<const char*>(kAbilityTable), sizeof(kAbilityTable)));
    ASSERT_NE(guarded.Data(), nullptr);
    guardedTable = reinterpret_cast<const StateAbility*>(guarded.Data());
    ASSERT_EQ(reinterpret_cast<uintptr_t>(guardedTable) % alignof(StateAbility), 0u);

    m_owner.InitStateAbilities(0, guardedTable, kAbilityStates);
    const std::vector<s32> badStates = {3, 4, 1000, -1, -5};
    for (s32 state : badStates) {
        SCOPED_TRACE(state);
        AssertRecorder rec;
        m_owner.InitStateAbilities(state, guardedTable, kAbilityStates);
        ASSERT_EQ(rec.Count(), 1u);
        EXPECT_EQ(rec.Reports()[0].expression, "((s32)state < nArraySize)");
        EXPECT_EQ(rec.Reports()[0].message, "geCombatEntity::InitStateAbilities called on an invalid state.");
        // The entity stays as it was.
        EXPECT_EQ(m_owner.GetCurrentAbilities(), 0x800u);
        EXPECT_EQ(m_owner.GetPreviousAbilities(), 0u);
    }

    // An unknown table size accepts any state the caller vouches for.
    {
        AssertRecorder rec;
        m_owner.InitStateAbilities(2, guardedTable, -1);
        EXPECT_EQ(rec.Count(), 0u);
        EXPECT_EQ(m_owner.GetPreviousAbilities(), 0x800u);
        // Without a table nothing is read.
        m_owner.InitStateAbilities(0, nullptr, -1);
        EXPECT_EQ(rec.Count(), 1u);
        EXPECT_EQ(m_owner.GetPreviousAbilities(), 0x800u);
    }
}

TEST_F(StateAbilityTest, ABaseRecordThatIsNotTimedAtZeroIsReported)
{
    const StateAbility table[] = {{kAblDom_AttackConnected, kAblOp_Set, 0.5f, nullptr, 0x3}, kNoAbility, kNoAbility,
                                  kNoAbility, kNoAbility};
    AssertRecorder rec;
    m_owner.InitStateAbilities(0, table, 1);
    EXPECT_TRUE(rec.Saw("m_CurrentStateAbilityArray[0].nAblDomain == kAblDom_StateTime"));
    EXPECT_TRUE(rec.Saw("m_CurrentStateAbilityArray[0].fTime == 0.0f"));
    EXPECT_EQ(m_owner.GetCurrentAbilities(), 0x3u);  // its mask is installed all the same
}

TEST_F(StateAbilityTest, AbilityNamesAreJoinedByPlusAndNeverOverrunTheOutput)
{
    const char* names[geStateAbilities::kAbilityNameCount] = {};
    names[0] = "Jump";
    names[5] = "Attack";
    names[11] = "Turn";
    names[31] = "Duck";
    struct Case {
        u32 mask;
        size_t size;
        const char* start;
        const char* expected;
    };
    const Case cases[] = {
        {0x821u, 64, "", "Jump+Attack+Turn"},
        {0x80000001u, 64, "Abilities: ", "Abilities: Jump+Duck"},
        {0u, 64, "x", "x"},
        {0x821u, 8, "", "Jump+At"},  // cut to the buffer, terminated
        {0x2u, 64, "", ""},  // a bit without a name adds nothing
        {0x803u, 64, "", "Jump+Turn"},  // nor a separator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        char out[64];
        std::strcpy(out, c.start);
        m_owner.GetAbilityNames(out, c.size, c.mask, names);
        EXPECT_STREQ(out, c.expected);
    }
    char out[8] = "keep";
    m_owner.GetAbilityNames(out, sizeof(out), 0xFFFFFFFFu, nullptr);  // no names: nothing
    EXPECT_STREQ(out, "keep");
}

}  // namespace
