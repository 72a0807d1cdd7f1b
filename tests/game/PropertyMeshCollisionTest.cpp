// The box of a property mesh: the arithmetic against hand-worked matrices,
// and GetPropertyMeshExtents on a model with and without the part.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/PropertyMeshCollision.h"
#include "files/qmFileSystemJob.h"
#include "model/ModelSource.h"
#include "model/ModelWriter.h"
#include "render/qmAnimMesh.h"
#include "render/qmMeshManager.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderPass.h"
#include "support/AssertRecorder.h"
#include "support/FileSystemTestFixture.h"
#include "support/RenderTestWindow.h"

namespace {

// A matrix in the engine's layout (column vectors) from its three axis
// columns and its translation.
qmMatrix44 FromColumns(const qmVec& x, const qmVec& y, const qmVec& z, const qmVec& at = qmVec())
{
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
    const f32 r = std::sqrt(0.5f);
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
    qmVec half = GetPropertyMeshExtents(nullptr, "world_collision", &centre);
    ExpectZeroBox(half, centre);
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
    void SetUp() override
    {
        FileSystemTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenRenderDevice(m_window, m_device));
        WritePak("models.pak", {{"models:prop.gr2", PropModel()}});
        ASSERT_EQ(Load("models.pak"), qmFileSystemJob::ePackageState_Loaded);
        qmMeshManager::Init();
    }

    void TearDown() override
    {
        qmMeshManager::Shutdown();
        RunReleaseList();
        m_device.reset();
        FileSystemTest::TearDown();
    }

    static std::string PropModel()
    {
        bvmodel::SourceBuilder source;
        const std::vector<uint8_t> white(8 * 8 * 4, 255);
        const int texture = source.AddTexture("white.png", 8, 8, white, "S3TC", 1);
        const int material = source.AddMaterial("white", {{"Diffuse color", texture}});
        const int root = source.AddNode("prop", -1);
        bvmodel::SourceBuilder::Vertices body;
        std::vector<uint32_t> bodyIndices;
        bvmodel::AppendBox(body, bodyIndices, {0, 0, 0}, {1, 1, 1});
        source.AddMesh("body", root, body, {{bodyIndices, material}});
        bvmodel::SourceBuilder::Vertices box;
        std::vector<uint32_t> boxIndices;
        bvmodel::AppendBox(box, boxIndices, {1, 2, 3}, {2, 4, 6});
        source.AddMesh("world_collisionidle.gr2", root, box, {{boxIndices, -1}});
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
    qmAnimMesh model("models:prop.gr2", &m_opaque, &m_translucent, nullptr, 0, false);
    ASSERT_EQ(model.GetAnimCount(), 2u);
    model.m_scale = qmVec(2, 3, 4);
    model.m_position = qmVec(10, 20, 30);  // moves neither the extents nor the centre
    model.PlayAnimation(0, 0, 0.0f, 1.0f, 0.0f);
    model.Update(0.1f);

    qmVec centre;
    const qmVec half = GetPropertyMeshExtents(&model, "world_collision", &centre);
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
