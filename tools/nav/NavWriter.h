// Navigation files (.nav) from a level's collision triangles: Recast builds
// one tile of polygons per square of the level's ground plan, Detour packs
// each tile, and the file holds the tile count, the mesh parameters and the
// tiles with their references (layout and checks in game/NavigationFile.h).
//
// Input: the level's static collision records (tools/clb: the OBJ-style
// source bvclb compiles, or a compiled .clb set read back through the same
// reader); every record's triangles are walkable ground when they slope by at
// most the agent's limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "clb/ClbWriter.h"

namespace bvtools {

struct NavBuildOptions {
    float cellSize = 0.25f;      // ground-plan cell
    float cellHeight = 0.2f;
    float agentHeight = 2.0f;
    float agentRadius = 0.5f;
    float agentClimb = 0.9f;
    float maxSlopeDegrees = 45.0f;
    int tileCells = 128;         // a tile is this many cells square
};

// Records -> file bytes; false with a message (no triangles, a level too
// large for the mesh limits, or Recast failing on a tile).
bool BuildNavFile(const std::vector<ClbRecord>& records, const NavBuildOptions& options,
                  std::vector<uint8_t>* out, std::string* error);
// Writes a file from its parts as they are (tests write files the engine
// refuses): tile count, the 28 parameter bytes' values, then the tiles.
struct NavTile {
    uint32_t ref = 0;
    std::vector<uint8_t> data;
};
std::vector<uint8_t> WriteNavFile(int32_t tileCount, const float origin[3], float tileWidth, float tileHeight,
                                  int32_t maxTiles, int32_t maxPolys, const std::vector<NavTile>& tiles);
// A summary of a file the engine accepts: its parameters, then one line a
// tile (reference, grid place, polygons, vertices, bytes). False with a
// message for a file the engine's check refuses.
bool FormatNavFile(const uint8_t* data, size_t size, std::string* text, std::string* error);

}  // namespace bvtools
