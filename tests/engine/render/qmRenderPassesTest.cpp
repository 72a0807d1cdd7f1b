/*
 * Tests for the render passes. qmRenderPasses builds fifteen default passes once, in drawing
 * order, each with its own target, sort key, flags and state block. A pass takes render objects
 * in, culls them into a visible array against its camera, packs them in sort-key order, and
 * brackets them with marker, target, clear and resolve commands. Commands() and Types() walk a
 * packed list by each command's word count, so the tests can check what a pass wrote. The fixture
 * resets the shared active-object tally and the global dynamic-resolution scale around each test,
 * because both outlive a single pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "render/qmCamera.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderObject.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "render/qmRenderTargets.h"
#include "support/AssertRecorder.h"
#include "support/RenderTestWindow.h"

namespace {

// Records the order in which it was packed and writes one marker command.
class RecordingObject : public qmRenderObject {
public:
    // A null trail is allowed: the object then only writes its marker command.
    RecordingObject(int id, std::vector<int>* trail, u32 flags = 0) : qmRenderObject(flags), m_id(id), m_trail(trail) {}
    void Pack(qmRenderPass*, qmRenderCommandList& list) override
    {
        if (m_trail)
            m_trail->push_back(m_id);
        // One ignored command per pack, so a pass that packs the object always grows the list by a
        // known command.
        list.AddIgnored();
    }
    int m_id;
    std::vector<int>* m_trail;
};

// The commands written into a list, in order.
std::vector<const u32*> Commands(const qmRenderCommandList& list)
{
    // Word count of each command, indexed by its type word; the walk in Commands() relies on every
    // fixed-size type having the right count here.
    static const u32 kWords[] = {1, 4, 5, 3, 3, 3, 3, 3, 3, 3, 7, 1, 4, 3, 2, 2, 4, 4, 2, 2, 2, 2, 2,
                                 3, 2, 5, 2, 2, 7, 4, 5, 1, 3, 1, 5, 2, 2, 5, 7, 5, 5, 3, 1, 2, 3, 3};
    std::vector<const u32*> commands;
    for (const u32* p = list.GetStart(); p < list.GetWritePosition();) {
        commands.push_back(p);
        // Types 6 and 7 are variable-sized: three words plus four per item counted in p[2]; for
        // example p[2] = 2 steps 3 + 8 = 11 words.
        p += (*p == 6 || *p == 7) ? 3 + 4 * p[2] : kWords[*p];
    }
    return commands;
}

std::vector<u32> Types(const qmRenderCommandList& list)
{
    std::vector<u32> types;
    for (const u32* command : Commands(list))
        types.push_back(*command);
    return types;
}

// The first viewport command's x, y, width, height.
std::vector<u32> FirstViewport(const qmRenderCommandList& list)
{
    // Scans word by word, not command by command; x and y share p[1] and width and height share
    // p[2], low half first.
    for (const u32* p = list.GetStart(); p < list.GetWritePosition(); ++p)
        if (*p == kRenderCommand_SetViewport)
            return {p[1] & 0xFFFF, p[1] >> 16, p[2] & 0xFFFF, p[2] >> 16};
    // No viewport command in the list gives an empty vector, which no case expects.
    return {};
}

class RenderPassTest : public ::testing::Test {
protected:
    // The tally of active render objects is kept by qmRenderPasses across passes; without this
    // reset, objects culled in an earlier test would count toward kMaxActiveRenderObjects in this
    // one.
    RenderPassTest() : list(buffer, sizeof(buffer)) { qmRenderPasses::ResetActiveObjects(); }
    // Some tests change the global scale; restoring 1.0 keeps later tests from seeing scaled
    // viewports.
    ~RenderPassTest() override { qmRenderPasses::SetDynamicResolution(1.0f); }

    // Shared by every test; the list is given its size in bytes, 16384 * 4 = 65536.
    static u32 buffer[16384];
    qmRenderCommandList list;
};
u32 RenderPassTest::buffer[16384];

}  // namespace

TEST(RenderPasses, DefaultPassesAreAddedOnceInDrawingOrderWithTheirSettings)
{
    struct Expected {
        const char* name;
        s32 target;
        bool clear;
        bool resolve;
        qmRenderPass::SortKeyFunc key;
        bool enabled;
        bool dynamicResolution;
        u32 flags;
        u8 depthWrite, depthTest, blend, alphaWrite;
    };
    const qmRenderPass::SortKeyFunc none = &qmRenderPass::DefaultSortKey, a = &qmRenderPass::SortKeyDepthA,
                                    b = &qmRenderPass::SortKeyDepthB;
    const Expected expected[] = {
        {"Light Pre-Pass", 0, true, true, none, false, true, 0, 0, 0, 1, 1},
        {"Opaque", 1, true, false, a, true, true, 9, 1, 1, 0, 1},
        {"Translucent", 1, false, true, b, true, true, 8, 0, 1, 1, 0},
        {"Effect Overlay", 2, false, false, b, true, true, 0, 0, 0, 1, 0},
        {"Refraction", 2, false, false, b, true, true, 0, 0, 1, 1, 0},
        {"HUD", 2, false, false, b, true, true, 0, 0, 0, 1, 1},
        {"Menu", 2, false, false, b, true, true, 0, 0, 0, 1, 1},
        {"Menu Opaque", 2, false, false, a, true, true, 0, 1, 1, 0, 1},
        {"Menu Utility", 2, false, false, b, true, true, 0, 0, 0, 1, 1},
        {"Overlay", 2, false, false, b, true, true, 0, 0, 0, 1, 1},
        {"Tweak Manager", 2, false, false, none, true, true, 0, 0, 0, 1, 1},
        {"Console", 2, false, false, none, true, true, 0, 0, 0, 1, 1},
        {"Heap HUD", 2, false, false, none, true, true, 0, 0, 0, 1, 1},
        {"Engine HUD", 2, false, true, none, true, true, 0, 0, 0, 1, 1},
        {"Post Processing", -1, false, false, none, true, false, 0, 0, 0, 0, 1},
    };
    qmRenderPasses::CreateDefaultPasses();
    // The second call must add nothing: the size check below would see 30 passes otherwise.
    qmRenderPasses::CreateDefaultPasses();
    ASSERT_EQ(qmRenderPasses::GetPasses().GetSize(), 15u);

    u32 index = 0;
    for (qmListNode<qmRenderPass>* node = qmRenderPasses::GetPasses().GetHead(); node; node = node->GetNext()) {
        const qmRenderPass* pass = node->GetData();
        const Expected& e = expected[index];
        SCOPED_TRACE(e.name);
        // The list order and the index order of GetPass() must agree.
        EXPECT_EQ(pass, qmRenderPasses::GetPass(index));
        EXPECT_STREQ(pass->GetName(), e.name);
        EXPECT_EQ(pass->GetRenderTargetId(0), e.target);
        EXPECT_EQ(pass->GetRenderTargetId(3), -1);
        EXPECT_EQ(pass->GetSortKey(), e.key);
        EXPECT_EQ(pass->IsEnabled(), e.enabled);
        EXPECT_EQ(pass->IsDynamicResolution(), e.dynamicResolution);
        // TestPassFlags is true when any of the given bits is set: Translucent's flags 8 pass the
        // test for 9 but fail the test for 1, while Opaque's 9 pass both.
        EXPECT_EQ(pass->TestPassFlags(9), e.flags != 0);
        EXPECT_EQ(pass->TestPassFlags(1), (e.flags & 1) != 0);
        const qmRenderStateBlock& block = pass->GetStateBlock();
        EXPECT_EQ(block.m_depthWrite, e.depthWrite);
        EXPECT_EQ(block.m_depthTest, e.depthTest);
        EXPECT_EQ(block.m_blendEnable, e.blend);
        EXPECT_EQ(block.m_colorWriteAlpha, e.alphaWrite);
        EXPECT_EQ(block.m_cullMode, 1);
        ++index;
    }

    // Clear, resolve and depth clear show in what the passes write.
    u32 words[4096];
    qmRenderCommandList list(words, sizeof(words));
    qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque)->SetClear(false, 0);
    // The clear was switched off on the line above; this restores the opaque pass's own clear,
    // which the packed commands then show.
    qmRenderPasses::ResetOpaqueClear();
    qmRenderPasses::ResetActiveObjects();
    qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque)->Pack(list);
    std::vector<const u32*> commands = Commands(list);
    ASSERT_GE(commands.size(), 5u);
    // The fifth command is the clear: its low half-word holds the colour and depth bits and word 3
    // the clear colour.
    EXPECT_EQ(commands[4][0], static_cast<u32>(kRenderCommand_Clear));
    EXPECT_EQ(commands[4][1] & 0xFFFF, 0x0101u);  // colour and depth
    EXPECT_EQ(commands[4][3], qmRenderPasses::kOpaqueClearColour);

    // The disabled pre-pass writes nothing, not even its markers.
    list.Reset(true);
    qmRenderPasses::GetPass(qmRenderPasses::kPass_LightPrePass)->Pack(list);
    EXPECT_EQ(list.GetBytesWritten(), 0u);
}

TEST_F(RenderPassTest, PackOrderFollowsTheSortKey)
{
    struct Case {
        const char* name;
        qmRenderPass::SortKeyFunc key;
        std::vector<f32> depths;
        std::vector<int> order;
    };
    // Key B on depths {1, 3, 2} gives keys {-1, -3, -2}, so ascending order packs objects 1, 2, 0.
    // A null key keeps the order of addition.
    const Case cases[] = {
        {"default key keeps insertion order", nullptr, {3, 1, 2}, {0, 1, 2}},
        {"key A ascending", &qmRenderPass::SortKeyDepthA, {3, 1, 2}, {1, 2, 0}},
        {"key A ties in reverse insertion order", &qmRenderPass::SortKeyDepthA, {5, 5, 1, 5}, {2, 3, 1, 0}},
        {"key B is the negated depth", &qmRenderPass::SortKeyDepthB, {1, 3, 2}, {1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> trail;
        std::vector<std::unique_ptr<RecordingObject>> objects;
        qmRenderPass pass;
        pass.SetSortKey(c.key);
        for (size_t i = 0; i < c.depths.size(); ++i) {
            objects.emplace_back(new RecordingObject(static_cast<int>(i), &trail));
            objects.back()->SetPosition(0, 0, c.depths[i]);
            pass.AddRenderObject(objects.back().get());
        }
        // Each case starts the active-object tally from zero, so its Cull fills visible slots from
        // the first one.
        qmRenderPasses::ResetActiveObjects();
        list.Reset(true);
        // Cull must come before Pack: Pack walks only the visible array that Cull fills.
        pass.Cull();
        pass.Pack(list);
        EXPECT_EQ(trail, c.order);
    }
}

TEST_F(RenderPassTest, VisibleObjectsStopAtTheLimitAndMembershipIsChecked)
{
    AssertRecorder rec;
    std::vector<int> trail;
    std::vector<std::unique_ptr<RecordingObject>> objects;
    qmRenderPass pass;
    // Two more objects than slots, so exactly two are left out and one assert fires.
    const u32 count = qmRenderPasses::kMaxActiveRenderObjects + 2;
    for (u32 i = 0; i < count; ++i) {
        objects.emplace_back(new RecordingObject(static_cast<int>(i), &trail));
        pass.AddRenderObject(objects.back().get());
    }
    pass.Cull();
    EXPECT_EQ(pass.GetNumVisible(), qmRenderPasses::kMaxActiveRenderObjects);
    EXPECT_TRUE(rec.Saw("m_numActiveRenderObjs != kMaxActiveRenderObjects"));
    pass.Pack(list);
    ASSERT_EQ(trail.size(), qmRenderPasses::kMaxActiveRenderObjects);
    // With the default key, the objects packed are the first kMaxActiveRenderObjects added, so the
    // last id is one below the limit.
    EXPECT_EQ(trail.back(), static_cast<int>(qmRenderPasses::kMaxActiveRenderObjects) - 1);

    // A member of another pass is not taken; destroying a member unlinks it.
    qmRenderPass other;
    // An object can belong to one pass only: this add asserts and leaves the object where it was.
    other.AddRenderObject(objects[0].get());
    EXPECT_TRUE(rec.Saw("renderObject->m_listNode.m_list == NULL"));
    EXPECT_TRUE(pass.IsMember(objects[0].get()));
    EXPECT_FALSE(other.IsMember(objects[0].get()));
    EXPECT_EQ(other.GetNumRenderObjects(), 0u);
    // The destructor takes the object out of its pass, so the count drops without a call to
    // RemoveRenderObject.
    objects[5].reset();
    EXPECT_EQ(pass.GetNumRenderObjects(), count - 1);
    pass.RemoveRenderObject(objects[0].get());
    // Removal clears the list pointer, which is what marks the object as free to join another
    // pass.
    EXPECT_EQ(objects[0]->m_listNode.m_list, nullptr);
}

TEST_F(RenderPassTest, CullDropsObjectsOutsideTheCameraOnlyWhenAsked)
{
    qmCamera camera;
    camera.InitDefault2D();  // 192 x 108 around the origin
    qmRenderPass pass;
    pass.SetCamera(&camera);
    // Registering the pass lets qmRenderPasses::Cull() reach it and set up its camera culling.
    qmRenderPasses::AddPass(&pass);

    qmBox box;
    box.InitCentreExtents(qmVec(0, 0, 0), 1, 1, 1);
    // Only objects made with kFlag_Cull are tested against the camera; neverCulled stays visible
    // at x = 500.
    RecordingObject inside(0, nullptr, qmRenderObject::kFlag_Cull);
    RecordingObject outside(1, nullptr, qmRenderObject::kFlag_Cull);
    RecordingObject neverCulled(2, nullptr);
    for (RecordingObject* object : {&inside, &outside, &neverCulled}) {
        object->SetLocalBounds(box);
        pass.AddRenderObject(object);
    }
    outside.SetPosition(500, 0, 0);
    neverCulled.SetPosition(500, 0, 0);

    qmRenderPasses::Cull();
    EXPECT_EQ(pass.GetNumVisible(), 2u);
    EXPECT_EQ(pass.GetVisibleObjects()[0], &inside);
    EXPECT_EQ(pass.GetVisibleObjects()[1], &neverCulled);
    EXPECT_TRUE(outside.TestFlags(qmRenderObject::kFlag_Culled));
    // Counts objects culled by the latest Cull only; the next call starts again from zero.
    EXPECT_EQ(qmRenderPasses::GetStats().renderObjsCulled, 1u);
    // The box has half-extents 1 on each axis, so its bounding sphere's radius is the
    // half-diagonal sqrt(1 + 1 + 1).
    EXPECT_NEAR(outside.GetWorldSphere().m_radius, std::sqrt(3.0f), 1e-5f);

    // Moving it back in is seen at the next cull (the bounds follow).
    outside.SetPosition(10, 0, 0);
    // SetPosition marks the bounds stale, and Cull updates them before testing, so x = 10 is back
    // inside the 96-unit half-width.
    qmRenderPasses::Cull();
    EXPECT_EQ(pass.GetNumVisible(), 3u);
    EXPECT_FALSE(outside.TestFlags(qmRenderObject::kFlag_Culled));
    EXPECT_EQ(qmRenderPasses::GetStats().renderObjsCulled, 0u);

    // A disabled pass collects nothing.
    pass.SetEnabled(false);
    qmRenderPasses::Cull();
    EXPECT_EQ(pass.GetNumVisible(), 0u);
}

TEST_F(RenderPassTest, PackWritesMarkersTargetsClearObjectsResolveAndPostProcesses)
{
    qmRenderPass pass(true, 0xFF112233u, true, -1, -1, -1, -1, true, 1.0f);
    pass.SetName("Test Pass");
    std::vector<int> trail;
    RecordingObject object(1, &trail), postProcess(2, &trail);
    pass.AddRenderObject(&object);
    pass.AddPostProcess(&postProcess);
    pass.Cull();
    pass.Pack(list);
    std::vector<u32> types;
    // Render-state commands in the range SetDepthWrite to SetStencilState are written only when
    // the state cache changes, so they are filtered out to keep the expected sequence fixed.
    for (u32 type : Types(list))
        if (type < kRenderCommand_SetDepthWrite || type > kRenderCommand_SetStencilState)
            types.push_back(type);  // render states depend on the cache
    const std::vector<u32> expected = {41, 34, 31, 2, 1, 33, 31, 35, 41, 33, 42, 42};
    EXPECT_EQ(types, expected);
    // Ordinary objects are packed before post-process objects.
    EXPECT_EQ(trail, (std::vector<int>{1, 2}));
    // The first command carries the pass name as a pointer split over two words, low 32 bits
    // first.
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(list.GetStart()[1]) |
                                               (static_cast<uintptr_t>(list.GetStart()[2]) << 32)),
                 "Test Pass");
}

TEST_F(RenderPassTest, ViewportScalesWithDynamicResolutionFromTheTopLeft)
{
    AssertRecorder rec;
    qmRenderTargets targets;
    const s32 id = targets.CreateRenderTarget(1920, 1080, 0, false);
    struct Case {
        f32 rect[4];
        f32 scale;
        bool dynamic;
        std::vector<u32> viewport;
    };
    // Width and height scale while the origin does not: rect (0.5, 0.5, 1, 1) at scale 0.5 keeps x
    // = 960, y = 540 and gives 0.5 * 1920 * 0.5 = 480 by 270. At 0.7, 1920 * 0.7 = 1344 and 1080 *
    // 0.7 = 756.
    const Case cases[] = {
        {{0, 0, 1, 1}, 1.0f, true, {0, 0, 1920, 1080}},
        {{0, 0, 1, 1}, 0.5f, true, {0, 0, 960, 540}},
        {{0, 0, 1, 1}, 0.5f, false, {0, 0, 1920, 1080}},
        {{0.5f, 0.5f, 1, 1}, 0.5f, true, {960, 540, 480, 270}},
        {{0, 0, 1, 1}, 0.7f, true, {0, 0, 1344, 756}},
        {{0, 0, 1, 1}, 7.0f, true, {0, 0, 1920, 1080}},  // out of range counts as 1
    };
    for (const Case& c : cases) {
        // The fourth argument is the render target id; the viewport rect is a fraction of that
        // target's size.
        qmRenderPass pass(false, 0, false, id);
        pass.SetViewportRect(c.rect);
        pass.SetDynamicResolution(c.dynamic);
        qmRenderPasses::SetDynamicResolution(c.scale);
        list.Reset(true);
        pass.Pack(list);
        EXPECT_EQ(FirstViewport(list), c.viewport) << c.scale;

        u16 x, y, w, h;
        f32 minDepth, maxDepth;
        // GetViewport reports the unscaled size, rounded to nearest: (1 - 0.5) * 1920 + 0.5 gives
        // 960, whatever the scale.
        pass.GetViewport(x, y, w, h, minDepth, maxDepth);
        EXPECT_EQ(w, static_cast<u16>((c.rect[2] - c.rect[0]) * 1920 + 0.5f));
        EXPECT_EQ(maxDepth, 1.0f);
    }
    // A scale out of range, such as 7, is treated as 1 without any assert.
    EXPECT_EQ(rec.Count(), 0);
}

// The passes are made once per process, but each render-target table (one
// per render device's owner) gets the engine's six targets of its own.
TEST(RenderPasses, EveryNewTargetTableGetsTheEngineTargets)
{
    RenderTestWindow window;
    std::unique_ptr<qmRenderDevice> device;
    ASSERT_NO_FATAL_FAILURE(OpenRenderDevice(window, device));
    // Two rounds show that a second table, made after the passes already exist, still gets the six
    // engine targets.
    for (int round = 0; round < 2; ++round) {
        {
            qmRenderTargets targets;
            qmRenderPasses::CreateDefaultPasses();
            EXPECT_TRUE(targets.HasEngineRenderTargets()) << "round " << round;
            for (s32 id = 0; id < 6; ++id)
                EXPECT_TRUE(targets.Exists(id)) << "round " << round << ", target " << id;
            EXPECT_FALSE(targets.Exists(6)) << "round " << round;
        }
        // The table was destroyed at the end of the inner scope; running the release list here
        // carries out deferred releases before the next table is built.
        RunReleaseList();
    }
}

TEST(RenderPasses, FrameIsHandedOnEvenWithoutAWindow)
{
    AssertRecorder rec;
    // With no render manager the frame is still handed on, and the error is reported as an assert.
    qmRenderPasses::Pack();
    EXPECT_TRUE(rec.Saw("qmRenderManager::PostFrame(ERROR) There is no render manager\n"));
}
