// The groove manager: lookups and their errors, the parallax factor, file
// checks at build, tile streaming into the virtual textures, instance
// rebuilds and slot reuse. Files come from the groove writer, packed into a
// package in the test's data folder; the tile stream is a plain file there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ShaderTestSupport.h"
#include "files/qmFileManager.h"
#include "files/qmFileRef.h"
#include "files/qmFileStream.h"
#include "groove/GrooveWriter.h"
#include "jobs/qmDecompressJob.h"
#include "render/qmCamera.h"
#include "render/qmGrooveManager.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderObjectGroove.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "render/qmRenderTransferList.h"
#include "render/qmShaders.h"
#include "render/qmVertexBufferBase.h"
#include "render/qmVirtualTexture.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/JobTestPool.h"
#include "tex/TexWriter.h"

namespace {

// By these cases a non-negative parallax p gives 1 + p * (zoom - 1), and a negative one gives 1 -
// p * (1 / zoom - 1). For example, p = -0.5 at zoom 2 gives 1 + 0.5 * (0.5 - 1) = 0.75.
TEST(GrooveManager, ParallaxFactorFollowsTheZoom)
{
    struct Case {
        f32 parallax, zoom, factor;
    };
    const Case cases[] = {
        {0.0f, 0.5f, 1.0f}, {0.0f, 1.0f, 1.0f},  {0.0f, 3.0f, 1.0f},           // no parallax: 1 at any zoom
        {1.0f, 0.5f, 0.5f}, {1.0f, 2.0f, 2.0f},                                 // the zoom itself
        {-1.0f, 2.0f, 0.5f}, {-1.0f, 0.5f, 2.0f},                               // -1 + 1 + 1 / zoom
        {0.5f, 2.0f, 1.5f}, {-0.5f, 2.0f, 0.75f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(qmGrooveManager::ParallaxFactor(c.parallax, c.zoom), c.factor)
            << "parallax " << c.parallax << " zoom " << c.zoom;
}

TEST(GrooveManager, CallsBeforeSetUpAreReported)
{
    // There is no fixture here, so the memory system is set up by hand before the manager is
    // built.
    qmMemory::Init();
    qmGrooveManager manager;
    EXPECT_FALSE(manager.IsReady());
    struct Case {
        void (*call)(qmGrooveManager&);
        const char* message;
    };
    const Case cases[] = {
        {[](qmGrooveManager& m) { EXPECT_EQ(m.GetGrooveCount(), 0u); },
         "qmGrooveManager::GetGrooveCount(ERROR) Called before initialization, check with IsReady()"},
        {[](qmGrooveManager& m) { EXPECT_EQ(m.GetIndex("main"), 0u); },
         "qmGrooveManager::GetIndex(ERROR) Called before initialization"},
        {[](qmGrooveManager& m) { EXPECT_FALSE(m.NameExist("main")); },
         "qmGrooveManager::NameExist(ERROR) Called before initialization"},
        {[](qmGrooveManager& m) { m.GetOffset(0); }, "qmGrooveManager::SetOffset(ERROR) Called before initialization"},
        {[](qmGrooveManager& m) { m.SetOffset(0, qmVec(1, 2, 3)); },
         "qmGrooveManager::SetOffset(ERROR) Called before initialization"},
        {[](qmGrooveManager& m) { EXPECT_EQ(m.GetGrooveDepth(0), 0.0f); },
         "qmGrooveManager::GetGrooveDepth(ERROR) Called before initialization"},
        {[](qmGrooveManager& m) { m.GetParallax(0); }, "qmGrooveManager::GetParallax(ERROR) Called before initialization"},
        {[](qmGrooveManager& m) { EXPECT_EQ(m.GetGrooveHeader(0), nullptr); },
         "qmGrooveManager::GetGrooveHeader(ERROR) Called before initialization"},
    };
    // Each call gets its own recorder, so a message from an earlier case cannot satisfy a later
    // one.
    for (const Case& c : cases) {
        AssertRecorder rec;
        c.call(manager);
        EXPECT_TRUE(rec.Saw(c.message)) << c.message;
    }
}

// An opaque image of the given size in one colour.
std::vector<uint8_t> Solid(uint32_t width, uint32_t height, uint32_t rgba)
{
    // Four bytes per pixel, written as the rgba word's bytes from the top down. For example,
    // 0xFF0000FF gives 255, 0, 0, 255.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = uint8_t(rgba >> 24), pixels[i + 1] = uint8_t(rgba >> 16), pixels[i + 2] = uint8_t(rgba >> 8);
        pixels[i + 3] = uint8_t(rgba);
    }
    return pixels;
}

std::string Text(const std::vector<uint8_t>& bytes)
{
    // Byte for byte, so the package writer can store binary file contents as text.
    return std::string(bytes.begin(), bytes.end());
}

// Two grooves: "far" (DXT1, parallax 0.5) with a 3 x 2 tile image and
// "main" (DXT5, no parallax) with one tile.
bvgroove::Output DemoFiles()
{
    bvgroove::SetHeader header;
    std::vector<bvgroove::Groove> grooves(2);
    grooves[0].name = "far", grooves[0].parallaxX = 0.5f, grooves[0].parallaxY = 0.25f, grooves[0].depth = 20.0f;
    grooves[0].format = 4;
    grooves[1].name = "main", grooves[1].depth = 0.0f, grooves[1].format = 5;
    std::vector<bvgroove::Layer> layers(2);
    // Three by two multiples of 62 give the six tiles that later fill virtual texture 0. The
    // 62-square "main" layer gives the seventh.
    layers[0].groove = 0, layers[0].width = 3 * 62, layers[0].height = 2 * 62;
    layers[0].rgba = Solid(layers[0].width, layers[0].height, 0xFF0000FFu);
    // The "main" layer is placed at (1, 2). These are the x and y the last instance carries while
    // the camera sits at the origin.
    layers[1].groove = 1, layers[1].width = 62, layers[1].height = 62, layers[1].x = 1.0f, layers[1].y = 2.0f;
    layers[1].rgba = Solid(62, 62, 0x00FF00FFu);
    bvgroove::Output out;
    std::string error;
    EXPECT_TRUE(bvgroove::BuildGrooveFiles(header, grooves, layers, out, &error)) << error;
    return out;
}

class CountingObserver : public qmGrooveObserver {
public:
    // Records how often the manager rebuilt and how many trees the last rebuild passed.
    void OnGrooveUpdate(qmGrooveManager*, u32 treeCount, qmGrooveTree*) override
    {
        ++calls;
        trees = treeCount;
    }
    int calls = 0;
    u32 trees = 0;
};

class GrooveManagerTest : public ShaderTest {
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        // The transfer list is created before any manager, and it is reset only after the manager
        // is destroyed in TearDown.
        transfers.reset(new qmRenderTransferList(qmRenderTransferList::kDefaultSize));
        decompress = qmJobRef<qmJob>(QM_NEW(g_engineHeap) qmDecompressJob(2));
        // Tile bytes are decompressed by this job on the pool's threads, so streaming needs it
        // queued before Start.
        pool.Get()->QueueJob(decompress);
    }
    void TearDown() override
    {
        // Covers tests that fail before calling Finish, so the manager never outlives the transfer
        // list or the jobs.
        if (manager) {
            manager->Destroy();
            QM_DELETE(manager);
            manager = nullptr;
        }
        RunReleaseList();  // frees what Destroy handed over
        // Decompress jobs are stopped before their reference and the transfer list go away.
        qmDecompressJob::StopAll();
        decompress.Reset();
        transfers.reset();
        ShaderTest::TearDown();
    }

    // Packs the set and tree into "lvl.pak", writes the stream as "lvl.ltb"
    // (unless told not to) and sets a manager up with them; true once it is
    // ready.
    bool Start(const std::vector<uint8_t>& set, const std::vector<uint8_t>& tree, const std::vector<uint8_t>& stream,
               const std::string& name = "lvl", bool writeStream = true)
    {
        // Both files go into one package, named after the level, so each case can load its own
        // package without meeting an earlier one.
        WritePak(name + ".pak", {{name + ":" + name + ".lgb", Text(set)}, {name + ":" + name + ".lqb", Text(tree)}});
        if (writeStream)
            WriteFile(name + ".ltb", stream);
        EXPECT_EQ(Load((name + ".pak").c_str()), qmFileSystemJob::ePackageState_Loaded);
        qmFileRef setRef, treeRef;
        qmFileManager::GetFile(&setRef, (name + ":" + name + ".lgb").c_str());
        qmFileManager::GetFile(&treeRef, (name + ":" + name + ".lqb").c_str());
        manager = qmGrooveManager::Create();
        // The file references are handed over as rvalues, so the manager takes them over. Each
        // pass gets one render object per tree, as the lookup test counts.
        manager->Setup((name + ".ltb").c_str(), static_cast<qmFileRef&&>(setRef), static_cast<qmFileRef&&>(treeRef),
                       &passA, &passB);
        return manager->IsReady();
    }
    void Finish()
    {
        manager->Destroy();
        QM_DELETE(manager);
        manager = nullptr;
    }

    void View(f32 x, f32 y) { manager->UpdateView(x, y, -10.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f); }

    // Updates with the same view until the condition holds (or a generous
    // number of frames passed).
    template <typename Done>
    bool UpdateUntil(f32 x, f32 y, Done done)
    {
        // Reads and decompression run on other threads. Each frame sleeps a millisecond to give
        // them time, for at most 20000 frames.
        for (int frame = 0; frame < 20000; ++frame) {
            View(x, y);
            if (done())
                return true;
            Sleep(1);
        }
        return false;
    }

    u32 Resident() const
    {
        // Virtual texture 0 holds the DXT1 tiles of "far" and virtual texture 1 the DXT5 tile of
        // "main", so the sum is every resident tile.
        return manager->GetVirtualTexture(0)->GetUsedCount() + manager->GetVirtualTexture(1)->GetUsedCount();
    }

    // The instances written this frame (the buffer's current copy).
    std::vector<f32> Instances()
    {
        const u32 count = manager->GetInstanceCount();
        const f32* data = static_cast<const f32*>(manager->GetInstanceBuffer()->Lock(0));
        // Three floats per instance: x, y and the tile number.
        std::vector<f32> values(data, data + 3 * count);
        manager->GetInstanceBuffer()->Unlock();
        return values;
    }

    JobTestPool pool{2};
    std::unique_ptr<qmRenderTransferList> transfers;
    qmJobRef<qmJob> decompress;
    qmRenderPass passA, passB;
    qmGrooveManager* manager = nullptr;
};

TEST_F(GrooveManagerTest, LookupsReadTheGrooveSet)
{
    const bvgroove::Output files = DemoFiles();
    ASSERT_TRUE(Start(files.grooveSet, files.tileTree, files.tileStream));
    EXPECT_EQ(manager->GetGrooveCount(), 2u);
    EXPECT_EQ(manager->GetIndex("main"), 1u);
    EXPECT_TRUE(manager->NameExist("far"));
    // Names match whole, so a prefix of "far" is not found.
    EXPECT_FALSE(manager->NameExist("fa"));
    EXPECT_FLOAT_EQ(manager->GetGrooveDepth(0), 20.0f);
    EXPECT_FLOAT_EQ(manager->GetParallax(0).y, 0.25f);
    EXPECT_EQ(manager->GetTreeCount(), 2u);
    // Two trees give two render objects in each pass.
    EXPECT_EQ(passA.GetNumRenderObjects(), 2u);
    EXPECT_EQ(passB.GetNumRenderObjects(), 2u);

    struct Case {
        void (*call)(qmGrooveManager&);
        const char* message;
    };
    const Case cases[] = {
        {[](qmGrooveManager& m) { EXPECT_EQ(m.GetIndex("nowhere"), 0u); },
         "qmGrooveManager::GetIndex(ERROR) Groove \"nowhere\" could not be found"},
        {[](qmGrooveManager& m) { m.GetOffset(2); }, "qmGrooveManager::GetOffset(ERROR) Groove index is out of range"},
        {[](qmGrooveManager& m) { m.SetOffset(7, qmVec(1, 1, 1)); },
         "qmGrooveManager::SetOffset(ERROR) Groove index is out of range"},
    };
    for (const Case& c : cases) {
        AssertRecorder rec;
        c.call(*manager);
        EXPECT_TRUE(rec.Saw(c.message)) << c.message;
    }
    // A separate recorder checks that the range check itself fired as well as the message.
    AssertRecorder rec;
    manager->GetOffset(2);
    EXPECT_TRUE(rec.Saw("grooveIndex < m_grooveCount"));
}

TEST_F(GrooveManagerTest, BrokenTileTreesAreRefusedAtBuild)
{
    const bvgroove::Output good = DemoFiles();
    bvgroove::TreeRecord base;
    base.maxX = base.maxY = 10.0f;
    // Links are numbered from 1, with 0 meaning none. Root node 1 links nodes 2 and 3, node 2
    // starts at tile 1, and tile 1 chains on to tile 2.
    base.nodes.resize(3);
    base.nodes[0].children[0] = 2;
    base.nodes[0].children[1] = 3;
    base.tiles.resize(2);
    for (auto& tile : base.tiles)
        tile.size = 100;
    base.nodes[1].firstTile = 1;
    base.tiles[0].next = 2;
    struct Case {
        const char* name;
        void (*breakIt)(bvgroove::TreeRecord&);
        const char* message;
    };
    // For example, "child cycle" makes node 3 link node 1, the root, so walking from the root
    // reaches node 1 twice. "shared subtree" makes node 3 link node 2, which the root already
    // links.
    const Case cases[] = {
        {"child cycle", [](bvgroove::TreeRecord& t) { t.nodes[2].children[3] = 1; }, "reaches node 1 twice"},
        {"shared subtree", [](bvgroove::TreeRecord& t) { t.nodes[2].children[0] = 2; }, "reaches node 2 twice"},
        {"child outside", [](bvgroove::TreeRecord& t) { t.nodes[1].children[2] = 4; }, "node 2 links node 4 of 3"},
        {"tile cycle", [](bvgroove::TreeRecord& t) { t.tiles[1].next = 1; }, "reaches tile 1 twice"},
        {"tile outside", [](bvgroove::TreeRecord& t) { t.tiles[1].next = 3; }, "tile 2 links tile 3 of 2"},
        {"first tile outside", [](bvgroove::TreeRecord& t) { t.nodes[2].firstTile = 9; }, "node 3 links tile 9 of 2"},
        {"groove outside", [](bvgroove::TreeRecord& t) { t.tiles[0].groove = 2; }, "tile 1 (groove 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bvgroove::TreeRecord tree = base;
        c.breakIt(tree);
        DebugOutputCapture out;
        // Each case loads a package under its own name, tree0 to tree6, because earlier packages
        // stay loaded.
        EXPECT_FALSE(Start(good.grooveSet, bvgroove::WriteTileTrees({tree}), good.tileStream, "tree" + std::to_string(&c - cases)));
        EXPECT_NE(out.Text().find("qmGrooveManager::IsReady(ERROR) Tile tree 0"), std::string::npos) << out.Text();
        EXPECT_NE(out.Text().find(c.message), std::string::npos) << out.Text();
        EXPECT_TRUE(manager->HasFailed());
        EXPECT_EQ(manager->GetFailedFile(), qmGrooveManager::kFailed_TileTree);
        out.Clear();
        // The failure is reported once: later polls return false without writing anything.
        EXPECT_FALSE(manager->IsReady());  // reported once, not every poll
        EXPECT_EQ(out.Text(), "");
        Finish();
    }

    // A tree file cut short, and a groove set whose tiles are not 64 pixels.
    std::vector<uint8_t> shortTree = good.tileTree;
    // One byte short of its own counts.
    shortTree.resize(shortTree.size() - 1);
    bvgroove::SetHeader header;
    // The groove set is refused because its tiles are 32 pixels and not 64.
    header.tileSize = header.tileSize2 = 32;
    const std::vector<uint8_t> smallTiles = bvgroove::WriteGrooveSet(header, {bvgroove::Groove()});
    const struct {
        std::vector<uint8_t> set, tree;
        qmGrooveManager::FailedFile failed;
    } files[] = {{good.grooveSet, shortTree, qmGrooveManager::kFailed_TileTree},
                 {smallTiles, good.tileTree, qmGrooveManager::kFailed_GrooveSet}};
    for (const auto& f : files) {
        DebugOutputCapture out;
        EXPECT_FALSE(Start(f.set, f.tree, good.tileStream, "file" + std::to_string(&f - files)));
        EXPECT_NE(out.Text().find("qmGrooveManager::IsReady(ERROR)"), std::string::npos);
        EXPECT_EQ(manager->GetFailedFile(), f.failed);
        Finish();
    }
}

// The checks on bytes in memory (what the manager runs at build, and the
// tools and fuzz targets run on their own): counts must match the file
// sizes, tiles must lie inside the tile stream when its size is known.
TEST(GrooveManager, FileChecksFromMemory)
{
    const bvgroove::Output good = DemoFiles();
    const u32 streamSize = static_cast<u32>(good.tileStream.size());
    std::vector<uint8_t> longSet = good.grooveSet;
    // One trailing byte, so the file is longer than its two grooves need. The tree file below gets
    // four extra bytes.
    longSet.push_back(0);
    std::vector<uint8_t> longTree = good.tileTree;
    longTree.insert(longTree.end(), 4, 0);
    // A chain of 50 nodes, each the first child of the one before.
    bvgroove::TreeRecord deep;
    deep.maxX = deep.maxY = 1.0f;
    deep.nodes.resize(50);
    // Node n links node n + 2, which is the next node in the 1-based numbering. The chain is
    // therefore 50 levels deep, two past the limit.
    for (u32 n = 0; n + 1 < 50; ++n)
        deep.nodes[n].children[0] = n + 2;
    struct Case {
        const char* name;
        std::vector<uint8_t> set, tree;
        u32 streamSize;
        const char* message;  // null: accepted
    };
    const Case cases[] = {
        {"the demo files", good.grooveSet, good.tileTree, streamSize, nullptr},
        {"stream size not known", good.grooveSet, good.tileTree, qmGrooveManager::kAnyStreamSize, nullptr},
        {"no trees", good.grooveSet, bvgroove::WriteTileTrees({}), 0, nullptr},
        {"bytes after the grooves", longSet, good.tileTree, streamSize, "holds more than its 2 grooves"},
        {"bytes after the trees", good.grooveSet, longTree, streamSize, "holds more than its 2 trees"},
        {"stream one byte short", good.grooveSet, good.tileTree, streamSize - 1, "lies outside the"},
        {"tree deeper than 48 levels", good.grooveSet, bvgroove::WriteTileTrees({deep}), 0,
         "Tile tree 0 is deeper than 48 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebugOutputCapture out;
        const bool setOk = qmGrooveManager::CheckGrooveSet(c.set.data(), static_cast<u32>(c.set.size()));
        // The tree check runs only when the set passed, so a bad set is reported alone.
        const bool treeOk = setOk && qmGrooveManager::CheckTileTrees(c.tree.data(), static_cast<u32>(c.tree.size()),
                                                                     2, c.streamSize);
        EXPECT_EQ(setOk && treeOk, c.message == nullptr) << out.Text();
        if (c.message) {
            EXPECT_NE(out.Text().find("qmGrooveManager::IsReady(ERROR)"), std::string::npos) << out.Text();
            EXPECT_NE(out.Text().find(c.message), std::string::npos) << out.Text();
        } else {
            EXPECT_EQ(out.Text(), "");
        }
    }
}

TEST_F(GrooveManagerTest, StreamedTilesBecomeResidentAndFollowTheOffsets)
{
    const bvgroove::Output files = DemoFiles();
    ASSERT_TRUE(Start(files.grooveSet, files.tileTree, files.tileStream));
    CountingObserver observer;
    manager->AddObserver(&observer);

    // Seven tiles in all, and no read still pending.
    ASSERT_TRUE(UpdateUntil(0, 0, [&] { return Resident() == 7u && manager->GetPendingReadCount() == 0; }));
    View(0, 0);  // the frame after the last arrival rebuilds with every tile
    EXPECT_EQ(manager->GetVirtualTexture(0)->GetUsedCount(), 6u);
    EXPECT_EQ(manager->GetVirtualTexture(1)->GetUsedCount(), 1u);
    EXPECT_EQ(manager->GetInstanceCount(), 7u);
    EXPECT_EQ(manager->GetRenderObject(0)->GetInstanceTotal(), 6u);  // far, DXT1
    EXPECT_EQ(manager->GetRenderObject(1)->GetInstanceTotal(), 0u);
    // Render object 3 is "main" in its DXT5 object. Its instance follows the six of "far", so it
    // starts at 6.
    EXPECT_EQ(manager->GetRenderObject(3)->GetInstanceTotal(), 1u);  // main, DXT5
    EXPECT_EQ(manager->GetRenderObject(3)->m_firstInstance, 6u);

    // The "main" tile sits at its file position (no parallax, camera at 0).
    std::vector<f32> before = Instances();
    // Seven instances of three floats each make 21. Floats 18 and 19 are the last instance's x and
    // y.
    ASSERT_EQ(before.size(), 21u);
    EXPECT_FLOAT_EQ(before[18], 1.0f);
    EXPECT_FLOAT_EQ(before[19], 2.0f);

    // A still camera does nothing; a moved groove offset rebuilds.
    const int calls = observer.calls;
    View(0, 0);
    // An unchanged view and unchanged offsets do not rebuild, so the observer is not called.
    EXPECT_EQ(observer.calls, calls);
    manager->SetOffset(1, qmVec(0.5f, -1.0f, 0.0f));
    View(0, 0);
    EXPECT_EQ(observer.calls, calls + 1);
    EXPECT_EQ(observer.trees, 2u);
    std::vector<f32> after = Instances();
    ASSERT_EQ(after.size(), 21u);
    // The offset (0.5, -1) moves "main" from (1, 2) to (1.5, 1).
    EXPECT_FLOAT_EQ(after[18], 1.5f);
    EXPECT_FLOAT_EQ(after[19], 1.0f);
    for (int i = 0; i < 18; ++i)
        EXPECT_FLOAT_EQ(after[i], before[i]) << i;  // the other groove stays

    // A camera move shifts the parallax groove by half the move.
    View(2.0f, 0.0f);
    after = Instances();
    // "far" has a parallax x of 0.5, so a camera move of 2 shifts it by 1. "main" has no parallax
    // and stays put.
    EXPECT_FLOAT_EQ(after[0], before[0] + 1.0f);
    EXPECT_FLOAT_EQ(after[18], 1.5f);
    manager->RemoveObserver(&observer);
}

TEST_F(GrooveManagerTest, TilesOutOfViewGiveTheirSlotsBack)
{
    const bvgroove::Output files = DemoFiles();
    ASSERT_TRUE(Start(files.grooveSet, files.tileTree, files.tileStream));
    ASSERT_TRUE(UpdateUntil(0, 0, [&] { return Resident() == 7u && manager->GetPendingReadCount() == 0; }));
    View(0, 0);
    // Tile ids name the virtual-texture slots. They are kept so the same slots can be recognised
    // when the tiles return.
    const std::vector<u32> firstIds = {manager->GetTrees()[0].tiles[0].tileId, manager->GetTrees()[1].tiles[0].tileId};

    // A view 5000 units away leaves every tile outside the load window. Slots, requests and flags
    // all go back.
    View(5000.0f, 0.0f);
    EXPECT_EQ(Resident(), 0u);
    EXPECT_EQ(manager->GetInstanceCount(), 0u);
    EXPECT_EQ(manager->GetResidentRequestCount(0) + manager->GetResidentRequestCount(1), 0u);
    for (u32 t = 0; t < 2; ++t)
        for (u32 i = 0; i < manager->GetTrees()[t].tileCount; ++i)
            EXPECT_EQ(manager->GetTrees()[t].tiles[i].flags & (qmGrooveTile::kFlag_Resident | qmGrooveTile::kFlag_Requested),
                      0u);

    // Back in view, the same slots are taken again.
    ASSERT_TRUE(UpdateUntil(0, 0, [&] { return Resident() == 7u && manager->GetPendingReadCount() == 0; }));
    View(0, 0);
    EXPECT_EQ(manager->GetInstanceCount(), 7u);
    // The same ids after reloading show that freed slots are taken again.
    EXPECT_EQ(manager->GetTrees()[0].tiles[0].tileId, firstIds[0]);
    EXPECT_EQ(manager->GetTrees()[1].tiles[0].tileId, firstIds[1]);
}

#ifdef BV_GROOVE_DEMO_SET
TEST_F(GrooveManagerTest, TheDemoGrooveSetStreamsTheTilesAroundTheView)
{
    std::vector<uint8_t> set, tree, stream;
    std::string error;
    ASSERT_TRUE(bvtools::ReadWholeFile(BV_GROOVE_DEMO_SET, &set, &error)) << error;
    ASSERT_TRUE(bvtools::ReadWholeFile(BV_GROOVE_DEMO_TREE, &tree, &error)) << error;
    ASSERT_TRUE(bvtools::ReadWholeFile(BV_GROOVE_DEMO_STREAM, &stream, &error)) << error;
    AssertRecorder rec;
    ASSERT_TRUE(Start(set, tree, stream, "groovedemo"));
    EXPECT_TRUE(manager->NameExist("sky") && manager->NameExist("hills") && manager->NameExist("main"));
    u32 tiles = 0;
    for (u32 t = 0; t < manager->GetTreeCount(); ++t)
        tiles += manager->GetTrees()[t].tileCount;
    ASSERT_GT(tiles, 0u);
    // The demo data is not this test's own, so success means some tiles are resident and no read
    // is pending.
    auto settled = [&] { return Resident() > 0 && manager->GetPendingReadCount() == 0; };

    // The hills reach past the load window: the tiles around the view come
    // in, the far ones stay out until the view moves towards them.
    ASSERT_TRUE(UpdateUntil(0, 0, settled));
    View(0, 0);
    const u32 first = Resident();
    EXPECT_LT(first, tiles);
    EXPECT_EQ(manager->GetResidentTileCount(), first);
    EXPECT_EQ(manager->GetArrivedTileCount(), first);
    EXPECT_EQ(manager->GetInstanceCount(), first);

    ASSERT_TRUE(UpdateUntil(100.0f, 0, [&] { return manager->GetArrivedTileCount() > first && settled(); }));
    View(100.0f, 0);
    EXPECT_EQ(manager->GetInstanceCount(), Resident());
    EXPECT_GT(manager->GetArrivedTileCount(), first);
    // Tiles left behind gave their slots back.
    EXPECT_LT(Resident(), manager->GetArrivedTileCount());
    EXPECT_EQ(rec.Count(), 0u);
}
#endif

TEST_F(GrooveManagerTest, FailedReadsAreRetriedThenReported)
{
    const bvgroove::Output files = DemoFiles();
    AssertRecorder rec;
    DebugOutputCapture out;
    ASSERT_TRUE(Start(files.grooveSet, files.tileTree, files.tileStream));
    // Once the stream is open and its tiles are checked against its size,
    // it is cut inside the first tile: every read fails.
    qmFileStream* stream = qmFileStream::Get("lvl.ltb");
    ASSERT_NE(stream, nullptr);
    // The stream opens on another thread, so the test waits for it, up to 20000 milliseconds.
    for (int i = 0; i < 20000 && !stream->IsOpened(); ++i)
        Sleep(1);
    ASSERT_TRUE(stream->IsOpened());
    // Releases the reference Get took, now that the open is confirmed.
    stream->Release();
    View(5000.0f, 0.0f);  // the check; no tile in view
    EXPECT_EQ(out.Text().find("they are not shown"), std::string::npos) << out.Text();
    // The file is cut to 8 bytes after the size check, so tiles pass the check but every read then
    // fails.
    std::filesystem::resize_file("lvl.ltb", 8);
    // Done when every tile in every tree carries the given-up flag and no read is in flight.
    auto allGivenUp = [&] {
        for (u32 t = 0; t < manager->GetTreeCount(); ++t)
            for (u32 i = 0; i < manager->GetTrees()[t].tileCount; ++i)
                if (!(manager->GetTrees()[t].tiles[i].flags & qmGrooveTile::kFlag_GivenUp))
                    return false;
        return manager->GetPendingReadCount() == 0;
    };
    ASSERT_TRUE(UpdateUntil(0, 0, allGivenUp));
    EXPECT_NE(out.Text().find("qmGrooveManager::UpdateView(ERROR) Could not read"), std::string::npos) << out.Text();
    EXPECT_EQ(Resident(), 0u);
    // Given-up tiles are not asked for again.
    View(1.0f, 0.0f);
    EXPECT_EQ(manager->GetPendingReadCount(), 0u);
}

// Tiles whose bytes lie past the end of the tile stream (all of them when
// the stream cannot be opened) are reported once, before any read, and
// never read; the tiles inside it stream as usual.
TEST_F(GrooveManagerTest, TilesOutsideTheTileStreamAreGivenUpBeforeAnyRead)
{
    const bvgroove::Output files = DemoFiles();
    // The seven demo tiles.
    const u32 tiles = 7;  // the stream holds them back to back, the last one up to its end
    struct Case {
        const char* name;
        size_t streamBytes;  // SIZE_MAX: no stream file at all
        u32 givenUp;
        const char* message;
    };
    const Case cases[] = {
        {"one byte short", files.tileStream.size() - 1, 1,
         "qmGrooveManager::UpdateView(ERROR) 1 tile(s) lie outside the tile stream"},
        {"cut inside the first tile", 8, 7, "qmGrooveManager::UpdateView(ERROR) 7 tile(s) lie outside the tile stream"},
        {"no stream file", SIZE_MAX, 7, "could not be opened, its 7 tile(s) are not shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "cut" + std::to_string(&c - cases);
        std::vector<uint8_t> stream = files.tileStream;
        // SIZE_MAX keeps the whole stream, but Start is told not to write it, so no file exists.
        stream.resize(std::min(stream.size(), c.streamBytes));
        AssertRecorder rec;
        DebugOutputCapture out;
        ASSERT_TRUE(Start(files.grooveSet, files.tileTree, stream, name, c.streamBytes != SIZE_MAX));
        auto settled = [&] {
            u32 givenUp = 0;
            for (u32 t = 0; t < manager->GetTreeCount(); ++t)
                for (u32 i = 0; i < manager->GetTrees()[t].tileCount; ++i)
                    givenUp += (manager->GetTrees()[t].tiles[i].flags & qmGrooveTile::kFlag_GivenUp) != 0;
            // Settled when exactly the expected tiles are given up, all others are resident, and
            // nothing is pending.
            return givenUp == c.givenUp && Resident() == tiles - c.givenUp && manager->GetPendingReadCount() == 0;
        };
        ASSERT_TRUE(UpdateUntil(0, 0, settled)) << out.Text();
        EXPECT_NE(out.Text().find(c.message), std::string::npos) << out.Text();
        // Given-up tiles are never read, so no read error is logged.
        EXPECT_EQ(out.Text().find("Could not read"), std::string::npos) << out.Text();
        // Reported once: later updates stay quiet.
        out.Clear();
        View(1.0f, 0.0f);
        View(0.0f, 0.0f);
        EXPECT_EQ(out.Text(), "");
        Finish();
    }
}

// A tile tree file without trees is sound but leaves the level without its
// art: it is reported once and the grooves are built without tiles.
TEST_F(GrooveManagerTest, ATileTreeFileWithoutTreesIsReportedAndBuilt)
{
    const bvgroove::Output files = DemoFiles();
    DebugOutputCapture out;
    // An empty tile stream is enough: with no trees there is nothing to read.
    ASSERT_TRUE(Start(files.grooveSet, bvgroove::WriteTileTrees({}), {}));
    EXPECT_FALSE(manager->HasFailed());
    EXPECT_EQ(manager->GetFailedFile(), qmGrooveManager::kFailed_None);
    EXPECT_EQ(manager->GetTreeCount(), 0u);
    EXPECT_EQ(manager->GetGrooveCount(), 2u);
    EXPECT_NE(out.Text().find("qmGrooveManager::IsReady(ERROR) Tile tree file holds no trees, the 2 grooves have "
                              "no tiles"),
              std::string::npos)
        << out.Text();
    out.Clear();
    // Unlike a failed check, this case still reports ready once the message has been written.
    EXPECT_TRUE(manager->IsReady());
    for (int i = 0; i < 5; ++i)
        View(static_cast<f32>(i), 0.0f);
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(manager->GetInstanceCount(), 0u);
}

}  // namespace

namespace {

class GrooveDrawTest : public ShaderTest {
protected:
    void TearDown() override
    {
        // Programs loaded by the test are released before the base fixture tears down.
        qmShaders::ReleaseAll();
        ShaderTest::TearDown();
    }
};

TEST_F(GrooveDrawTest, InstancedTileDrawsFromItsPage)
{
    std::filesystem::copy_file(BV_SHADER_PAK, "_qmshaders.pak");
    qmShaders::LoadPrograms();
    ASSERT_TRUE(qmShaders::IsInitialized());

    // The second slot of a DXT1 atlas holds a red tile (the first stays
    // black), so the tile number must pick the right part of the page.
    qmVirtualTexture atlas(64, 1024, QM_DXT1);
    std::vector<uint8_t> blocks, black;
    std::string error;
    ASSERT_TRUE(bvtex::EncodeImage(Solid(64, 64, 0xFF0000FFu).data(), 64, 64, bvtex::kFormatDXT1, blocks, &error));
    ASSERT_TRUE(bvtex::EncodeImage(Solid(64, 64, 0x000000FFu).data(), 64, 64, bvtex::kFormatDXT1, black, &error));
    atlas.AddTile(black.data(), false);
    const u32 id = atlas.AddTile(blocks.data(), true);
    ASSERT_EQ(qmVirtualTexture::GetTileColumn(id), 1u);

    qmVertexBufferBase instances;
    instances.Init(6, 1, 12, 0, "groove test instances");
    f32* instance = static_cast<f32*>(instances.Lock(0));
    ASSERT_NE(instance, nullptr);
    instance[0] = -0.5f, instance[1] = -0.5f, instance[2] = 1.0f;  // lower-left corner, tile number 1
    instances.Unlock();

    qmRenderObjectGroove object;
    object.m_instanceBuffer = &instances;
    object.m_instanceCounts[0] = 1;
    object.m_pages[0] = atlas.GetPage(0);
    const f32 layout[8] = {0.5f, 0.5f, 2.0f / 64.0f, 1.0f - 2.0f / 64.0f, 32.0f, 1.0f / 32.0f, 0, 0};
    std::memcpy(object.m_tileLayout, layout, sizeof(layout));
    qmCamera camera;  // identity: the quad is in clip space
    qmRenderPass pass(true, 0xFF000000u, false, -1, -1, -1, -1, true, 1.0f);
    pass.SetCamera(&camera);
    pass.AddRenderObject(&object);
    // This pass expects program index 0.
    EXPECT_EQ(object.GetProgramIndex(&pass), 0u);

    static u32 words[8192];
    qmRenderCommandList list(words, sizeof(words));
    qmRenderPasses::ResetActiveObjects();
    pass.Cull();
    pass.Pack(list);
    {
        // Any assertion raised while executing the list counts as a failure.
        AssertRecorder rec;
        list.Execute();
        EXPECT_EQ(rec.Count(), 0u);
    }
    std::vector<D3DCOLOR> pixels = ReadSurface(d3d, device->GetBackBufferSurface());
    const u32 w = device->GetBackBufferWidth(), h = device->GetBackBufferHeight();
    // In clip space the quad starts at (-0.5, -0.5), so it covers the screen centre. The corner
    // pixel keeps the pass's clear colour 0xFF000000.
    EXPECT_EQ(pixels[(h / 2) * w + w / 2], 0xFFFF0000u);  // the tile covers the middle
    EXPECT_EQ(pixels[2 * w + 2], 0xFF000000u);            // and not the corner
    pass.RemoveRenderObject(&object);
    atlas.Release();
    instances.Release();
}

}  // namespace
