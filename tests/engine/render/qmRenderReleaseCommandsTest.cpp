/*
 * Tests for deferred GPU-resource releases. Each qmRenderReleaseCommands call checks its argument
 * and writes a command into the current release list, and nothing is freed until that list is
 * executed. Resource records every release, unload and destruction in g_trail, so each case can
 * check exact order and timing. Arrays come from QM_NEW_ARRAY with a prefix before the first
 * element, and slab objects come from engine slabs, so the tests can check that the right heap
 * block or slot is returned. Bad arguments must assert and write no command at all.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "memory/qmEngineHeaps.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "render/qmIndexBuffer.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmTexture.h"
#include "render/qmVertexBufferBase.h"
#include "support/AssertRecorder.h"

namespace {

// Shared record of release, unload and destroy events, in the order they happen; cleared per case.
std::vector<std::string> g_trail;

// A GPU-owning object of any kind: it records its release, unload and
// destruction. Render objects are members of a pass while m_listNode.m_list
// is set.
struct Resource {
    // Ids count up from s_nextId, which each case resets, so the first object made in a case is 1
    // and array elements are 1, 2, 3 in order.
    Resource() : id(++s_nextId) {}
    virtual ~Resource() { g_trail.push_back("destroy " + std::to_string(id)); }
    void Release() { g_trail.push_back("release " + std::to_string(id)); }
    void Unload() { g_trail.push_back("unload " + std::to_string(id)); }

    int id;
    struct {
        // Non-null means the object counts as a pass member, which ReleaseRenderObject refuses.
        void* m_list = nullptr;
    } m_listNode;
    static int s_nextId;
};
int Resource::s_nextId = 0;

// A larger element type: arrays must be walked with its own size.
struct WideResource : Resource {
    // Makes the element wider than Resource, so walking the array with Resource's size would land
    // on the wrong addresses.
    char payload[40] = {};
};

template <typename T>
T* NewArray(size_t count)
{
    // The block starts kArrayPrefix bytes before the returned pointer; cases subtract it to get
    // the address that must be freed.
    return QM_NEW_ARRAY(g_engineHeap, T, count);
}

template <typename T>
T* NewInSlab(qmSlabAllocatorBase* slab)
{
    void* slot = slab->Alloc();
    // A full slab returns null, and no object is constructed then.
    return slot ? new (slot) T() : nullptr;
}

class ReleaseCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Engine heaps and slabs must exist before any case allocates from them.
        qmMemory::Init();
        g_trail.clear();
        Resource::s_nextId = 0;
        // Starts each test with an empty release list, so byte counts measure only that test's
        // calls.
        List().Reset(true);
    }
    void TearDown() override { List().Reset(true); }
    static qmRenderCommandList& List() { return qmRenderReleaseCommands::GetCurrentList(); }
    // What the release-list job does once the GPU has finished the frame.
    static void RunList()
    {
        // Execute performs the queued releases; Reset then empties the list so commands never run
        // twice.
        List().Execute();
        List().Reset(true);
    }
};

}  // namespace

TEST_F(ReleaseCommandsTest, EveryKindReleasesOnlyWhenItsListRuns)
{
    // Array elements are destroyed from last to first.
    const std::vector<std::string> destroy321 = {"destroy 3", "destroy 2", "destroy 1"};
    struct Case {
        const char* name;
        std::function<const void*()> record;  // returns the block that must be freed
        std::vector<std::string> trail;
        qmSlabAllocatorBase* slab;  // slot returned to this slab
    } cases[] = {
        {"texture",
         [] {
             Resource* texture = QM_NEW(g_engineHeap) Resource();
             qmRenderReleaseCommands::ReleaseTexture(texture, false);
             return static_cast<const void*>(texture);
         },
         {"release 1", "destroy 1"}, nullptr},
        {"texture array",
         [] {
             Resource* items = NewArray<Resource>(3);
             qmRenderReleaseCommands::ReleaseTexture(items, true);
             return reinterpret_cast<const u8*>(items) - qmMemoryDetail::kArrayPrefix;
         },
         {"release 3", "release 2", "release 1", "destroy 3", "destroy 2", "destroy 1"}, nullptr},
        {"cached texture",
         [] {
             qmRenderReleaseCommands::ReleaseCachedTexture(NewInSlab<Resource>(qmEngineHeaps::s_cachedQmTextures));
             return static_cast<const void*>(nullptr);
         },
         {"release 1", "destroy 1"}, qmEngineHeaps::s_cachedQmTextures},
        {"bezier texture",
         [] {
             qmRenderReleaseCommands::ReleaseBezierTexture(NewInSlab<Resource>(qmEngineHeaps::s_bezierTextures));
             return static_cast<const void*>(nullptr);
         },
         {"release 1", "destroy 1"}, qmEngineHeaps::s_bezierTextures},
        {"vertex buffer",
         [] {
             Resource* buffer = QM_NEW(g_engineHeap) Resource();
             qmRenderReleaseCommands::ReleaseVertexBuffer(buffer, false);
             return static_cast<const void*>(buffer);
         },
         {"destroy 1"}, nullptr},
        {"vertex buffer array of a wider type",
         [] {
             WideResource* items = NewArray<WideResource>(3);
             qmRenderReleaseCommands::ReleaseVertexBuffer(items, true);
             return reinterpret_cast<const u8*>(items) - qmMemoryDetail::kArrayPrefix;
         },
         destroy321, nullptr},
        {"empty vertex buffer array",
         [] {
             Resource* items = NewArray<Resource>(0);
             qmRenderReleaseCommands::ReleaseVertexBuffer(items, true);
             // An empty array records no events, but its heap block must still be freed.
             return reinterpret_cast<const u8*>(items) - qmMemoryDetail::kArrayPrefix;
         },
         {}, nullptr},
        {"index buffer array",
         [] {
             Resource* items = NewArray<Resource>(3);
             qmRenderReleaseCommands::ReleaseIndexBuffer(items, true);
             return reinterpret_cast<const u8*>(items) - qmMemoryDetail::kArrayPrefix;
         },
         {"release 3", "release 2", "release 1", "destroy 3", "destroy 2", "destroy 1"}, nullptr},
        {"generic data array",
         [] {
             Resource* items = NewArray<Resource>(3);
             qmRenderReleaseCommands::ReleaseGenericData(items, true);
             return reinterpret_cast<const u8*>(items) - qmMemoryDetail::kArrayPrefix;
         },
         destroy321, nullptr},
        {"virtual texture",
         [] {
             Resource* texture = QM_NEW(g_engineHeap) Resource();
             qmRenderReleaseCommands::ReleaseVirtualTexture(texture, false);
             return static_cast<const void*>(texture);
         },
         {"release 1", "destroy 1"}, nullptr},
        {"font glyph",
         [] {
             qmRenderReleaseCommands::ReleaseFontGlyph(NewInSlab<Resource>(qmEngineHeaps::s_fontGlyphs));
             return static_cast<const void*>(nullptr);
         },
         {"release 1", "destroy 1"}, qmEngineHeaps::s_fontGlyphs},
        {"render object",
         [] {
             Resource* object = QM_NEW(g_engineHeap) Resource();
             qmRenderReleaseCommands::ReleaseRenderObject(object);
             return static_cast<const void*>(object);
         },
         {"destroy 1"}, nullptr},
        {"object",
         [] {
             Resource* object = QM_NEW(g_engineHeap) Resource();
             qmRenderReleaseCommands::ReleaseObject(object);
             return static_cast<const void*>(object);
         },
         {"destroy 1"}, nullptr},
        {"animation frame unload",
         [] {
             // Static so it outlives the lambda: unloading keeps the frame alive instead of
             // destroying it.
             static Resource frame;  // unloading keeps the frame
             qmRenderReleaseCommands::ReleaseAnimFrame(&frame, true);
             return static_cast<const void*>(nullptr);
         },
         {"unload 1"}, nullptr},
        {"animation frame array",
         [] {
             Resource* frames = NewArray<Resource>(3);
             qmRenderReleaseCommands::ReleaseAnimFrame(frames, false);
             return reinterpret_cast<const u8*>(frames) - qmMemoryDetail::kArrayPrefix;
         },
         destroy321, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_trail.clear();
        Resource::s_nextId = 0;
        AssertRecorder rec;
        // A slab case must take one slot when recorded and give it back when the list runs.
        const u32 slotsBefore = c.slab ? c.slab->GetLiveCount() : 0;
        const void* block = c.record();
        if (c.slab) {
            EXPECT_EQ(c.slab->GetLiveCount(), slotsBefore + 1);
        }
        // Recording alone must not release, destroy or unload anything.
        EXPECT_TRUE(g_trail.empty());
        EXPECT_GT(List().GetBytesWritten(), 0u);
        if (block) {
            // The block is still allocated until the list runs.
            EXPECT_TRUE(qmHeap::IsHeapBlock(block));
        }

        RunList();
        EXPECT_EQ(g_trail, c.trail);
        if (block) {
            // After the run the block has gone back to the heap.
            EXPECT_FALSE(qmHeap::IsHeapBlock(block));
        }
        if (c.slab) {
            EXPECT_EQ(c.slab->GetLiveCount(), slotsBefore);
        }
        // Valid input must never assert.
        EXPECT_EQ(rec.Count(), 0u);
    }
}

TEST_F(ReleaseCommandsTest, EngineResourcesAreFreedWithTheirDeviceObjects)
{
    qmTexture* texture = QM_NEW(g_engineHeap) qmTexture();
    qmIndexBuffer* indexBuffers = QM_NEW_ARRAY(g_engineHeap, qmIndexBuffer, 3);
    qmVertexBufferBase* vertexBuffer = QM_NEW(g_engineHeap) qmVertexBufferBase();
    // The block of the index-buffer array starts before its first element, so that address is
    // checked rather than the element pointer.
    const void* indexBlock = reinterpret_cast<const u8*>(indexBuffers) - qmMemoryDetail::kArrayPrefix;

    AssertRecorder rec;
    qmRenderReleaseCommands::ReleaseTexture(texture, false);
    qmRenderReleaseCommands::ReleaseIndexBuffer(indexBuffers, true);
    qmRenderReleaseCommands::ReleaseVertexBuffer(vertexBuffer, false);
    // The texture is still a heap block until the list runs.
    EXPECT_TRUE(qmHeap::IsHeapBlock(texture));
    RunList();
    EXPECT_FALSE(qmHeap::IsHeapBlock(texture));
    EXPECT_FALSE(qmHeap::IsHeapBlock(indexBlock));
    EXPECT_FALSE(qmHeap::IsHeapBlock(vertexBuffer));
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(ReleaseCommandsTest, BadObjectsAreReportedAndKept)
{
    Resource* single = QM_NEW(g_engineHeap) Resource();
    Resource* inPass = QM_NEW(g_engineHeap) Resource();
    // Any non-null value marks the object as a pass member; itself is used only because it is at
    // hand.
    inPass->m_listNode.m_list = inPass;
    Resource onStack;
    Resource* null = nullptr;
    struct Case {
        const char* name;
        std::function<void()> record;
        const char* report;
    } cases[] = {
        {"null texture", [&] { qmRenderReleaseCommands::ReleaseTexture(null, false); }, "texture"},
        {"null cached texture", [&] { qmRenderReleaseCommands::ReleaseCachedTexture(null); }, "texture"},
        {"null vertex buffer", [&] { qmRenderReleaseCommands::ReleaseVertexBuffer(null, true); }, "vertexBuffer"},
        {"null index buffer", [&] { qmRenderReleaseCommands::ReleaseIndexBuffer(null, false); }, "indexBuffer"},
        {"null generic data", [&] { qmRenderReleaseCommands::ReleaseGenericData(null, false); }, "genericData"},
        {"null virtual texture", [&] { qmRenderReleaseCommands::ReleaseVirtualTexture(null, false); },
         "virtualTexture"},
        {"null font glyph", [&] { qmRenderReleaseCommands::ReleaseFontGlyph(null); }, "fontGlyph"},
        {"null render object", [&] { qmRenderReleaseCommands::ReleaseRenderObject(null); }, "renderObj"},
        {"null object", [&] { qmRenderReleaseCommands::ReleaseObject(null); }, "object"},
        {"null animation frame", [&] { qmRenderReleaseCommands::ReleaseAnimFrame(null, true); }, "animFrame"},
        {"render object still in a pass", [&] { qmRenderReleaseCommands::ReleaseRenderObject(inPass); },
         "Deleting a render object from the render thread is not safe if the render object is still a member of a "
         "render pass."},
        {"array form of a single object", [&] { qmRenderReleaseCommands::ReleaseIndexBuffer(single, true); },
         "not an array block"},
        {"frame array form of a single object", [&] { qmRenderReleaseCommands::ReleaseAnimFrame(single, false); },
         "not an array block"},
        {"heap form of a stack object", [&] { qmRenderReleaseCommands::ReleaseTexture(&onStack, false); },
         "not a heap block"},
        {"slab form of a heap object", [&] { qmRenderReleaseCommands::ReleaseFontGlyph(single); },
         "not a slot of its slab"},
    };
    // The list is not reset between cases, so a zero byte count after each one shows that no bad
    // call wrote anything.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssertRecorder rec;
        c.record();
        EXPECT_TRUE(rec.Saw(c.report));
        EXPECT_EQ(List().GetBytesWritten(), 0u);
    }
    RunList();
    // Nothing was released or destroyed, and single is still allocated, because no command was
    // queued.
    EXPECT_TRUE(g_trail.empty());
    EXPECT_TRUE(qmHeap::IsHeapBlock(single));
    // Cleared so the object no longer counts as a pass member before it is deleted directly.
    inPass->m_listNode.m_list = nullptr;
    QM_DELETE(inPass);
    QM_DELETE(single);
}
