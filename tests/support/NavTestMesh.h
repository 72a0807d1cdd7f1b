// A small hand-made navigation mesh and navigation files written byte by
// byte around it, for the navigation manager, its tool and its fuzz seeds.
//
// The corridor (one tile, y = 0, cell 1 x 1): four rectangles joined edge to
// edge, an L seen from above (x right, z up):
//
//   z 10 +--+           A  x 0..10,  z 0..2
//        |D |           B  x 10..20, z 0..2
//   z  2 +--+--+--+     C  x 20..22, z 0..2
//        | A| B|C |     D  x 20..22, z 2..10
//   z  0 +--+--+--+
//        0  10 20 22
//
// A path from (1, 0, 1) in A to (21, 0, 9) in D runs A, B, C, D, and its
// straight path turns once, at the inner corner (20, 0, 2).
#pragma once

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace navtest {

constexpr unsigned short kNone = 0xffff;

// The corridor tile's Detour data at grid place (tileX, 0); empty when
// Detour refuses it.
inline std::vector<uint8_t> CorridorTile(int tileX = 0)
{
    // Vertices in cells: x, y, z.
    static const unsigned short verts[] = {0, 0, 0,  0, 0, 2,  10, 0, 0,  10, 0, 2,  20, 0, 0,
                                           20, 0, 2, 22, 0, 0, 22, 0, 2,  20, 0, 10, 22, 0, 10};
    // Per polygon: 4 vertices (clockwise seen from above), then the polygon
    // across each edge (kNone: the mesh's border).
    static const unsigned short polys[] = {
        3, 2, 0, 1, /**/ 1, kNone, kNone, kNone,  // A
        5, 4, 2, 3, /**/ 2, kNone, 0, kNone,      // B
        7, 6, 4, 5, /**/ kNone, kNone, 1, 3,      // C
        9, 7, 5, 8, /**/ kNone, 2, kNone, kNone,  // D
    };
    static const unsigned short flags[] = {1, 1, 1, 1};
    static const unsigned char areas[] = {0, 0, 0, 0};
    dtNavMeshCreateParams p;
    std::memset(&p, 0, sizeof(p));
    p.verts = verts;
    p.vertCount = 10;
    p.polys = polys;
    p.polyFlags = flags;
    p.polyAreas = areas;
    p.polyCount = 4;
    p.nvp = 4;
    p.walkableHeight = 2.0f;
    p.walkableRadius = 0.5f;
    p.walkableClimb = 0.9f;
    p.tileX = tileX;
    p.bmin[0] = 22.0f * static_cast<float>(tileX);
    p.bmax[0] = p.bmin[0] + 22.0f;
    p.bmax[1] = 1.0f;
    p.bmax[2] = 10.0f;
    p.cs = 1.0f;
    p.ch = 1.0f;
    p.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&p, &data, &size))
        return {};
    std::vector<uint8_t> tile(data, data + size);
    dtFree(data);
    return tile;
}

// A navigation file's fields, written as they are.
struct NavFileParts {
    int32_t tileCount = 1;
    float origin[3] = {0.0f, 0.0f, 0.0f};
    float tileWidth = 22.0f;
    float tileHeight = 22.0f;
    int32_t maxTiles = 4;
    int32_t maxPolys = 16;
    struct Tile {
        uint32_t ref;
        int32_t size;  // as stored
        std::vector<uint8_t> data;
    };
    std::vector<Tile> tiles;
};

inline void PutNavBytes(std::vector<uint8_t>& out, const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

inline std::vector<uint8_t> WriteNavFileBytes(const NavFileParts& parts)
{
    std::vector<uint8_t> out;
    PutNavBytes(out, &parts.tileCount, 4);
    PutNavBytes(out, parts.origin, 12);
    PutNavBytes(out, &parts.tileWidth, 4);
    PutNavBytes(out, &parts.tileHeight, 4);
    PutNavBytes(out, &parts.maxTiles, 4);
    PutNavBytes(out, &parts.maxPolys, 4);
    for (const NavFileParts::Tile& tile : parts.tiles) {
        PutNavBytes(out, &tile.ref, 4);
        PutNavBytes(out, &tile.size, 4);
        PutNavBytes(out, tile.data.data(), tile.data.size());
    }
    return out;
}

// The corridor as a whole file: one tile at index 0 with salt 1 (maxTiles 4
// and maxPolys 16 leave 2 + 4 bits for tile and polygon).
inline NavFileParts CorridorFileParts()
{
    NavFileParts parts;
    const std::vector<uint8_t> tile = CorridorTile();
    parts.tiles.push_back({1u << 6, static_cast<int32_t>(tile.size()), tile});
    return parts;
}

inline std::vector<uint8_t> CorridorFile() { return WriteNavFileBytes(CorridorFileParts()); }

}  // namespace navtest
