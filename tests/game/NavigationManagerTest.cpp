// The navigation manager: the file reader's refusals, the path job's slots
// and passes on the hand-made corridor, and the job's end at shutdown.
#include <gtest/gtest.h>

#include <DetourNavMeshQuery.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "game/NavigationFile.h"
#include "files/qmFileSystemJob.h"
#include "game/NavigationManager.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/FileSystemTestFixture.h"
#include "support/JobTestPool.h"
#include "support/NavTestMesh.h"

namespace {

typedef NavigationPathJob PathJob;

const float kCorridorStart[3] = {1.0f, 0.0f, 1.0f};
const float kCorridorEnd[3] = {21.0f, 0.0f, 9.0f};

class NavigationManagerTest : public ::testing::Test {
protected:
    void SetUp() override { qmMemory::Init(); }
};

// Passes run by hand (no pool: the job is not queued) until the slot is
// answered; false when 100 passes do not answer it.
bool RunUntilTaken(NavigationManager& nav, s32 slot, NavigationManager::PathResult* result)
{
    for (int pass = 0; pass < 100; ++pass) {
        if (nav.TakePath(slot, result))
            return true;
        nav.GetPathJob()->RunPass();
    }
    return nav.TakePath(slot, result);
}

// Where Detour itself finds a part of the corridor tile: the offset of the
// tile's vertices and of its detail meshes in its bytes.
struct TileParts {
    size_t verts = 0;
    size_t detailMeshes = 0;
};
TileParts FindTileParts(const std::vector<uint8_t>& tile)
{
    std::vector<uint8_t> copy = tile;
    dtNavMesh mesh;
    dtNavMeshParams params = {{0.0f, 0.0f, 0.0f}, 22.0f, 22.0f, 4, 16};
    TileParts parts;
    if (!dtStatusSucceed(mesh.init(&params)) ||
        !dtStatusSucceed(mesh.addTile(copy.data(), static_cast<int>(copy.size()), 0, 0, nullptr)))
        return parts;
    const dtMeshTile* placed = static_cast<const dtNavMesh&>(mesh).getTileAt(0, 0, 0);
    parts.verts = reinterpret_cast<const uint8_t*>(placed->verts) - copy.data();
    parts.detailMeshes = reinterpret_cast<const uint8_t*>(placed->detailMeshes) - copy.data();
    return parts;
}

bool SlotInUse(NavigationManager& nav, s32 slot)
{
    std::lock_guard<std::mutex> lock(nav.GetPathJob()->GetLock());
    return nav.GetPathJob()->GetSlot(slot).inUse != 0;
}

TEST_F(NavigationManagerTest, RefusesDamagedFilesWithTheReadersErrorAndKeepsNothing)
{
    using navtest::NavFileParts;
    const std::vector<uint8_t> tile = navtest::CorridorTile();
    ASSERT_FALSE(tile.empty());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* report;
    };
    std::vector<Case> cases;
    auto withParts = [](void (*edit)(NavFileParts&)) {
        NavFileParts parts = navtest::CorridorFileParts();
        edit(parts);
        return navtest::WriteNavFileBytes(parts);
    };
    std::vector<uint8_t> shortFile = navtest::CorridorFile();
    shortFile.resize(20);
    cases.push_back({"shorter than the header", shortFile, "shorter than its 32-byte header"});
    cases.push_back({"more tiles than the mesh holds",
                     withParts([](NavFileParts& p) { p.tileCount = 5; }), "The file has 5 tiles, the mesh holds 0 to 4"});
    cases.push_back({"a negative tile count", withParts([](NavFileParts& p) { p.tileCount = -1; }),
                     "The file has -1 tiles"});
    cases.push_back({"no tiles allowed", withParts([](NavFileParts& p) { p.maxTiles = 0; }), "parameters are refused"});
    cases.push_back({"a tile width of 0", withParts([](NavFileParts& p) { p.tileWidth = 0.0f; }),
                     "parameters are refused"});
    cases.push_back({"an origin that is not a number", withParts([](NavFileParts& p) { p.origin[1] = NAN; }),
                     "parameters are refused"});
    // A query box would visit billions of tile positions.
    cases.push_back({"a hair-thin tile", withParts([](NavFileParts& p) { p.tileHeight = 1.8626451e-09f; }),
                     "parameters are refused"});
    cases.push_back({"an origin far beyond the level", withParts([](NavFileParts& p) { p.origin[0] = 1.0e30f; }),
                     "parameters are refused"});
    cases.push_back({"tiles and polygons past a 32-bit reference", withParts([](NavFileParts& p) {
                         p.maxTiles = 4096;
                         p.maxPolys = 65536;
                     }),
                     "do not fit a 32-bit polygon reference"});
    // The tile claims its size but the file ends 100 bytes into it.
    std::vector<uint8_t> truncated = navtest::CorridorFile();
    truncated.resize(32 + 8 + 100);
    cases.push_back({"a truncated tile", truncated, "run past the end of the file (100 bytes left)"});
    std::vector<uint8_t> cutHeader = navtest::CorridorFile();
    cutHeader.resize(32 + 4);
    cases.push_back({"a cut tile header", cutHeader, "its reference and size run past the end of the file"});
    cases.push_back({"a negative tile size", withParts([](NavFileParts& p) { p.tiles[0].size = -8; }),
                     "its -8 bytes run past the end"});
    cases.push_back({"a second tile missing", withParts([](NavFileParts& p) { p.tileCount = 2; }),
                     "Tile 1 of 2: its reference and size run past"});
    cases.push_back({"tile data that is not Detour's", withParts([](NavFileParts& p) { p.tiles[0].data[0] ^= 0xFF; }),
                     "is not tile data of this Detour"});
    cases.push_back({"more polygons than the parameters allow",
                     withParts([](NavFileParts& p) { p.maxPolys = 2; }), "4 polygons of at most 2"});
    // Detour trusts a tile's counts: one more vertex than its bytes hold.
    cases.push_back({"a tile whose counts need more bytes", withParts([](NavFileParts& p) {
                         dtMeshHeader h;
                         std::memcpy(&h, p.tiles[0].data.data(), sizeof(h));
                         ++h.vertCount;
                         std::memcpy(p.tiles[0].data.data(), &h, sizeof(h));
                     }),
                     "bytes, it has"});
    // Found by fuzzing: Detour's nearest point on a polygon's rim reads
    // through a null pointer when no detail edge is on the rim (a polygon
    // without detail triangles) or a distance is not a number.
    const TileParts offsets = FindTileParts(tile);
    ASSERT_NE(offsets.detailMeshes, 0u);
    NavFileParts noTriangles = navtest::CorridorFileParts();
    noTriangles.tiles[0].data[offsets.detailMeshes + offsetof(dtPolyDetail, triCount)] = 0;
    cases.push_back({"a polygon without detail triangles", navtest::WriteNavFileBytes(noTriangles),
                     "the detail mesh of polygon 0 has no edge on the polygon's rim"});
    NavFileParts nanVertex = navtest::CorridorFileParts();
    const float nan = NAN;
    std::memcpy(&nanVertex.tiles[0].data[offsets.verts + 4 * 4], &nan, 4);  // vertex 1's y
    cases.push_back({"a vertex that is not a number", navtest::WriteNavFileBytes(nanVertex),
                     "vertex 1 is not finite"});
    cases.push_back({"two tiles in one place", withParts([](NavFileParts& p) {
                         p.tileCount = 2;
                         p.tiles.push_back(p.tiles[0]);
                         p.tiles[1].ref = (1u << 6) | (1u << 4);
                     }),
                     "was refused by the mesh"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DebugOutputCapture output;
        AssertRecorder asserts;
        NavigationManager nav;
        EXPECT_FALSE(nav.InitNavMesh(c.bytes.data(), static_cast<u32>(c.bytes.size())));
        EXPECT_EQ(nav.GetNavMesh(), nullptr);
        EXPECT_EQ(nav.GetPathJob(), nullptr);
        const std::string text = output.Text();
        EXPECT_NE(text.find("NavigationManager::InitNavMesh(ERROR) "), std::string::npos) << text;
        EXPECT_NE(text.find(c.report), std::string::npos) << text;
        EXPECT_EQ(NavigationManager::kNoSlot, nav.RequestPath(kCorridorStart, kCorridorEnd, 0));
    }
}

TEST_F(NavigationManagerTest, AZeroFirstTileGivesAnEmptyMeshWithTheFilesParameters)
{
    const std::vector<uint8_t> tile = navtest::CorridorTile();
    // Reference 0, then size 0 (with a reference): either ends the list, and
    // what follows is not read.
    const navtest::NavFileParts::Tile endByRef = {0u, static_cast<int32_t>(tile.size()), {}};
    const navtest::NavFileParts::Tile endBySize = {1u << 6, 0, {}};
    for (const navtest::NavFileParts::Tile& first : {endByRef, endBySize}) {
        navtest::NavFileParts parts;
        parts.tileCount = 2;
        parts.origin[0] = -5.0f;
        parts.origin[2] = 7.5f;
        parts.tileWidth = 12.0f;
        parts.tileHeight = 14.0f;
        parts.maxTiles = 4;
        parts.maxPolys = 16;
        parts.tiles.push_back(first);
        const std::vector<uint8_t> bytes = navtest::WriteNavFileBytes(parts);
        NavigationManager nav;
        ASSERT_TRUE(nav.InitNavMesh(bytes.data(), static_cast<u32>(bytes.size())));
        const dtNavMesh* mesh = nav.GetNavMesh();
        ASSERT_NE(mesh, nullptr);
        int tiles = 0;
        for (int i = 0; i < mesh->getMaxTiles(); ++i)
            if (mesh->getTile(i)->header)
                ++tiles;
        EXPECT_EQ(tiles, 0);
        const dtNavMeshParams* p = mesh->getParams();
        EXPECT_EQ(p->orig[0], -5.0f);
        EXPECT_EQ(p->orig[2], 7.5f);
        EXPECT_EQ(p->tileWidth, 12.0f);
        EXPECT_EQ(p->tileHeight, 14.0f);
        EXPECT_EQ(p->maxTiles, 4);
        EXPECT_EQ(p->maxPolys, 16);
        // Nothing to stand on: the request is answered with a failure.
        const s32 slot = nav.RequestPath(kCorridorStart, kCorridorEnd, 0);
        ASSERT_NE(slot, NavigationManager::kNoSlot);
        NavigationManager::PathResult result;
        ASSERT_TRUE(nav.TakePath(slot, &result));
        EXPECT_TRUE(dtStatusFailed(result.status));
    }
}

TEST_F(NavigationManagerTest, FindsThePathAlongTheCorridorWithOneTurn)
{
    const std::vector<uint8_t> bytes = navtest::CorridorFile();
    NavigationManager nav;
    ASSERT_TRUE(nav.InitNavMesh(bytes.data(), static_cast<u32>(bytes.size())));
    const s32 slot = nav.RequestPath(kCorridorStart, kCorridorEnd, 0);
    ASSERT_NE(slot, NavigationManager::kNoSlot);
    NavigationManager::PathResult result;
    ASSERT_TRUE(RunUntilTaken(nav, slot, &result));
    ASSERT_TRUE(dtStatusSucceed(result.status));
    EXPECT_FALSE(dtStatusDetail(result.status, DT_PARTIAL_RESULT));
    EXPECT_EQ(result.pathLength, 4);  // A, B, C, D

    float points[3 * 8];
    const s32 count = nav.BuildStraightPath(result, points, 8);
    // Worked by hand: the start, the inner corner of the L, the end.
    const float expected[3][3] = {{1.0f, 0.0f, 1.0f}, {20.0f, 0.0f, 2.0f}, {21.0f, 0.0f, 9.0f}};
    ASSERT_EQ(count, 3);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(points[3 * i + k], expected[i][k], 1e-3f);
        // Each point lies on the mesh: its nearest point on the mesh is itself.
        const float halfExtents[3] = {0.1f, 0.5f, 0.1f};
        dtQueryFilter filter;
        dtPolyRef ref = 0;
        float nearest[3];
        ASSERT_TRUE(dtStatusSucceed(nav.GetQuery()->findNearestPoly(&points[3 * i], halfExtents, &filter, &ref, nearest)));
        EXPECT_NE(ref, 0u);
        EXPECT_NEAR(std::fabs(nearest[0] - points[3 * i]) + std::fabs(nearest[2] - points[3 * i + 2]), 0.0f, 1e-3f);
    }
    // The slot was freed by TakePath.
    EXPECT_FALSE(SlotInUse(nav, slot));
}

TEST_F(NavigationManagerTest, PointsOffTheMeshAndBadFiltersAreAnsweredOrRefused)
{
    const std::vector<uint8_t> bytes = navtest::CorridorFile();
    NavigationManager nav;
    ASSERT_TRUE(nav.InitNavMesh(bytes.data(), static_cast<u32>(bytes.size())));
    const float farAway[3] = {500.0f, 0.0f, 500.0f};
    const s32 slot = nav.RequestPath(kCorridorStart, farAway, 0);
    ASSERT_NE(slot, NavigationManager::kNoSlot);
    NavigationManager::PathResult result;
    ASSERT_TRUE(nav.TakePath(slot, &result));  // answered at once
    EXPECT_TRUE(dtStatusFailed(result.status));
    EXPECT_EQ(result.pathLength, 0);
    EXPECT_EQ(nav.BuildStraightPath(result, nullptr, 0), 0);

    DebugOutputCapture output;
    EXPECT_EQ(nav.RequestPath(kCorridorStart, kCorridorEnd, PathJob::kNumFilters), NavigationManager::kNoSlot);
    EXPECT_NE(output.Text().find("NavigationManager::RequestPath(ERROR) Filter 4 of 4"), std::string::npos);
}

TEST_F(NavigationManagerTest, SixteenSlotsThenNoneUntilOneIsTaken)
{
    const std::vector<uint8_t> bytes = navtest::CorridorFile();
    NavigationManager nav;
    ASSERT_TRUE(nav.InitNavMesh(bytes.data(), static_cast<u32>(bytes.size())));
    std::vector<s32> slots;
    for (int i = 0; i < PathJob::kNumSlots; ++i)
        slots.push_back(nav.RequestPath(kCorridorStart, kCorridorEnd, 0));
    for (int i = 0; i < PathJob::kNumSlots; ++i)
        EXPECT_EQ(slots[i], i);
    EXPECT_EQ(nav.RequestPath(kCorridorStart, kCorridorEnd, 0), NavigationManager::kNoSlot);

    // Ten iterations a pass: every request is answered, one search at a
    // time, and all of them with the same path.
    for (int pass = 0; pass < 64; ++pass)
        nav.GetPathJob()->RunPass();
    NavigationManager::PathResult result;
    ASSERT_TRUE(nav.TakePath(9, &result));
    EXPECT_EQ(result.pathLength, 4);
    EXPECT_EQ(nav.RequestPath(kCorridorStart, kCorridorEnd, 0), 9);
    EXPECT_EQ(nav.RequestPath(kCorridorStart, kCorridorEnd, 0), NavigationManager::kNoSlot);
    for (int i = 0; i < PathJob::kNumSlots; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(RunUntilTaken(nav, i, &result));
        EXPECT_TRUE(dtStatusSucceed(result.status));
        EXPECT_EQ(result.pathLength, 4);
    }
}

TEST_F(NavigationManagerTest, AFinishedRequestNobodyTakesIsClearedAfter400000Passes)
{
    const std::vector<uint8_t> bytes = navtest::CorridorFile();
    NavigationManager nav;
    ASSERT_TRUE(nav.InitNavMesh(bytes.data(), static_cast<u32>(bytes.size())));
    const s32 slot = nav.RequestPath(kCorridorStart, kCorridorEnd, 0);
    PathJob* job = nav.GetPathJob();
    // The four-polygon search finishes within the first pass's ten
    // iterations; each later pass ages the slot by one.
    job->RunPass();
    {
        std::lock_guard<std::mutex> lock(job->GetLock());
        ASSERT_TRUE(dtStatusSucceed(job->GetSlot(slot).status));
        EXPECT_EQ(job->GetSlot(slot).age, 0u);
    }
    for (int pass = 0; pass < PathJob::kAgeLimit; ++pass)
        job->RunPass();
    EXPECT_TRUE(SlotInUse(nav, slot));  // age 400000: kept
    job->RunPass();
    EXPECT_FALSE(SlotInUse(nav, slot));  // age 400001: cleared
}

TEST_F(NavigationManagerTest, TheJobOnThePoolAnswersAndEndsWhenTheManagerGoes)
{
    JobTestPool pool(1);
    const std::vector<uint8_t> bytes = navtest::CorridorFile();
    qmJobRef<PathJob> job;
    {
        NavigationManager nav;
        ASSERT_TRUE(nav.InitNavMesh(bytes.data(), static_cast<u32>(bytes.size())));
        job = qmJobRef<PathJob>(nav.GetPathJob());
        const s32 slot = nav.RequestPath(kCorridorStart, kCorridorEnd, 0);
        NavigationManager::PathResult result;
        bool answered = false;
        // The request wakes the job: answered in its next pass. (The bound
        // only keeps a broken job from hanging the test.)
        for (int i = 0; i < 5000 && !answered; ++i) {
            answered = nav.TakePath(slot, &result);
            if (!answered)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(answered);
        EXPECT_EQ(result.pathLength, 4);
        // A request still pending when the manager goes.
        EXPECT_NE(nav.RequestPath(kCorridorStart, kCorridorEnd, 0), NavigationManager::kNoSlot);
    }
    // The manager's destructor waited for the job to end.
    EXPECT_TRUE(job->IsDone());
}

TEST_F(NavigationManagerTest, AJobTheManagerOutlivesNeverTouchesTheMesh)
{
    // The pool's workers are held back: the job is queued but cannot start
    // before the manager (and its mesh) is gone.
    JobTestPool pool(1, JobTestPool::kNotStarted);
    const std::vector<uint8_t> bytes = navtest::CorridorFile();
    qmJobRef<PathJob> job;
    {
        NavigationManager nav;
        ASSERT_TRUE(nav.InitNavMesh(bytes.data(), static_cast<u32>(bytes.size())));
        job = qmJobRef<PathJob>(nav.GetPathJob());
        EXPECT_NE(nav.RequestPath(kCorridorStart, kCorridorEnd, 0), NavigationManager::kNoSlot);
    }
    EXPECT_FALSE(job->IsDone());
    pool.Start();
    // Run sees the quit first and returns at once.
    EXPECT_TRUE(job->WaitUntilDone(60000u));
    std::lock_guard<std::mutex> lock(job->GetLock());
    EXPECT_EQ(job->GetSlot(0).status, 0u);  // never searched
}

}  // namespace

// The level's manager as the level environment drives it, over packages the
// file system job loads: the demo level's built package, one without a
// navigation file and one whose file is damaged.
class NavigationLevelTest : public FileSystemTest {
protected:
    void TearDown() override
    {
        NavigationManager::CloseLevel(this);
        FileSystemTest::TearDown();
    }
    // Polls as loading stage 3 does (bounded only so a fault cannot hang).
    bool PollUntilDone()
    {
        for (int frame = 0; frame < 10000; ++frame)
            if (NavigationManager::PollLevel())
                return true;
        return false;
    }
    static std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
};

TEST_F(NavigationLevelTest, TheDemoLevelLoadsItsMeshAndLogsOneDemoPath)
{
    JobTestPool pool(1);
    std::filesystem::copy_file(std::filesystem::path(BV_BUILT_DATA_DIR) / "groovedemo.pak", m_dir / "groovedemo.pak");
    ASSERT_EQ(Load("groovedemo.pak"), qmFileSystemJob::ePackageState_Loaded);
    DebugOutputCapture output;
    NavigationManager::OpenLevel(this, "groovedemo");
    ASSERT_NE(NavigationManager::GetLevel(), nullptr);
    ASSERT_TRUE(PollUntilDone());
    ASSERT_NE(NavigationManager::GetLevel(), nullptr);
    EXPECT_TRUE(NavigationManager::GetLevel()->IsLoaded());
    const std::string line = "NavigationManager: path from (";
    for (int frame = 0; frame < 5000 && output.Text().find(line) == std::string::npos; ++frame) {
        NavigationManager::UpdateLevelDemo();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int frame = 0; frame < 10; ++frame)
        NavigationManager::UpdateLevelDemo();
    const std::string text = output.Text();
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "logged once";
    // A fifth and four fifths of the way along the ground (x -170..170, less
    // the agent's radius and a cell at each end): from about x -102 to about
    // x 102 on a straight stretch, a path of 2 points.
    int points = 0;
    float fromX = 0.0f, toX = 0.0f;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "NavigationManager: path from (%f, %*f, %*f) to (%f, %*f, %*f): %d points",
                          &fromX, &toX, &points),
              3)
        << text;
    EXPECT_NEAR(fromX, -102.0f, 1.0f);
    EXPECT_NEAR(toX, 102.0f, 1.0f);
    EXPECT_EQ(points, 2);
    NavigationManager::CloseLevel(this);
    EXPECT_EQ(NavigationManager::GetLevel(), nullptr);
}

TEST_F(NavigationLevelTest, ALevelWithoutAFileOrWithADamagedOneGoesOnWithoutNavigation)
{
    WritePak("plain.pak", {{"plain:plain.clb", "x"}});
    std::vector<uint8_t> damaged = navtest::CorridorFile();
    damaged.resize(damaged.size() - 10);
    WritePak("broken.pak", {{"broken:broken.nav", Text(damaged)}});
    ASSERT_EQ(Load("plain.pak"), qmFileSystemJob::ePackageState_Loaded);
    ASSERT_EQ(Load("broken.pak"), qmFileSystemJob::ePackageState_Loaded);

    NavigationManager::OpenLevel(this, "plain");
    EXPECT_EQ(NavigationManager::GetLevel(), nullptr);
    EXPECT_TRUE(NavigationManager::PollLevel());

    DebugOutputCapture output;
    NavigationManager::OpenLevel(this, "broken");
    ASSERT_TRUE(PollUntilDone());
    EXPECT_EQ(NavigationManager::GetLevel(), nullptr);
    const std::string text = output.Text();
    EXPECT_NE(text.find("NavigationManager::InitNavMesh(ERROR) Tile 0 of 1"), std::string::npos) << text;
    EXPECT_NE(text.find("NavigationManager::PollLevel(ERROR) The level's navigation file is unusable"),
              std::string::npos)
        << text;
}
