// The contact shadow in a real physics scene: rays answered a step later place
// its grid over flat ground, a slope and a ledge (hand-worked heights and
// widths), the fade follows the height, counts and indices of the grid, a
// missing ground hides it, mode 2 casts the middle ray alone, a resting owner
// casts nothing, and the screen checks hide it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/qmShadowComponent.h"
#include "math/qmFoundationStack.h"
#include "math/qmQuaternion.h"
#include "memory/qmMemory.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmPhysicsSystem.h"
#include "physics/qmRigidBodyComponent.h"
#include "render/qmCamera.h"
#include "render/qmIndexBuffer.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "render/qmRenderTransferList.h"
#include "render/qmTexture.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/PhysicsTestBodies.h"
#include "support/RenderTestWindow.h"

namespace {

constexpr f32 kShadowStep = 1.0f / 60.0f;
const qmCollisionMask kShadowGroundMask(~0ull, ~0ull);

// A mesh body: a plane y = slope x over [-5, 5] in x and z.
struct ShadowSlope : PhysicsTestMesh {
    explicit ShadowSlope(f32 slope)
    {
        vertices = {-5, -5 * slope, -5, 5, 5 * slope, -5, 5, 5 * slope, 5, -5, -5 * slope, 5};
        indices = {0, 3, 2, 0, 2, 1};
    }
};

class ShadowComponentTest : public RenderDeviceFixture {
protected:
    void SetUp() override
    {
        RenderDeviceFixture::SetUp();
        m_transfers.reset(new qmRenderTransferList(qmRenderTransferList::kDefaultSize));
        const u8 id = m_system.CreatePhysicsScene(0, 0, 0, false, true);
        m_scene = m_system.GetPhysicsScene(id);
        m_sceneQuery = m_system.GetSceneQuery(id);
        ASSERT_NE(m_scene, nullptr);
        m_pass = qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent);
        ASSERT_NE(m_pass, nullptr);
        m_savedCamera = m_pass->GetCamera();
        // Orthographic, 192 x 108 units around the origin.
        m_camera.InitDefault2D();
        m_camera.UpdateViewProjection();
        m_pass->SetCamera(&m_camera);
        qmFoundationStack::Reset();
    }

    void TearDown() override
    {
        m_shadows.clear();
        m_bodies.clear();
        m_system.DestroyAll();
        m_pass->SetCamera(m_savedCamera);
        qmFoundationStack::Reset();
        RunReleaseList();
        m_transfers.reset();
        RenderDeviceFixture::TearDown();
    }

    // A static box with its top face at y = top over [x0, x1] x [-5, 5].
    qmRigidBodyComponent* AddGround(f32 top, f32 x0, f32 x1, u64 collideAs = ~0ull)
    {
        qmRigidBodyComponent* body = m_scene->CreateBoxBody(nullptr, (x1 - x0) / 2, 0.5f, 5.0f, false);
        EXPECT_NE(body, nullptr);
        if (!body)
            return nullptr;
        body->SetCollisionMask(qmCollisionMask(collideAs, ~0ull));
        body->SetPosition(qmVec((x0 + x1) / 2, top - 0.5f, 0));
        m_bodies.emplace_back(body);
        return body;
    }

    void AddSlope(const ShadowSlope& slope)
    {
        qmRigidBodyComponent* body = m_scene->CreateStaticMesh(nullptr, slope.Mesh(), kShadowGroundMask, 0, false);
        ASSERT_NE(body, nullptr);
        m_bodies.emplace_back(body);
    }

    // Half width 1, height 0.5, 2 x 1 half cells (5 x 3 vertices).
    qmShadowComponent* MakeShadow(s32 mode = qmShadowComponent::kMode_Row, u32 sweeps = 5, u32 columns = 2,
                                  u32 rows = 1)
    {
        m_shadows.push_back(std::make_unique<qmShadowComponent>(nullptr, m_sceneQuery));
        qmShadowComponent* shadow = m_shadows.back().get();
        EXPECT_TRUE(shadow->Init(nullptr, 1.0f, 0.5f, columns, rows, 1, ~0ull, mode, sweeps));
        shadow->SetTexture(&m_texture);
        return shadow;
    }

    // One frame: the shadow updates with its owner at p, then the scene steps.
    void Frame(qmShadowComponent* shadow, const qmVec& p)
    {
        qmFoundationStack::Push(p, qmQuaternion(), qmVec(1, 1, 1), 0);
        shadow->Update(kShadowStep);
        qmFoundationStack::Pop();
        m_system.Update(kShadowStep);
    }

    void Frames(qmShadowComponent* shadow, const qmVec& p, int count)
    {
        for (int i = 0; i < count; ++i)
            Frame(shadow, p);
    }

    // Grid column x and y (from the first grid row), z per grid row.
    static void ExpectGrid(const qmShadowComponent& shadow, const std::vector<f32>& xs, const std::vector<f32>& ys,
                           const std::vector<f32>& zs)
    {
        const u32 columns = static_cast<u32>(xs.size());
        ASSERT_EQ(shadow.GetGridVertexCount(), columns * zs.size());
        for (u32 row = 0; row < zs.size(); ++row)
            for (u32 j = 0; j < columns; ++j) {
                SCOPED_TRACE(testing::Message() << "row " << row << " column " << j);
                const qmVec p = shadow.GetGridPosition(row * columns + j);
                EXPECT_NEAR(p.x, xs[j], 1e-3f);
                EXPECT_NEAR(p.y, ys[j], 1e-3f);
                EXPECT_NEAR(p.z, zs[row], 1e-3f);
            }
    }

    struct BodyDeleter {
        void operator()(qmRigidBodyComponent* body) const { QM_DELETE(body); }
    };

    std::unique_ptr<qmRenderTransferList> m_transfers;
    qmPhysicsSystem m_system;
    qmPhysicsScene* m_scene = nullptr;
    qmSceneQuery* m_sceneQuery = nullptr;
    qmRenderPass* m_pass = nullptr;
    qmCamera* m_savedCamera = nullptr;
    qmCamera m_camera;
    qmTexture m_texture;
    std::vector<std::unique_ptr<qmRigidBodyComponent, BodyDeleter>> m_bodies;
    std::vector<std::unique_ptr<qmShadowComponent>> m_shadows;
};

}  // namespace

TEST_F(ShadowComponentTest, GridCountsIndicesAndUVsFollowTheHalfCounts)
{
    struct Case {
        u32 columns, rows, vertices, indices;
    };
    for (const Case& c : {Case{1, 1, 9, 24}, Case{2, 1, 15, 48}, Case{3, 2, 35, 144}}) {
        SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
        qmShadowComponent* shadow = MakeShadow(qmShadowComponent::kMode_Row, 5, c.columns, c.rows);
        EXPECT_EQ(shadow->GetGridVertexCount(), c.vertices);
        ASSERT_NE(shadow->GetRenderObject().m_vertexBuffer, nullptr);
        EXPECT_EQ(shadow->GetRenderObject().m_vertexBuffer->GetCount(), c.vertices);
        EXPECT_EQ(shadow->GetRenderObject().m_vertexBuffer->GetStride(), 20u);
        EXPECT_EQ(shadow->GetRenderObject().m_vertexBuffer->GetVertexId(), 4u);
        EXPECT_STREQ(shadow->GetRenderObject().m_vertexBuffer->GetDebugName(), "Shadow Component");
        ASSERT_NE(shadow->GetRenderObject().m_indexBuffer, nullptr);
        EXPECT_EQ(shadow->GetRenderObject().m_indexBuffer->GetCount(), c.indices);
        EXPECT_EQ(shadow->GetRenderObject().m_indexBuffer->GetIndexSize(), 2u);
    }

    // 2 x 1: five vertices a row; quad 0 and quad 7 (the last) by hand.
    qmShadowComponent* shadow = m_shadows[1].get();
    qmIndexBuffer* ib = shadow->GetRenderObject().m_indexBuffer;
    const u16* indices = static_cast<const u16*>(ib->Lock(0));
    ASSERT_NE(indices, nullptr);
    const std::vector<u16> first(indices, indices + 6);
    const std::vector<u16> last(indices + 42, indices + 48);
    ib->Unlock();
    EXPECT_EQ(first, (std::vector<u16>{0, 5, 1, 1, 6, 5}));
    EXPECT_EQ(last, (std::vector<u16>{8, 13, 9, 9, 14, 13}));

    struct UV {
        u32 k;
        f32 u, v;
    };
    for (const UV& uv : {UV{0, 0, 0}, UV{3, 0, 0.75f}, UV{7, 0.5f, 0.5f}, UV{14, 1, 1}}) {
        f32 u = -1, v = -1;
        shadow->GetGridUV(uv.k, u, v);
        EXPECT_FLOAT_EQ(u, uv.u) << uv.k;
        EXPECT_FLOAT_EQ(v, uv.v) << uv.k;
    }
}

TEST_F(ShadowComponentTest, BadSettingsAreRefusedAndReported)
{
    struct Case {
        f32 width;
        u32 columns, rows, sweeps;
        s32 mode;
    };
    for (const Case& c : {Case{1, 0, 1, 5, 1}, Case{1, 1, 0, 5, 1}, Case{1, 1, 1, 2, 1}, Case{1, 1, 1, 65, 1},
                          Case{1, 65, 1, 5, 1}, Case{1, 1, 1, 5, 0}, Case{1, 1, 1, 5, 3}, Case{-1, 1, 1, 5, 1}}) {
        AssertRecorder rec;
        DebugOutputCapture output;
        qmShadowComponent shadow(nullptr, m_sceneQuery);
        EXPECT_FALSE(shadow.Init(nullptr, c.width, 0.5f, c.columns, c.rows, 1, 1, c.mode, c.sweeps));
        EXPECT_NE(output.Text().find("qmShadowComponent::Init(ERROR)"), std::string::npos);
        EXPECT_FALSE(shadow.IsInitialised());
        EXPECT_EQ(shadow.GetRenderObject().m_vertexBuffer, nullptr);
        // Updating an uninitialised shadow does nothing.
        shadow.Update(kShadowStep);
        EXPECT_EQ(shadow.GetQuerier().GetPendingCount(), 0u);
    }
    AssertRecorder rec;
    DebugOutputCapture output;
    qmShadowComponent* shadow = MakeShadow();
    EXPECT_FALSE(shadow->Init(nullptr, 1, 0.5f, 2, 1, 1, 1, 1, 5));
    EXPECT_NE(output.Text().find("initialised already"), std::string::npos);
    EXPECT_EQ(shadow->GetGridVertexCount(), 15u);
}

TEST_F(ShadowComponentTest, FlatGroundCastsThreeRaysOnceTheRowChecksOut)
{
    AddGround(0.0f, -10, 10);
    qmShadowComponent* shadow = MakeShadow();
    const qmVec owner(0, 2, 0);

    // The first update casts the full row and shows nothing.
    Frame(shadow, owner);
    EXPECT_FALSE(shadow->IsShown());
    EXPECT_EQ(shadow->GetLastCastCount(), 5u);
    // Results arrive: the row is flat, so three rays follow; still hidden.
    Frame(shadow, owner);
    EXPECT_FALSE(shadow->IsShown());
    EXPECT_EQ(shadow->GetLastCastCount(), 3u);
    EXPECT_EQ(shadow->GetChosen(), 2);
    EXPECT_NEAR(shadow->GetFade(), 0.75f, 1e-4f);
    // Three hits, pulled in by a quarter of the width, the rest
    // interpolated; the grid is 2 x fade x height deep.
    shadow->SetHeightOffset(0.05f);
    Frame(shadow, owner);
    EXPECT_TRUE(shadow->IsShown());
    EXPECT_EQ(shadow->GetLastCastCount(), 3u);
    ExpectGrid(*shadow, {-0.75f, -0.375f, 0, 0.375f, 0.75f}, {0.05f, 0.05f, 0.05f, 0.05f, 0.05f},
               {-0.375f, 0, 0.375f});
    EXPECT_NEAR(shadow->GetRenderObject().m_biasPoint.y, 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ(shadow->GetRenderObject().m_opacity, 0.75f);
    EXPECT_NEAR(shadow->GetRenderObject().m_viewDepthOffset, 0.05f, 1e-6f);
}

TEST_F(ShadowComponentTest, SlopeKeepsTheFullRowAndPullsHeightsTowardTheCentre)
{
    ShadowSlope slope(0.2f);
    AddSlope(slope);
    qmShadowComponent* shadow = MakeShadow();
    const qmVec owner(0, 2, 0);
    Frames(shadow, owner, 3);
    // Ends 0.2 off the centre: not flat (over a fifth of the 0.5 threshold),
    // so every ray is cast each update.
    EXPECT_EQ(shadow->GetLastCastCount(), 5u);
    EXPECT_EQ(shadow->GetState(), 0u);
    EXPECT_EQ(shadow->GetFirstValid(), 0);
    EXPECT_EQ(shadow->GetLastValid(), 4);
    EXPECT_TRUE(shadow->IsShown());
    // Hits at x -1 .. 1 (y = 0.2 x) move in by m = g x 0.25 (g = 1, 0.5 on
    // the left, 1/3, 1 on the right) and their heights by m toward 0.
    ExpectGrid(*shadow, {-0.75f, -0.375f, 0, 0.416667f, 0.75f}, {-0.15f, -0.0875f, 0, 0.0916667f, 0.15f},
               {-0.375f, 0, 0.375f});
}

TEST_F(ShadowComponentTest, LedgeDropIsLeftOutAndTheGridClampsAtTheRunEnd)
{
    // Ground at 0 up to x = 0.6, at -1 after it.
    AddGround(0.0f, -10.6f, 0.6f);
    AddGround(-1.0f, 0.6f, 10.6f);
    qmShadowComponent* shadow = MakeShadow();
    Frames(shadow, qmVec(0, 2, 0), 3);
    EXPECT_EQ(shadow->GetLastCastCount(), 5u);
    EXPECT_EQ(shadow->GetFirstValid(), 0);
    EXPECT_EQ(shadow->GetLastValid(), 3);
    EXPECT_EQ(shadow->GetChosen(), 1);
    // The dropped hit, pulled by 0.25 toward the centre's height, is still
    // 0.75 below it.
    EXPECT_NEAR(shadow->GetHit(4).y, -0.75f, 1e-3f);
    ExpectGrid(*shadow, {-0.75f, -0.375f, 0, 0.416667f, 0.416667f}, {0, 0, 0, 0, 0}, {-0.375f, 0, 0.375f});
    EXPECT_NEAR(shadow->GetRenderObject().m_biasPoint.x, -0.375f, 1e-3f);
}

TEST_F(ShadowComponentTest, FadeFollowsTheHeightAboveTheGround)
{
    AddGround(0.0f, -10, 10);
    struct Case {
        f32 height, fadeHeight, minimum, fade;
    };
    const Case cases[] = {
        {2.0f, 8, 0, 0.75f},   {0.5f, 8, 0, 0.9375f}, {6.0f, 8, 0, 0.25f},   {7.8f, 8, 0, 0.0f},
        {20.0f, 8, 0, 0.0f},   {2.0f, 4, 0, 0.5f},    {4.0f, 8, 0.2f, 0.6f}, {7.8f, 8, 0.2f, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " fade height " << c.fadeHeight << " minimum "
                                        << c.minimum);
        qmShadowComponent* shadow = MakeShadow();
        shadow->SetFadeParams(c.fadeHeight, c.minimum);
        Frames(shadow, qmVec(0, c.height, 0), 2);
        EXPECT_NEAR(shadow->GetFade(), c.fade, 1e-3f);
    }
    // Faded out, the grid shrinks to its centre.
    qmShadowComponent* high = MakeShadow();
    Frames(high, qmVec(0, 7.8f, 0), 3);
    ExpectGrid(*high, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0});
}

TEST_F(ShadowComponentTest, MissingGroundHidesTheShadow)
{
    qmShadowComponent* none = MakeShadow();
    Frames(none, qmVec(0, 2, 0), 4);
    EXPECT_FALSE(none->IsShown());
    EXPECT_EQ(none->GetChosen(), -1);
    EXPECT_EQ(none->GetHit(2).y, qmShadowComponent::kEmpty);

    // Ground that goes away: the next answers have no hits.
    qmRigidBodyComponent* ground = AddGround(0.0f, -10, 10);
    qmShadowComponent* shadow = MakeShadow();
    Frames(shadow, qmVec(0, 2, 0), 3);
    ASSERT_TRUE(shadow->IsShown());
    m_scene->RemoveBody(ground);
    Frames(shadow, qmVec(0, 2.5f, 0), 2);
    EXPECT_FALSE(shadow->IsShown());
    EXPECT_EQ(shadow->GetChosen(), -1);

    // Ground whose collide-as is excluded counts as none.
    AddGround(0.0f, -10, 10, 4);
    qmShadowComponent* excluded = MakeShadow();
    excluded->SetExcludedMask(4);
    Frames(excluded, qmVec(0, 2, 0), 3);
    EXPECT_FALSE(excluded->IsShown());
}

TEST_F(ShadowComponentTest, CentreModeCastsTheMiddleRayAloneAndStretchesAroundIt)
{
    AddGround(0.0f, -10, 10);
    qmShadowComponent* shadow = MakeShadow(qmShadowComponent::kMode_Centre, 15);
    qmFoundationStack::Push(qmVec(3, 2, 0), qmQuaternion(), qmVec(1, 1, 1), 0);
    shadow->Update(kShadowStep);
    qmFoundationStack::Pop();
    ASSERT_EQ(shadow->GetQuerier().GetPendingCount(), 1u);
    const qmQueryRecord* query = shadow->GetQuerier().FindQuery(0);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->GetUserValue(), 7u);
    EXPECT_FLOAT_EQ(query->shape[0], 3.0f);
    EXPECT_FLOAT_EQ(query->shape[4], -1.0f);
    EXPECT_FLOAT_EQ(query->shape[6], 1000.0f);
    m_system.Update(kShadowStep);

    Frames(shadow, qmVec(3, 2, 0), 2);
    EXPECT_EQ(shadow->GetLastCastCount(), 1u);
    EXPECT_TRUE(shadow->IsShown());
    // Columns at rays 0, 3.5, 7, 10.5 and 14 of a row from 3 - 0.75 to 3 + 0.75.
    ExpectGrid(*shadow, {2.25f, 2.625f, 3, 3.375f, 3.75f}, {0, 0, 0, 0, 0}, {-0.375f, 0, 0.375f});
}

TEST_F(ShadowComponentTest, RestingOwnerCastsNothingAndKeepsItsGrid)
{
    AddGround(0.0f, -10, 10);
    qmShadowComponent* shadow = MakeShadow();
    Frames(shadow, qmVec(0, 2, 0), 3);
    ASSERT_TRUE(shadow->IsShown());
    // Within 0.1 of the last rebuild: no rays, same grid, still shown.
    Frames(shadow, qmVec(0.05f, 2, 0), 3);
    EXPECT_EQ(shadow->GetQuerier().GetPendingCount(), 0u);
    EXPECT_EQ(shadow->GetLastCastCount(), 0u);
    EXPECT_TRUE(shadow->IsShown());
    ExpectGrid(*shadow, {-0.75f, -0.375f, 0, 0.375f, 0.75f}, {0, 0, 0, 0, 0}, {-0.375f, 0, 0.375f});
    // Further away it casts again.
    Frame(shadow, qmVec(0.5f, 2, 0));
    EXPECT_EQ(shadow->GetLastCastCount(), 3u);
}

TEST_F(ShadowComponentTest, OffScreenAndScreenLimitHideTheShadow)
{
    AddGround(0.0f, -1000, 1000);
    // Both ends far off to the side (the view is 96 units either way): hidden
    // and no rays.
    qmShadowComponent* away = MakeShadow();
    Frames(away, qmVec(500, 2, 0), 3);
    EXPECT_FALSE(away->IsShown());
    EXPECT_EQ(away->GetLastCastCount(), 0u);
    EXPECT_EQ(away->GetQuerier().GetPendingCount(), 0u);
    // Back on screen it casts and shows again.
    Frames(away, qmVec(0, 2, 0), 3);
    EXPECT_TRUE(away->IsShown());

    // The bias point at the screen's middle height: s = 0.5.
    struct Case {
        f32 limit;
        bool shown;
    };
    for (const Case& c : {Case{0.4f, true}, Case{0.6f, false}}) {
        qmShadowComponent* shadow = MakeShadow();
        shadow->SetScreenLimit(c.limit);
        Frames(shadow, qmVec(0, 2, 0), 4);
        EXPECT_EQ(shadow->IsShown(), c.shown) << c.limit;
    }

    qmShadowComponent* disabled = MakeShadow();
    Frames(disabled, qmVec(0, 2, 0), 3);
    disabled->SetEnabled(false);
    Frame(disabled, qmVec(0, 2, 0));
    EXPECT_FALSE(disabled->IsShown());
}

TEST_F(ShadowComponentTest, PackDrawsOnlyAShownTexturedShadow)
{
    AddGround(0.0f, -10, 10);
    qmShadowComponent* shadow = MakeShadow();
    static u32 words[4096];
    qmRenderCommandList list(words, sizeof(words));
    const auto packed = [&] {
        list.Reset(true);
        u32* start = list.GetWritePosition();
        shadow->GetRenderObject().Pack(m_pass, list);
        return list.GetWritePosition() != start;
    };
    // Hidden on the first updates.
    Frames(shadow, qmVec(0, 2, 0), 2);
    EXPECT_FALSE(packed());
    Frame(shadow, qmVec(0, 2, 0));
    ASSERT_TRUE(shadow->IsShown());
    EXPECT_TRUE(packed());
    shadow->SetOpacity(0.0f);
    Frame(shadow, qmVec(0, 2.5f, 0));
    EXPECT_FALSE(packed());
    shadow->SetOpacity(0.75f);
    shadow->SetTexture(nullptr);
    EXPECT_FALSE(packed());
}
