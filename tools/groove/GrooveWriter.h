// Writes the three groove files the engine's groove manager reads:
//   groove set  (".lgb"): u32 groove count, f32 view angle, u32 page size,
//                u32 tiles per page row, u32 tile size, u32 second tile
//                dimension, u32 border, then one 52-byte header a groove
//                (char[32] name, f32 parallax x, f32 parallax y, f32
//                refraction, u32 default format 4/5, f32 depth);
//   tile tree   (".lqb"): u32 tree count, then per tree 10 words (f32 depth,
//                f32 min x, min y, max x, max y, u32 kept, f32 parallax x,
//                y, u32 node count, u32 tile count), the nodes (4 child
//                links, first tile link) and the tiles (f32 x, y, u32
//                stream offset, size, flags, groove, next link); links are
//                1-based, 0 = none;
//   tile stream (".ltb"): one LZ container per 64 x 64 tile (2048 bytes of
//                DXT1 or 4096 bytes of DXT5 once unpacked), the tiles of a
//                node back to back.
//
// Images are cut into tiles whose inner (64 - border) pixels step across
// the image; each tile carries half the border from its neighbours (edges
// repeat), so filtering never bleeds between tiles. Fully transparent tiles
// are left out. A tile's position is its inner area's lower-left corner in
// world units (0.01038961 a pixel, y up).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bvgroove {

constexpr float kPixelToWorld = 0.01038961f;
constexpr uint32_t kTileSize = 64;

struct SetHeader {
    float viewAngle = 0.0f;
    uint32_t pageSize = 2048;
    uint32_t tilesPerRow = 32;
    uint32_t tileSize = kTileSize;
    uint32_t tileSize2 = kTileSize;
    uint32_t border = 2;
};

struct Groove {
    std::string name;
    float parallaxX = 0.0f;
    float parallaxY = 0.0f;
    float refraction = 0.0f;
    uint32_t format = 4;  // 4 DXT1, 5 DXT5
    float depth = 0.0f;
};

// Raw records, for writing any tree (tests write broken ones on purpose).
struct NodeRecord {
    uint32_t children[4] = {0, 0, 0, 0};
    uint32_t firstTile = 0;
};
struct TileRecord {
    float x = 0.0f, y = 0.0f;
    uint32_t offset = 0, size = 0, flags = 0, groove = 0, next = 0;
};
struct TreeRecord {
    float depth = 0.0f;
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    uint32_t kept = 0;
    float parallaxX = 0.0f, parallaxY = 0.0f;
    std::vector<NodeRecord> nodes;
    std::vector<TileRecord> tiles;
};

std::vector<uint8_t> WriteGrooveSet(const SetHeader& header, const std::vector<Groove>& grooves);
std::vector<uint8_t> WriteTileTrees(const std::vector<TreeRecord>& trees);

// One tile's pixels in the engine's layout (rows of 4 x 4 blocks, top first).
struct TilePixels {
    float x = 0.0f, y = 0.0f;  // inner lower-left corner, world units
    uint32_t format = 4;
    std::vector<uint8_t> blocks;
};

// An image laid into a groove: RGBA8 pixels, top row first; (x, y) is the
// world position of the image's lower-left corner. With repeat N the image
// is laid N times side by side to the right, one image width apart, as if
// it were one image N times as wide (the borders where copies meet carry
// the neighbouring copy's pixels); a repeated image must be a whole number
// of tiles' inner widths wide, so that the copies meet on tile edges.
struct Layer {
    uint32_t groove = 0;
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    float x = 0.0f, y = 0.0f;
    uint32_t format = 0;  // 0: the groove's default
    uint32_t repeat = 1;
};

constexpr uint32_t kMaxRepeat = 4096;
// The most tiles a leaf chain may hold: the groove manager reads at most
// this many tiles in one request.
constexpr uint32_t kMaxTilesPerLeaf = 64;

// Cuts a layer into compressed tiles (transparent ones left out).
bool CutLayer(const Layer& layer, uint32_t format, uint32_t border, std::vector<TilePixels>& tiles, std::string* error);

struct Output {
    std::vector<uint8_t> grooveSet;
    std::vector<uint8_t> tileTree;
    std::vector<uint8_t> tileStream;
};

// One tree per groove that has tiles: a quad tree over the tiles' corners
// with at most maxTilesPerLeaf tiles a leaf chain; the stream holds each
// chain's tiles back to back, so a chain is read in one piece. Layers that
// cut no visible tile at all are refused (a tree file without trees).
bool BuildGrooveFiles(const SetHeader& header, const std::vector<Groove>& grooves, const std::vector<Layer>& layers,
                      Output& out, std::string* error, uint32_t maxTilesPerLeaf = 16);

// Reads a text description (see tools/groove/README.md) and the PNG images
// it names (relative to the description's folder), and builds the files.
bool BuildFromDescription(const std::string& path, Output& out, std::string* error);

}  // namespace bvgroove
