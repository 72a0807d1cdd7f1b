/*
 * Tests the vertex-buffer transfer list. A list of size n accepts n-1 buffers and reports each one
 * over that. While a list exists, constructing dynamic buffers adds them to it, and static buffers
 * stay out. Unregistering moves the last entry into the freed slot. Commit writes one upload
 * command per locked, registered buffer into the game command list, in the list's array order.
 * Uploads decodes those commands back into buffer pointers so the order can be compared.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/qmRenderCommandList.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderTransferList.h"
#include "render/qmVertexBuffer.h"
#include "support/AssertRecorder.h"
#include "support/RenderTestWindow.h"

namespace {

// The buffers of the upload commands in a list, in order.
std::vector<const void*> Uploads(const qmRenderCommandList& list)
{
    std::vector<const void*> buffers;
    // Stops two words before the write position so both operand words of a matched command lie in
    // the written range.
    for (const u32* c = list.GetStart(); c + 2 < list.GetWritePosition(); ++c) {
        if (*c == kRenderCommand_UploadVertexBuffer) {
            // The upload command's two operands are the low and high 32 bits of the buffer
            // pointer.
            u64 pointer = static_cast<u64>(c[1]) | (static_cast<u64>(c[2]) << 32);
            buffers.push_back(reinterpret_cast<const void*>(static_cast<uintptr_t>(pointer)));
            // Skips the operands so that half of a pointer is not read as a command word.
            c += 2;
        }
    }
    return buffers;
}

}  // namespace

TEST(qmRenderTransferList, HoldsOneBufferFewerThanItsSize)
{
    struct Case {
        u32 size;
        u32 accepted;
    } cases[] = {{qmRenderTransferList::kDefaultSize, 511}, {2, 1}, {1, 0}, {0, 0}};
    for (const Case& c : cases) {
        qmRenderTransferList list(c.size);
        std::unique_ptr<qmVertexBufferBase[]> buffers(new qmVertexBufferBase[c.size + 1]);
        AssertRecorder rec;
        // Registers size+1 buffers, so at least one is refused. Each refusal adds one report,
        // which makes the count size+1-accepted.
        for (u32 i = 0; i <= c.size; ++i)
            list.RegisterVertexBuffer(&buffers[i]);
        EXPECT_EQ(list.GetCount(), c.accepted) << c.size;
        EXPECT_EQ(rec.Count(), c.size + 1 - c.accepted) << c.size;
        EXPECT_TRUE(rec.Saw("m_vbListPos < m_listSize-1")) << c.size;
        EXPECT_TRUE(rec.Saw("qmRenderTransferList::RegisterVertexBuffer(ERROR) Over availible vertex buffer count"));
        if (c.accepted) {
            EXPECT_EQ(list.GetBuffer(c.accepted - 1), &buffers[c.accepted - 1]);
        }
        EXPECT_EQ(list.GetBuffer(c.accepted), nullptr);
        list.Commit();  // buffers without writes commit nothing
    }
}

TEST(qmRenderTransferList, DynamicBuffersJoinAndLeaveAndCommitInArrayOrder)
{
    RenderTestWindow window;
    qmRenderDevice device;
    ASSERT_NE(device.GetD3DDevice(), nullptr);
    qmRenderCommandList& game = qmRenderCommandList::GetGameList();
    // Cleared so Uploads sees only the commands from this test's Commit.
    game.Reset(true);
    AssertRecorder rec;
    {
        qmRenderTransferList list(qmRenderTransferList::kDefaultSize);
        qmVertexBuffer12 a(3, qmVertexBufferBase::kUsageDynamic, "a");
        qmVertexBuffer12 b(3, qmVertexBufferBase::kUsageDynamic, "b");
        qmVertexBuffer12 c(3, qmVertexBufferBase::kUsageDynamic, "c");
        qmVertexBuffer12 d(3, qmVertexBufferBase::kUsageDynamic, "d");
        qmVertexBuffer12 fixed(3, "static");  // static buffers stay out
        ASSERT_EQ(list.GetCount(), 4u);

        list.UnregisterVertexBuffer(&b);
        list.UnregisterVertexBuffer(&fixed);  // not registered: ignored
        ASSERT_EQ(list.GetCount(), 3u);
        // Removing b moves d into b's slot, which gives the order a, d, c.
        EXPECT_EQ(list.GetBuffer(1), &d);  // the last entry took b's place

        for (qmVertexBuffer12* vb : {&a, &b, &c, &d})
            vb->Lock(0);
        list.Commit();
        EXPECT_EQ(Uploads(game), (std::vector<const void*>{&a, &d, &c}));

        // Releasing a dynamic buffer takes it out of the list.
        d.Release();
        EXPECT_EQ(list.GetCount(), 2u);
        // Removing d from slot 1 moves the last entry, c, into that slot.
        EXPECT_EQ(list.GetBuffer(1), &c);
    }
    game.Reset(true);
    EXPECT_EQ(rec.Count(), 0u);

    // A dynamic buffer needs a transfer list to reach the device.
    qmVertexBuffer12 orphan(3, qmVertexBufferBase::kUsageDynamic, "orphan");
    EXPECT_TRUE(rec.Saw("dynamic buffer without a transfer list"));
}
