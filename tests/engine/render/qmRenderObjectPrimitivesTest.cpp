// The primitives render object: the vertices each shape writer puts down,
// the commands Pack writes (primitive counts, bindings the list already
// holds left out), and a frame drawn through the Engine HUD pass and read
// back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "EngineFrameTest.h"
#include "MeshTestModels.h"
#include "memory/qmMemory.h"
#include "render/qmRenderObjectPrimitives.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmRenderTransferList.h"
#include "render/qmVertexBuffer.h"
#include "support/AssertRecorder.h"

namespace {

// Position and colour vertices, the layout every shape writer fills.
typedef qmVertexBuffer<qmVertexPosColor> PrimBuffer;

struct PrimCorner {
    f32 x, y;
};

TEST(qmRenderObjectPrimitives, ShapesWriteTheirCornersInOrder)
{
    const u32 c = 0xFF112233u;
    struct Case {
        const char* name;
        u32 (*write)(qmVertexPosColor*, u32, u32);
        std::vector<PrimCorner> corners;
    };
    // Rectangle from (-2, -1) to (3, 4) at depth 5; a triangle and a line by hand.
    const Case cases[] = {
        {"line",
         [](qmVertexPosColor* v, u32 room, u32 col) {
             return qmRenderObjectPrimitives::WriteLine(v, room, -2, -1, 3, 4, 5, col);
         },
         {{-2, -1}, {3, 4}}},
        {"triangle",
         [](qmVertexPosColor* v, u32 room, u32 col) {
             return qmRenderObjectPrimitives::WriteTriangle(v, room, 0, 0, 1, 0, 0, 1, 5, col);
         },
         {{0, 0}, {1, 0}, {0, 1}}},
        {"filled rect",
         [](qmVertexPosColor* v, u32 room, u32 col) {
             // Two triangles sharing the diagonal from (3, 4) to (-2, -1) give six vertices.
             return qmRenderObjectPrimitives::WriteFilledRect(v, room, -2, -1, 3, 4, 5, col);
         },
         {{-2, -1}, {3, -1}, {3, 4}, {3, 4}, {-2, 4}, {-2, -1}}},
        {"rect outline",
         [](qmVertexPosColor* v, u32 room, u32 col) {
             // Four line segments make eight vertices, each corner written once for each side that
             // meets it.
             return qmRenderObjectPrimitives::WriteRectOutline(v, room, -2, -1, 3, 4, 5, col);
         },
         {{-2, -1}, {3, -1}, {3, -1}, {3, 4}, {3, 4}, {-2, 4}, {-2, 4}, {-2, -1}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const u32 n = static_cast<u32>(k.corners.size());
        // One guard vertex past the shape stays untouched.
        std::vector<qmVertexPosColor> v(n + 1, qmVertexPosColor{99, 99, 99, 0});
        ASSERT_EQ(k.write(v.data(), n, c), n);
        for (u32 i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(v[i].x, k.corners[i].x);
            EXPECT_EQ(v[i].y, k.corners[i].y);
            EXPECT_EQ(v[i].z, 5.0f);
            EXPECT_EQ(v[i].color, c);
        }
        EXPECT_EQ(v[n].x, 99.0f);

        // One vertex short of room: nothing is written.
        std::vector<qmVertexPosColor> short_(n, qmVertexPosColor{99, 99, 99, 0});
        // With room for only n - 1 vertices the writer returns 0 and leaves every colour at 0, so
        // a shape is written whole or not at all.
        EXPECT_EQ(k.write(short_.data(), n - 1, c), 0u);
        for (const qmVertexPosColor& s : short_)
            EXPECT_EQ(s.color, 0u);
        // A null destination also gives 0, even with room for 100 vertices.
        EXPECT_EQ(k.write(nullptr, 100, c), 0u);
    }
}

// Passes on a device, with the transfer list the dynamic buffers join.
class PrimitivesFrameTest : public EngineFrameTest {
protected:
    void SetUp() override
    {
        EngineFrameTest::SetUp();
        // If the base setup failed, the device-dependent setup is skipped.
        if (HasFatalFailure())
            return;
        for (u32 i = 0; i < 2; ++i)
            qmRenderCommandList::GetRenderList(i).Reset(true);
        transfers.reset(new qmRenderTransferList(qmRenderTransferList::kDefaultSize));
        hud = qmRenderPasses::GetPass(qmRenderPasses::kPass_EngineHUD);
    }
    void TearDown() override
    {
        // Objects are destroyed before their buffers are queued for release, and that queue runs
        // before the transfer list goes.
        objects.clear();
        for (PrimBuffer* b : buffers)
            qmRenderReleaseCommands::ReleaseVertexBuffer(b, false);
        buffers.clear();
        RunReleaseList();
        transfers.reset();
        for (u32 i = 0; i < 2; ++i)
            qmRenderCommandList::GetRenderList(i).Reset(true);
        // The release list runs again after the render lists are reset, so anything queued up to
        // here is freed before the base teardown.
        RunReleaseList();
        EngineFrameTest::TearDown();
    }

    // A dynamic buffer holding the vertices.
    PrimBuffer* MakeBuffer(const std::vector<qmVertexPosColor>& vertices)
    {
        // Room for 16 vertices, more than any test here writes.
        PrimBuffer* b = QM_NEW(g_engineHeap) PrimBuffer(16, qmVertexBufferBase::kUsageDynamic, "primitives test");
        buffers.push_back(b);
        Fill(b, vertices);
        return b;
    }
    static void Fill(PrimBuffer* b, const std::vector<qmVertexPosColor>& vertices)
    {
        qmVertexPosColor* v = b->LockVertices(0);
        ASSERT_NE(v, nullptr);
        for (size_t i = 0; i < vertices.size(); ++i)
            v[i] = vertices[i];
        // The count set here is what Pack turns into a primitive count.
        b->SetCount(static_cast<u32>(vertices.size()));
        b->Unlock();
    }
    qmRenderObjectPrimitives* MakeObject(PrimBuffer* b, u8 lines, s32 program = 4)
    {
        objects.emplace_back(new qmRenderObjectPrimitives());
        qmRenderObjectPrimitives* o = objects.back().get();
        o->m_vertexBuffer = b;
        o->m_lines = lines;
        o->m_shader = qmShaders::GetProgram(program);
        return o;
    }

    std::unique_ptr<qmRenderTransferList> transfers;
    std::vector<PrimBuffer*> buffers;
    std::vector<std::unique_ptr<qmRenderObjectPrimitives>> objects;
    qmRenderPass* hud = nullptr;
};

// Vertex i sits at (i, i*i), so no two vertices share a position.
std::vector<qmVertexPosColor> PrimVertices(u32 n)
{
    std::vector<qmVertexPosColor> v;
    for (u32 i = 0; i < n; ++i)
        v.push_back(qmVertexPosColor{f32(i), f32(i * i), 0, 0xFFFFFFFFu});
    return v;
}

}  // namespace

TEST_F(PrimitivesFrameTest, PackDrawsEveryWholePrimitiveAndNothingWithoutOne)
{
    AssertRecorder rec;
    struct Case {
        u32 vertices;
        u8 lines;
        u32 primitives;  // 0: no command at all
    };
    const Case cases[] = {
        {5, 0, 1}, {5, 1, 2}, {6, 0, 2}, {3, 0, 1}, {2, 1, 1}, {2, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0},
    };
    // Static to keep 16 KiB off the stack; each case builds a fresh list over the same words.
    static u32 words[4096];
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.vertices << " vertices, lines " << int(k.lines));
        qmRenderObjectPrimitives* o = MakeObject(MakeBuffer(PrimVertices(k.vertices)), k.lines);
        qmRenderCommandList list(words, sizeof(words));
        // A texture left on sampler 0 by whatever drew before.
        list.SetTexture(0, qmRenderShared::GetWhiteTexture());
        o->Pack(hud, list);
        const std::vector<meshtest::PackedCommand> commands = meshtest::Commands(list);
        if (k.primitives == 0) {
            // The single command is the SetTexture written before Pack, so no draw or binding was
            // added.
            EXPECT_EQ(commands.size(), 1u);
            continue;
        }
        // The object has no texture, so Pack clears sampler 0 rather than setting it.
        const std::vector<u32> expected = {kRenderCommand_SetTexture,
                                           kRenderCommand_SetShader,
                                           kRenderCommand_SetStreamSource,
                                           kRenderCommand_ClearTexture,
                                           kRenderCommand_SetVertexShaderConstantF,
                                           kRenderCommand_UnsetShader,
                                           kRenderCommand_DrawPrimitive};
        std::vector<u32> types;
        for (const meshtest::PackedCommand& c : commands)
            types.push_back(c.type);
        EXPECT_EQ(types, expected);
        // The draw is the last command: type, start vertex, primitive count.
        const u32* end = list.GetWritePosition();
        // The draw's three operands are the last three words written.
        EXPECT_EQ(end[-3], k.lines ? u32(D3DPT_LINELIST) : u32(D3DPT_TRIANGLELIST));
        EXPECT_EQ(end[-2], 0u);
        EXPECT_EQ(end[-1], k.primitives);
    }
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(PrimitivesFrameTest, SharedProgramAndBufferAreBoundOnceAndATextureReplacesTheClear)
{
    AssertRecorder rec;
    PrimBuffer* b = MakeBuffer(PrimVertices(6));
    qmRenderObjectPrimitives* first = MakeObject(b, 0);
    qmRenderObjectPrimitives* second = MakeObject(b, 0);
    // A different world matrix makes the second object write its own constants.
    second->SetPosition(1, 0, 0);  // its own matrix (the list leaves out repeated constants too)
    static u32 words[4096];
    qmRenderCommandList list(words, sizeof(words));
    list.SetTexture(0, qmRenderShared::GetWhiteTexture());
    first->Pack(hud, list);
    second->Pack(hud, list);
    const std::vector<meshtest::PackedCommand> commands = meshtest::Commands(list);
    EXPECT_EQ(meshtest::CountOf(commands, kRenderCommand_SetShader), 1u);
    EXPECT_EQ(meshtest::CountOf(commands, kRenderCommand_SetStreamSource), 1u);
    EXPECT_EQ(meshtest::CountOf(commands, kRenderCommand_DrawPrimitive), 2u);
    EXPECT_EQ(meshtest::CountOf(commands, kRenderCommand_SetVertexShaderConstantF), 2u);
    // The list also leaves out clearing a sampler already clear.
    EXPECT_EQ(meshtest::CountOf(commands, kRenderCommand_ClearTexture), 1u);
    // Nothing of the pass's render, blend or pixel state is written.
    EXPECT_EQ(meshtest::CountOf(commands, kRenderCommand_SetPixelShaderConstantF), 0u);
    // The eight commands counted above, with the SetTexture written before packing, leave two for
    // the rest of the two packs.
    EXPECT_EQ(commands.size(), 10u);

    // A third on another buffer binds it; a texture is set rather than cleared.
    qmRenderObjectPrimitives* third = MakeObject(MakeBuffer(PrimVertices(3)), 0, 5);
    // A fresh list binds nothing yet, so this buffer and texture must be written.
    third->m_texture = qmRenderShared::GetWhiteTexture();
    qmRenderCommandList list2(words, sizeof(words));
    third->Pack(hud, list2);
    const std::vector<meshtest::PackedCommand> c2 = meshtest::Commands(list2);
    EXPECT_EQ(meshtest::CountOf(c2, kRenderCommand_SetTexture), 1u);
    EXPECT_EQ(meshtest::CountOf(c2, kRenderCommand_ClearTexture), 0u);
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(PrimitivesFrameTest, AFilledRectPlacedByItsWorldMatrixShowsInTheEngineHud)
{
    AssertRecorder rec;
    std::vector<qmVertexPosColor> v(qmRenderObjectPrimitives::kFilledRectVerts);
    // Left of the view's centre until the object is moved 100 units right.
    ASSERT_EQ(qmRenderObjectPrimitives::WriteFilledRect(v.data(), u32(v.size()), -120, -20, -80, 20, 0, 0xFF2060A0u),
              6u);
    qmRenderObjectPrimitives* o = MakeObject(MakeBuffer(v), 0);
    hud->AddRenderObject(o);

    auto drawCentre = [&]() {
        transfers->Commit();
        qmRenderCommandList& uploads = qmRenderCommandList::GetGameList();
        // The committed uploads are executed with the index toggled, as on the render side, and
        // the index is toggled back before the frame is drawn.
        device->ToggleRenderListIndex();
        uploads.Execute();
        uploads.Reset(true);
        device->ToggleRenderListIndex();
        std::vector<D3DCOLOR> pixels = DrawFrame();
        // A frame of the wrong size yields white, which is far from the rect's colour.
        return pixels.size() == 96u * 64u ? pixels[32 * 96 + 48] & 0x00FFFFFFu : 0xFFFFFFFFu;
    };
    const D3DCOLOR away = drawCentre();
    EXPECT_FALSE(ColourNear(away, 0x2060A0u, 8));
    o->SetPosition(100, 0, 50);
    EXPECT_TRUE(ColourNear(drawCentre(), 0x2060A0u, 1));
    // Removed from the pass before TearDown destroys the object.
    hud->RemoveRenderObject(o);
    EXPECT_EQ(rec.Count(), 0u);
}
