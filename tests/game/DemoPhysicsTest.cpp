// The demo level's physics: a level collision record made into a mesh body
// by the game's static-collision creator, and the demo boxes falling onto it
// and coming to rest.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "files/qmStaticCollisionFormat.h"
#include "framework/qmEntity.h"
#include "game/DemoPhysics.h"
#include "game/geLevelCollision.h"
#include "memory/qmMemory.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/PhysicsTestBodies.h"

namespace {

// One shape block of a record set (header, vertices, triangles), in u32
// words so that its arrays are aligned as the checked file's are.
std::vector<u32> ShapeBlock(const PhysicsTestSlab& slab)
{
    const u32 vertexWords = static_cast<u32>(slab.vertices.size());
    const u32 header = qmStaticCollisionFormat::kShapeHeaderSize;
    std::vector<u32> block(header / 4 + vertexWords + slab.indices.size(), 0);
    u8* bytes = reinterpret_cast<u8*>(block.data());
    const u32 values[4][2] = {{qmStaticCollisionFormat::kShape_VertexCount, vertexWords / 3},
                              {qmStaticCollisionFormat::kShape_Vertices, header},
                              {qmStaticCollisionFormat::kShape_TriangleCount,
                               static_cast<u32>(slab.indices.size() / 3)},
                              {qmStaticCollisionFormat::kShape_Triangles, header + vertexWords * 4}};
    for (const auto& v : values)
        std::memcpy(bytes + v[0], &v[1], 4);
    std::memcpy(bytes + header, slab.vertices.data(), vertexWords * 4);
    std::memcpy(bytes + header + vertexWords * 4, slab.indices.data(), slab.indices.size() * 4);
    return block;
}

}  // namespace

TEST(DemoPhysics, BoxesFallOntoTheLevelCollisionAndComeToRest)
{
    qmPhysicsScene scene(nullptr);
    const PhysicsTestSlab slab(0.62f, -170.0f, 170.0f, -2.5f, 0.5f);
    const std::vector<u32> block = ShapeBlock(slab);
    qmEntity* root = QM_NEW(g_engineHeap) qmEntity(nullptr, nullptr);
    qmEntity* level =
        geCreateLevelCollision(root, &scene, nullptr, reinterpret_cast<const u8*>(block.data()), 0, 0x1);
    ASSERT_NE(level, nullptr);
    root->AddChild(level);
    ASSERT_TRUE(IsPhysicsBodyComponent(level->GetMainComponent()));
    // The record's collide-as; collide-with everything.
    EXPECT_EQ(level->GetCollideAs(), 0x1u);
    EXPECT_EQ(level->GetCollideWith(), ~0ull);

    DebugOutputCapture output;
    AssertRecorder recorder;
    {
        DemoPhysics demo(&scene);
        // Five drops a still camera at x = 5 sees: each of the first four
        // boxes has landed and rests on the ground, its centre half a box
        // above y = 0.62, where it fell.
        const qmVec camera(5.0f, 1.1f, -35.0f);
        for (int frame = 0; frame < 60 * 7; ++frame) {
            demo.Update(1.0f / 60.0f, camera);
            scene.Step(1.0f / 60.0f);
        }
        for (u32 i = 0; i < 4; ++i) {
            qmRigidBodyComponent* box = demo.GetBox(i);
            ASSERT_NE(box, nullptr) << i;
            qmVec position;
            box->GetPosition(position);
            EXPECT_NEAR(position.y, 0.62f + DemoPhysics::kHalfExtent, 0.01f) << i;
            // Within a box or two of where it was dropped (a spinning box
            // may tip over as it lands).
            EXPECT_NEAR(position.x, 5.0f, 1.5f) << i;
            EXPECT_LT(box->GetLinearVelocity().Length(), 0.01f) << i;
        }
        EXPECT_NE(output.Text().find("DemoPhysics: box 0 at rest at (5."), std::string::npos) << output.Text();
    }
    EXPECT_EQ(recorder.Count(), 0u) << "no file system and no models: nothing to report";
    // The level entity goes with its parent, and its body with it.
    QM_DELETE(root);
    EXPECT_EQ(scene.GetWorld()->getNumCollisionObjects(), 0);
}

TEST(DemoPhysics, TheCreatorRefusesToWorkWithoutAScene)
{
    const PhysicsTestSlab slab(0.0f, -1.0f, 1.0f, -1.0f, 1.0f);
    const std::vector<u32> block = ShapeBlock(slab);
    EXPECT_EQ(geCreateLevelCollision(nullptr, nullptr, nullptr, reinterpret_cast<const u8*>(block.data()), 0, 1),
              nullptr);
}
