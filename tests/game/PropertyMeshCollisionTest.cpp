// The box of a property mesh: the arithmetic against hand-worked matrices,
// and GetPropertyMeshExtents on a model with and without the part; the
// collision made from it (a box character's controller, a box body), with
// and without the part; and a defense volume shaped by the model's
// "defense_collision" part.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/PropertyMeshCollision.h"
#include "files/qmFileSystemJob.h"
#include "math/qmBox.h"
#include "physics/frDefenseComponent.h"
#include "physics/qmBoxCharacterComponent.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"
#include "model/ModelSource.h"
#include "model/ModelWriter.h"
#include "render/qmAnimMesh.h"
#include "render/qmMeshManager.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderPass.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/FileSystemTestFixture.h"
#include "support/PhysicsTestBodies.h"
#include "support/RenderTestWindow.h"

namespace {

// A matrix in the engine's layout (column vectors) from its three axis
// columns and its translation.
qmMatrix44 FromColumns(const qmVec& x, const qmVec& y, const qmVec& z, const qmVec& at = qmVec())
{
    // Fills m.m as four rows of four, row r and column c at index 4r + c: axis column c takes
    // indices c, 4 + c and 8 + c, and the translation fills column 3 at indices 3, 7 and 11. The
    // bottom row keeps whatever qmMatrix44's default construction left there.
    qmMatrix44 m;
    const qmVec columns[3] = {x, y, z};
    for (u32 c = 0; c < 3; ++c) {
        m.m[c] = columns[c].x;
        m.m[4 + c] = columns[c].y;
        m.m[8 + c] = columns[c].z;
    }
    m.m[3] = at.x;
    m.m[7] = at.y;
    m.m[11] = at.z;
    return m;
}

// Both the half extents and the centre written back are all zero.
void ExpectZeroBox(const qmVec& half, const qmVec& centre)
{
    // Exact equality rather than EXPECT_NEAR: a missing part must give exact zeros, and the
    // callers seed the centre with non-zero values so that a centre left unwritten fails here.
    EXPECT_EQ(half.x, 0.0f);
    EXPECT_EQ(half.y, 0.0f);
    EXPECT_EQ(half.z, 0.0f);
    EXPECT_EQ(centre.x, 0.0f);
    EXPECT_EQ(centre.y, 0.0f);
    EXPECT_EQ(centre.z, 0.0f);
}

}  // namespace

TEST(PropertyMeshCollision, BoxExtentsFollowTheScaleAndTurnOfThePartMatrix)
{
    // The cosine and sine of 45 degrees, about 0.7071, used as the axis entries of the turned
    // case.
    const f32 r = std::sqrt(0.5f);
    // Each case is a part matrix, a full local size and local centre, and the half extents and
    // centre expected back. In every row, expected half component i is the sum of |column i| times
    // the local half extents, and expected centre component i is column i dotted with the local
    // centre. For the 45 degree row, with local half (1, 1, 1): |(r, r, 0)| dotted with (1, 1, 1)
    // gives 2r, and (-r, r, 0) dotted with the centre (1, 0, 0) gives -r.
    struct BoxCase {
        const char* name;
        qmMatrix44 world;
        f32 size[3];
        f32 centre[3];
        qmVec half;
        qmVec middle;
    };
    const BoxCase cases[] = {
        {"identity", FromColumns({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), {2, 4, 6}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
        // The translation moves neither.
        {"scale 2, moved", FromColumns({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {10, 20, 30}), {2, 4, 6}, {1, 2, 3},
         {2, 4, 6}, {2, 4, 6}},
        {"scales 2, 3, 4", FromColumns({2, 0, 0}, {0, 3, 0}, {0, 0, 4}), {2, 2, 2}, {1, 1, 1}, {2, 3, 4}, {2, 3, 4}},
        // x turns into y: the half extents of x and y swap.
        {"90 degrees about z", FromColumns({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}), {2, 4, 6}, {1, 2, 3}, {2, 1, 3},
         {2, -1, 3}},
        // A unit cube turned by 45 degrees reaches sqrt(2) along x and y.
        {"45 degrees about z", FromColumns({r, r, 0}, {-r, r, 0}, {0, 0, 1}), {2, 2, 2}, {1, 0, 0},
         {2 * r, 2 * r, 1}, {r, -r, 0}},
        {"scale 2 and 90 degrees about x", FromColumns({2, 0, 0}, {0, 0, 2}, {0, -2, 0}), {2, 4, 6}, {1, 2, 3},
         {2, 6, 4}, {2, 6, -4}},
        {"degenerate", FromColumns({0, 0, 0}, {0, 0, 0}, {0, 0, 0}), {2, 4, 6}, {1, 2, 3}, {0, 0, 0}, {0, 0, 0}},
    };
    // The centre starts at 99 in every component, so a centre the call never writes fails the
    // checks below.
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        qmVec middle(99, 99, 99);
        const qmVec half = PropertyMeshBoxExtents(c.world, c.size, c.centre, &middle);
        EXPECT_NEAR(half.x, c.half.x, 1e-5f);
        EXPECT_NEAR(half.y, c.half.y, 1e-5f);
        EXPECT_NEAR(half.z, c.half.z, 1e-5f);
        EXPECT_NEAR(middle.x, c.middle.x, 1e-5f);
        EXPECT_NEAR(middle.y, c.middle.y, 1e-5f);
        EXPECT_NEAR(middle.z, c.middle.z, 1e-5f);
        // The centre is optional.
        const qmVec again = PropertyMeshBoxExtents(c.world, c.size, c.centre, nullptr);
        EXPECT_EQ(again.x, half.x);
    }
}

TEST(PropertyMeshCollision, WithoutThePartExtentsAndCentreAreZero)
{
    qmVec centre(5, 6, 7);
    // With no model the call still writes the centre: (5, 6, 7) must come back as zero.
    qmVec half = GetPropertyMeshExtents(nullptr, "world_collision", &centre);
    ExpectZeroBox(half, centre);
    // With every pointer null the call must return without writing anywhere.
    half = GetPropertyMeshExtents(nullptr, nullptr, nullptr);
    EXPECT_EQ(half.x + half.y + half.z, 0.0f);
}

namespace {

// A model "models:prop.gr2" with a body and the property mesh
// "world_collisionidle.gr2" (the box of "world_collision" while "idle.gr2"
// plays; size 2 x 4 x 6 about (1, 2, 3)), and the animations "idle.gr2" and
// "walk.gr2"; loaded on a render device with the mesh manager.
class PropertyMeshModelTest : public FileSystemTest {
protected:
    // The render device is opened before the pak is loaded and the mesh manager started; TearDown
    // undoes these steps in reverse order.
    void SetUp() override
    {
        FileSystemTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenRenderDevice(m_window, m_device));
        WritePak("models.pak", {{"models:prop.gr2", PropModel()}});
        ASSERT_EQ(Load("models.pak"), qmFileSystemJob::ePackageState_Loaded);
        qmMeshManager::Init();
    }

    // The mesh manager is shut down and the release list run while the device still exists; only
    // then is the device dropped.
    void TearDown() override
    {
        qmMeshManager::Shutdown();
        RunReleaseList();
        m_device.reset();
        FileSystemTest::TearDown();
    }

    // Builds the model through SourceBuilder, writes it to bytes and returns them as a string for
    // WritePak. On a write error the EXPECT fails and an empty string goes into the pak.
    static std::string PropModel()
    {
        bvmodel::SourceBuilder source;
        // An 8 x 8 RGBA texture, four bytes a texel, every byte 255.
        const std::vector<uint8_t> white(8 * 8 * 4, 255);
        const int texture = source.AddTexture("white.png", 8, 8, white, "S3TC", 1);
        const int material = source.AddMaterial("white", {{"Diffuse color", texture}});
        const int root = source.AddNode("prop", -1);
        bvmodel::SourceBuilder::Vertices body;
        std::vector<uint32_t> bodyIndices;
        // The visible body: a unit box at the origin with the white material.
        bvmodel::AppendBox(body, bodyIndices, {0, 0, 0}, {1, 1, 1});
        source.AddMesh("body", root, body, {{bodyIndices, material}});
        bvmodel::SourceBuilder::Vertices box;
        std::vector<uint32_t> boxIndices;
        bvmodel::AppendBox(box, boxIndices, {1, 2, 3}, {2, 4, 6});
        // The part name and the animation name are joined into one mesh name; material -1 gives
        // the box no material.
        source.AddMesh("world_collisionidle.gr2", root, box, {{boxIndices, -1}});
        // The defense volume of "idle": 1 x 2 x 0.5 about (0, 1, 0), active
        // from the start.
        bvmodel::SourceBuilder::Vertices defense;
        std::vector<uint32_t> defenseIndices;
        bvmodel::AppendBox(defense, defenseIndices, {0, 1, 0}, {1, 2, 0.5f});
        // (A node carries one mesh: this one hangs from a node of its own.)
        const int defenseNode = source.AddNode("defenseholder", root);
        const int defenseMesh =
            source.AddMesh("defense_collisionidle.gr2", defenseNode, defense, {{defenseIndices, -1}});
        // One property track named "active" with a single key at time 0 of value 1; it is stored
        // under "qmProperties" in the defense mesh's extras.
        tinygltf::Value::Object track;
        track["type"] = tinygltf::Value(1);
        track["name"] = tinygltf::Value(std::string("active"));
        track["times"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(0.0)});
        track["values"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(1)});
        tinygltf::Value::Object block;
        block["tracks"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(track)});
        tinygltf::Value::Object data;
        data["qmProperties"] = tinygltf::Value(block);
        bvmodel::SourceBuilder::SetExtendedData(source.model.meshes[defenseMesh].extras, data);
        // Both animations key the root's rotation at times 0 and 1 with the identity quaternion,
        // so playing them does not turn the part matrix.
        for (const char* name : {"idle.gr2", "walk.gr2"})
            source.AddAnimation(name, {{root, "rotation", {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1}}});
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(bvmodel::WriteModel(source.model, ".", bytes, error)) << error;
        return std::string(bytes.begin(), bytes.end());
    }

    RenderTestWindow m_window;
    std::unique_ptr<qmRenderDevice> m_device;
    qmRenderPass m_opaque;
    qmRenderPass m_translucent;
};

}  // namespace

TEST_F(PropertyMeshModelTest, ThePartOfTheCurrentAnimationGivesTheBoxScaledInWorldAxes)
{
    AssertRecorder asserts;
    // Animation index 0 is "idle" and index 1 is "walk", in the order they were added.
    qmAnimMesh model("models:prop.gr2", &m_opaque, &m_translucent, nullptr, 0, false);
    ASSERT_EQ(model.GetAnimCount(), 2u);
    model.m_scale = qmVec(2, 3, 4);
    model.m_position = qmVec(10, 20, 30);  // moves neither the extents nor the centre
    model.PlayAnimation(0, 0, 0.0f, 1.0f, 0.0f);
    model.Update(0.1f);

    qmVec centre;
    const qmVec half = GetPropertyMeshExtents(&model, "world_collision", &centre);
    // Local half (1, 2, 3) times the scale (2, 3, 4) is (2, 6, 12), and the local centre (1, 2, 3)
    // scaled the same way is (2, 6, 12) as well.
    EXPECT_NEAR(half.x, 2.0f, 1e-4f);
    EXPECT_NEAR(half.y, 6.0f, 1e-4f);
    EXPECT_NEAR(half.z, 12.0f, 1e-4f);
    EXPECT_NEAR(centre.x, 2.0f, 1e-4f);
    EXPECT_NEAR(centre.y, 6.0f, 1e-4f);
    EXPECT_NEAR(centre.z, 12.0f, 1e-4f);
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(PropertyMeshModelTest, WithoutThePartForTheAnimationOrAnyAnimationTheBoxIsZero)
{
    AssertRecorder asserts;
    qmAnimMesh model("models:prop.gr2", &m_opaque, &m_translucent, nullptr, 0, false);
    struct ZeroCase {
        const char* name;
        s32 animation;  // -1: none plays
        const char* mesh;
    };
    // The cases share one model and run in order: "no animation" comes first because nothing has
    // played yet, and each later case replaces the animation before it.
    const ZeroCase cases[] = {
        {"no animation", -1, "world_collision"},
        {"walk has no such part", 1, "world_collision"},
        {"another mesh name", 0, "ledge_collision"},
        {"the body is no property mesh of idle", 0, "body"},
    };
    for (const ZeroCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.animation >= 0) {
            model.PlayAnimation(c.animation, 0, 0.0f, 1.0f, 0.0f);
            model.Update(0.1f);
        }
        qmVec centre(5, 6, 7);
        const qmVec half = GetPropertyMeshExtents(&model, c.mesh, &centre);
        ExpectZeroBox(half, centre);
    }
    EXPECT_EQ(asserts.Count(), 0u);
}

namespace {

// The prop model of the fixture playing "idle" (which has the property mesh
// "world_collisionidle.gr2") or "walk" (which has none), scaled by (2, 3, 4):
// the box is half (2, 6, 12) about (2, 6, 12), worked out above.
void PlayPropAnimation(qmAnimMesh& model, s32 animation)
{
    // The position is reset to (7, 8, 9) on every call, so a test can tell whether a later step
    // moved the model.
    model.m_scale = qmVec(2, 3, 4);
    model.m_position = qmVec(7, 8, 9);
    model.PlayAnimation(animation, 0, 0.0f, 1.0f, 0.0f);
    model.Update(0.1f);
}

}  // namespace

TEST_F(PropertyMeshModelTest, WorldCollisionIsABoxBodyOfThePartWithTheModelMovedOntoItsCentre)
{
    AssertRecorder asserts;
    qmPhysicsScene scene(nullptr);
    qmAnimMesh model("models:prop.gr2", &m_opaque, &m_translucent, nullptr, 0, false);
    PlayPropAnimation(model, 0);
    // The full box is twice the half extents (2, 6, 12): 4 x 12 x 24.
    PhysicsBodyPtr body(CreateWorldCollision(nullptr, &model, &scene));
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(body->HasBody());
    qmBox bounds;
    body->GetAabb(bounds);
    EXPECT_NEAR(bounds.GetMax().x - bounds.GetMin().x, 4.0f, 1e-4f);
    EXPECT_NEAR(bounds.GetMax().y - bounds.GetMin().y, 12.0f, 1e-4f);
    EXPECT_NEAR(bounds.GetMax().z - bounds.GetMin().z, 24.0f, 1e-4f);
    EXPECT_FLOAT_EQ(body->GetMass(), 1.0f);  // a dynamic box
    // The model is placed at minus the box centre (2, 6, 12), replacing the (7, 8, 9) it had.
    EXPECT_NEAR(model.m_position.x, -2.0f, 1e-4f);
    EXPECT_NEAR(model.m_position.y, -6.0f, 1e-4f);
    EXPECT_NEAR(model.m_position.z, -12.0f, 1e-4f);
    EXPECT_EQ(asserts.Count(), 0u);

    // Without the part there is no box: reported, no body, the model unmoved.
    PlayPropAnimation(model, 1);
    DebugOutputCapture output;
    EXPECT_EQ(CreateWorldCollision(nullptr, &model, &scene), nullptr);
    EXPECT_NE(output.Text().find("qmPhysicsScene::CreateBoxBody(ERROR)"), std::string::npos);
    EXPECT_EQ(model.m_position.x, 7.0f);
    // A null model or a null scene returns no body.
    EXPECT_EQ(CreateWorldCollision(nullptr, nullptr, &scene), nullptr);
    EXPECT_EQ(CreateWorldCollision(nullptr, &model, nullptr), nullptr);
}

TEST_F(PropertyMeshModelTest, ACharacterControllerIsSizedFromThePartAndTakesTheRecord)
{
    AssertRecorder asserts;
    qmPhysicsScene scene(nullptr);
    qmAnimMesh model("models:prop.gr2", &m_opaque, &m_translucent, nullptr, 0, false);
    PlayPropAnimation(model, 0);
    qmBoxCharacterComponent character(nullptr, &scene);
    // The record's fields are handed on to the controller; halfExtents is filled in by the call
    // from the part.
    PropertyMeshControllerRecord record;
    record.stepHeight = 0.5f;
    record.priority = 3;
    record.pushable = 1;
    record.mask = qmCollisionMask(1ull << 40, 0x5);
    record.axisLocks = qmPhysicsCharacterController::kLock_Z;
    ASSERT_TRUE(AttachCollisionFromPropertyMesh(&character, record, &model, "world_collision"));
    EXPECT_NEAR(record.halfExtents[0], 2.0f, 1e-4f);
    EXPECT_NEAR(record.halfExtents[1], 6.0f, 1e-4f);
    EXPECT_NEAR(record.halfExtents[2], 12.0f, 1e-4f);
    const qmPhysicsCharacterController* controller = character.GetController();
    ASSERT_NE(controller, nullptr);
    EXPECT_NEAR(controller->GetSize().x, 2.0f, 1e-4f);
    EXPECT_NEAR(controller->GetSize().y, 6.0f, 1e-4f);
    EXPECT_NEAR(controller->GetSize().z, 12.0f, 1e-4f);
    EXPECT_FLOAT_EQ(controller->GetStepHeight(), 0.5f);
    EXPECT_FLOAT_EQ(controller->GetSlopeLimit(), kPropertyMeshSlopeLimit);
    EXPECT_EQ(controller->GetPriority(), 3u);
    EXPECT_TRUE(character.GetControllerFlag());
    EXPECT_EQ(controller->GetAxisLocks() & qmPhysicsCharacterController::kLock_Z,
              static_cast<u32>(qmPhysicsCharacterController::kLock_Z));
    // The mask's first value becomes collide-as and its second collide-with.
    EXPECT_EQ(character.GetCollideAs(), 1ull << 40);
    EXPECT_EQ(character.GetCollideWith(), 0x5u);
    // As with the box body, the model is moved to minus the centre: y goes from 8 to -6.
    EXPECT_NEAR(model.m_position.y, -6.0f, 1e-4f);
    EXPECT_EQ(asserts.Count(), 0u);

    // Without the part the extents are zero and no controller is made.
    qmBoxCharacterComponent without(nullptr, &scene);
    // halfExtents[0] is seeded with 9 so that the zeroing by the failed attach shows.
    PropertyMeshControllerRecord empty;
    empty.halfExtents[0] = 9.0f;
    DebugOutputCapture output;
    EXPECT_FALSE(AttachCollisionFromPropertyMesh(&without, empty, &model, "ledge_collision"));
    EXPECT_EQ(empty.halfExtents[0], 0.0f);
    EXPECT_EQ(without.GetController(), nullptr);
    EXPECT_NE(output.Text().find("qmBoxCharacterComponent::CreateController(ERROR)"), std::string::npos);
    // Still -6 from the first attach: the failed call does not move the model.
    EXPECT_NEAR(model.m_position.y, -6.0f, 1e-4f);  // unmoved
    // A null component also fails.
    EXPECT_FALSE(AttachCollisionFromPropertyMesh(nullptr, empty, &model, "world_collision"));
}

TEST_F(PropertyMeshModelTest, ADefenseVolumeTakesTheBoxOfItsMeshPartWhileThePartIsActive)
{
    AssertRecorder asserts;
    qmPhysicsScene scene(nullptr);
    qmAnimMesh model("models:prop.gr2", &m_opaque, &m_translucent, nullptr, 0, false);
    model.m_scale = qmVec(2, 3, 4);
    model.PlayAnimation(0, 0, 0.0f, 1.0f, 0.0f);
    model.Update(0.1f);
    // Built over the scaled model playing "idle"; the model's position is left at its default
    // here.
    frDefenseComponent defense(nullptr, &scene, &model);
    // The collide-as mask applies only while the part is active: 0x8 with "idle" and 0 once "walk"
    // plays.
    defense.SetActiveCollideAs(qmCollisionMask(0x8, 0));
    defense.Update(0.1f);
    // Half (1 x 2) / 2 scaled by (2, 3) = (1, 3); depth 1 without "realDepth";
    // the centre (0, 1, 0) under the scale is (0, 3, 0).
    qmBox bounds;
    defense.GetAabb(bounds);
    EXPECT_NEAR(bounds.GetMin().x, -1.0f, 1e-4f);
    EXPECT_NEAR(bounds.GetMax().x, 1.0f, 1e-4f);
    EXPECT_NEAR(bounds.GetMin().y, 0.0f, 1e-4f);
    EXPECT_NEAR(bounds.GetMax().y, 6.0f, 1e-4f);
    EXPECT_NEAR(bounds.GetMin().z, -1.0f, 1e-4f);
    EXPECT_NEAR(bounds.GetMax().z, 1.0f, 1e-4f);
    EXPECT_EQ(defense.GetShapeKind(), frFrameShape::kKind_Box);
    EXPECT_EQ(defense.GetCollideAs(), 0x8u);
    EXPECT_TRUE(defense.IsKinematic());

    // "walk" has no defense part: nothing for attacks to find.
    model.PlayAnimation(1, 0, 0.0f, 1.0f, 0.0f);
    model.Update(0.1f);
    // The defense volume reads the model's new animation only when it is updated.
    defense.Update(0.1f);
    EXPECT_EQ(defense.GetCollideAs(), 0u);
    EXPECT_EQ(asserts.Count(), 0u);
}
