// NavigationFile: the reader of a level's navigation file, shared by the
// navigation manager, the navigation tool's inspector and the fuzz target.
//
// Layout (little-endian):
//   0   i32   tile count
//   4   28    Detour mesh parameters: origin x, y, z, tile width, tile
//             height (f32), maximum tiles, maximum polygons (i32)
//   32  ...   tiles, one after another: tile reference (u32), data size
//             (i32), then that many bytes of Detour tile data
// A tile whose reference or size is 0 ends the list: a file whose first tile
// is 0 gives an empty mesh with valid parameters.
//
// Everything is checked before Detour sees it: the parameters (finite
// origin, positive tile sizes, tile and polygon limits), the tile count
// against the maximum tiles, every tile's size against the bytes left, and
// each tile's own counts, indices, links and positions against its size
// (Detour trusts them). A refused file is reported as "NavigationManager::InitNavMesh(ERROR)
// ..." through qmSystem::DebugPrint and nothing of it is kept.
#pragma once

#include <DetourNavMesh.h>

#include "base/qmTypes.h"

class NavigationFile {
public:
    enum {
        kHeaderSize = 32,
        kTileHeaderSize = 8,
        // Mesh limits beyond Detour's own: room for every tile of a level
        // at a few megabytes of tile table.
        kMaxTiles = 4096,
        kMaxPolysPerTile = 1 << 16,
    };
    // Every position in a tile, and the mesh origin, lies within this
    // distance of the world's origin.
    static constexpr float kMaxCoordinate = 1.0e6f;
    // Narrower tiles are refused: a query box visits every tile position it
    // spans, so a hair-thin tile would turn one look-up into billions.
    static constexpr float kMinTileSize = 1.0f;

    // The header: false (reported) when the file is shorter than it or its
    // parameters or tile count are refused.
    static bool ReadHeader(const u8* data, u32 size, s32* tileCount, dtNavMeshParams* params);
    // The whole file's check: header, tile sizes and tile contents. *tilesUsed
    // (optional) gets the number of tiles before the end of the list.
    static bool Validate(const u8* data, u32 size, s32* tilesUsed);
    // Checks one tile's Detour data against its size and the parameters;
    // false with the reason written to why.
    static bool CheckTileData(const u8* tile, s32 size, const dtNavMeshParams& params, char* why, u32 whySize);
    // Validates, then builds a Detour mesh owning copies of the tiles; null
    // (reported, nothing kept) when the file is refused. Free the mesh with
    // dtFreeNavMesh.
    static dtNavMesh* BuildMesh(const u8* data, u32 size);
};
