/*
 * Checks that an environment update first runs the environment's own components and then its
 * entity tree, all under one identity frame on a freshly reset foundation stack, and removes
 * killed entities only after the whole tree has run. The tests log calls through LogEntity and
 * LogComponent to pin down the order of updates and of destruction. They also cover exact-type
 * component lookups, what DestroyRoot leaves behind, and how deleting an environment unlinks its
 * world node from a list.
 */
#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "framework/qmEnvironment.h"
#include "math/qmFoundationStack.h"

namespace {

// Records the foundation frame it sees during its update.
class FrameProbe : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    // Runs while the environment is mid-update, so the depth and top frame it copies are the ones
    // the environment itself pushed.
    void Update(f32) override
    {
        depth = qmFoundationStack::GetDepth();
        qmFoundationStack::GetTop(position, rotation, scale);
    }
    // Starts at -1 so a probe whose Update never ran is told apart from one that saw depth 0.
    s32 depth = -1;
    qmVec position;
    qmQuaternion rotation;
    qmVec scale;
};

}  // namespace

TEST(qmEnvironmentTest, UpdatesComponentsThenTheTreeFromOneIdentityFrameAndReaps)
{
    CallLog log;
    {
        qmEnvironment env;
        FrameProbe probe;
        // The probe lives on the stack, so it is added with false and is missing from the
        // destruction log; the logging component is added with true and its destructor shows up
        // when the environment goes.
        ASSERT_TRUE(env.AddComponent(&probe, false));
        ASSERT_TRUE(env.AddComponent(QM_NEW(s_miscHeap) LogComponent(&log, "env.c1"), true));
        LogEntity* a = NewEntity(&log, "a", env.GetRootEntity());
        LogEntity* b = NewEntity(&log, "b", env.GetRootEntity());
        b->AddComponent(QM_NEW(s_miscHeap) LogComponent(&log, "b.c"), true);
        // The kill only marks a: the expected log shows its shutdown and delete after the whole
        // tree has been updated.
        a->Kill();
        log.clear();

        // Whatever the stack held before, the update starts from one identity frame.
        qmFoundationStack::Reset();
        // Leaves two non-identity frames on the stack (depth 2), so the probe's depth of 1 and
        // identity values prove the update did not build on them.
        qmFoundationStack::Push(qmVec(5.0f, 6.0f, 7.0f), qmQuaternion(0.0f, 1.0f, 0.0f, 0.0f), qmVec(2.0f, 2.0f, 2.0f), 0);
        qmFoundationStack::Push(qmVec(1.0f, 0.0f, 0.0f), qmQuaternion(), qmVec(1.0f, 1.0f, 1.0f), 0);
        env.Update(0.5f);

        EXPECT_EQ(probe.depth, 1);
        ExpectVecNear(probe.position, qmVec(), kFrameTolerance);
        ExpectQuatNear(probe.rotation, qmQuaternion(1.0f, 0.0f, 0.0f, 0.0f), kFrameTolerance);
        ExpectVecNear(probe.scale, qmVec(1.0f, 1.0f, 1.0f), kFrameTolerance);
        // The update pops its own frame and does not put back the two frames pushed above.
        EXPECT_EQ(qmFoundationStack::GetDepth(), 0);
        // Components first, then the tree; the dead entity goes after the whole tree.
        const CallLog expected = {"env.c1", "components b", "b.c", "shutdown a", "delete a"};
        EXPECT_EQ(log, expected);
        EXPECT_EQ(env.GetRootEntity()->GetChildCount(), 1u);
        // The probe is declared after env and so is destroyed first; removing it here keeps the
        // environment from holding a pointer to it once it is gone.
        env.RemoveComponent(&probe);
        log.clear();
    }
    // Destruction: owned components, then the tree.
    const CallLog expected = {"~env.c1", "shutdown b", "delete b", "~b.c"};
    EXPECT_EQ(log, expected);
}

TEST(qmEnvironmentTest, EnvironmentWithoutComponentsStillUpdatesAndReaps)
{
    CallLog log;
    qmEnvironment env;
    LogEntity* a = NewEntity(&log, "a", env.GetRootEntity());
    LogEntity* b = NewEntity(&log, "b", env.GetRootEntity());
    b->AddComponent(QM_NEW(s_miscHeap) LogComponent(&log, "b.c"), true);
    a->Kill();
    log.clear();
    env.Update(0.1f);
    EXPECT_EQ(env.GetRootEntity()->GetChildCount(), 1u);
    const CallLog expected = {"components b", "b.c", "shutdown a", "delete a"};
    EXPECT_EQ(log, expected);
}

TEST(qmEnvironmentTest, LookupsMatchTheExactTypeOnly)
{
    qmEnvironment env;
    // MidComponent is constructed with 3, the value that the two-argument lookups below match
    // against.
    MidComponent mid(nullptr, "mid", 3);
    ASSERT_TRUE(env.AddComponent(&mid, false));

    EXPECT_EQ(env.FindComponent(MidComponent::GetStaticTypeId()), &mid);
    EXPECT_EQ(env.FindComponent(MidComponent::GetStaticTypeId(), 3), &mid);
    // With the value 4 nothing matches, even though the type does.
    EXPECT_EQ(env.FindComponent(MidComponent::GetStaticTypeId(), 4), nullptr);
    // A base-class search finds nothing on an environment, unlike an entity.
    EXPECT_EQ(env.FindComponent(LogComponent::GetStaticTypeId()), nullptr);
    qmComponent* found[4] = {};
    EXPECT_EQ(env.FindComponents(found, 4, LogComponent::GetStaticTypeId()), 0u);
    EXPECT_EQ(env.FindComponents(found, 4, MidComponent::GetStaticTypeId()), 1u);
    EXPECT_EQ(env.FindChildById(-1, true), nullptr);
    env.RemoveComponent(&mid);
}

TEST(qmEnvironmentTest, DestroyRootLeavesNoTreeAndDestructionLeavesTheWorldList)
{
    CallLog log;
    qmList<qmEnvironment> worldList;
    qmEnvironment* env = QM_NEW(s_miscHeap) qmEnvironment();
    worldList.PushBack(&env->GetWorldNode());
    // A new environment reports -1 as its id.
    EXPECT_EQ(env->GetId(), -1);
    LogEntity* a = NewEntity(&log, "a", env->GetRootEntity());
    a->SetTypeId(42);
    EXPECT_EQ(env->FindEntityByTypeId(42), a);
    EXPECT_EQ(env->GetRootEntity()->GetEnvironment(), env);

    // DestroyRoot shuts down and deletes the tree, a included, and leaves the root null; the later
    // Update must cope with that null root.
    env->DestroyRoot();
    EXPECT_EQ(env->GetRootEntity(), nullptr);
    EXPECT_EQ(env->FindEntityByTypeId(42), nullptr);
    env->Update(0.1f);  // nothing left to update
    const CallLog expected = {"shutdown a", "delete a"};
    EXPECT_EQ(log, expected);

    QM_DELETE(env);
    // Deleting the environment takes its world node out of the list.
    EXPECT_EQ(worldList.GetSize(), 0u);
}
