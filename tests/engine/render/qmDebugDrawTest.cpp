// The debug draw: the vertices each primitive makes, the persistent table's
// durations, the vertex and text limits (nothing written past the arrays),
// the 2D unit helpers, the 2D camera, and a frame drawn through the Engine
// HUD pass and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "EngineFrameTest.h"
#include "render/qmCamera2D.h"
#include "render/qmDD.h"
#include "render/qmDebugDraw.h"
#include "render/qmFontManager.h"
#include "render/qmRenderPasses.h"
#include "render/qmRenderTransferList.h"
#include "render/qmVertexBufferBase.h"
#include "support/AssertRecorder.h"
#include "support/MathExpect.h"

namespace {

const u32 kDebugWhite = 0xFFFFFFFFu;

// A debug draw on the CPU side only (no render device: no vertex buffers).
std::unique_ptr<qmDebugDraw> MakeCpuDebugDraw(u32 maxTriangleVerts = 1500, u32 maxLineVerts = 1000)
{
    return std::unique_ptr<qmDebugDraw>(new qmDebugDraw(nullptr, maxTriangleVerts, maxLineVerts));
}

// Updates of dt until the slot table is empty; the number of updates after
// the first that still drew line vertices.
u32 DebugUpdatesDrawingLines(qmDebugDraw& draw, f32 dt, u32 limit)
{
    u32 drawn = 0;
    for (u32 i = 0; i < limit; ++i) {
        draw.Update(dt);
        if (draw.GetDrawLineVertCount() == 0 && draw.GetNumPersistent() == 0)
            break;
        ++drawn;
    }
    return drawn;
}

void ExpectDebugVertex(const qmVertexPosColor& v, f32 x, f32 y, f32 z, u32 colour)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
    EXPECT_EQ(v.color, colour);
}

}  // namespace

TEST(qmDebugDraw, EachPrimitiveAddsItsVertices)
{
    struct Case {
        const char* name;
        std::function<void(qmDebugDraw&)> draw;
        u32 triangleVerts;
        u32 lineVerts;
    };
    const qmVec a(0, 0, 0), b(1, 0, 0), c(1, 1, 0), d(0, 1, 0);
    const Case cases[] = {
        {"line", [&](qmDebugDraw& g) { g.DrawLine(a, b, kDebugWhite); }, 0, 2},
        {"cross", [&](qmDebugDraw& g) { g.DrawCross(a, qmVec(1, 1, 1), kDebugWhite); }, 0, 6},
        {"filled triangle", [&](qmDebugDraw& g) { g.DrawTriangle(a, b, c, kDebugWhite, true); }, 3, 0},
        {"outlined triangle", [&](qmDebugDraw& g) { g.DrawTriangle(a, b, c, kDebugWhite, false); }, 0, 6},
        {"filled quad", [&](qmDebugDraw& g) { g.DrawQuad(a, b, c, d, 0, kDebugWhite, true); }, 6, 0},
        {"outlined quad", [&](qmDebugDraw& g) { g.DrawQuad(a, b, c, d, 0, kDebugWhite, false); }, 0, 8},
        {"filled rect", [&](qmDebugDraw& g) { g.DrawRect(0, 0, 0, 1, 1, 0, 0, kDebugWhite, true); }, 6, 0},
        {"outlined rect", [&](qmDebugDraw& g) { g.DrawRect(0, 0, 0, 1, 1, 0, 0, kDebugWhite, false); }, 0, 8},
        {"filled ellipse, 8", [&](qmDebugDraw& g) { g.DrawEllipse(0, 0, 0, 1, 1, 0, kDebugWhite, true, 8); }, 24, 0},
        {"outlined ellipse, 8", [&](qmDebugDraw& g) { g.DrawEllipse(0, 0, 0, 1, 1, 0, kDebugWhite, false, 8); }, 0, 16},
        {"ellipse, 0 segments", [&](qmDebugDraw& g) { g.DrawEllipse(0, 0, 0, 1, 1, 0, kDebugWhite, true, 0); }, 0, 0},
    };
    AssertRecorder rec;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<qmDebugDraw> draw = MakeCpuDebugDraw();
        test.draw(*draw);
        EXPECT_EQ(draw->GetTriangleVertCount(), test.triangleVerts);
        EXPECT_EQ(draw->GetLineVertCount(), test.lineVerts);
        EXPECT_EQ(draw->GetNumPersistent(), 0u);
    }
    EXPECT_EQ(rec.Count(), 0u);
}

TEST(qmDebugDraw, PrimitivesPutTheirCornersInDrawingOrder)
{
    std::unique_ptr<qmDebugDraw> draw = MakeCpuDebugDraw();
    const u32 red = 0xFFFF0000u;
    // A filled quad A B C D = (c2, c3, c4, c1) becomes A B C, C D A, all at
    // the common depth 5 whatever the corners' own z.
    draw->DrawQuad(qmVec(0, 0, 9), qmVec(2, 0, 9), qmVec(2, 3, 9), qmVec(0, 3, 9), 5, red, true);
    const qmVertexPosColor* t = draw->GetTriangleVerts();
    const f32 quad[6][2] = {{2, 0}, {2, 3}, {0, 3}, {0, 3}, {0, 0}, {2, 0}};
    for (u32 i = 0; i < 6; ++i)
        ExpectDebugVertex(t[i], quad[i][0], quad[i][1], 5, red);

    // A filled rect is the quad (x1, y2) (x2, y2) (x2, y1) (x1, y1).
    draw->DrawRect(1, 2, 7, 4, 6, 7, 3, red, true);
    const f32 rect[6][2] = {{1, 6}, {4, 6}, {4, 2}, {4, 2}, {1, 2}, {1, 6}};
    for (u32 i = 0; i < 6; ++i)
        ExpectDebugVertex(t[6 + i], rect[i][0], rect[i][1], 3, red);

    // An outlined ellipse of 4 segments about (1, 1), radii 2 and 1:
    // (3, 1) (1, 2) (-1, 1) (1, 0) and back to (3, 1).
    draw->DrawEllipse(1, 1, 0, 2, 1, 4, red, false, 4);
    const qmVertexPosColor* l = draw->GetLineVerts();
    const f32 ring[5][2] = {{3, 1}, {1, 2}, {-1, 1}, {1, 0}, {3, 1}};
    ASSERT_EQ(draw->GetLineVertCount(), 8u);
    for (u32 i = 0; i < 4; ++i) {
        ExpectDebugVertex(l[2 * i], ring[i][0], ring[i][1], 4, red);
        ExpectDebugVertex(l[2 * i + 1], ring[i + 1][0], ring[i + 1][1], 4, red);
    }

    // A cross: three lines along x, y and z, centre -/+ extent.
    draw->DrawCross(qmVec(1, 2, 3), qmVec(0.5f, 1, 2), red);
    const f32 cross[6][3] = {{0.5f, 2, 3}, {1.5f, 2, 3}, {1, 1, 3}, {1, 3, 3}, {1, 2, 1}, {1, 2, 5}};
    for (u32 i = 0; i < 6; ++i)
        ExpectDebugVertex(l[8 + i], cross[i][0], cross[i][1], cross[i][2], red);
}

TEST(qmDebugDraw, LinesWithADurationAreRedrawnUntilTheirTimeRunsOut)
{
    AssertRecorder rec;
    // Duration 1 in steps of 0.25: updates 1 to 4 draw it (the fourth brings
    // the time to 0 and still draws), the fifth does not.
    std::unique_ptr<qmDebugDraw> draw = MakeCpuDebugDraw();
    draw->DrawLine(qmVec(0, 0, 0), qmVec(1, 0, 0), kDebugWhite, 1.0f);
    EXPECT_EQ(draw->GetNumPersistent(), 1u);
    const u32 expected[] = {4, 2, 2, 2, 0, 0};  // the first update also has the call's own line
    for (u32 i = 0; i < 6; ++i) {
        draw->Update(0.25f);
        EXPECT_EQ(draw->GetDrawLineVertCount(), expected[i]) << "update " << i + 1;
        EXPECT_EQ(draw->GetNumPersistent(), i < 3 ? 1u : 0u) << "update " << i + 1;
    }

    // Duration 2 at 1/60 s a frame: about 120 updates.
    draw->DrawLine(qmVec(0, 0, 0), qmVec(1, 0, 0), kDebugWhite, 2.0f);
    const u32 updates = DebugUpdatesDrawingLines(*draw, 1.0f / 60.0f, 1000);
    EXPECT_GE(updates, 119u);
    EXPECT_LE(updates, 121u);

    // A negative duration never runs out; clearing the table ends it.
    draw->DrawLine(qmVec(0, 0, 0), qmVec(1, 0, 0), kDebugWhite, -1.0f);
    for (u32 i = 0; i < 1000; ++i)
        draw->Update(1.0f);
    EXPECT_EQ(draw->GetDrawLineVertCount(), 2u);
    EXPECT_EQ(draw->GetNumPersistent(), 1u);
    draw->ClearPersistent();
    draw->Update(1.0f);
    EXPECT_EQ(draw->GetDrawLineVertCount(), 0u);
    EXPECT_EQ(rec.Count(), 0u);
}

TEST(qmDebugDraw, PersistentShapesRedrawAsDrawnAndTheTableHoldsAHundred)
{
    std::unique_ptr<qmDebugDraw> draw = MakeCpuDebugDraw();
    // Each shape, remembered, redraws the same vertex counts every update.
    draw->DrawQuad(qmVec(0, 0, 0), qmVec(1, 0, 0), qmVec(1, 1, 0), qmVec(0, 1, 0), 2, kDebugWhite, true, 5.0f);
    draw->DrawRect(0, 0, 0, 1, 1, 0, 0, kDebugWhite, false, 5.0f);
    draw->DrawEllipse(0, 0, 0, 1, 1, 0, kDebugWhite, true, 6, 5.0f);
    draw->DrawCross(qmVec(0, 0, 0), qmVec(1, 1, 1), kDebugWhite, 5.0f);
    draw->DrawTriangle(qmVec(0, 0, 0), qmVec(1, 0, 0), qmVec(1, 1, 0), kDebugWhite, false, 5.0f);
    EXPECT_EQ(draw->GetNumPersistent(), 5u);
    draw->Update(1.0f);  // the calls' own vertices and the redraw
    draw->Update(1.0f);  // the redraw alone
    EXPECT_EQ(draw->GetDrawTriangleVertCount(), 6u + 18u);
    EXPECT_EQ(draw->GetDrawLineVertCount(), 8u + 6u + 6u);

    // 100 slots: the 101st timed line is drawn this frame but not kept.
    draw->ClearPersistent();
    for (u32 i = 0; i < 101; ++i)
        draw->DrawLine(qmVec(0, 0, 0), qmVec(1, 0, 0), kDebugWhite, 1.0f);
    EXPECT_EQ(draw->GetNumPersistent(), qmDebugDraw::kMaxPersistent);
    draw->Update(0.5f);
    draw->Update(0.5f);
    EXPECT_EQ(draw->GetDrawLineVertCount(), 200u);
}

TEST(qmDebugDraw, FullArraysAssertAndDropWithoutWritingPastThem)
{
    AssertRecorder rec;
    {
        std::unique_ptr<qmDebugDraw> draw = MakeCpuDebugDraw();
        for (u32 i = 0; i < 500; ++i)
            draw->DrawLine(qmVec(0, 0, 0), qmVec(1, 0, 0), kDebugWhite);
        ASSERT_EQ(draw->GetLineVertCount(), 1000u);
        EXPECT_EQ(rec.Count(), 0u);
        // The 1001st line vertex asserts and is dropped, with its partner.
        draw->DrawLine(qmVec(5, 5, 5), qmVec(6, 6, 6), 0xFF00FF00u);
        EXPECT_TRUE(rec.Saw("m_nLineVertCount < m_nLineVertexMax"));
        EXPECT_EQ(draw->GetLineVertCount(), 1000u);
        ExpectDebugVertex(draw->GetLineVerts()[999], 1, 0, 0, kDebugWhite);

        // 1500 triangle vertices: 250 filled quads, then the next is dropped.
        for (u32 i = 0; i < 251; ++i)
            draw->DrawRect(0, 0, 0, 1, 1, 0, 0, kDebugWhite, true);
        EXPECT_TRUE(rec.Saw("m_nTriangleVertCount < m_nTriangleVertexMax"));
        EXPECT_EQ(draw->GetTriangleVertCount(), 1500u);
        draw->Update(1.0f / 60.0f);
        EXPECT_EQ(draw->GetLineVertCount(), 0u);
    }
    {
        // Room for 5 triangle and 3 line vertices: a quad needs six, so it is
        // dropped whole and a triangle still fits; the second line loses a
        // vertex and is dropped whole, leaving no stray vertex.
        std::unique_ptr<qmDebugDraw> draw = MakeCpuDebugDraw(5, 3);
        draw->DrawRect(0, 0, 0, 1, 1, 0, 0, kDebugWhite, true);
        EXPECT_EQ(draw->GetTriangleVertCount(), 0u);
        draw->DrawTriangle(qmVec(0, 0, 0), qmVec(1, 0, 0), qmVec(1, 1, 0), kDebugWhite, true);
        EXPECT_EQ(draw->GetTriangleVertCount(), 3u);
        draw->DrawLine(qmVec(0, 0, 0), qmVec(1, 0, 0), kDebugWhite);
        draw->DrawLine(qmVec(0, 0, 0), qmVec(1, 0, 0), kDebugWhite);
        EXPECT_EQ(draw->GetLineVertCount(), 2u);
        EXPECT_TRUE(rec.Saw("(m_nLineVertCount - m_nPenVertexBegin) == 2"));
    }
    // Freeing the arrays checks their guards: only the pen's reports.
    for (const AssertReport& report : rec.Reports())
        EXPECT_NE(report.expression.find("m_n"), std::string::npos) << report.expression;
}

TEST(qmDebugDraw, SetUpChecksAndShutdownLeaveNothingBehind)
{
    AssertRecorder rec;
    qmDebugDraw none(nullptr, 0, 10);
    EXPECT_TRUE(rec.Saw("maxTriVerts > 0"));
    EXPECT_FALSE(none.IsInitialised());
    none.DrawLine(qmVec(0, 0, 0), qmVec(1, 0, 0), kDebugWhite);  // nothing, no report
    none.Update(1.0f);
    EXPECT_EQ(none.GetLineVertCount(), 0u);
    rec.Clear();

    qmRenderPass pass;
    qmDebugDraw draw(&pass, 4, 4);
    EXPECT_TRUE(pass.IsMember(&draw));
    draw.DrawLine(qmVec(0, 0, 0), qmVec(1, 0, 0), kDebugWhite, -1.0f);
    draw.Shutdown();
    EXPECT_FALSE(pass.IsMember(&draw));
    EXPECT_FALSE(draw.IsInitialised());
    EXPECT_EQ(draw.GetNumPersistent(), 0u);
    EXPECT_EQ(draw.GetLineVerts(), nullptr);
    EXPECT_EQ(rec.Count(), 0u);

    // qmDD: one object; a second Init is refused.
    qmDD::Init(&pass);
    ASSERT_NE(qmDD::GetDebugDraw(), nullptr);
    EXPECT_EQ(qmDD::GetDebugDraw()->GetTriangleVertexMax(), 1500u);
    EXPECT_EQ(qmDD::GetDebugDraw()->GetLineVertexMax(), 1000u);
    qmDebugDraw* first = qmDD::GetDebugDraw();
    qmDD::Init(&pass);
    EXPECT_TRUE(rec.Saw("! m_pDebugDraw"));
    EXPECT_EQ(qmDD::GetDebugDraw(), first);
    qmDD::Shutdown();
    EXPECT_EQ(qmDD::GetDebugDraw(), nullptr);
    EXPECT_EQ(pass.GetNumRenderObjects(), 0u);
    qmDD::Update(1.0f);  // nothing without the object
    qmDD::Shutdown();
}

TEST(qmDD, PixelAndScreenPositionsBecomeWorldUnits)
{
    // 0.8 / 77 units a pixel; screen y grows downwards.
    struct Case {
        f32 x, y, z;
        qmVec units;
    };
    const Case pixels[] = {
        {960, 540, 0, qmVec(9.974026f, -5.6103897f, 0)},
        {0, 0, 0, qmVec(0, 0, 0)},
        {77, 77, 77, qmVec(0.8f, -0.8f, 0.8f)},
        {-1920, 1080, 10, qmVec(-19.948052f, -11.220779f, 0.1038961f)},
    };
    for (const Case& c : pixels) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        ExpectVecNear(qmDD::PixelsToUnits(c.x, c.y, c.z), c.units, 1e-5f);
        EXPECT_NEAR(qmDD::PixelsToUnitsX(c.x), c.units.x, 1e-5f);
        EXPECT_NEAR(qmDD::PixelsToUnitsY(c.y), c.units.y, 1e-5f);
    }
    // Normalised screen positions: the third coordinate is always 0.
    const Case screen[] = {
        {1, 1, 5, qmVec(9.974026f, -5.6103897f, 0)},
        {-1, -1, 0, qmVec(-9.974026f, 5.6103897f, 0)},
        {0.5f, 0, -3, qmVec(4.987013f, 0, 0)},
    };
    for (const Case& c : screen) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        ExpectVecNear(qmDD::ScreenToUnits(c.x, c.y, c.z), c.units, 1e-5f);
    }
    // The centre of the screen plus 77 pixels right and down, 77 deep.
    ExpectVecNear(qmDD::ScreenPixelsToUnits(0, 0, 9, 77, 77, 77), qmVec(0.8f, -0.8f, 0.8f), 1e-5f);
    ExpectVecNear(qmDD::ScreenPixelsToUnits(-1, 1, 0, 960, -540, 0), qmVec(0, 0, 0), 1e-5f);
}

TEST(qmCamera2D, ShowsTheVirtualScreenAndRebuildsOnlyOnChange)
{
    qmCamera2D camera;
    // The screen's corners: 960 x 540 pixels from the centre reach the edges.
    f32 sx = 0, sy = 0;
    ASSERT_TRUE(camera.WorldToScreen(qmDD::PixelsToUnits(960, -540, 0), 1, 1, sx, sy));
    EXPECT_NEAR(sx, 1.0f, 1e-5f);
    EXPECT_NEAR(sy, 1.0f, 1e-5f);
    // Depth: z = 0 lies 100 units from the eye, (100 - 1) / (200 - 1).
    const f32* vp = camera.GetViewProjection().m;
    EXPECT_NEAR(vp[10] * 0 + vp[11], 99.0f / 199.0f, 1e-6f);

    // Position (2, 1, 0) and zoom 2: the view is 39.9 x 22.4 units about it.
    camera.SetPosition(qmVec(2, 1, 0));
    camera.SetZoom(2.0f);
    camera.Update(0.0f);
    ASSERT_TRUE(camera.WorldToScreen(qmVec(2 + 19.948052f, 1 - 11.220779f, 0), 1, 1, sx, sy));
    EXPECT_NEAR(sx, 1.0f, 1e-5f);
    EXPECT_NEAR(sy, -1.0f, 1e-5f);
    EXPECT_NEAR(camera.GetProjection().m[0], 2.0f / (2.0f * 19.948052f), 1e-7f);
    EXPECT_NEAR(camera.GetProjection().m[5], 2.0f / (2.0f * 11.220779f), 1e-7f);

    // Nothing changed: the matrices are not rebuilt (a hand-made mark stays).
    camera.m_viewProjection.m[3] = 42.0f;
    camera.Update(0.0f);
    EXPECT_EQ(camera.GetViewProjection().m[3], 42.0f);
    camera.SetPosition(qmVec(2, 1.5f, 0));
    camera.Update(0.0f);
    EXPECT_NE(camera.GetViewProjection().m[3], 42.0f);
    EXPECT_EQ(&qmCamera2D::GetInstance(), &qmCamera2D::GetInstance());
}

namespace {

const char* const kDebugFont = "_fonts:inconsolata.otf";

std::string ReadDebugFontFile()
{
    std::ifstream in(BV_FONT_FILE, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The engine's passes on a device with the built programs, the font in a
// package, and the transfer list the debug draw's buffers join.
class DebugDrawFrameTest : public EngineFrameTest {
protected:
    void SetUp() override
    {
        EngineFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        const std::string font = ReadDebugFontFile();
        ASSERT_GT(font.size(), 1000u) << BV_FONT_FILE;
        WritePak("fonts.pak", {{kDebugFont, font}});
        ASSERT_EQ(Load("fonts.pak"), qmFileSystemJob::ePackageState_Loaded);
        ASSERT_TRUE(qmFontManager::Init());
        for (u32 i = 0; i < 2; ++i)
            qmRenderCommandList::GetRenderList(i).Reset(true);
        transfers.reset(new qmRenderTransferList(qmRenderTransferList::kDefaultSize));
        hud = qmRenderPasses::GetPass(qmRenderPasses::kPass_EngineHUD);
    }
    void TearDown() override
    {
        draw.reset();
        RunReleaseList();
        transfers.reset();
        for (u32 i = 0; i < 2; ++i)
            qmRenderCommandList::GetRenderList(i).Reset(true);
        qmFontManager::Shutdown();
        RunReleaseList();
        EngineFrameTest::TearDown();
    }

    // Commits the buffers and runs their uploads as the render thread would,
    // then draws a whole frame; the colour in the middle of the picture.
    D3DCOLOR UploadAndDrawCentre()
    {
        transfers->Commit();
        qmRenderCommandList& uploads = qmRenderCommandList::GetGameList();
        device->ToggleRenderListIndex();  // the render side reads the list just committed
        uploads.Execute();
        uploads.Reset(true);
        device->ToggleRenderListIndex();
        std::vector<D3DCOLOR> pixels = DrawFrame();
        return pixels.size() == 96u * 64u ? pixels[32 * 96 + 48] & 0x00FFFFFFu : 0xFFFFFFFFu;
    }

    std::unique_ptr<qmRenderTransferList> transfers;
    std::unique_ptr<qmDebugDraw> draw;
    qmRenderPass* hud = nullptr;
};

}  // namespace

TEST_F(DebugDrawFrameTest, AFilledRectShowsInTheEngineHudUntilTheNextFrame)
{
    AssertRecorder rec;
    draw.reset(new qmDebugDraw(hud, 1500, 1000));
    ASSERT_NE(draw->GetTriangleBuffer(), nullptr);
    ASSERT_NE(draw->GetLineBuffer(), nullptr);
    const D3DCOLOR scene = UploadAndDrawCentre();

    // Over the centre of the default 2D camera's view, drawn without depth.
    draw->DrawRect(-20, -20, 0, 20, 20, 0, 50, 0xFF20A040u, true);
    draw->Update(1.0f / 60.0f);
    EXPECT_TRUE(ColourNear(UploadAndDrawCentre(), 0x20A040u, 1));

    // One frame only.
    draw->Update(1.0f / 60.0f);
    EXPECT_EQ(UploadAndDrawCentre(), scene);
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(DebugDrawFrameTest, TextsLiveOneFrameOrTheirDurationAndStopAtSixtyFour)
{
    AssertRecorder rec;
    draw.reset(new qmDebugDraw(hud, 16, 16));
    draw->DrawText(0, 0, "for a while", kDebugWhite, 0.5f, 18);
    for (u32 i = 0; i < 70; ++i)
        draw->DrawText(0, 0, "x", kDebugWhite, 0.0f, 18);
    // The 65th text and those after it are not made.
    EXPECT_EQ(draw->GetNumCachedTexts(), 1u);
    EXPECT_EQ(draw->GetNumFrameTexts(), 63u);
    EXPECT_EQ(draw->GetNumPersistent(), 1u);

    draw->Update(0.25f);  // this frame's texts are shown now ...
    EXPECT_EQ(draw->GetNumLastFrameTexts(), 63u);
    EXPECT_EQ(draw->GetNumCachedTexts(), 1u);
    draw->Update(0.25f);  // ... and deleted at the next update; the timed one runs out
    EXPECT_EQ(draw->GetNumCachedTexts(), 0u);
    EXPECT_EQ(draw->GetNumPersistent(), 0u);
    EXPECT_EQ(draw->GetNumLastFrameTexts(), 1u);  // shown once more, then deleted
    draw->Update(0.25f);
    EXPECT_EQ(draw->GetNumLastFrameTexts(), 0u);
    EXPECT_EQ(draw->GetNumFrameTexts(), 0u);

    // With room again, a text is made; a null text is refused.
    draw->DrawText(0, 0, nullptr, kDebugWhite, 0.0f, 18);
    EXPECT_EQ(draw->GetNumFrameTexts(), 0u);
    draw->DrawText(0, 0, "again", kDebugWhite, -1.0f, 18);
    EXPECT_EQ(draw->GetNumCachedTexts(), 1u);
    draw->Shutdown();  // deletes the endless text with the rest
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(DebugDrawFrameTest, ATimedQuadRedrawsExactlyAsDrawn)
{
    AssertRecorder rec;
    draw.reset(new qmDebugDraw(hud, 64, 64));
    // Corners with depths of their own: only the common depth 7 counts.
    draw->DrawQuad(qmVec(-3, -2, 1), qmVec(4, -2, 2), qmVec(5, 6, 3), qmVec(-3, 5, 4), 7, 0xFF102030u, true, 1.0f);
    draw->Update(0.25f);  // the call's six vertices, then the redraw's six
    ASSERT_EQ(draw->GetDrawTriangleVertCount(), 12u);
    const qmVertexPosColor* v =
        static_cast<const qmVertexPosColor*>(draw->GetTriangleBuffer()->Lock(0));  // the copy written this frame
    ASSERT_NE(v, nullptr);
    for (u32 i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ExpectDebugVertex(v[6 + i], v[i].x, v[i].y, v[i].z, v[i].color);
        EXPECT_EQ(v[i].z, 7.0f);
    }
    ExpectDebugVertex(v[0], 4, -2, 7, 0xFF102030u);  // corner 2 leads
    EXPECT_EQ(rec.Count(), 0u);
}
