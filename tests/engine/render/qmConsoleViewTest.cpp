/*
 * Renders the console through the font test frame and checks pixels with it closed, open and
 * closed again. SetUp resets the foundation stack and both render command lists, creates a
 * transfer list, attaches the render view and initializes the console on its pass; TearDown undoes
 * these in reverse so each test starts with a closed console and empty lists. Each frame is
 * produced by committing transfers, running the game command list's uploads, then drawing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FontTestSupport.h"
#include "base/qmConsole.h"
#include "math/qmFoundationStack.h"
#include "render/qmConsoleView.h"
#include "render/qmFont.h"
#include "render/qmFontManager.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderTransferList.h"
#include "support/DebugOutputCapture.h"

namespace {

// The console over the lower half of the 1920 x 1080 screen in its pass,
// drawn into the 96 x 64 test frame.
class ConsoleViewTest : public FontFrameTest {
protected:
    void SetUp() override
    {
        FontFrameTest::SetUp();
        // Later steps need the font frame, so a fatal failure there ends setup early.
        if (HasFatalFailure())
            return;
        qmFoundationStack::Reset();
        for (u32 i = 0; i < 2; ++i)
            qmRenderCommandList::GetRenderList(i).Reset(true);
        transfers.reset(new qmRenderTransferList(qmRenderTransferList::kDefaultSize));
        qmConsole::SetView(qmConsoleRenderView::Get());
        qmConsole::Init(qmRenderPasses::GetPass(qmRenderPasses::kPass_Console), 0.0f, -2.8051949f, 0.0f, 19.948051f,
                        5.6103897f);
    }
    void TearDown() override
    {
        // The console shuts down while its view is still attached, and is forced closed so the
        // next test starts closed.
        qmConsole::Shutdown();
        qmConsole::SetView(nullptr);
        qmConsole::SetOpen(false);
        qmFoundationStack::Reset();
        RunReleaseList();
        transfers.reset();
        for (u32 i = 0; i < 2; ++i)
            qmRenderCommandList::GetRenderList(i).Reset(true);
        FontFrameTest::TearDown();
    }
    // Uploads the committed buffers as the render thread would, then draws
    // the frame.
    std::vector<D3DCOLOR> UploadAndDraw()
    {
        transfers->Commit();
        qmRenderCommandList& uploads = qmRenderCommandList::GetGameList();
        // The two toggles bracket executing the game list's uploads, leaving the render list index
        // as it was before drawing.
        device->ToggleRenderListIndex();
        uploads.Execute();
        uploads.Reset(true);
        device->ToggleRenderListIndex();
        return DrawFrame();
    }
    static D3DCOLOR At(const std::vector<D3DCOLOR>& pixels, u32 row, u32 column)
    {
        // Drops the alpha byte; a frame of the wrong size yields 0xFFFFFFFF, which no masked pixel
        // can equal, instead of reading out of range.
        return pixels.size() == 96u * 64u ? pixels[row * 96u + column] & 0x00FFFFFFu : 0xFFFFFFFFu;
    }

    std::unique_ptr<qmRenderTransferList> transfers;
    DebugOutputCapture quiet;
};

}  // namespace

TEST_F(ConsoleViewTest, TheOpenConsoleCoversTheLowerHalfInBlue)
{
    const qmFont* font = qmFontManager::GetFont(kFontName, 15, 0);
    ASSERT_NE(font, nullptr);
    const f32 lineHeight = font->GetHeight();
    // The line count is the height left after one line, divided by the line height and truncated.
    EXPECT_EQ(qmConsole::GetVisibleLineCount(), static_cast<s32>((5.6103897f - lineHeight) / lineHeight));

    qmRenderPass* pass = qmRenderPasses::GetPass(qmRenderPasses::kPass_Console);
    qmConsole::Update(0.016f);
    // The pass is only enabled once Update runs with the console open.
    EXPECT_FALSE(pass->IsEnabled());
    const std::vector<D3DCOLOR> closed = UploadAndDraw();

    qmConsole::SetOpen(true);
    qmConsole::Update(0.016f);
    EXPECT_TRUE(pass->IsEnabled());
    const std::vector<D3DCOLOR> open = UploadAndDraw();
    // Above the console nothing changes; in the output area (right of the
    // greeting) the blue 0xAA0088FF lies over the scene.
    EXPECT_EQ(At(open, 12, 48), At(closed, 12, 48));
    const D3DCOLOR area = At(open, 48, 90);
    EXPECT_NE(area, At(closed, 48, 90));
    // D3DCOLOR keeps blue in the low byte, then green, then red, so the checks want strong blue,
    // some green and little red.
    EXPECT_GT(area & 0xFFu, 0xC0u) << std::hex << area;
    EXPECT_GT((area >> 8) & 0xFFu, 0x40u) << std::hex << area;
    EXPECT_LT((area >> 16) & 0xFFu, 0x80u) << std::hex << area;

    qmConsole::SetOpen(false);
    qmConsole::Update(0.016f);
    EXPECT_FALSE(pass->IsEnabled());
    // Closing again must leave the area pixel as in the closed frame.
    EXPECT_EQ(At(UploadAndDraw(), 48, 90), At(closed, 48, 90));
}
