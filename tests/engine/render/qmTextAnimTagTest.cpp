// The image tag of formatted texts over a real 2D animation file: its
// attributes, the frame width it takes on the line (or the width given),
// the hidden instance it plays, and a sequence the file lacks; then where
// Apply places the image for a text (moved, scaled and tinted).
#include <gtest/gtest.h>

#include <string>

#include "AnimTestSupport.h"
#include "math/qmFoundationStack.h"
#include "render/qmRenderPass.h"
#include "render/qmTextAnimTag.h"
#include "render/qmTextComponent.h"
#include "render/qmTextFormatter.h"
#include "support/AssertRecorder.h"

namespace {

class OneUnitMetrics : public qmTextMetrics {
public:
    f32 GetAdvance(u32) const override { return 1.0f; }
    f32 GetKerning(u32, u32) const override { return 0.0f; }
    f32 GetHeight() const override { return 1.0f; }
    f32 GetDescender() const override { return 0.0f; }
    f32 GetAscender() const override { return 1.0f; }
};

qmTextTagFactoryT<qmTextAnimTag> s_imgFactory("img");
qmTextTagFactory* const s_imgTagTable[] = {&s_imgFactory};

class TextAnimTagTest : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(Mount({{"anims:run.anb", animtest::SolidFrames(2)}}));
        qmFoundationStack::Reset();
        qmTextFormatter::SetTagTable(s_imgTagTable, 1);
    }
    void TearDown() override
    {
        qmTextFormatter::SetTagTable(nullptr, 0);
        qmFoundationStack::Reset();
        AnimTest::TearDown();
    }

    qmRenderPass pass{true, kClearColour, false, -1, -1, -1, -1, true, 1.0f};
};

TEST_F(TextAnimTagTest, TakesItsFrameWidthOrTheWidthGiven)
{
    const f32 frameWidth = 8 * qmAnbFormat::kPixelScale;
    const OneUnitMetrics metrics;
    qmTextFormatLine lines[4] = {};
    {
        qmTextFormatResult result;
        qmTextFormatter::Format(result, &pass, "a<img anim=anims:run.anb seq=run offsety=2>b", -1, metrics, 100,
                                lines, 4, 2.0f, 1.0f, 0.0f, nullptr);
        ASSERT_EQ(result.m_openTags.GetSize(), 1u);
        auto* tag = static_cast<qmTextAnimTag*>(result.m_openTags.GetFront());
        EXPECT_EQ(tag->GetKind(), u32(qmTextTag::kKind_Image));
        EXPECT_STREQ(tag->GetAnimName(), "anims:run.anb");
        EXPECT_STREQ(tag->GetSequenceName(), "run");
        EXPECT_FALSE(tag->HasOffsetX());
        EXPECT_TRUE(tag->HasOffsetY());
        EXPECT_FLOAT_EQ(tag->GetOffsetY(), 2.0f);
        EXPECT_FLOAT_EQ(tag->GetScale(), 1.0f);
        EXPECT_NEAR(tag->GetWidth(), frameWidth, 1e-6f);
        EXPECT_NEAR(lines[0].m_width, 4.0f + 2.0f * frameWidth, 1e-5f);  // scale x 2
        EXPECT_TRUE(tag->GetInstance().IsPlayingSequence("run"));
        EXPECT_FALSE(tag->GetInstance().IsVisible());
        EXPECT_EQ(pass.GetNumRenderObjects(), 0u);
    }
    {
        qmTextFormatResult result;
        qmTextFormatter::Format(result, &pass,
                                "<img anim=anims:run.anb seq=run width=5 scale=0.5 "
                                "offsetx=0123456789012345678901234567890123456789>",
                                -1, metrics, 100, lines, 4, 1.0f, 1.0f, 0.0f, nullptr);
        ASSERT_EQ(result.m_openTags.GetSize(), 1u);
        auto* tag = static_cast<qmTextAnimTag*>(result.m_openTags.GetFront());
        EXPECT_FLOAT_EQ(tag->GetWidth(), 5.0f);
        EXPECT_FLOAT_EQ(lines[0].m_width, 5.0f);
        EXPECT_FLOAT_EQ(tag->GetScale(), 0.5f);
        EXPECT_TRUE(tag->HasOffsetX());
    }
    {
        // Names longer than 31 characters are cut; a sequence the file
        // lacks is reported and the tag keeps its default width.
        AssertRecorder recorder;
        qmTextFormatResult result;
        const std::string longName(40, 'n');
        const std::string text = "<img anim=anims:run.anb seq=" + longName + ">";
        qmTextFormatter::Format(result, &pass, text.c_str(), -1, metrics, 100, lines, 4, 1.0f, 1.0f, 0.0f, nullptr);
        ASSERT_EQ(result.m_openTags.GetSize(), 1u);
        const auto* tag = static_cast<qmTextAnimTag*>(result.m_openTags.GetFront());
        EXPECT_EQ(std::string(tag->GetSequenceName()), longName.substr(0, 31));
        EXPECT_TRUE(recorder.Saw("seq"));
        EXPECT_FLOAT_EQ(tag->GetWidth(), qmTextAnimTag::kDefaultWidth);
    }
}

// The text at (1, 2, 0) scaled (2, 2, 1), half transparent, tinted: the
// image is centred on its scaled frame width right of the slot, raised by
// its y offset, scaled by both scales, shown with the text's alpha and the
// tint's colour. (No font is mounted: the text has no slots, so the slot
// position is the text's own.)
TEST_F(TextAnimTagTest, ApplyPlacesTheImageForItsText)
{
    const f32 frameWidth = 8 * qmAnbFormat::kPixelScale;
    AssertRecorder recorder;
    qmTextComponent text(&pass, "_fonts:none.otf", 16, 0x80FFFFFFu, "", false, 0, 0);
    text.SetPosition(qmVec(1.0f, 2.0f, 0.0f));
    text.SetScale(qmVec(2.0f, 2.0f, 1.0f));
    text.SetImageTintColor(0xFF336699u);
    text.Update(0.0f);
    ASSERT_NE(text.GetRenderObject(), nullptr);

    const OneUnitMetrics metrics;
    qmTextFormatLine lines[4] = {};
    qmTextFormatResult result;
    qmTextFormatter::Format(result, &pass, "<img anim=anims:run.anb seq=run offsety=0.5 scale=0.5>", -1, metrics,
                            100, lines, 4, 1.0f, 1.0f, 0.0f, nullptr);
    ASSERT_EQ(result.m_openTags.GetSize(), 1u);
    auto* tag = static_cast<qmTextAnimTag*>(result.m_openTags.GetFront());
    tag->m_timeStep = 0.0f;
    tag->Apply(&text, 0);

    qmAnimInstance& image = tag->GetInstance();
    EXPECT_TRUE(image.IsVisible());
    EXPECT_NEAR(image.GetAlpha(), 128.0f / 255.0f, 1.0f / 255.0f);
    EXPECT_EQ(image.GetColor() & 0x00FFFFFFu, 0x336699u);
    EXPECT_NEAR(image.m_position.x, 1.0f + frameWidth * 2.0f / 2.0f, 1e-5f);
    EXPECT_NEAR(image.m_position.y, 2.0f + 0.5f, 1e-5f);
    EXPECT_NEAR(image.m_scale.x, 1.0f, 1e-6f);
    EXPECT_NEAR(image.m_scale.z, 0.5f, 1e-6f);
    // Placed in the world as given, not again through the text's frame.
    EXPECT_NEAR(image.GetWorldPosition().x, image.m_position.x, 1e-5f);
}

}  // namespace
