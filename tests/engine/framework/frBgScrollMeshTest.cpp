// The background mesh scroller: the wrap rule over hand-worked steps, the
// search for its mesh, moving a parked mesh, letting go of a destroyed one,
// and the reports on bad descriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "FrameworkTestSupport.h"
#include "framework/frBgMesh.h"
#include "framework/frBgScrollMesh.h"
#include "framework/frEnvironment.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEntityFactory.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

namespace {

qmRenderPass* const kScrollOpaque = reinterpret_cast<qmRenderPass*>(0x3000);
qmRenderPass* const kScrollTranslucent = reinterpret_cast<qmRenderPass*>(0x4000);

frBgScrollMeshDesc ScrollDesc(const char* mesh, f32 minX, f32 maxX, f32 speed)
{
    frBgScrollMeshDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.base.entity.scale[0] = desc.base.entity.scale[1] = desc.base.entity.scale[2] = 1.0f;
    desc.base.entity.orientation[0] = 1.0f;
    std::strncpy(desc.base.entity.name, "drift", sizeof(desc.base.entity.name) - 1);
    desc.base.radius = -1.0f;
    desc.base.grooveIndex = -1;
    desc.unused = 0xDEADBEEFu;
    desc.minX = minX;
    desc.maxX = maxX;
    desc.speed = speed;
    std::strncpy(desc.meshName, mesh, sizeof(desc.meshName) - 1);
    return desc;
}

frBgMeshDesc ScrolledMeshDesc(const char* mesh, f32 x, s32 groove = -1)
{
    frBgMeshDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.base.entity.position[0] = x;
    desc.base.entity.position[1] = 2.0f;
    desc.base.entity.position[2] = 7.0f;
    desc.base.entity.scale[0] = desc.base.entity.scale[1] = desc.base.entity.scale[2] = 1.0f;
    desc.base.entity.orientation[0] = 1.0f;
    std::strncpy(desc.base.entity.name, "cloud", sizeof(desc.base.entity.name) - 1);
    desc.base.radius = -1.0f;
    desc.base.grooveIndex = groove;
    desc.isStatic = 1;
    desc.depthOfField = 1.0f;
    std::strncpy(desc.meshName, mesh, sizeof(desc.meshName) - 1);
    return desc;
}

f32 ScrolledX(const qmEntity* entity)
{
    qmVec p;
    entity->GetLocalPosition(p);
    return p.x;
}

class ScrollMeshTest : public ::testing::Test {
protected:
    ScrollMeshTest() : env(kScrollOpaque, kScrollTranslucent, nullptr, nullptr)
    {
        env.SetFullTeardown(true);
        env.SetNames("sky:level1");
    }
    FoundationFrame frame;
    AssertRecorder modelsMissing;  // the meshes load no model
    frEnvironment env;
};

}  // namespace

TEST(frBgScrollMeshStepTest, WrapsBelowTheMinimumToTheMaximumAndAboveTheMaximumToTheMinimum)
{
    struct Case {
        f32 x, speed, seconds, minX, maxX, expected;
    };
    const Case cases[] = {
        {9.0f, 4.0f, 1.0f, 0.0f, 10.0f, 0.0f},     // 13 is above 10: the minimum
        {1.0f, -4.0f, 1.0f, 0.0f, 10.0f, 10.0f},   // -3 is below 0: the maximum
        {2.0f, 4.0f, 1.0f, 0.0f, 10.0f, 6.0f},     // inside: moved
        {9.5f, 1.0f, 0.5f, 0.0f, 10.0f, 10.0f},    // exactly the maximum stays
        {0.5f, -1.0f, 0.5f, 0.0f, 10.0f, 0.0f},    // exactly the minimum stays
        {-3.0f, 2.0f, 0.25f, -5.0f, -1.0f, -2.5f}, // a range below zero
        {50.0f, 0.0f, 1.0f, 0.0f, 10.0f, 0.0f},    // outside and still: above, so the minimum
        {-50.0f, 0.0f, 1.0f, 0.0f, 10.0f, 10.0f},  // below: the maximum
        // Minimum above maximum: below the minimum gives the maximum, which
        // is not above itself.
        {5.0f, 0.0f, 1.0f, 10.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(frBgScrollMesh::Step(c.x, c.speed, c.seconds, c.minX, c.maxX), c.expected)
            << "x " << c.x << " speed " << c.speed << " over " << c.seconds << " s in " << c.minX << ".." << c.maxX;
}

TEST_F(ScrollMeshTest, FindsItsMeshOnceItExistsAndMovesItFrameByFrame)
{
    const frBgScrollMeshDesc desc = ScrollDesc("cloud", 0.0f, 10.0f, 4.0f);
    std::unique_ptr<frBgScrollMesh> scroller(new frBgScrollMesh(&desc, nullptr, &env));
    EXPECT_EQ(scroller->GetTypeId(), ENTITYTYPE_FRBGSCROLLMESH);
    EXPECT_STREQ(scroller->GetMeshName(), "cloud");
    EXPECT_FLOAT_EQ(scroller->GetMinX(), 0.0f);
    EXPECT_FLOAT_EQ(scroller->GetMaxX(), 10.0f);
    EXPECT_FLOAT_EQ(scroller->GetSpeed(), 4.0f);

    // Searching: no background mesh of that name yet (another name does not
    // count).
    const frBgMeshDesc otherDesc = ScrolledMeshDesc("cloud2", 3.0f);
    frBgMesh other(&otherDesc, nullptr, &env);
    scroller->Update(1.0f);
    EXPECT_EQ(scroller->GetMesh(), nullptr);
    EXPECT_FLOAT_EQ(ScrolledX(&other), 3.0f);

    const frBgMeshDesc cloudDesc = ScrolledMeshDesc("cloud", 7.0f);
    std::unique_ptr<frBgMesh> cloud(new frBgMesh(&cloudDesc, nullptr, &env));
    EXPECT_FALSE(cloud->IsMeshDocked());  // a still static mesh is placed, then undocked

    // Found in the frame it appears and moved in that same frame; only x
    // changes. Steps worked by hand in 0..10 at 4 units a second.
    struct Frame {
        f32 seconds, x;
    };
    const Frame frames[] = {
        {0.5f, 9.0f},   // 7 + 2
        {0.5f, 0.0f},   // 11: above, wraps to the minimum
        {1.0f, 4.0f},
        {0.25f, 5.0f},
        {1.25f, 10.0f},  // exactly the maximum
        {0.0f, 10.0f},
        {0.1f, 0.0f},  // 10.4: wraps
    };
    for (const Frame& f : frames) {
        scroller->Update(f.seconds);
        ASSERT_EQ(scroller->GetMesh(), cloud.get());
        qmVec p;
        cloud->GetLocalPosition(p);
        EXPECT_NEAR(p.x, f.x, 1e-5f) << "after " << f.seconds << " s";
        EXPECT_FLOAT_EQ(p.y, 2.0f);
        EXPECT_FLOAT_EQ(p.z, 7.0f);
    }
    // Finding it brought its mesh back into its component list.
    EXPECT_TRUE(cloud->IsMeshDocked());
    EXPECT_FLOAT_EQ(ScrolledX(&other), 3.0f);

    // The mesh is destroyed: let go, and the next one of that name is found.
    cloud.reset();
    scroller->Update(0.5f);
    EXPECT_EQ(scroller->GetMesh(), nullptr);
    const frBgMeshDesc againDesc = ScrolledMeshDesc("cloud", 1.0f);
    frBgMesh again(&againDesc, nullptr, &env);
    scroller->Update(0.5f);
    EXPECT_EQ(scroller->GetMesh(), &again);
    EXPECT_FLOAT_EQ(ScrolledX(&again), 3.0f);
    // The scroller goes first: the mesh it moved is left where it is.
    scroller.reset();
    EXPECT_FLOAT_EQ(ScrolledX(&again), 3.0f);
}

TEST_F(ScrollMeshTest, ItsOwnUpdateRunsNoComponentsChildrenOrDespawnCheck)
{
    const frBgScrollMeshDesc desc = ScrollDesc("none here", 0.0f, 10.0f, 1.0f);
    qmEntity* made = qmFactory::Create(ENTITYTYPE_FRBGSCROLLMESH, &desc, nullptr, &env);
    ASSERT_NE(made, nullptr);
    frBgScrollMesh* scroller = static_cast<frBgScrollMesh*>(made);
    CallLog log;
    ASSERT_TRUE(scroller->AddComponent(NewLog(&log, "component"), true));
    NewEntity(&log, "child", scroller);
    log.clear();
    // Despawning would be asked for at once: radius 0 and no camera.
    scroller->SetRadius(0.0f);
    scroller->SetDespawnWhenOffscreen(true);
    for (int i = 0; i < 3; ++i)
        scroller->Update(0.1f);
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_FALSE(scroller->IsDead());
    EXPECT_FLOAT_EQ(scroller->GetRawTime(), 0.0f);
    QM_DELETE(made);
}

TEST_F(ScrollMeshTest, BadDescriptionsAreReported)
{
    DebugOutputCapture out;
    {
        // Minimum above maximum: reported, and the mesh jumps between them.
        const frBgScrollMeshDesc desc = ScrollDesc("cloud", 10.0f, 0.0f, 1.0f);
        frBgScrollMesh scroller(&desc, nullptr, &env);
        EXPECT_NE(out.Text().find("frBgScrollMesh::frBgScrollMesh(ERROR) \"drift\": the minimum x 10 is above the "
                                  "maximum x 0"),
                  std::string::npos)
            << out.Text();
        const frBgMeshDesc cloudDesc = ScrolledMeshDesc("cloud", 5.0f);
        frBgMesh cloud(&cloudDesc, nullptr, &env);
        scroller.Update(1.0f);  // 6 is below 10: the maximum, 0
        EXPECT_FLOAT_EQ(ScrolledX(&cloud), 0.0f);
        scroller.Update(1.0f);  // 1 is below 10: 0 again
        EXPECT_FLOAT_EQ(ScrolledX(&cloud), 0.0f);
    }
    {
        // No mesh name: reported; it never takes a mesh with an empty name.
        out.Clear();
        const frBgScrollMeshDesc desc = ScrollDesc("", 0.0f, 10.0f, 1.0f);
        frBgScrollMesh scroller(&desc, nullptr, &env);
        EXPECT_NE(out.Text().find("frBgScrollMesh::frBgScrollMesh(ERROR) \"drift\" names no mesh"), std::string::npos)
            << out.Text();
        const frBgMeshDesc unnamedDesc = ScrolledMeshDesc("", 5.0f);
        frBgMesh unnamed(&unnamedDesc, nullptr, &env);
        scroller.Update(1.0f);
        EXPECT_EQ(scroller.GetMesh(), nullptr);
        EXPECT_FLOAT_EQ(ScrolledX(&unnamed), 5.0f);
    }
    {
        // A name that fills its field without a terminator is cut at 31.
        frBgScrollMeshDesc desc = ScrollDesc("x", 0.0f, 10.0f, 1.0f);
        std::memset(desc.meshName, 'n', sizeof(desc.meshName));
        frBgScrollMesh scroller(&desc, nullptr, &env);
        EXPECT_EQ(std::strlen(scroller.GetMeshName()), 31u);
    }
    {
        // Without a description: the check names the class.
        AssertRecorder rec;
        frBgScrollMesh scroller(nullptr, nullptr, &env);
        EXPECT_TRUE(rec.Saw("frBgScrollMesh::PopulateDescMembers() Null description used"));
        EXPECT_STREQ(scroller.GetMeshName(), "");
        scroller.Update(1.0f);
        EXPECT_EQ(scroller.GetMesh(), nullptr);
    }
}
