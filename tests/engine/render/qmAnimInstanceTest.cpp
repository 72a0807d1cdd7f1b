// 2D animation instances: the sequence player's steps, playing by name,
// the update order, visibility, the appearance setters and their refusals,
// property look-up, the shader features of the draw flags, the packed
// commands and a headless frame drawn through the real programs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AnimTestSupport.h"
#include "MeshTestModels.h"
#include "math/qmFoundationStack.h"
#include "render/qmAnimInstance.h"
#include "render/qmAnimSeq.h"
#include "render/qmCamera.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderObjectAnim2d.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "render/qmRenderShared.h"
#include "render/qmShaders.h"
#include "support/AssertRecorder.h"

namespace animinstancetest {

// Five frames of 0.25, 0.5, 0.25, 0.5 and 0.25 seconds (exact in binary).
const float kDurations[5] = {0.25f, 0.5f, 0.25f, 0.5f, 0.25f};

// A file of five 8 x 8 frames of distinct colours and the sequences "walk"
// (the five frames in order), "idle" (frame 4 then frame 0) and "empty" (no
// frames). The property "hit" sits in every table with a value telling which
// (file 1, frame resource 2, sequence 3, sequence frame 4); "seq" in all but
// the sequence frames, "res" in the frame resources and the file, "file" in
// the file only; "hand" is a point of frame 0.
std::vector<uint8_t> WalkerFile(bool quadPerFrame = false)
{
    bvanb::Anim anim;
    anim.quadPerFrame = quadPerFrame;
    anim.properties = {bvanb::IntProperty("hit", 1), bvanb::IntProperty("seq", 1), bvanb::IntProperty("res", 1),
                       bvanb::IntProperty("file", 1)};
    for (u32 i = 0; i < 5; ++i) {
        anim.frames.push_back(animtest::SolidFrame(8, 8, bvanb::kImageARGB, 0xFF000000u | (40u * (i + 1)), -4, 4));
        anim.frames.back().properties = {bvanb::IntProperty("hit", 2), bvanb::IntProperty("seq", 2),
                                         bvanb::IntProperty("res", 2)};
    }
    anim.frames[0].properties.push_back(bvanb::PointProperty("hand", 96.25f, -192.5f));
    if (quadPerFrame) {
        // Frame 0 carries one quad a sequence frame.
        anim.frames[0].quads.clear();
        for (u32 q = 0; q < 5; ++q)
            anim.frames[0].quads.push_back(bvanb::Quad{-4.0f + q, 4, 0, 0, -3.0f + q, -4, 1, 1});
        bvanb::FitRectangle(anim.frames[0]);
    }
    bvanb::Sequence walk;
    walk.nameHash = bvanb::NameHash("walk");
    walk.properties = {bvanb::IntProperty("hit", 3), bvanb::IntProperty("seq", 3)};
    for (u32 i = 0; i < 5; ++i)
        walk.frames.push_back({quadPerFrame ? 0u : i, kDurations[i], {}});
    walk.frames[0].properties = {bvanb::IntProperty("hit", 4)};
    bvanb::Sequence idle;
    idle.nameHash = bvanb::NameHash("idle");
    idle.frames = {{4, 0.25f, {}}, {0, 0.25f, {}}};
    bvanb::Sequence empty;
    empty.nameHash = bvanb::NameHash("empty");
    anim.sequences = {walk, idle, empty};
    return animtest::Write(anim);
}

s32 IntOf(const qmAnbProperty& p)
{
    return p.IsNull() ? -1 : p.GetInt();
}

}  // namespace animinstancetest

// ---------------------------------------------------------------- the player

TEST(AnimSeqTest, PlaybackStepsOneFramePerUpdateAndHonoursLoops)
{
    const std::vector<uint8_t> file = animinstancetest::WalkerFile();
    ASSERT_TRUE(qmAnbFormat::Validate(file.data(), static_cast<u32>(file.size()), "walker.anb"));
    const qmAnbSequence walk = qmAnbFormat(file.data()).GetSequence(0);
    ASSERT_EQ(walk.GetNumFrames(), 5u);

    // Frames after each update, worked by hand from the durations 0.25, 0.5,
    // 0.25, 0.5, 0.25; finishedFrom: the first update after which the
    // sequence reads as finished (0: never).
    struct Case {
        const char* name;
        s32 loops;
        u32 startFrame, loopStartFrame;
        f32 speed, step;
        std::vector<u32> frames;
        u32 finishedFrom;
    };
    const Case cases[] = {
        {"once, then the last frame held", 1, 0, 0, 1.0f, 0.25f, {1, 1, 2, 3, 3, 4, 4, 4}, 7},
        {"endless loops", -1, 0, 0, 1.0f, 0.25f, {1, 1, 2, 3, 3, 4, 0, 1, 1}, 0},
        {"twice, the second loop from frame 3", 2, 0, 3, 1.0f, 0.25f, {1, 1, 2, 3, 3, 4, 3, 3, 4, 4, 4}, 10},
        {"a long step advances one frame", -1, 0, 0, 1.0f, 10.0f, {1, 2, 3, 4, 0, 1}, 0},
        {"double speed", 1, 0, 0, 2.0f, 0.125f, {1, 1, 2, 3, 3, 4, 4}, 7},
        {"loops 0 holds the start frame", 0, 2, 0, 1.0f, 0.125f, {2, 2, 2}, 2},
        {"speed 0 freezes", -1, 1, 0, 0.0f, 5.0f, {1, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qmAnimSeq player;
        player.Start(walk, c.loops, c.speed, c.startFrame, c.loopStartFrame, 0.0f);
        EXPECT_EQ(player.GetFrameIndex(), c.startFrame);
        EXPECT_TRUE(player.HasFrameChanged());
        for (size_t u = 0; u < c.frames.size(); ++u) {
            const u32 before = player.GetFrameIndex();
            player.Update(c.step);
            EXPECT_EQ(player.GetFrameIndex(), c.frames[u]) << "update " << u + 1;
            // The step that ends the last loop changes the frame too, back
            // onto the last one.
            const bool ending = c.finishedFrom == u + 1 && c.loops != 0;
            EXPECT_EQ(player.HasFrameChanged(), player.GetFrameIndex() != before || ending) << "update " << u + 1;
            const bool finished = c.finishedFrom != 0 && u + 1 >= c.finishedFrom;
            EXPECT_EQ(player.IsFinished(), finished) << "update " << u + 1;
        }
        if (c.speed == 0.0f) {
            EXPECT_EQ(player.GetTotalTime(), 0.0f);
            EXPECT_EQ(player.GetFrameTime(), 0.0f);
        }
    }
}

TEST(AnimSeqTest, LoopsCountAndTheLastLoopKeepsItsElapsedTime)
{
    const std::vector<uint8_t> file = animinstancetest::WalkerFile();
    ASSERT_TRUE(qmAnbFormat::Validate(file.data(), static_cast<u32>(file.size()), "walker.anb"));
    const qmAnbSequence idle = qmAnbFormat(file.data()).GetSequence(1);  // 0.25 + 0.25

    qmAnimSeq player;
    player.Start(idle, 3, 1.0f, 0, 0, 0.0f);
    for (int i = 0; i < 4; ++i)
        player.Update(0.25f);
    EXPECT_EQ(player.GetLoopCount(), 2u);
    EXPECT_EQ(player.GetLoops(), 1);
    player.Update(0.25f);
    player.Update(0.3f);  // 0.05 over the last frame's 0.25
    EXPECT_EQ(player.GetLoops(), 0);
    EXPECT_EQ(player.GetFrameIndex(), 1u);
    EXPECT_FLOAT_EQ(player.GetFrameTime(), 0.3f);
    EXPECT_TRUE(player.IsFinished());
    EXPECT_FLOAT_EQ(player.GetTotalTime(), 1.55f);

    // A loop delay holds the loop-start frame that much longer, the first
    // time too.
    player.Start(idle, -1, 1.0f, 0, 0, 0.5f);
    player.Update(0.5f);
    EXPECT_EQ(player.GetFrameIndex(), 0u);
    player.Update(0.25f);
    EXPECT_EQ(player.GetFrameIndex(), 1u);
    player.Update(0.25f);
    player.Update(0.5f);
    EXPECT_EQ(player.GetFrameIndex(), 0u);
    player.Update(0.25f);
    EXPECT_EQ(player.GetFrameIndex(), 1u);
}

TEST(AnimSeqTest, StartFramesPastTheEndAreReportedAndHeld)
{
    const std::vector<uint8_t> file = animinstancetest::WalkerFile();
    ASSERT_TRUE(qmAnbFormat::Validate(file.data(), static_cast<u32>(file.size()), "walker.anb"));
    const qmAnbFormat anb(file.data());
    AssertRecorder rec;
    qmAnimSeq player;
    player.Start(anb.GetSequence(0), -1, 1.0f, 9, 7, 0.0f);
    EXPECT_TRUE(rec.Saw("qmAnimSeq::Start(ERROR) start frame 9 is past the sequence's 5 frames"));
    EXPECT_TRUE(rec.Saw("qmAnimSeq::Start(ERROR) loop start frame 7 is past the sequence's 5 frames"));
    EXPECT_EQ(player.GetFrameIndex(), 4u);
    EXPECT_EQ(player.GetLoopStartFrame(), 4u);

    // A sequence without frames only counts time.
    rec.Clear();
    player.Start(anb.GetSequence(2), -1, 1.0f, 0, 0, 0.0f);
    player.Update(1.0f);
    EXPECT_EQ(player.GetFrameIndex(), 0u);
    EXPECT_EQ(player.GetTotalTime(), 1.0f);
    EXPECT_EQ(rec.Count(), 0u);

    // Without a sequence the queries report "m_seq".
    qmAnimSeq none;
    none.GetFrameIndex();
    EXPECT_TRUE(rec.Saw("m_seq"));
}

// ---------------------------------------------------------------- shader features

TEST(Anim2dShaderTest, DrawFlagsAndFormatsGiveTheSelectorFeatures)
{
    using R = qmRenderObjectAnim2d;
    // Masks worked by hand from the selector's argument order: (unused,
    // colour override, 2D lighting, 3D lighting, UV sub-rectangle, format 4,
    // format 5, format 6).
    struct Case {
        u32 drawFlags;
        u32 format;
        bool shading;
        u32 mask;
        bool exists;
    };
    const Case cases[] = {
        {0, 0, false, 0x00, true},
        {R::eDrawFlag_BlendOn | R::eDrawFlag_Additive | R::eDrawFlag_NoDepthTest, 3, false, 0x00, true},
        {R::eDrawFlag_ColorOverride, 1, false, 0x02, true},
        {R::eDrawFlag_2DLighting, 2, false, 0x04, true},
        {R::eDrawFlag_3DLighting, 0, false, 0x08, true},
        {R::eDrawFlag_UVSubRect, 0, false, 0x10, true},
        {0, 4, false, 0x20, true},
        {0, 5, false, 0x40, true},
        {0, 6, false, 0x80, true},
        {R::eDrawFlag_ColorOverride | R::eDrawFlag_3DLighting | R::eDrawFlag_UVSubRect, 6, false, 0x9A, true},
        // Both lightings: the selector has no program.
        {R::eDrawFlag_2DLighting | R::eDrawFlag_3DLighting, 0, false, 0x0C, false},
        // The shading view clears the formats of lit frames only.
        {R::eDrawFlag_2DLighting, 5, true, 0x04, true},
        {R::eDrawFlag_3DLighting, 4, true, 0x08, true},
        {0, 6, true, 0x80, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.drawFlags << " format " << c.format);
        EXPECT_EQ(R::GetShaderFeatures(c.drawFlags, c.format, c.shading).GetMask(), c.mask);
        const s32 program = qmShaders::SelectProgramIndex(qmShaders::kSelector_Anim2d, c.mask);
        EXPECT_EQ(program != qmShaders::kNoProgram, c.exists);
    }
    // Refraction takes the one refraction program whatever else is set.
    EXPECT_EQ(R::SelectShader(R::eDrawFlag_Refraction, 6, false), qmShaders::GetProgram(R::kRefractionProgram));
    EXPECT_EQ(R::SelectShader(0, 0, false), qmShaders::GetProgram(15));
}

// ---------------------------------------------------------------- instances

class AnimInstanceTest : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(Mount({{"anims:walker.anb", animinstancetest::WalkerFile()},
                                       {"anims:quads.anb", animinstancetest::WalkerFile(true)}}));
        qmFoundationStack::Reset();
    }
    void TearDown() override
    {
        qmFoundationStack::Reset();
        AnimTest::TearDown();
    }

    qmRenderPass pass{true, kClearColour, false, -1, -1, -1, -1, true, 1.0f};
};

TEST_F(AnimInstanceTest, PlaysByNameAndKeepsTheFileAcrossSequences)
{
    AssertRecorder rec;
    qmAnimInstance instance(&pass, 1);
    instance.PlaySequenceFormatted("anims:walker.anb", "walk");
    ASSERT_NE(instance.GetAnim(), nullptr);
    qmAnim* anim = instance.GetAnim();
    EXPECT_EQ(anim->GetGroupId(), 1);
    EXPECT_EQ(anim->GetRefCount(), 1);
    EXPECT_TRUE(instance.IsPlayingSequence("walk"));
    EXPECT_FALSE(instance.IsPlayingSequence("idle"));
    EXPECT_STREQ(instance.GetSequenceName(), "walk");
    EXPECT_TRUE(instance.HasSequence("idle"));
    EXPECT_FALSE(instance.HasSequence("run"));
    EXPECT_EQ(instance.GetSequence().GetLoops(), -1);

    instance.Update(0.0f);
    ASSERT_NE(instance.GetFrameOnShow(), nullptr);
    EXPECT_EQ(instance.GetFrameOnShow()->GetRefCount(), 1);
    // Another sequence of the same file: the same qmAnim, never unloaded.
    const s32 references = anim->GetRefCount();  // the instance's and the image load's
    instance.PlaySequenceFormatted("anims:walker.anb", "idle", 2, true, 1);
    EXPECT_EQ(instance.GetAnim(), anim);
    EXPECT_EQ(anim->GetRefCount(), references);
    EXPECT_EQ(instance.GetFrameIndex(), 1u);
    EXPECT_EQ(instance.GetCurrentFrameResource(), 0u);

    instance.PlaySequenceByIndex("anims:walker.anb", 0, 1, false);
    EXPECT_TRUE(instance.IsPlayingSequence("walk"));
    EXPECT_EQ(instance.GetSequence().GetLoops(), 0);  // play false holds
    EXPECT_EQ(rec.Count(), 0u);

    // Another file: the frame on show goes with the first file.
    qmAnimFrame* shown = instance.GetFrameOnShow();
    instance.PlaySequenceFormatted("anims:quads.anb", "walk");
    EXPECT_EQ(shown->GetRefCount(), 0);
    EXPECT_EQ(instance.GetFrameOnShow(), nullptr);

    // A sequence the file does not have.
    instance.PlaySequenceFormatted("anims:quads.anb", "swing");
    EXPECT_TRUE(rec.Saw("seq"));
    EXPECT_FALSE(instance.GetSequence().HasSeq());

    // A name longer than the buffer is reported and kept to 63 characters;
    // a '%' is plain text.
    rec.Clear();
    const std::string longName(70, 'w');
    instance.PlaySequenceFormatted("anims:quads.anb", longName.c_str());
    EXPECT_TRUE(rec.Saw("is longer than 63 characters"));
    EXPECT_EQ(std::string(instance.GetSequenceName()), longName.substr(0, 63));
    instance.PlaySequenceFormatted("anims:quads.anb", "%s%n");
    EXPECT_STREQ(instance.GetSequenceName(), "%s%n");

    instance.ReleaseAnim();
    EXPECT_EQ(instance.GetAnim(), nullptr);
    EXPECT_EQ(qmAnim::Find("anims:quads.anb"), nullptr);
}

TEST_F(AnimInstanceTest, UpdateShowsTheCurrentFrameThenAdvances)
{
    // Held here too, so the frames can be read once the instance is gone.
    qmAnimResourceRef hold;
    hold.GetOrCreate("anims:walker.anb", 0);
    std::unique_ptr<qmAnimInstance> owned(new qmAnimInstance(&pass, 0));
    qmAnimInstance& instance = *owned;
    instance.m_position = qmVec(1.0f, 2.0f, 3.0f);
    instance.m_renderOffsetPosition = qmVec(0.5f, 0.0f, 0.0f);
    instance.PlaySequenceFormatted("anims:walker.anb", "walk", 1);
    qmAnim* anim = instance.GetAnim();
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(pass.GetNumRenderObjects(), 0u);

    // Frame 0 is shown, then the player steps to frame 1.
    instance.Update(0.25f);
    EXPECT_EQ(instance.GetFrameOnShow(), anim->GetFrame(0));
    EXPECT_EQ(instance.GetFrameIndex(), 1u);
    EXPECT_EQ(pass.GetNumRenderObjects(), 1u);
    EXPECT_TRUE(instance.IsInPass());
    EXPECT_EQ(instance.m_renderObject.m_quadStart, -1);
    // The frame's rectangle: 8 x 8 pixels from (-4, -4).
    const f32 k = qmAnbFormat::kPixelScale;
    EXPECT_NEAR(instance.GetFrameSize().x, 8 * k, 1e-6f);
    EXPECT_NEAR(instance.GetFrameOffset().y, -4 * k, 1e-6f);
    EXPECT_NEAR(instance.GetFrameCenter().x, 0.0f, 1e-6f);
    const qmBox& box = instance.m_renderObject.GetLocalBounds();
    EXPECT_NEAR(box.GetMin().x, -4 * k, 1e-6f);
    EXPECT_NEAR(box.GetMax().y, 4 * k, 1e-6f);
    // World transform on an empty stack: the local one; the render object
    // gets the render offset on top.
    EXPECT_EQ(instance.GetWorldMatrix().m[3], 1.0f);
    EXPECT_EQ(instance.m_renderObject.GetWorldMatrix().m[3], 1.5f);
    EXPECT_EQ(instance.m_renderObject.GetWorldMatrix().m[11], 3.0f);

    instance.Update(0.25f);
    EXPECT_EQ(instance.GetFrameOnShow(), anim->GetFrame(1));
    EXPECT_EQ(anim->GetFrame(0)->GetRefCount(), 0);
    EXPECT_EQ(anim->GetFrame(1)->GetRefCount(), 1);
    EXPECT_EQ(instance.GetFrameIndex(), 1u);  // frame 1 lasts 0.5

    // A parent frame on the foundation stack places the instance.
    qmFoundationStack::Push(qmVec(10.0f, 0.0f, 0.0f), qmQuaternion(), qmVec(2.0f, 2.0f, 2.0f), 0);
    instance.Update(0.0f);
    EXPECT_EQ(instance.GetWorldPosition().x, 12.0f);  // 10 + 1 x 2
    EXPECT_EQ(instance.GetWorldScale().y, 2.0f);
    EXPECT_EQ(qmFoundationStack::GetDepth(), 1);
    qmFoundationStack::Pop();

    // Times and durations of the sequence.
    EXPECT_FLOAT_EQ(instance.GetTimeAtFrame(3), 1.0f);
    EXPECT_FLOAT_EQ(instance.GetSequenceDuration(false), 1.75f);
    EXPECT_FLOAT_EQ(instance.GetSequenceDuration(true), 1.75f);
    instance.PlaySequenceFormatted("anims:walker.anb", "walk", -1);
    EXPECT_EQ(instance.GetSequenceDuration(true), -1.0f);
    {
        AssertRecorder rec;
        instance.GetTimeAtFrame(5);
        EXPECT_TRUE(rec.Saw("seqFrameIdx < m_sequence.GetSeq()->m_numFrames"));
    }

    // A quad-per-frame file draws the quad of the advanced frame.
    qmAnimInstance quads(&pass, 0);
    quads.PlaySequenceFormatted("anims:quads.anb", "walk");
    quads.Update(0.25f);
    EXPECT_EQ(quads.GetFrameIndex(), 1u);
    EXPECT_EQ(quads.m_renderObject.m_quadStart, 6);
    quads.SetRandomFrame();
    EXPECT_LT(quads.GetFrameIndex(), 5u);
    EXPECT_EQ(quads.GetSequence().GetFrameTime(), 0.0f);

    // Gone: its frame released, out of the pass.
    ASSERT_EQ(pass.GetNumRenderObjects(), 2u);
    owned.reset();
    EXPECT_EQ(hold->GetFrame(1)->GetRefCount(), 0);
    EXPECT_EQ(pass.GetNumRenderObjects(), 1u);
}

TEST_F(AnimInstanceTest, HidingLeavesThePassAtOnceShowingAtTheNextUpdate)
{
    qmAnimInstance instance(&pass, 0);
    instance.PlaySequenceFormatted("anims:walker.anb", "idle");
    instance.Update(0.0f);
    ASSERT_EQ(pass.GetNumRenderObjects(), 1u);

    instance.SetVisible(false);
    EXPECT_EQ(pass.GetNumRenderObjects(), 0u);
    instance.SetVisible(false);  // no change: nothing
    instance.Update(0.0f);
    EXPECT_EQ(pass.GetNumRenderObjects(), 0u);
    instance.SetVisible(true);
    EXPECT_EQ(pass.GetNumRenderObjects(), 0u);
    instance.Update(0.0f);
    EXPECT_EQ(pass.GetNumRenderObjects(), 1u);

    qmRenderPass other(true, kClearColour, false, -1, -1, -1, -1, true, 1.0f);
    instance.SetRenderPass(&other);
    EXPECT_EQ(pass.GetNumRenderObjects(), 0u);
    EXPECT_EQ(other.GetNumRenderObjects(), 0u);
    instance.Update(0.0f);
    EXPECT_EQ(other.GetNumRenderObjects(), 1u);

    // Released: nothing drawn, nothing updated.
    instance.ReleaseAnim();
    EXPECT_EQ(instance.GetFrameOnShow(), nullptr);
    instance.Update(0.0f);
    instance.SetRenderPass(nullptr);
    EXPECT_EQ(other.GetNumRenderObjects(), 0u);
}

TEST_F(AnimInstanceTest, AppearanceSettersClampAndKeepTheOtherBytes)
{
    qmAnimInstance instance(&pass, 0);
    struct AlphaCase {
        f32 alpha;
        u32 byte;
    };
    const AlphaCase alphas[] = {{1.5f, 255}, {-1.0f, 0}, {0.5f, 127}, {1.0f, 255}, {0.999f, 254},
                                {std::numeric_limits<f32>::quiet_NaN(), 0}};
    instance.SetColor(0x80112233u, true);
    for (const AlphaCase& c : alphas) {
        SCOPED_TRACE(c.alpha);
        instance.SetAlpha(c.alpha);
        EXPECT_EQ(instance.GetColor(), (c.byte << 24) | 0x112233u);
        EXPECT_FLOAT_EQ(instance.GetAlpha(), c.byte / 255.0f);
    }
    instance.SetColor(0x00445566u, false);
    EXPECT_EQ(instance.GetColor(), 0x00445566u | (0u << 24));
    instance.SetAlpha(1.0f);
    instance.SetColor(0x10445566u, false);
    EXPECT_EQ(instance.GetColor(), 0xFF445566u);
    instance.SetColorOverride(0x80FF0000u);
    EXPECT_EQ(instance.GetColor(), 0x80FF0000u);
    EXPECT_EQ(instance.m_renderObject.m_drawFlags, u32(qmRenderObjectAnim2d::eDrawFlag_ColorOverride));
    instance.SetColorParam(0x11223344u);
    EXPECT_EQ(instance.m_renderObject.m_secondColor, 0x11223344u);

    // Blending: override false clears both bits; on and off exclude each other.
    instance.m_renderObject.m_drawFlags = 0;
    instance.EnableBlending(true, true);
    EXPECT_EQ(instance.m_renderObject.m_drawFlags, 0x1u);
    instance.EnableBlending(true, false);
    EXPECT_EQ(instance.m_renderObject.m_drawFlags, 0x2u);
    instance.EnableBlending(false, true);
    EXPECT_EQ(instance.m_renderObject.m_drawFlags, 0x0u);
    instance.EnableAdditiveBlend(true);
    EXPECT_EQ(instance.m_renderObject.m_drawFlags, 0x10u);
    instance.EnableAdditiveBlend(false);
    EXPECT_EQ(instance.m_renderObject.m_drawFlags, 0x0u);

    // The UV sub-rectangle flag follows the extents.
    struct UVCase {
        f32 e[4];
        bool sub;
    };
    const UVCase uvs[] = {{{0, 1, 0, 1}, false}, {{0.1f, 1, 0, 1}, true}, {{0, 0.9f, 0, 1}, true},
                          {{0, 1, 0.5f, 1}, true}, {{0, 1, 0, 0.5f}, true}, {{-1, 2, -1, 2}, false}};
    for (const UVCase& c : uvs) {
        instance.SetUVExtents(c.e[0], c.e[1], c.e[2], c.e[3]);
        EXPECT_EQ((instance.m_renderObject.m_drawFlags & qmRenderObjectAnim2d::eDrawFlag_UVSubRect) != 0, c.sub)
            << c.e[0] << " " << c.e[1] << " " << c.e[2] << " " << c.e[3];
        EXPECT_EQ(instance.m_renderObject.m_uvExtents[3], c.e[3]);
    }

    instance.SetViewZOffset(0.25f, 1);
    EXPECT_EQ(instance.GetViewZOffset(), 0.25f);
    EXPECT_EQ(instance.m_renderObject.m_viewZOffsetMode, 1);

    // 3D lighting registers the receiver with the light manager.
    instance.m_renderObject.m_drawFlags = 0;
    instance.Enable3DLighting(true);
    EXPECT_TRUE(instance.m_renderObject.m_lightReceiver.IsRegistered());
    EXPECT_EQ(instance.m_renderObject.m_drawFlags, 0x100u);
    instance.Enable3DLighting(false);
    EXPECT_FALSE(instance.m_renderObject.m_lightReceiver.IsRegistered());
    EXPECT_EQ(instance.m_renderObject.m_drawFlags, 0x0u);
}

TEST_F(AnimInstanceTest, RefractionAndTwoLightingsAreRefused)
{
    using R = qmRenderObjectAnim2d;
    const std::string refractionTest = "(m_renderObject.m_drawFlags&qmRenderObjectAnim2d::eDrawFlag_Refraction) == 0";
    const std::string refused = " : Cannot use refraction at the same time as other render flags";
    struct Case {
        const char* name;
        u32 flags;  // set before the call
        void (*call)(qmAnimInstance&);
        std::string expression;
        std::string message;
    };
    const Case cases[] = {
        {"blending", R::eDrawFlag_Refraction, [](qmAnimInstance& i) { i.EnableBlending(true, true); }, refractionTest,
         "qmAnimInstance::EnableBlending(ERROR)" + refused},
        {"additive", R::eDrawFlag_Refraction, [](qmAnimInstance& i) { i.EnableAdditiveBlend(true); },
         "!enable || " + refractionTest, "qmAnimInstance::EnableAdditiveBlend(ERROR)" + refused},
        {"3D lighting", R::eDrawFlag_Refraction, [](qmAnimInstance& i) { i.Enable3DLighting(true); }, refractionTest,
         "qmAnimInstance::Enable3DLighting(ERROR)" + refused},
        {"UV extents", R::eDrawFlag_Refraction, [](qmAnimInstance& i) { i.SetUVExtents(0.5f, 1, 0, 1); },
         refractionTest, "qmAnimInstance::SetUVExtents(ERROR)" + refused},
        {"3D over 2D lighting", R::eDrawFlag_2DLighting, [](qmAnimInstance& i) { i.Enable3DLighting(true); },
         "(m_renderObject.m_drawFlags&qmRenderObjectAnim2d::eDrawFlag_2DLighting) == 0",
         "qmAnimInstance::Enable3DLighting(ERROR) : Cannot enable 3d lighting if 2d lighting is enabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qmAnimInstance instance(&pass, 0);
        instance.m_renderObject.m_drawFlags = c.flags;
        AssertRecorder rec;
        c.call(instance);
        const std::vector<AssertReport> reports = rec.Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].expression, c.expression);
        EXPECT_EQ(reports[0].message, c.message);
        // Refused: nothing changes.
        EXPECT_EQ(instance.m_renderObject.m_drawFlags, c.flags);
        EXPECT_FALSE(instance.m_renderObject.m_lightReceiver.IsRegistered());
    }
    // Switching additive blending off is always allowed.
    qmAnimInstance instance(&pass, 0);
    instance.m_renderObject.m_drawFlags = R::eDrawFlag_Refraction | R::eDrawFlag_Additive;
    AssertRecorder rec;
    instance.EnableAdditiveBlend(false);
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(instance.m_renderObject.m_drawFlags, u32(R::eDrawFlag_Refraction));
}

TEST_F(AnimInstanceTest, PropertiesAreFoundFromTheSequenceFrameOutwards)
{
    qmAnimInstance instance(&pass, 0);
    instance.PlaySequenceFormatted("anims:walker.anb", "walk");
    using animinstancetest::IntOf;
    // Frame 0 of "walk": each name's nearest table wins.
    EXPECT_EQ(IntOf(instance.FindPropertyByName("hit")), 4);
    EXPECT_EQ(IntOf(instance.FindPropertyByName("seq")), 3);
    EXPECT_EQ(IntOf(instance.FindPropertyByName("res")), 2);
    EXPECT_EQ(IntOf(instance.FindPropertyByName("file")), 1);
    EXPECT_TRUE(instance.FindPropertyByName("none").IsNull());
    // Frame 2 has no property of its own: the sequence's comes first.
    EXPECT_EQ(IntOf(instance.FindPropertyByName("hit", 2)), 3);
    EXPECT_EQ(IntOf(instance.FindProperty(bvanb::NameHash("res"), 2)), 2);

    // "idle" has no properties: frame 1 shows frame resource 0.
    instance.PlaySequenceFormatted("anims:walker.anb", "idle", -1, true, 1);
    EXPECT_EQ(IntOf(instance.FindPropertyByName("hit")), 2);
    // The point property of frame resource 0, in world units, on the local
    // position; a missing one leaves the bare position.
    instance.m_position = qmVec(1.0f, 1.0f, 0.5f);
    const qmVec hand = instance.GetPropertyPosition("hand");
    EXPECT_NEAR(hand.x, 2.0f, 1e-5f);
    EXPECT_NEAR(hand.y, -1.0f, 1e-5f);
    EXPECT_EQ(hand.z, 0.5f);
    EXPECT_EQ(instance.GetPropertyPosition("none").x, 1.0f);
    // A non-point property is not a position.
    EXPECT_EQ(instance.GetPropertyPosition("hit").x, 1.0f);

    AssertRecorder rec;
    EXPECT_TRUE(instance.FindPropertyByName("hit", 2).IsNull());
    EXPECT_TRUE(rec.Saw("frameIdx < (int)m_sequence.GetSeq()->m_numFrames"));
    // A sequence without frames: the index is a frame resource.
    rec.Clear();
    instance.PlaySequenceFormatted("anims:walker.anb", "empty");
    EXPECT_EQ(IntOf(instance.FindPropertyByName("hit", 3)), 2);
    EXPECT_TRUE(instance.FindPropertyByName("hit", 5).IsNull());
    EXPECT_TRUE(rec.Saw("frameResIdx < ( s32 )m_anim->m_anb->m_header.m_numFrameResources"));
}

TEST_F(AnimInstanceTest, PackSkipsUnreadyFramesAndPutsThePassStatesBack)
{
    using R = qmRenderObjectAnim2d;
    qmAnimInstance instance(&pass, 0);
    instance.PlaySequenceFormatted("anims:walker.anb", "walk");
    static u32 words[16384];
    qmRenderCommandList list(words, sizeof(words));
    const auto pack = [&] {
        list.Reset(true);
        instance.m_renderObject.Pack(&pass, list);
        return meshtest::Commands(list);
    };
    // No frame yet: nothing.
    EXPECT_TRUE(pack().empty());
    instance.Update(0.0f);
    instance.SetAlpha(0.0f);
    EXPECT_TRUE(pack().empty());
    instance.SetAlpha(1.0f);

    instance.m_renderObject.m_drawFlags = R::eDrawFlag_BlendOff | R::eDrawFlag_Additive | R::eDrawFlag_NoDepthTest |
                                          R::eDrawFlag_ColorWriteOff | R::eDrawFlag_ColorWriteOn;
    std::vector<meshtest::PackedCommand> commands = pack();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front().type, u32(kRenderCommand_SkipIfFrameNotReady));
    const qmRenderStateBlock& state = pass.GetStateBlock();
    // Forced states first, the pass's after the draw.
    std::vector<u32> blendEnables, depthTests, colourWrites;
    bool drawn = false;
    for (const meshtest::PackedCommand& c : commands) {
        if (c.type == kRenderCommand_DrawIndexedPrimitive) {
            drawn = true;
            EXPECT_EQ(c.second, 4u);  // vertex count, then the start index and 2 triangles
        }
        if (c.type == kRenderCommand_SetBlendEnable)
            blendEnables.push_back(c.operand);
        if (c.type == kRenderCommand_SetDepthTest)
            depthTests.push_back(c.operand);
        if (c.type == kRenderCommand_SetColorWrite)
            colourWrites.push_back(c.operand);
        if (c.type == kRenderCommand_SetBlendFunc && !drawn) {
            EXPECT_EQ(c.operand, 5u);
            EXPECT_EQ(c.second, 2u);
        }
    }
    EXPECT_TRUE(drawn);
    EXPECT_EQ(blendEnables, (std::vector<u32>{0u, state.m_blendEnable}));
    EXPECT_EQ(depthTests, (std::vector<u32>{0u, state.m_depthTest}));
    // The off bit wins over the on bit for the first colour-write enable.
    // (The four enables are packed a byte each, alpha lowest.)
    ASSERT_EQ(colourWrites.size(), 2u);
    EXPECT_EQ(colourWrites[0], 0x01010100u);
    EXPECT_EQ(colourWrites[1] & 0xFFu, state.m_colorWriteAlpha);
    // The state cache knows nothing after the skip block.
    EXPECT_EQ(list.GetCache().shader, nullptr);

    // A quad start past the frame's indices draws nothing.
    instance.m_renderObject.m_drawFlags = 0;
    instance.m_renderObject.m_quadStart = 6;
    commands = pack();
    EXPECT_EQ(meshtest::CountOf(commands, kRenderCommand_DrawIndexedPrimitive), 0u);
}

// ---------------------------------------------------------------- drawing

// The engine's programs loaded, an identity camera (world units are clip
// space) and a file of one frame over the whole screen: four quadrants, red,
// green, blue and white from the top left.
class AnimInstanceDrawTest : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        if (HasFatalFailure())
            return;
        std::filesystem::copy_file(BV_SHADER_PAK, "_qmshaders.pak");
        qmShaders::LoadPrograms();
        ASSERT_FALSE(qmShaders::HasFailed());
        qmRenderShared::CreateSharedResources();
        bvanb::Anim anim;
        bvanb::Frame frame;
        std::string error;
        const std::vector<uint8_t> rgba = animtest::Quadrants(8, 8, kColours);
        ASSERT_TRUE(bvanb::MakeImageFrame(rgba.data(), nullptr, 8, 8, bvanb::kImageARGB, 0, 0, frame, &error)) << error;
        frame.quads = {bvanb::Quad{-96.25f, 96.25f, 0, 0, 96.25f, -96.25f, 1, 1}};
        bvanb::FitRectangle(frame);
        anim.frames.push_back(frame);
        bvanb::Sequence show;
        show.nameHash = bvanb::NameHash("show");
        show.frames = {{0, 1.0f, {}}};
        anim.sequences.push_back(show);
        ASSERT_NO_FATAL_FAILURE(Mount({{"anims:screen.anb", animtest::Write(anim)}}));
        pass.SetCamera(&camera);
    }
    void TearDown() override
    {
        qmRenderShared::ReleaseSharedResources();
        qmShaders::ReleaseAll();
        AnimTest::TearDown();
    }

    // One frame of the pass; the pixels at the quadrants' centres.
    std::vector<D3DCOLOR> Draw()
    {
        static u32 words[16384];
        qmRenderCommandList list(words, sizeof(words));
        qmRenderPasses::ResetActiveObjects();
        pass.Cull();
        pass.Pack(list);
        device->BeginScene();
        d3d->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColour, 1.0f, 0);
        list.Execute();
        device->EndScene();
        const std::vector<D3DCOLOR> pixels = ReadSurface(d3d, device->GetBackBufferSurface());
        device->Present();
        const u32 w = device->GetBackBufferWidth(), h = device->GetBackBufferHeight();
        return {pixels[(h / 4) * w + w / 4], pixels[(h / 4) * w + 3 * w / 4], pixels[(3 * h / 4) * w + w / 4],
                pixels[(3 * h / 4) * w + 3 * w / 4]};
    }

    static constexpr u32 kColours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    qmCamera camera;
    qmRenderPass pass{true, kClearColour, false, -1, -1, -1, -1, true, 1.0f};
};

TEST_F(AnimInstanceDrawTest, DrawsTheFrameTintedClippedAndOverridden)
{
    qmAnimInstance instance(&pass, 0);
    instance.PlaySequenceFormatted("anims:screen.anb", "show");
    instance.Update(0.0f);
    qmAnimFrame* frame = instance.GetFrameOnShow();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(WaitLoaded(frame));

    struct Case {
        const char* name;
        void (*set)(qmAnimInstance&);
        D3DCOLOR expected[4];
    };
    const D3DCOLOR c = kClearColour;
    const Case cases[] = {
        {"as painted", [](qmAnimInstance&) {}, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}},
        {"tinted", [](qmAnimInstance& i) { i.SetColor(0xFF808000u, true); },
         {0xFF800000u, 0xFF008000u, 0xFF000000u, 0xFF808000u}},
        {"alpha 0 draws nothing", [](qmAnimInstance& i) { i.SetAlpha(0.0f); }, {c, c, c, c}},
        {"colour override", [](qmAnimInstance& i) { i.SetColorOverride(0xFF00FFFFu); },
         {0xFF00FFFFu, 0xFF00FFFFu, 0xFF00FFFFu, 0xFF00FFFFu}},
        {"second colour added", [](qmAnimInstance& i) { i.SetColorParam(0xFF0000FFu); },
         {0xFFFF00FFu, 0xFF00FFFFu, 0xFF0000FFu, 0xFFFFFFFFu}},
        {"left half", [](qmAnimInstance& i) { i.SetUVExtents(0.0f, 0.5f, 0.0f, 1.0f); },
         {0xFFFF0000u, c, 0xFF0000FFu, c}},
        {"top half", [](qmAnimInstance& i) { i.SetUVExtents(0.0f, 1.0f, 0.0f, 0.5f); },
         {0xFFFF0000u, 0xFF00FF00u, c, c}},
        {"2D lighting at half", [](qmAnimInstance& i) {
             i.m_renderObject.m_drawFlags |= qmRenderObjectAnim2d::eDrawFlag_2DLighting;
             i.m_renderObject.m_2dLightingValue = 0.5f;
         },
         {0xFF800000u, 0xFF008000u, 0xFF000080u, 0xFF808080u}},
        {"3D lighting, ambient only", [](qmAnimInstance& i) {
             i.Enable3DLighting(true);
             qmLightReceiver& receiver = i.m_renderObject.m_lightReceiver;
             receiver.SetTint(1.0f, 0.5f, 0.25f, 1.0f);
             receiver.Light();
         },
         {0xFFFF0000u, 0xFF008000u, 0xFF000040u, 0xFFFF8040u}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        qmAnimInstance& i = instance;
        i.SetColor(0xFFFFFFFFu, true);
        i.SetColorParam(0);
        i.SetUVExtents(0.0f, 1.0f, 0.0f, 1.0f);
        i.m_renderObject.m_drawFlags = 0;
        k.set(i);
        const std::vector<D3DCOLOR> pixels = Draw();
        for (int q = 0; q < 4; ++q)
            EXPECT_TRUE(ColourNear(pixels[q], k.expected[q], 3))
                << "quadrant " << q << ": " << std::hex << pixels[q] << " not " << k.expected[q];
    }
}

TEST_F(AnimInstanceDrawTest, DrawsThroughAPerspectiveCamera)
{
    // A long lens 35 units back, as the demo level frames its grooves; the
    // frame stands 1.3 units in front of them.
    qmCamera lens;
    lens.m_projection = qmCamera::PerspectiveFov(0.032f, 1.5f, 17.5f, 240.0f);
    lens.SetPosition(qmVec(0.0f, 1.1f, -35.0f));
    lens.m_view.SetIdentity();
    lens.m_view.m[7] = -1.1f;
    lens.m_view.m[11] = 35.0f;
    lens.UpdateViewProjection();
    pass.SetCamera(&lens);
    qmAnimInstance instance(&pass, 0);
    instance.PlaySequenceFormatted("anims:screen.anb", "show");
    instance.m_position = qmVec(0.0f, 1.1f, -1.3f);
    instance.Update(0.0f);
    ASSERT_TRUE(WaitLoaded(instance.GetFrameOnShow()));
    const std::vector<D3DCOLOR> pixels = Draw();
    for (int q = 0; q < 4; ++q)
        EXPECT_TRUE(ColourNear(pixels[q], kColours[q], 3)) << "quadrant " << q << ": " << std::hex << pixels[q];
}
