/*
 * Tests qmRenderCommandList, which writes u32 command words into a caller's buffer. Each test
 * either writes commands and inspects the words, or runs Execute and watches which callbacks fire.
 * The fixture decodes the stream into a sequence of command types by stepping over each command's
 * length, and a static trail records callback order. Cases cover the cache that drops unchanged
 * state writes, both kinds of Reset, overflow handling, malformed commands stopping execution,
 * skip blocks with patched jump targets, and applying a qmRenderStateBlock.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "render/qmRenderCommandList.h"
#include "render/qmRenderStateBlock.h"
#include "render/qmShaderProgram.h"
#include "render/qmTexture.h"
#include "support/AssertRecorder.h"

namespace {

// A list over a small buffer, with a trail of what callbacks ran.
class CommandListTest : public ::testing::Test {
protected:
    // The size is given in bytes, so the list can hold the fixture's 2048 words.
    CommandListTest() : list(buffer, sizeof(buffer)) {}

    // Counts whole u32 words, not bytes, as the pointer difference between the write position and
    // the start.
    u32 Words() const { return static_cast<u32>(list.GetWritePosition() - list.GetStart()); }
    // Types of the commands written, in order.
    std::vector<u32> Types() const
    {
        // Indexed by command type, each entry is that command's length in words. Types walks the
        // stream with it, so an entry that disagrees with the list's format desynchronises every
        // later type.
        static const u32 kWords[] = {1, 4, 5, 3, 3, 3, 3, 3, 3, 3, 7, 1, 4, 3, 2, 2, 4, 4, 2, 2, 2, 2, 2,
                                     3, 2, 5, 2, 2, 7, 4, 5, 1, 3, 1, 5, 2, 2, 5, 7, 5, 5, 3, 1, 2, 3, 3};
        std::vector<u32> types;
        for (const u32* p = list.GetStart(); p < list.GetWritePosition();) {
            types.push_back(*p);
            // Types 6 and 7 carry a register count in their third word, so their length is 3 plus
            // 4 words per register. For example, a count of 2 gives 3 + 8 = 11 words.
            p += (*p == 6 || *p == 7) ? 3 + 4 * p[2] : kWords[*p];
        }
        return types;
    }
    // Callbacks receive only a void*, so the trail is static and the argument is read as a C
    // string label.
    static void Record(void* argument) { trail.push_back(static_cast<const char*>(argument)); }

    u32 buffer[2048];
    qmRenderCommandList list;
    // Shared across tests, so each test that checks it clears it first.
    static std::vector<std::string> trail;
};
std::vector<std::string> CommandListTest::trail;

qmShaderProgram g_programA = {nullptr, nullptr};
qmShaderProgram g_programB = {nullptr, nullptr};
qmTexture g_textureA, g_textureB;

}  // namespace

// Each case starts from Reset(true), so the cache is empty and the words hold only that case's
// commands.
TEST_F(CommandListTest, CachedWritersAppendOnlyChanges)
{
    const f32 constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const f32 changed[8] = {1, 2, 3, 4, 5, 6, 7, 9};
    struct Case {
        const char* name;
        std::function<void(qmRenderCommandList&)> write;
        std::vector<u32> types;
    } cases[] = {
        {"same texture twice",
         [](qmRenderCommandList& l) { l.SetTexture(0, &g_textureA), l.SetTexture(0, &g_textureA); },
         {12}},
        {"render target in between",
         [](qmRenderCommandList& l) {
             // The render-target binding replaces the cached texture for sampler 0, so the third
             // SetTexture is written again.
             l.SetTexture(0, &g_textureA), l.SetTextureRT(0, 2), l.SetTexture(0, &g_textureA);
         },
         {12, 13, 12}},
        {"other sampler", [](qmRenderCommandList& l) { l.SetTexture(0, &g_textureA), l.SetTexture(1, &g_textureA); },
         {12, 12}},
        {"clear of an empty sampler", [](qmRenderCommandList& l) { l.ClearTexture(3); }, {}},
        {"clear after a texture",
         [](qmRenderCommandList& l) { l.SetTexture(3, &g_textureB), l.ClearTexture(3), l.ClearTexture(3); },
         {12, 15}},
        {"constants unchanged",
         [&](qmRenderCommandList& l) {
             // Repeating the same registers and data writes nothing, for vertex and pixel
             // constants alike, so one command per stage remains.
             l.SetVertexShaderConstantF(4, constants, 2), l.SetVertexShaderConstantF(4, constants, 2);
             l.SetPixelShaderConstantF(1, constants, 2), l.SetPixelShaderConstantF(1, constants, 2);
         },
         {7, 6}},
        {"one byte of a constant changed",
         [&](qmRenderCommandList& l) {
             // Only the last float differs (8 against 9), yet the second write still goes out, so
             // the comparison covers all the data.
             l.SetVertexShaderConstantF(4, constants, 2), l.SetVertexShaderConstantF(4, changed, 2);
         },
         {7, 7}},
        {"pixel registers past the cache always go out",
         [&](qmRenderCommandList& l) {
             // Identical data at register 19 is written twice, as the expected types show.
             l.SetPixelShaderConstantF(19, constants, 2), l.SetPixelShaderConstantF(19, constants, 2);
         },
         {6, 6}},
        {"render states",
         [](qmRenderCommandList& l) {
             // Each group's third call changes one argument, so blend and colour write each give
             // two commands, while depth test and cull mode each give one.
             l.SetBlendFunc(5, 6, 2, 1), l.SetBlendFunc(5, 6, 2, 1), l.SetBlendFunc(5, 6, 2, 2);
             l.SetColorWrite(1, 1, 1, 1), l.SetColorWrite(1, 1, 1, 1), l.SetColorWrite(1, 1, 1, 0);
             l.SetDepthTest(1), l.SetDepthTest(1), l.SetCullMode(1), l.SetCullMode(1);
         },
         {25, 25, 20, 20, 21, 26}},
        {"shader", [](qmRenderCommandList& l) { l.SetShader(&g_programA), l.SetShader(&g_programA), l.UnsetShader(nullptr); },
         {3, 4}},
        {"instanced sources",
         [](qmRenderCommandList& l) {
             // No Execute runs in these cases, so the casts only need to give two distinct
             // pointers for the written words.
             auto* g = reinterpret_cast<qmVertexBufferBase*>(&g_programA);
             auto* i = reinterpret_cast<qmVertexBufferBase*>(&g_programB);
             l.SetInstancedStreamSources(g, i, 4, 0), l.SetInstancedStreamSources(g, i, 4, 0);
             l.SetInstancedStreamSources(g, i, 4, 1), l.SetStreamSource(g);
             l.AddUnbindStreamsCommand(), l.SetStreamSource(g);
         },
         {10, 10, 11, 9}},
        {"texture address", [](qmRenderCommandList& l) { l.SetTextureAddress(0, 1, 3), l.SetTextureAddress(0, 1, 3); },
         {16}},
    };
    for (const Case& c : cases) {
        // Rewinding clears both the words and the cache, so every case's expectation stands alone.
        list.Reset(true);
        c.write(list);
        EXPECT_EQ(Types(), c.types) << c.name;
    }
}

TEST_F(CommandListTest, ResetWithoutRewindForgetsTheCacheButKeepsCommands)
{
    const f32 constants[4] = {1, 2, 3, 4};
    list.SetVertexShaderConstantF(0, constants, 1);
    list.SetShader(&g_programA);
    // Keeps the write position but forgets cached state, so the identical commands after it are
    // written again, giving 7, 3, 7, 3.
    list.Reset(false);
    list.SetVertexShaderConstantF(0, constants, 1);
    list.SetShader(&g_programA);
    EXPECT_EQ(Types(), (std::vector<u32>{7, 3, 7, 3}));
    list.Reset(true);
    EXPECT_EQ(Words(), 0u);
}

TEST_F(CommandListTest, FullListDropsTheCommandThatDoesNotFit)
{
    // Only 6 of the 8 words are handed to the list; the last two hold a pattern that must survive
    // any write.
    u32 small[8] = {0, 0, 0, 0, 0, 0, 0xA5A5A5A5u, 0xA5A5A5A5u};
    qmRenderCommandList tight(small, 6 * sizeof(u32));
    AssertRecorder rec;
    tight.Clear(0xFF000000u, 1.0f, 0);  // 4 words
    EXPECT_EQ(rec.Count(), 0u);
    // 4 written words plus 4 more exceeds the capacity of 6, so an assertion is reported, the
    // command is dropped and the position stays at 16 bytes.
    tight.DrawPrimitive(4, 0, 1);  // 4 more: no room
    EXPECT_TRUE(rec.Saw("m_dst < m_start + m_size"));
    EXPECT_EQ(tight.GetBytesWritten(), 16u);
    // 4 + 2 = 6 words fills the capacity exactly, reaching 24 bytes with no report.
    tight.SetDepthWrite(1);  // 2 words: fits exactly
    EXPECT_EQ(tight.GetBytesWritten(), 24u);
    EXPECT_EQ(small[6], 0xA5A5A5A5u);
    EXPECT_EQ(small[7], 0xA5A5A5A5u);
}

TEST_F(CommandListTest, InvalidOrTruncatedCommandsEndTheExecution)
{
    struct Case {
        const char* name;
        u32 badWord;      // written over the type of the second command
        const char* report;
    } cases[] = {
        {"type 46", 46, "Invalid render command type '46'."},
        {"huge type", 0xFFFFFFFFu, "Invalid render command type '-1'."},
        {"constants past the end", kRenderCommand_SetVertexShaderConstantF, "runs past the list"},
    };
    for (const Case& c : cases) {
        list.Reset(true);
        trail.clear();
        list.AddCallback(Record, const_cast<char*>("before"));
        // Saved before the second callback is added, so it points at that command's type word.
        u32* second = list.GetWritePosition();
        list.AddCallback(Record, const_cast<char*>("bad"));
        list.AddCallback(Record, const_cast<char*>("after"));
        // Corrupts the second command after it is written; Execute must stop there, so only
        // "before" runs.
        second[0] = c.badWord;
        AssertRecorder rec;
        list.Execute();
        // A type of 0xFFFFFFFF shows up as '-1' because the report prints the type as signed.
        EXPECT_TRUE(rec.Saw(c.report)) << c.name;
        EXPECT_EQ(trail, std::vector<std::string>{"before"}) << c.name;
    }

    // A list whose first word is 46 executes nothing.
    list.Reset(true);
    trail.clear();
    list.AddCallback(Record, const_cast<char*>("never"));
    // Corrupting the very first word stops execution before any callback, with exactly one report.
    list.GetStart()[0] = 46;
    AssertRecorder rec;
    list.Execute();
    EXPECT_TRUE(trail.empty());
    EXPECT_EQ(rec.Count(), 1u);
}

TEST_F(CommandListTest, SkipBlocksRunOnlyWhenTheFrameIsReady)
{
    // Static so the captureless lambda, which converts to a function pointer, can read it.
    static bool s_ready;
    qmRenderCommandList::SetFrameReadyQuery([](qmAnimFrame*) { return s_ready; });
    list.AddCallback(Record, const_cast<char*>("before"));
    qmRenderCommandList::SkipCommand skip = list.BeginSkipIfFrameNotReady(nullptr);
    ASSERT_NE(skip, nullptr);
    list.AddCallback(Record, const_cast<char*>("inside"));
    // Patches the skip command with the current write position as the place to jump to when the
    // frame is not ready.
    list.EndSkipBlock(skip);
    list.AddCallback(Record, const_cast<char*>("after"));

    for (bool ready : {false, true}) {
        s_ready = ready;
        trail.clear();
        list.Execute();
        std::vector<std::string> expected = ready ? std::vector<std::string>{"before", "inside", "after"}
                                                  : std::vector<std::string>{"before", "after"};
        EXPECT_EQ(trail, expected) << "ready " << ready;
    }

    // Without a jump target the block is reported and runs.
    list.Reset(true);
    s_ready = false;
    trail.clear();
    // EndSkipBlock is never called, so there is no jump target; Execute reports "cmd->jmp" and
    // runs the block anyway.
    list.BeginSkipIfFrameNotReady(nullptr);
    list.AddCallback(Record, const_cast<char*>("unguarded"));
    AssertRecorder rec;
    list.Execute();
    EXPECT_TRUE(rec.Saw("cmd->jmp"));
    EXPECT_EQ(trail, std::vector<std::string>{"unguarded"});
    // The query hook is static on the class, so it is cleared to keep later tests unaffected.
    qmRenderCommandList::SetFrameReadyQuery(nullptr);
}

TEST_F(CommandListTest, SkipBlockOnATextureFinishesItOnce)
{
    qmTexture texture;  // not ready, not decompressing: finishing makes it ready
    qmRenderCommandList::SkipCommand skip = list.BeginSkipIfTextureNotReady(&texture);
    list.AddCallback(Record, const_cast<char*>("drawn"));
    list.EndSkipBlock(skip);
    trail.clear();
    list.Execute();
    EXPECT_TRUE(texture.IsReady());
    EXPECT_EQ(trail, std::vector<std::string>{"drawn"});
}

// Commands inside a skip block may not run, so EndSkipBlock forgets cached state. The shader and
// depth test are written again afterwards, while both constant writes are still dropped.
TEST_F(CommandListTest, EndSkipBlockForgetsStateButKeepsConstants)
{
    const f32 constants[4] = {1, 2, 3, 4};
    qmRenderCommandList::SkipCommand skip = list.BeginSkipIfFrameNotReady(nullptr);
    list.SetShader(&g_programA);
    list.SetVertexShaderConstantF(0, constants, 1);
    list.SetPixelShaderConstantF(0, constants, 1);
    list.SetDepthTest(1);
    list.EndSkipBlock(skip);
    u32 afterBlock = Words();
    list.SetShader(&g_programA);
    list.SetVertexShaderConstantF(0, constants, 1);
    list.SetPixelShaderConstantF(0, constants, 1);
    list.SetDepthTest(1);
    EXPECT_EQ(Types(), (std::vector<u32>{40, 3, 7, 6, 21, 3, 21}));
    // The jump target is where writing stood at the end of the block.
    const u32* target = reinterpret_cast<const u32*>(static_cast<uintptr_t>(skip[3] | (static_cast<u64>(skip[4]) << 32)));
    EXPECT_EQ(target, list.GetStart() + afterBlock);
}

TEST_F(CommandListTest, CallbacksReceiveTheirArguments)
{
    // Statics, because the callback lambda must be captureless to become a plain function pointer.
    static void* s_first;
    static void* s_second;
    int a = 0, b = 0;
    list.AddCallback2(
        [](void* first, void* second) {
            s_first = first;
            s_second = second;
        },
        &a, &b);
    list.Execute();
    EXPECT_EQ(s_first, &a);
    EXPECT_EQ(s_second, &b);
}

TEST_F(CommandListTest, StateBlockAppliesDifferencesInItsOrder)
{
    qmRenderStateBlock block;
    // An empty list accepts all 8 of the block's states; a second Apply with nothing changed adds
    // no words.
    block.Apply(list);
    EXPECT_EQ(Types(), (std::vector<u32>{19, 20, 21, 24, 23, 25, 26, 22}));
    u32 words = Words();
    block.Apply(list);
    EXPECT_EQ(Words(), words);
    block.m_cullMode = 3;
    block.m_alphaRef = 10;
    // Changing two fields adds exactly two commands, one per changed field, while the unchanged
    // states are suppressed by the cache.
    block.Apply(list);
    EXPECT_EQ(Types(), (std::vector<u32>{19, 20, 21, 24, 23, 25, 26, 22, 23, 26}));
    const qmRenderCommandList::Cache& cache = list.GetCache();
    EXPECT_EQ(cache.blend[0], 5);
    EXPECT_EQ(cache.blend[1], 6);
    EXPECT_EQ(cache.depthFunc, 2);
}
