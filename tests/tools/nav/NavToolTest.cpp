// The navigation-file writer and its inspector: the demo level's ground
// becomes a mesh a path crosses end to end, a compiled collision set builds
// the same file as its source, and bvnav --list refuses exactly the files the
// game's reader refuses, with its report.
#include <gtest/gtest.h>

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "check/EngineCheck.h"
#include "clb/ClbWriter.h"
#include "game/NavigationFile.h"
#include "nav/NavWriter.h"
#include "support/NavTestMesh.h"
#include "support/TempDirectory.h"
#include "support/ToolProcess.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Bytes ReadBytes(const std::string& path)
{
    const std::string text = ReadText(path);
    return Bytes(text.begin(), text.end());
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const std::string kDemoCollision = std::string(BV_DATA_DIR) + "/groovedemo/groovedemo.clb.txt";

TEST(NavTool, TheDemoGroundBecomesTilesThatAPathCrossesEndToEnd)
{
    TempDirectory dir("nav");
    ASSERT_TRUE(dir.Ok());
    const ToolProcessRun build = RunToolProcess(BVNAV_PATH, dir.Path(), {kDemoCollision, dir / "demo.nav"});
    ASSERT_EQ(build.status, 0) << build.err;
    const Bytes file = ReadBytes(dir / "demo.nav");

    // The ground slab spans x -170..170 and z -2.5..0.5 (the source's
    // comment): 340 units of 32-unit tiles (128 cells of 0.25) is 11 tiles
    // in one row, the origin at the slab's lower corner.
    dtNavMesh* mesh = NavigationFile::BuildMesh(file.data(), static_cast<u32>(file.size()));
    ASSERT_NE(mesh, nullptr);
    const dtNavMeshParams* params = mesh->getParams();
    EXPECT_FLOAT_EQ(params->orig[0], -170.0f);
    EXPECT_FLOAT_EQ(params->orig[2], -2.5f);
    EXPECT_FLOAT_EQ(params->tileWidth, 32.0f);
    EXPECT_EQ(params->maxTiles, 16);
    int tiles = 0;
    const dtNavMesh* readOnly = mesh;
    for (int i = 0; i < readOnly->getMaxTiles(); ++i)
        if (readOnly->getTile(i)->header)
            ++tiles;
    EXPECT_EQ(tiles, 11);

    // The tiles are joined: a path from x = -150 to x = 150 on the ground's
    // top (y 0.62) reaches its goal, and its polygons run through the tiles.
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    ASSERT_TRUE(dtStatusSucceed(query->init(mesh, 256)));
    dtQueryFilter filter;
    const float halfExtents[3] = {2.0f, 4.0f, 2.0f};
    const float from[3] = {-150.0f, 0.62f, -1.0f}, to[3] = {150.0f, 0.62f, -1.0f};
    dtPolyRef startRef = 0, endRef = 0;
    float start[3], end[3];
    query->findNearestPoly(from, halfExtents, &filter, &startRef, start);
    query->findNearestPoly(to, halfExtents, &filter, &endRef, end);
    ASSERT_NE(startRef, 0u);
    ASSERT_NE(endRef, 0u);
    // The walkable top lies within the agent's climb of the slab's top.
    EXPECT_NEAR(start[1], 0.62f, 0.5f);
    dtPolyRef path[64];
    int count = 0;
    const dtStatus status = query->findPath(startRef, endRef, start, end, &filter, path, &count, 64);
    EXPECT_TRUE(dtStatusSucceed(status));
    EXPECT_FALSE(dtStatusDetail(status, DT_PARTIAL_RESULT));
    EXPECT_EQ(path[count - 1], endRef);
    EXPECT_GE(count, 10);  // at least one polygon in each of the tiles crossed
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(mesh);

    // The listing names the parameters and every tile.
    const ToolProcessRun list = RunToolProcess(BVNAV_PATH, dir.Path(), {"--list", dir / "demo.nav"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("tiles 11 (11 before the end of the list)\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("at most 16 tiles of 65536 polygons\n"), std::string::npos) << list.out;
    size_t lines = 0;
    for (size_t at = list.out.find("\ntile 0x"); at != std::string::npos; at = list.out.find("\ntile 0x", at + 1))
        ++lines;
    EXPECT_EQ(lines, 11u);
}

TEST(NavTool, ACompiledCollisionSetBuildsTheSameFileAsItsSource)
{
    TempDirectory dir("nav");
    ASSERT_TRUE(dir.Ok());
    std::vector<bvtools::ClbRecord> records;
    std::string error;
    ASSERT_TRUE(bvtools::ParseClbSource(ReadText(kDemoCollision), &records, &error)) << error;
    WriteBytes(dir / "demo.clb", bvtools::BuildClb(records));
    ASSERT_EQ(RunToolProcess(BVNAV_PATH, dir.Path(), {kDemoCollision, dir / "a.nav"}).status, 0);
    const ToolProcessRun run = RunToolProcess(BVNAV_PATH, dir.Path(), {dir / "demo.clb", dir / "b.nav"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(dir / "a.nav"), ReadBytes(dir / "b.nav"));
}

TEST(NavTool, RefusesCollisionWithoutTrianglesAndBadCommandLines)
{
    TempDirectory dir("nav");
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir / "empty.clb.txt", Bytes{'v', ' ', '0', ' ', '0', ' ', '0', '\n'});
    const ToolProcessRun empty = RunToolProcess(BVNAV_PATH, dir.Path(), {dir / "empty.clb.txt", dir / "out.nav"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("bvnav: "), std::string::npos) << empty.err;
    EXPECT_EQ(RunToolProcess(BVNAV_PATH, dir.Path(), {"--list"}).status, 2);
    EXPECT_EQ(RunToolProcess(BVNAV_PATH, dir.Path(), {"--list", dir / "missing.nav"}).status, 1);
}

TEST(NavTool, ListRefusesExactlyWhatTheReaderRefusesWithItsReport)
{
    TempDirectory dir("nav");
    ASSERT_TRUE(dir.Ok());
    const Bytes good = navtest::CorridorFile();
    ASSERT_GT(good.size(), 100u);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"the corridor", good});
    cases.push_back({"the header alone", Bytes(good.begin(), good.begin() + 32)});
    cases.push_back({"cut inside the tile", Bytes(good.begin(), good.end() - 1)});
    cases.push_back({"empty", Bytes()});
    Bytes zeroFirst = good;
    std::memset(zeroFirst.data() + 32, 0, 4);  // reference 0 ends the list
    cases.push_back({"a first tile of reference 0", zeroFirst});
    Bytes tooMany = good;
    tooMany[0] = 9;
    cases.push_back({"nine tiles of at most four", tooMany});
    Bytes badMagic = good;
    badMagic[40] ^= 1;
    cases.push_back({"a tile of another format", badMagic});
    Bytes oversized = good;
    oversized[36] = 0xFF;
    oversized[37] = 0xFF;
    cases.push_back({"a tile size past the end", oversized});
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string path = dir / ("case" + std::to_string(i) + ".nav");
        WriteBytes(path, c.bytes);
        std::string report;
        const bool engine = bvtools::RunEngineCheck(
            [&] {
                dtNavMesh* mesh = NavigationFile::BuildMesh(c.bytes.data(), static_cast<u32>(c.bytes.size()));
                dtFreeNavMesh(mesh);
                return mesh != nullptr;
            },
            &report);
        const ToolProcessRun run = RunToolProcess(BVNAV_PATH, dir.Path(), {"--list", path});
        EXPECT_EQ(run.status, engine ? 0 : 1) << run.err;
        if (!engine) {
            EXPECT_EQ(run.err, report);
            EXPECT_EQ(report.rfind("NavigationManager::InitNavMesh(ERROR) ", 0), 0u) << report;
        }
    }
    // Worked by hand: the corridor and the file whose first tile is 0 are
    // taken; a header promising a tile with no bytes for it is not.
    EXPECT_EQ(RunToolProcess(BVNAV_PATH, dir.Path(), {"--list", dir / "case0.nav"}).status, 0);
    EXPECT_EQ(RunToolProcess(BVNAV_PATH, dir.Path(), {"--list", dir / "case4.nav"}).status, 0);
    EXPECT_EQ(RunToolProcess(BVNAV_PATH, dir.Path(), {"--list", dir / "case1.nav"}).status, 1);
}

}  // namespace
