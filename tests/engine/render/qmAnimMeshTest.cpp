// The animated mesh component over real model files: cross-fade weights over
// time, timed freezes, animation name matching, bone queries, models without
// animations and skeletons past the bone registers.
#include <gtest/gtest.h>

#include "MeshTestModels.h"
#include "granny/granny.h"
#include "render/qmAnimMesh.h"
#include "render/qmRenderObjectGAnimMesh.h"
#include "render/qmRenderPass.h"
#include "support/AssertRecorder.h"
#include "support/MathExpect.h"

namespace {

using meshtest::CountOf;

// Animation indices of the runner, in the file's order.
enum { kRun = 0, kRunFast = 1, kRunBare = 2, kWalk = 3 };

class AnimMeshTest : public MeshTest {
protected:
    qmRenderPass opaque;
    qmRenderPass translucent;
};

}  // namespace

TEST_F(AnimMeshTest, CrossFadeWeighsTheOldControlByTheBlendLeft)
{
    qmAnimMesh mesh("models:runner.gr2", &opaque, &translucent, nullptr, 0, false);
    ASSERT_EQ(mesh.GetAnimCount(), 4u);
    const qmAnimMeshBlend blends[] = {{kRun, kWalk, 0.25f}};
    mesh.SetBlendTable(blends, 1);
    mesh.PlayAnimation(kRun, 0, 0.0f, 1.0f, 0.0f);
    mesh.Update(0.1f);
    qmAnimModelInstance* instance = mesh.GetFirstInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->m_blendOut, nullptr);  // no blend-table record for (none, run)

    mesh.PlayAnimation(kWalk, 0, 0.0f, 1.0f, 0.0f);  // 0: the table's 0.25 s
    granny_control* old = instance->m_blendOut;
    ASSERT_NE(old, nullptr);
    mesh.Update(0.1f);
    EXPECT_NEAR(GrannyGetControlWeight(old), 0.6f, 1e-5f);
    EXPECT_NEAR(GrannyGetControlWeight(instance->m_primary), 0.4f, 1e-5f);
    mesh.Update(0.1f);
    EXPECT_NEAR(GrannyGetControlWeight(old), 0.2f, 1e-5f);
    mesh.Update(0.1f);  // the blend has run out
    EXPECT_EQ(instance->m_blendOut, nullptr);
    EXPECT_FLOAT_EQ(GrannyGetControlWeight(instance->m_primary), 1.0f);

    // An explicit blend time wins over the table; a start time is reached
    // by the next update.
    mesh.PlayAnimation(kRun, 0, 0.5f, 1.0f, 0.0f);
    EXPECT_EQ(instance->m_blendOut, nullptr);
    mesh.Update(0.1f);
    EXPECT_FLOAT_EQ(mesh.GetModelClock(), 0.5f);
    EXPECT_NEAR(mesh.GetLocalClock(), 0.5f, 1e-5f);
}

TEST_F(AnimMeshTest, FreezeForHoldsThenRestoresTheSpeedBeforeTheFirstFreeze)
{
    qmAnimMesh mesh("models:runner.gr2", &opaque, &translucent, nullptr, 0, false);
    mesh.PlayAnimation(kRun, 0, 0.0f, 1.5f, 0.0f);
    mesh.Update(0.1f);
    EXPECT_FLOAT_EQ(mesh.GetAnimationSpeed(), 1.5f);

    mesh.FreezeFor(0.2f);
    EXPECT_EQ(mesh.GetAnimationSpeed(), 0.0f);
    mesh.Update(0.1f);
    const f32 frozenClock = mesh.GetLocalClock();
    mesh.FreezeFor(0.2f);  // a second freeze keeps 1.5 to restore
    mesh.Update(0.1f);
    EXPECT_EQ(mesh.GetAnimationSpeed(), 0.0f);
    EXPECT_FLOAT_EQ(mesh.GetLocalClock(), frozenClock);
    mesh.Update(0.1f);  // 0.2 s since the second freeze
    EXPECT_FLOAT_EQ(mesh.GetAnimationSpeed(), 1.5f);
}

TEST_F(AnimMeshTest, AnimationNamesMatchUpToTheirFirstDot)
{
    qmAnimMesh mesh("models:runner.gr2", &opaque, &translucent, nullptr, 0, false);
    struct NameCase {
        const char* asked;
        bool found;
        s32 index;
    };
    const NameCase byName[] = {
        {"run", true, kRun},  // run.gr2 comes before the bare "run"
        {"runfast", true, kRunFast},
        {"walk", true, kWalk},
        {"run.gr2", false, -1},
        {"ru", false, -1},
    };
    for (const NameCase& c : byName) {
        SCOPED_TRACE(c.asked);
        mesh.PlayAnimation(kWalk, 0, 0.0f, 1.0f, 0.0f);
        EXPECT_EQ(mesh.PlayAnimationByName(c.asked, 0, 0.0f, 1.0f, 0.0f), c.found);
        EXPECT_EQ(mesh.GetCurrentAnimation(), c.found ? c.index : kWalk);
    }

    struct PlayingCase {
        s32 playing;
        const char* asked;
        bool expected;
    };
    const PlayingCase playing[] = {
        {kRun, "run", true},      {kRunFast, "run", false}, {kRunBare, "run", false},
        {kRunFast, "runfast", true}, {kRun, "ru", false},   {kRun, "run.gr2", false},
    };
    for (const PlayingCase& c : playing) {
        SCOPED_TRACE(c.asked);
        mesh.PlayAnimation(c.playing, 0, 0.0f, 1.0f, 0.0f);
        EXPECT_EQ(mesh.IsPlayingAnimation(c.asked), c.expected);
    }
}

TEST_F(AnimMeshTest, FinishedOnlyWithAFiniteLoopCountPlayedOut)
{
    qmAnimMesh mesh("models:runner.gr2", &opaque, &translucent, nullptr, 0, false);
    EXPECT_TRUE(mesh.IsAnimationFinished());  // nothing plays
    mesh.PlayAnimation(kRun, 0, 0.0f, 1.0f, 0.0f);
    for (int i = 0; i < 5; ++i)
        mesh.Update(0.5f);
    EXPECT_FALSE(mesh.IsAnimationFinished());
    // The first update after PlayAnimation brings the clock to the start
    // time (updates of equal length).
    mesh.PlayAnimation(kRun, 1, 0.0f, 1.0f, 0.0f);
    mesh.Update(0.5f);
    mesh.Update(0.5f);
    EXPECT_FALSE(mesh.IsAnimationFinished());
    mesh.Update(0.6f);
    EXPECT_TRUE(mesh.IsAnimationFinished());
    EXPECT_FLOAT_EQ(mesh.GetCurrentAnimationDuration(), 1.0f);
}

TEST_F(AnimMeshTest, TheLoopIndexCountsWholeCyclesAndRestartsWithEachAnimation)
{
    qmAnimMesh mesh("models:runner.gr2", &opaque, &translucent, nullptr, 0, false);
    EXPECT_EQ(mesh.GetLoopIndex(), 0);  // nothing plays
    // A new animation starts one frame ahead, at the length of the last
    // update (updates of equal length): an update of 0.4 s sets it.
    mesh.Update(0.4f);
    EXPECT_EQ(mesh.GetLoopIndex(), 0);
    // The run lasts 1 s; the first update brings the clock to the start
    // time, each later one 0.4 s on: the loop is the clock's whole seconds.
    mesh.PlayAnimation(kRun, 0, 0.0f, 1.0f, 0.0f);
    struct Case {
        int updates;  // in all, so far
        s32 loop;
    };
    const Case cases[] = {{1, 0}, {3, 0}, {4, 1}, {5, 1}, {7, 2}};
    int done = 0;
    for (const Case& c : cases) {
        for (; done < c.updates; ++done)
            mesh.Update(0.4f);
        EXPECT_EQ(mesh.GetLoopIndex(), c.loop) << c.updates << " updates";
    }
    mesh.PlayAnimation(kWalk, 0, 0.0f, 1.0f, 0.0f);
    EXPECT_EQ(mesh.GetLoopIndex(), 0);
    mesh.Update(0.4f);
    mesh.Update(0.4f);
    EXPECT_EQ(mesh.GetLoopIndex(), 0);
}

TEST_F(AnimMeshTest, BoneQueriesReportAndGiveIdentityWhenTheyCannotAnswer)
{
    qmAnimMesh mesh("models:runner.gr2", &opaque, &translucent, nullptr, 0, false);
    qmAnimMeshPart* part = mesh.FindPart("body");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(mesh.GetFirstPart(), part);
    const s32 bone = part->FindBone("bone1");
    EXPECT_EQ(bone, 1);
    EXPECT_EQ(part->FindBone("tail"), -1);

    const qmMatrix44 identity;
    qmMatrix44 m;
    {
        AssertRecorder rec;
        part->GetBoneMatrix(m, bone, true, false);  // no pose yet
        EXPECT_TRUE(rec.Saw("Model doesn't have a valid pose"));
        ExpectMatrixNear(m, identity, 0.0f);
    }
    mesh.Update(0.5f);
    mesh.PlayAnimation(kRun, 0, 0.0f, 1.0f, 0.0f);
    mesh.Update(0.5f);
    mesh.Update(0.5f);
    {
        AssertRecorder rec;
        m.m[0] = 5.0f;
        part->GetBoneMatrixByName(m, "tail", true, true);
        EXPECT_TRUE(rec.Saw("tail"));
        ExpectMatrixNear(m, identity, 0.0f);
    }
    // Half way through run: bone 1 (one unit above the root) has turned 45
    // degrees about z.
    AssertRecorder rec;
    part->GetBoneMatrixByName(m, "bone1", true, false);
    EXPECT_EQ(rec.Count(), 0u);
    const f32 c = std::sqrt(0.5f);
    EXPECT_NEAR(m.m[0], c, 1e-4f);
    EXPECT_NEAR(m.m[4], c, 1e-4f);
    EXPECT_NEAR(m.m[7], 1.0f, 1e-4f);
    qmVec position, scale;
    part->GetBoneTransform(bone, false, nullptr, &position, &scale);
    EXPECT_NEAR(position.y, 1.0f, 1e-4f);
    EXPECT_NEAR(scale.x, 1.0f, 1e-4f);
}

TEST_F(AnimMeshTest, HidingLeavesThePassesAtOnceAndNewPassesWaitForAnUpdate)
{
    qmRenderPass other;  // outlives the component
    qmAnimMesh mesh("models:runner.gr2", &opaque, &translucent, nullptr, 0, false);
    EXPECT_EQ(opaque.GetNumRenderObjects(), 0u);  // the first update adds them
    mesh.Update(0.1f);
    EXPECT_EQ(opaque.GetNumRenderObjects(), 2u);  // the object and its one batch
    mesh.SetVisible(false);
    EXPECT_EQ(opaque.GetNumRenderObjects(), 0u);
    mesh.SetRenderPass(&other, kqmAnimMeshRenderPass_Opaque);
    EXPECT_EQ(other.GetNumRenderObjects(), 0u);
    mesh.SetVisible(true);
    EXPECT_EQ(other.GetNumRenderObjects(), 0u);
    mesh.Update(0.1f);
    EXPECT_EQ(other.GetNumRenderObjects(), 2u);
    EXPECT_EQ(opaque.GetNumRenderObjects(), 0u);
}

TEST_F(AnimMeshTest, AModelWithoutAnimationsIsShownInItsRestPose)
{
    AssertRecorder rec;
    qmAnimMesh mesh("models:still.gr2", &opaque, &translucent, nullptr, 0, false);
    EXPECT_EQ(mesh.GetAnimCount(), 0u);
    ASSERT_EQ(mesh.GetRenderObjectCount(), 1u);
    EXPECT_FALSE(mesh.PlayAnimationByName("run", 0, 0.0f, 1.0f, 0.0f));
    EXPECT_FALSE(mesh.IsPlayingAnimation("run"));
    EXPECT_EQ(mesh.GetAnimationSpeed(), 0.0f);
    mesh.Update(0.1f);
    mesh.Update(0.1f);
    EXPECT_EQ(rec.Count(), 0u);
    // Bounds from the mesh: the box around bone 1, 0.5 units a side.
    const qmBox& box = mesh.GetRenderObject(0)->GetLocalBounds();
    EXPECT_NEAR(box.m_halfExtents.x, 0.25f, 1e-4f);
    EXPECT_EQ(CountOf(PackAll(mesh.GetRenderObject(0), &opaque), kRenderCommand_DrawIndexedPrimitive), 1u);
}

TEST_F(AnimMeshTest, ASkeletonPastTheBoneRegistersIsReportedAndClipped)
{
    AssertRecorder rec;
    qmAnimMesh mesh("models:giant.gr2", &opaque, &translucent, nullptr, 0, false);
    EXPECT_TRUE(rec.Saw("m_numBones <= 51"));
    qmRenderObjectGAnimMesh* object = mesh.GetRenderObject(0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetBoneCount(), 52u);
    mesh.PlayAnimation(0, 0, 0.0f, 1.0f, 0.0f);
    mesh.Update(0.1f);
    mesh.Update(0.1f);
    std::vector<meshtest::PackedCommand> commands = PackAll(object, &opaque);
    bool bones = false;
    for (const meshtest::PackedCommand& c : commands)
        if (c.type == kRenderCommand_SetVertexShaderConstantF && c.operand == qmRenderObjectGAnimMesh::kFirstBoneRegister) {
            bones = true;
            EXPECT_EQ(c.second, 4u * qmRenderObjectGAnimMesh::kMaxBones);
        }
    EXPECT_TRUE(bones);
}

TEST_F(AnimMeshTest, PropertyTracksHoldEachKeysValueUntilTheNext)
{
    qmAnimMesh mesh("models:runner.gr2", &opaque, &translucent, nullptr, 0, false);
    qmAnimMeshPart* props = mesh.FindPart("props");
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->m_renderObject, nullptr);
    EXPECT_EQ(mesh.GetRenderObjectCount(), 1u);  // the body only
    const qmMeshPropertyTrack* step = props->FindPropertyTrack("step");
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(props->FindPropertyTrack("stride"), nullptr);
    EXPECT_EQ(props->GetValueAtAnimTime(step), 0u);  // nothing plays

    mesh.PlayAnimation(kRun, 0, 0.0f, 1.0f, 0.0f);
    struct KeyCase {
        f32 clock;
        u8 value;
        f32 windowStart;
    };
    const KeyCase cases[] = {
        {0.1f, 0, 0.0f}, {0.25f, 7, 0.25f}, {0.3f, 7, 0.25f}, {0.5f, 9, 0.5f}, {0.9f, 9, 0.5f},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.clock);
        mesh.SetAnimationClock(c.clock);
        EXPECT_EQ(props->GetValueAtAnimTime(step), c.value);
        EXPECT_FLOAT_EQ(props->GetPropertyWindowStart(step), c.windowStart);
    }
    EXPECT_EQ(props->GetValueAtAnimTime(nullptr), 0u);
}
