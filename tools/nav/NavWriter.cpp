/*
 * Builds navigation files from collision records and lists them back. BuildNavFile merges the
 * records into one vertex and index list, derives a Recast configuration from NavBuildOptions, and
 * cuts the level's bounds into square tiles. For each tile, BuildTile runs the Recast pipeline
 * over the tile plus a border and has Detour pack the resulting polygons. Each non-empty tile is
 * added to a scratch dtNavMesh, which hands out its reference, and WriteNavFile then serialises
 * the count, the parameters and the tiles. FormatNavFile prints a file only after NavigationFile's
 * header read and validation accept it.
 */
#include "nav/NavWriter.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "game/NavigationFile.h"

namespace bvtools {

namespace {

// Appends n raw bytes starting at p to the end of out.
void PutBytes(std::vector<uint8_t>& out, const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

// Appends v's in-memory bytes, so an int32_t or float takes four bytes in the host's byte order.
template <typename T>
void Put(std::vector<uint8_t>& out, T v)
{
    PutBytes(out, &v, sizeof(v));
}

// Holds one tile's Recast intermediates; the destructor frees all five on every return from
// BuildTile, including the early failures.
struct RecastParts {
    rcHeightfield* hf = nullptr;
    rcCompactHeightfield* chf = nullptr;
    rcContourSet* cset = nullptr;
    rcPolyMesh* pmesh = nullptr;
    rcPolyMeshDetail* dmesh = nullptr;
    ~RecastParts()
    {
        rcFreeHeightField(hf);
        rcFreeCompactHeightfield(chf);
        rcFreeContourSet(cset);
        rcFreePolyMesh(pmesh);
        rcFreePolyMeshDetail(dmesh);
    }
};

// One tile's Detour data; empty (true) when the tile has no walkable ground.
bool BuildTile(rcContext& ctx, const rcConfig& base, const std::vector<float>& verts, const std::vector<int>& tris,
               const std::vector<unsigned char>& areas, int tx, int ty, const NavBuildOptions& o,
               std::vector<uint8_t>* tile, std::string* error)
{
    // Tile (tx, ty) spans tileCells cells from base.bmin in x and z, widened by borderSize cells
    // on each side; the y bounds keep the whole level height. With the defaults, a tile is 128 x
    // 0.25 = 32 units wide and the border is 5 cells, or 1.25 units.
    rcConfig cfg = base;
    const float tileSize = static_cast<float>(o.tileCells) * cfg.cs;
    cfg.bmin[0] = base.bmin[0] + static_cast<float>(tx) * tileSize;
    cfg.bmin[2] = base.bmin[2] + static_cast<float>(ty) * tileSize;
    cfg.bmax[0] = cfg.bmin[0] + tileSize;
    cfg.bmax[2] = cfg.bmin[2] + tileSize;
    const float border = static_cast<float>(cfg.borderSize) * cfg.cs;
    cfg.bmin[0] -= border;
    cfg.bmin[2] -= border;
    cfg.bmax[0] += border;
    cfg.bmax[2] += border;

    RecastParts p;
    const int nverts = static_cast<int>(verts.size() / 3);
    const int ntris = static_cast<int>(tris.size() / 3);
    // Every tile is handed the whole triangle list; only what falls in this tile's widened bounds
    // lands in its heightfield.
    p.hf = rcAllocHeightfield();
    if (!p.hf || !rcCreateHeightfield(&ctx, *p.hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch) ||
        !rcRasterizeTriangles(&ctx, verts.data(), nverts, tris.data(), areas.data(), ntris, *p.hf,
                              cfg.walkableClimb)) {
        *error = "Recast could not rasterise tile (" + std::to_string(tx) + ", " + std::to_string(ty) + ")";
        return false;
    }
    // The three filters work on the plain heightfield, so they must run before it is compacted.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *p.hf);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *p.hf);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *p.hf);
    p.chf = rcAllocCompactHeightfield();
    p.cset = rcAllocContourSet();
    p.pmesh = rcAllocPolyMesh();
    p.dmesh = rcAllocPolyMeshDetail();
    // Erosion by walkableRadius shrinks the walkable area by the agent's radius, and it must
    // precede the distance field and regions that are built from it.
    if (!p.chf || !p.cset || !p.pmesh || !p.dmesh ||
        !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *p.hf, *p.chf) ||
        !rcErodeWalkableArea(&ctx, cfg.walkableRadius, *p.chf) || !rcBuildDistanceField(&ctx, *p.chf) ||
        !rcBuildRegions(&ctx, *p.chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea) ||
        !rcBuildContours(&ctx, *p.chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *p.cset)) {
        *error = "Recast could not build the regions of tile (" + std::to_string(tx) + ", " + std::to_string(ty) + ")";
        return false;
    }
    // A tile without contours has no walkable ground; returning true leaves *tile untouched, and
    // the caller's fresh empty vector means the tile is skipped.
    if (p.cset->nconts == 0)
        return true;
    if (!rcBuildPolyMesh(&ctx, *p.cset, cfg.maxVertsPerPoly, *p.pmesh) ||
        !rcBuildPolyMeshDetail(&ctx, *p.pmesh, *p.chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *p.dmesh)) {
        *error = "Recast could not build the polygons of tile (" + std::to_string(tx) + ", " + std::to_string(ty) + ")";
        return false;
    }
    // The same empty result applies when the contours yield no polygons.
    if (p.pmesh->npolys == 0)
        return true;
    // Every walkable polygon passes the default query filter.
    for (int i = 0; i < p.pmesh->npolys; ++i)
        p.pmesh->flags[i] = 1;

    dtNavMeshCreateParams params;
    // Zeroing clears every field not set below, such as the off-mesh connection counts.
    std::memset(&params, 0, sizeof(params));
    params.verts = p.pmesh->verts;
    params.vertCount = p.pmesh->nverts;
    params.polys = p.pmesh->polys;
    params.polyAreas = p.pmesh->areas;
    params.polyFlags = p.pmesh->flags;
    params.polyCount = p.pmesh->npolys;
    params.nvp = p.pmesh->nvp;
    params.detailMeshes = p.dmesh->meshes;
    params.detailVerts = p.dmesh->verts;
    params.detailVertsCount = p.dmesh->nverts;
    params.detailTris = p.dmesh->tris;
    params.detailTriCount = p.dmesh->ntris;
    // Detour takes the agent sizes in world units, unlike the cell counts held in cfg.
    params.walkableHeight = o.agentHeight;
    params.walkableRadius = o.agentRadius;
    params.walkableClimb = o.agentClimb;
    params.tileX = tx;
    params.tileY = ty;
    params.tileLayer = 0;
    rcVcopy(params.bmin, p.pmesh->bmin);
    rcVcopy(params.bmax, p.pmesh->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    // Asks Detour to store a bounding-volume tree in the tile for polygon queries.
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size)) {
        *error = "Detour could not pack tile (" + std::to_string(tx) + ", " + std::to_string(ty) + ")";
        return false;
    }
    // The packed bytes come from Detour's allocator, so they are copied into the vector and
    // released with dtFree.
    tile->assign(data, data + size);
    dtFree(data);
    return true;
}

}  // namespace

// Writes a header of 32 bytes: tileCount, origin x, y and z, tile width and height, maxTiles and
// maxPolys. Each tile follows as its ref, its byte count and its bytes. tileCount is written
// exactly as passed, whatever tiles.size() is.
std::vector<uint8_t> WriteNavFile(int32_t tileCount, const float origin[3], float tileWidth, float tileHeight,
                                  int32_t maxTiles, int32_t maxPolys, const std::vector<NavTile>& tiles)
{
    std::vector<uint8_t> out;
    Put(out, tileCount);
    for (int i = 0; i < 3; ++i)
        Put(out, origin[i]);
    Put(out, tileWidth);
    Put(out, tileHeight);
    Put(out, maxTiles);
    Put(out, maxPolys);
    for (const NavTile& tile : tiles) {
        Put(out, tile.ref);
        Put(out, static_cast<int32_t>(tile.data.size()));
        PutBytes(out, tile.data.data(), tile.data.size());
    }
    return out;
}

bool BuildNavFile(const std::vector<ClbRecord>& records, const NavBuildOptions& o, std::vector<uint8_t>* out,
                  std::string* error)
{
    // Merges the records: each record's indices are shifted by the vertices already gathered. If
    // the first record has 4 vertices, the second record's index 0 becomes 4.
    std::vector<float> verts;
    std::vector<int> tris;
    for (const ClbRecord& record : records) {
        const int base = static_cast<int>(verts.size() / 3);
        verts.insert(verts.end(), record.vertices.begin(), record.vertices.end());
        for (uint32_t index : record.indices)
            tris.push_back(base + static_cast<int>(index));
    }
    if (tris.empty()) {
        *error = "the collision has no triangles";
        return false;
    }
    // The context is created with logging and timers off.
    rcContext ctx(false);
    rcConfig cfg;
    std::memset(&cfg, 0, sizeof(cfg));
    cfg.cs = o.cellSize;
    cfg.ch = o.cellHeight;
    cfg.walkableSlopeAngle = o.maxSlopeDegrees;
    // Height is rounded up, climb down and radius up, each toward the stricter value. The defaults
    // give ceil(2.0 / 0.2) = 10 cells of height, floor(0.9 / 0.2) = 4 cells (0.8 units) of climb
    // and ceil(0.5 / 0.25) = 2 cells of radius.
    cfg.walkableHeight = static_cast<int>(std::ceil(o.agentHeight / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(o.agentClimb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(o.agentRadius / cfg.cs));
    // No long edges are split: a straight stretch of ground stays one polygon
    // a tile, which keeps paths within the path job's 16 search nodes.
    cfg.maxEdgeLen = 0;
    cfg.maxSimplificationError = 1.3f;
    // Region areas are counted in cells: regions under 64 cells are dropped, and those under 400
    // are merged into neighbours where possible.
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = DT_VERTS_PER_POLYGON;
    cfg.tileSize = o.tileCells;
    // The border is the erosion radius plus three cells; the defaults give 5, so a tile's
    // heightfield is 128 + 2 x 5 = 138 cells square.
    cfg.borderSize = cfg.walkableRadius + 3;
    cfg.width = cfg.tileSize + 2 * cfg.borderSize;
    cfg.height = cfg.tileSize + 2 * cfg.borderSize;
    // The defaults sample the detail mesh every 6 cells (1.5 units) and allow one cell height of
    // error.
    cfg.detailSampleDist = 6.0f * cfg.cs;
    cfg.detailSampleMaxError = 1.0f * cfg.ch;
    rcCalcBounds(verts.data(), static_cast<int>(verts.size() / 3), cfg.bmin, cfg.bmax);

    int gw = 0, gh = 0;
    // The grid covers the bounds of all vertices. A level 100 units wide at 0.25 is 400 cells,
    // which ceil(400 / 128) turns into 4 tiles across.
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &gw, &gh);
    const int tilesX = (gw + o.tileCells - 1) / o.tileCells;
    const int tilesY = (gh + o.tileCells - 1) / o.tileCells;
    // tileBits is the smallest power of two that covers the tile count; 4 x 3 = 12 tiles need 4
    // bits, or room for 16 tiles. More than 12 bits, above 4096 tiles, is refused.
    int tileBits = 0;
    while ((1 << tileBits) < tilesX * tilesY)
        ++tileBits;
    if (tileBits > 12) {
        *error = "the level needs " + std::to_string(tilesX * tilesY) + " tiles, more than the mesh holds";
        return false;
    }
    dtNavMeshParams params;
    std::memset(&params, 0, sizeof(params));
    rcVcopy(params.orig, cfg.bmin);
    params.tileWidth = static_cast<float>(o.tileCells) * cfg.cs;
    params.tileHeight = params.tileWidth;
    params.maxTiles = 1 << tileBits;
    // Tile and polygon bits share 22 bits, with polygons capped at 16. With 4 tile bits a tile
    // holds 65536 polygons; with 12 tile bits, 1024.
    params.maxPolys = 1 << (22 - tileBits > 16 ? 16 : 22 - tileBits);

    // Every triangle starts as unwalkable (0); rcMarkWalkableTriangles marks those sloping at most
    // maxSlopeDegrees as walkable.
    std::vector<unsigned char> areas(tris.size() / 3, 0);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), static_cast<int>(verts.size() / 3),
                            tris.data(), static_cast<int>(tris.size() / 3), areas.data());

    // The tiles go into a mesh of their own first: it hands out the
    // references the file stores, and refuses what the game would.
    std::unique_ptr<dtNavMesh, void (*)(dtNavMesh*)> mesh(dtAllocNavMesh(), dtFreeNavMesh);
    if (!mesh || !dtStatusSucceed(mesh->init(&params))) {
        *error = "Detour refused the mesh parameters";
        return false;
    }
    std::vector<NavTile> tiles;
    // Tiles are built row by row along x, and the first tile that fails ends the whole build with
    // that tile's message.
    for (int ty = 0; ty < tilesY; ++ty)
        for (int tx = 0; tx < tilesX; ++tx) {
            std::vector<uint8_t> data;
            if (!BuildTile(ctx, cfg, verts, tris, areas, tx, ty, o, &data, error))
                return false;
            if (data.empty())
                continue;
            // The dtMeshHeader at the front of the packed tile gives its polygon count, checked
            // against the per-tile limit the references allow.
            if (static_cast<int>(data.size()) > 0 && reinterpret_cast<const dtMeshHeader*>(data.data())->polyCount >
                                                         params.maxPolys) {
                *error = "a tile has more polygons than the mesh holds";
                return false;
            }
            // addTile with DT_TILE_FREE_DATA takes ownership, so it gets its own Detour-allocated
            // copy while the vector keeps the bytes for the file. If addTile refuses, the copy is
            // still ours and is freed below.
            unsigned char* copy = static_cast<unsigned char*>(dtAlloc(data.size(), DT_ALLOC_PERM));
            std::memcpy(copy, data.data(), data.size());
            dtTileRef ref = 0;
            if (!dtStatusSucceed(mesh->addTile(copy, static_cast<int>(data.size()), DT_TILE_FREE_DATA, 0, &ref))) {
                dtFree(copy);
                *error = "Detour refused a tile";
                return false;
            }
            NavTile tile;
            // The reference is narrowed to 32 bits, the width each tile's ref takes in the file.
            tile.ref = static_cast<uint32_t>(ref);
            tile.data = std::move(data);
            tiles.push_back(std::move(tile));
        }
    *out = WriteNavFile(static_cast<int32_t>(tiles.size()), params.orig, params.tileWidth, params.tileHeight,
                        params.maxTiles, params.maxPolys, tiles);
    return true;
}

// Sizes above 32 bits are refused before the cast to u32. ReadHeader supplies the parameters and
// the stated tile count, and Validate supplies used, the number of tiles the loop below walks.
bool FormatNavFile(const uint8_t* data, size_t size, std::string* text, std::string* error)
{
    s32 count = 0, used = 0;
    dtNavMeshParams params;
    if (size > 0xFFFFFFFFu || !NavigationFile::ReadHeader(data, static_cast<u32>(size), &count, &params) ||
        !NavigationFile::Validate(data, static_cast<u32>(size), &used)) {
        *error = "the navigation file is refused";
        return false;
    }
    // A 256-byte line; snprintf truncates anything longer.
    char line[256];
    std::snprintf(line, sizeof(line),
                  "tiles %d (%d before the end of the list)\norigin %g %g %g\ntile size %g %g\n"
                  "at most %d tiles of %d polygons\n",
                  count, used, params.orig[0], params.orig[1], params.orig[2], params.tileWidth, params.tileHeight,
                  params.maxTiles, params.maxPolys);
    *text = line;
    // Each tile entry is a 4-byte ref, a 4-byte size, and then the tile's bytes, which begin with
    // its dtMeshHeader.
    size_t at = NavigationFile::kHeaderSize;
    for (s32 i = 0; i < used; ++i) {
        uint32_t ref;
        int32_t tileSize;
        std::memcpy(&ref, data + at, 4);
        std::memcpy(&tileSize, data + at + 4, 4);
        dtMeshHeader h;
        // The header is copied out rather than cast in place, since the tile bytes sit at any
        // offset in the buffer.
        std::memcpy(&h, data + at + 8, sizeof(h));
        std::snprintf(line, sizeof(line), "tile 0x%08x at %d %d layer %d: %d polygons, %d vertices, %d bytes\n", ref,
                      h.x, h.y, h.layer, h.polyCount, h.vertCount, tileSize);
        *text += line;
        // Steps past this tile's 8-byte prefix and its tileSize bytes to reach the next entry.
        at += 8 + static_cast<size_t>(tileSize);
    }
    return true;
}

}  // namespace bvtools
