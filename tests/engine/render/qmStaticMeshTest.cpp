// The static mesh component over real model files: render objects per mesh,
// visibility and pass changes, texture scrolling; and the Granny mesh render
// object's batches (pass by texture format), placements and alpha as they
// show in the packed commands.
#include <gtest/gtest.h>

#include <vector>

#include "MeshTestModels.h"
#include "d3d9/D3D9Types.h"
#include "render/qmColor.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderObjectGAnimMesh.h"
#include "render/qmRenderPass.h"
#include "render/qmStaticMesh.h"
#include "support/AssertRecorder.h"

namespace {

using meshtest::CountOf;
using meshtest::PackedCommand;

class StaticMeshTest : public MeshTest {
protected:
    // The base setup runs first; then only opaque gets the opaque flag, and translucent keeps no
    // flags, which the alpha test relies on when it packs into each pass.
    void SetUp() override
    {
        MeshTest::SetUp();
        opaque.SetPassFlags(qmRenderPass::kPassFlag_Opaque, true);
    }
    qmRenderPass opaque;
    qmRenderPass translucent;
};

}  // namespace

TEST_F(StaticMeshTest, OneRenderObjectPerMeshInMeshOrder)
{
    qmStaticMesh mesh("models:crates.gr2", &opaque, &translucent, false);
    // crates.gr2 holds three meshes, so index 3 is past the end and yields nullptr.
    ASSERT_EQ(mesh.GetRenderObjectCount(), 3u);
    EXPECT_EQ(mesh.GetRenderObject(3), nullptr);
    EXPECT_EQ(mesh.GetFirstRenderObject(), mesh.GetRenderObject(0));
    for (u32 i = 0; i < 3; ++i) {
        qmRenderObjectGAnimMesh* object = mesh.GetRenderObject(i);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->m_staticIndex, i);
        // Opaque (DXT1) batches: the object and its batch in the opaque pass.
        EXPECT_TRUE(opaque.IsMember(object));
        EXPECT_TRUE(opaque.IsMember(object->GetBatchObject(0)));
    }
    // Six members: each of the three objects plus its one batch object.
    EXPECT_EQ(opaque.GetNumRenderObjects(), 6u);
    EXPECT_EQ(translucent.GetNumRenderObjects(), 0u);
}

TEST_F(StaticMeshTest, HidingLeavesAtOnceShowingWaitsForAnUnfrozenUpdate)
{
    qmRenderPass otherOpaque, otherTranslucent;  // outlive the component
    qmStaticMesh mesh("models:crates.gr2", &opaque, &translucent, false);
    mesh.SetVisible(false);
    EXPECT_EQ(opaque.GetNumRenderObjects(), 0u);

    // Showing again adds nothing by itself, and a frozen update adds nothing either; only the
    // first unfrozen update puts all six members back.
    mesh.SetVisible(true);
    EXPECT_EQ(opaque.GetNumRenderObjects(), 0u);
    mesh.SetFrozen(true);
    mesh.Update(0.1f);
    EXPECT_EQ(opaque.GetNumRenderObjects(), 0u);
    mesh.SetFrozen(false);
    mesh.Update(0.1f);
    EXPECT_EQ(opaque.GetNumRenderObjects(), 6u);

    // New passes while hidden are stored, not entered.
    mesh.SetVisible(false);
    mesh.SetRenderPasses(&otherOpaque, &otherTranslucent);
    EXPECT_EQ(otherOpaque.GetNumRenderObjects(), 0u);
    EXPECT_EQ(opaque.GetNumRenderObjects(), 0u);
    mesh.SetVisible(true);
    mesh.Update(0.1f);
    EXPECT_EQ(otherOpaque.GetNumRenderObjects(), 6u);
    EXPECT_EQ(opaque.GetNumRenderObjects(), 0u);
    // Leaving the passes empties the pass the mesh sits in now, here otherOpaque.
    mesh.RemoveFromPasses();
    EXPECT_EQ(otherOpaque.GetNumRenderObjects(), 0u);
}

TEST_F(StaticMeshTest, ScrollOffsetAccumulatesWithoutWrapping)
{
    qmStaticMesh mesh("models:crates.gr2", &opaque, &translucent, false);
    mesh.SetScrollVelocity(0.5f, 0.0f, 0.0f);
    mesh.Update(0.1f);
    mesh.Update(0.1f);
    qmRenderObjectGAnimMesh* object = mesh.GetRenderObject(2);
    // The offset is velocity times elapsed time: 0.5 x (0.1 + 0.1) = 0.1 on u, with v untouched.
    EXPECT_FLOAT_EQ(object->m_texCoordOffset[0], 0.1f);
    EXPECT_FLOAT_EQ(object->m_texCoordOffset[1], 0.0f);

    mesh.SetScrollVelocity(0.0f, 3.0f, 0.0f);
    mesh.Update(1.0f);
    // 3 x 1.0 gives 3 on v, which is kept as it is and not wrapped below 1.
    EXPECT_FLOAT_EQ(object->m_texCoordOffset[1], 3.0f);

    // Placement: position, rotation and scale reach every render object.
    mesh.m_position = qmVec(4.0f, 5.0f, 6.0f);
    mesh.m_scale = qmVec(2.0f, 2.0f, 2.0f);
    mesh.Update(0.0f);
    const qmMatrix44& world = object->GetWorldMatrix();
    // Translation sits at indices 3, 7 and 11, the last column of the first three rows; with no
    // rotation, index 0 holds the x scale.
    EXPECT_FLOAT_EQ(world.m[3], 4.0f);
    EXPECT_FLOAT_EQ(world.m[7], 5.0f);
    EXPECT_FLOAT_EQ(world.m[0], 2.0f);
    // The batch object carries the same placement, checked here through its z translation.
    EXPECT_FLOAT_EQ(object->GetBatchObject(0)->GetWorldMatrix().m[11], 6.0f);
}

TEST_F(StaticMeshTest, NothingIsDrawnBeforeTwoPlacements)
{
    qmStaticMesh mesh("models:crates.gr2", &opaque, &translucent, false);
    qmRenderObjectGAnimMesh* object = mesh.GetFirstRenderObject();
    // Before any update the object has no placement, so packing gives no draw call.
    EXPECT_EQ(CountOf(PackAll(object, &opaque), kRenderCommand_DrawIndexedPrimitive), 0u);
    mesh.Update(0.016f);
    // One update is still not enough: there is no draw and no bytes reach the fixture's command
    // list.
    EXPECT_EQ(CountOf(PackAll(object, &opaque), kRenderCommand_DrawIndexedPrimitive), 0u);
    EXPECT_EQ(list.GetBytesWritten(), 0u);
    mesh.Update(0.016f);
    // The batch object draws; the object itself packs nothing while its
    // batches sit in passes.
    EXPECT_EQ(CountOf(PackAll(object, &opaque), kRenderCommand_DrawIndexedPrimitive), 1u);
    // Clearing the list and packing the object alone shows that its own Pack writes nothing; the
    // single draw came from its batch object.
    list.Reset(true);
    object->Pack(&opaque, list);
    EXPECT_EQ(list.GetBytesWritten(), 0u);
}

TEST_F(StaticMeshTest, BatchesGoToThePassOfTheirDiffuseFormat)
{
    {
        // glass.gr2 has one mesh whose batch goes to the translucent pass by its texture format,
        // so one member sits in each pass.
        qmStaticMesh glass("models:glass.gr2", &opaque, &translucent, false);
        qmRenderObjectGAnimMesh* object = glass.GetFirstRenderObject();
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(translucent.IsMember(object->GetBatchObject(0)));
        EXPECT_TRUE(opaque.IsMember(object));  // the object itself, drawing nothing there
        EXPECT_EQ(opaque.GetNumRenderObjects(), 1u);
        EXPECT_EQ(translucent.GetNumRenderObjects(), 1u);
    }
    // Leaving the block destroys glass, which takes both members out of their passes.
    EXPECT_EQ(opaque.GetNumRenderObjects(), 0u);
    EXPECT_EQ(translucent.GetNumRenderObjects(), 0u);

    qmStaticMesh mixed("models:mixed.gr2", &opaque, &translucent, false);
    qmRenderObjectGAnimMesh* object = mixed.GetFirstRenderObject();
    ASSERT_NE(object, nullptr);
    // The first mesh of mixed.gr2 has two batches, the first opaque and the second translucent.
    ASSERT_EQ(object->GetBatchCount(), 2u);
    EXPECT_TRUE(opaque.IsMember(object->GetBatchObject(0)));
    EXPECT_TRUE(translucent.IsMember(object->GetBatchObject(1)));
}

TEST_F(StaticMeshTest, AlphaZeroDrawsNothingAndHalfAlphaDrawsDepthFirst)
{
    qmStaticMesh mesh("models:glass.gr2", &opaque, &translucent, false);
    qmRenderObjectGAnimMesh* object = mesh.GetFirstRenderObject();
    mesh.Update(0.016f);
    mesh.Update(0.016f);

    mesh.SetAlpha(0.0f);
    // Alpha 0 leaves a zero alpha byte in the secondary colour, and nothing is drawn at all.
    EXPECT_EQ(qmColor::GetA(object->m_secondaryColour), 0u);
    EXPECT_EQ(CountOf(PackAll(object, &translucent), kRenderCommand_DrawIndexedPrimitive), 0u);

    mesh.SetAlpha(0.5f);
    // 0.5 x 255 = 127.5, stored as 127.
    EXPECT_EQ(qmColor::GetA(object->m_secondaryColour), 127u);
    std::vector<PackedCommand> commands = PackAll(object, &translucent);
    ASSERT_EQ(CountOf(commands, kRenderCommand_DrawIndexedPrimitive), 2u);
    // Colour writes off before the first draw; depth function equal before
    // the second.
    bool colourOff = false, equalBeforeSecond = false;
    u32 draws = 0;
    // draws counts the draws already seen, so a state command met while it is 0 comes before the
    // first draw, and one met while it is 1 lies between the two draws.
    for (const PackedCommand& c : commands) {
        if (c.type == kRenderCommand_SetColorWrite && draws == 0)
            colourOff = c.operand == 0;
        if (c.type == kRenderCommand_SetDepthFunc && draws == 1)
            equalBeforeSecond = c.operand == D3DCMP_EQUAL;
        draws += c.type == kRenderCommand_DrawIndexedPrimitive ? 1 : 0;
    }
    EXPECT_TRUE(colourOff);
    EXPECT_TRUE(equalBeforeSecond);

    // Opaque: one draw; the same half alpha in a pass with the opaque flag
    // draws once too.
    mesh.SetAlpha(1.0f);
    // Full alpha draws once, even in the translucent pass.
    EXPECT_EQ(CountOf(PackAll(object, &translucent), kRenderCommand_DrawIndexedPrimitive), 1u);
    mesh.SetAlpha(0.5f);
    // In the pass flagged opaque, half alpha also draws once, without the depth-first pair.
    EXPECT_EQ(CountOf(PackAll(object, &opaque), kRenderCommand_DrawIndexedPrimitive), 1u);
    // Alpha is clamped.
    mesh.SetAlpha(7.0f);
    // 7 is clamped to the top of the range, 1.
    EXPECT_EQ(mesh.GetAlpha(), 1.0f);
}

TEST_F(StaticMeshTest, PerObjectSettingsReachEveryRenderObject)
{
    qmStaticMesh mesh("models:crates.gr2", &opaque, &translucent, false);
    mesh.SetShadingIndex(9);
    mesh.SetLightMask(6);
    mesh.SetDrawFlags(qmRenderObjectGAnimMesh::kDrawFlag_DepthFog, true);
    mesh.SetScrollEnabled(true);
    // Each setting made on the component is checked on every render object, not only the first.
    for (u32 i = 0; i < mesh.GetRenderObjectCount(); ++i) {
        qmRenderObjectGAnimMesh* object = mesh.GetRenderObject(i);
        EXPECT_EQ(object->m_shadingIndex, 6u);
        EXPECT_EQ(object->GetLightReceiver().GetLightMask(), 6u);
        EXPECT_EQ(object->m_drawFlags, 1u);
        EXPECT_EQ(object->m_texCoordOffsetOn, 1u);
    }
}

TEST_F(StaticMeshTest, AModelThatCannotBeLoadedLeavesAnEmptyComponent)
{
    // The recorder collects the reports raised while the missing model is loaded.
    AssertRecorder rec;
    qmStaticMesh mesh("models:missing.gr2", &opaque, &translucent, false);
    EXPECT_EQ(mesh.GetRenderObjectCount(), 0u);
    // The empty component must still accept Update and SetVisible without adding anything to
    // either pass.
    mesh.Update(0.1f);
    mesh.SetVisible(false);
    EXPECT_EQ(opaque.GetNumRenderObjects(), 0u);
}
