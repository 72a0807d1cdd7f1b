// The heap overlay: shown only with its switch and the performance display,
// one heap's bars rebuilt every fifth update in heap order, and the rows
// the bars are made from. No device: the rows are built, no textures.
#include <gtest/gtest.h>

#include <vector>

#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "render/qmHeapHud.h"
#include "render/qmRenderPass.h"

TEST(HeapHud, ShownOnlyWithItsSwitchAndThePerfHud)
{
    qmRenderPass pass;
    qmHeapHUD hud(&pass);
    EXPECT_FALSE(pass.IsEnabled());
    hud.Update(true);
    EXPECT_FALSE(pass.IsEnabled());
    EXPECT_EQ(hud.GetRefreshCount(), 0u);
    hud.SetShown(true);
    hud.Update(false);
    EXPECT_FALSE(pass.IsEnabled());
    EXPECT_EQ(hud.GetRefreshCount(), 0u);
    hud.Update(true);
    EXPECT_TRUE(pass.IsEnabled());
    EXPECT_EQ(hud.GetRefreshCount(), 1u);
    hud.SetShown(false);
    hud.Update(true);
    EXPECT_FALSE(pass.IsEnabled());
}

TEST(HeapHud, OneHeapEveryFifthUpdateInHeapOrder)
{
    qmRenderPass pass;
    qmHeapHUD hud(&pass);
    hud.SetShown(true);
    // The network heap (index 7) is never carved: the cycle skips it.
    ASSERT_FALSE(qmHeapHUD::HeapExists(7));
    ASSERT_TRUE(qmHeapHUD::HeapExists(0));
    const s32 expected[] = {0, 1, 2, 3, 4, 5, 6, 0, 1};
    std::vector<s32> seen;
    for (u32 update = 0; update < 45; ++update) {
        const u32 before = hud.GetRefreshCount();
        hud.Update(true);
        if (hud.GetRefreshCount() != before) {
            EXPECT_EQ(update % 5, 0u) << "refreshed on update " << update;
            seen.push_back(hud.GetLastRefreshedHeap());
        }
    }
    EXPECT_EQ(seen, std::vector<s32>(std::begin(expected), std::end(expected)));
}

TEST(HeapHud, BarRowsShowUseThenTheLargestFreeBlock)
{
    // The first texture of every bar: opaque black, then opaque red.
    const struct {
        u32 texel;
        u32 colour;
    } initial[] = {{0, 0xFF000000u}, {511, 0xFF000000u}, {512, 0xFFFF0000u}, {1023, 0xFFFF0000u}};
    for (const auto& c : initial)
        EXPECT_EQ(qmHeapHUD::InitialTexel(c.texel), c.colour) << c.texel;

    // The Miscellaneous heap's summary row: the used share in white, then
    // the largest free block in blue, then the rest of the free space dark,
    // in that order and nothing else.
    qmRenderPass pass;
    qmHeapHUD hud(&pass);
    hud.SetShown(true);
    hud.Update(true);
    ASSERT_EQ(hud.GetLastRefreshedHeap(), static_cast<s32>(qmMemory::kMiscHeap));
    const u32* row = hud.GetSummaryRow();
    u32 white = 0, blue = 0, dark = 0, order = 0;
    for (u32 i = 0; i < qmHeapHUD::kBarTexels; ++i) {
        const u32 rank = row[i] == 0x88FFFFFFu ? 0 : row[i] == 0x880000FFu ? 1 : row[i] == 0x88202020u ? 2 : 3;
        ASSERT_LT(rank, 3u) << "texel " << i << " " << std::hex << row[i];
        EXPECT_GE(rank, order) << "texel " << i;
        order = rank;
        (rank == 0 ? white : rank == 1 ? blue : dark)++;
    }
    const qmHeap* heap = qmMemory::GetHeap(qmMemory::kMiscHeap);
    const f64 usedCells = static_cast<f64>(heap->GetAllocatedBytes()) / heap->GetSize() * qmHeapHUD::kBarTexels;
    EXPECT_NEAR(static_cast<f64>(white), usedCells, 8.0);
    EXPECT_GT(blue, 0u);
    EXPECT_EQ(white + blue + dark, qmHeapHUD::kBarTexels);
}
