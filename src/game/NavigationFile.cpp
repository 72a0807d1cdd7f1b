/*
 * Checks a navigation file byte by byte before Detour sees it, then builds a dtNavMesh from it.
 * The file is a fixed header (tile count, origin, tile size, tile and polygon limits) followed by
 * tile records. Each record is a 32-bit reference, a signed size and that many bytes of Detour
 * tile data. Validate runs ReadHeader and then CheckTileData on each record. BuildMesh calls
 * Validate, reads the header again and adds the same tiles, giving the mesh its own copy of each.
 * Every failure is printed once and yields false or null.
 */
#include "game/NavigationFile.h"

#include <DetourAlloc.h>
#include <DetourStatus.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/qmSystem.h"

namespace {

// Copies rather than casting, so values can be read from any byte offset of the buffer without
// alignment or aliasing trouble.
template <typename T>
T ReadValue(const u8* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// Rounds up to a multiple of 4: 13 becomes 16, while 12 stays 12.
u64 Align4(u64 n) { return (n + 3u) & ~static_cast<u64>(3u); }

bool IsFinite(float v) { return std::isfinite(v); }

}  // namespace

// The outputs are written only when every check passes, so on false the caller's values are left
// untouched.
bool NavigationFile::ReadHeader(const u8* data, u32 size, s32* tileCount, dtNavMeshParams* params)
{
    if (!data || size < kHeaderSize) {
        qmSystem::DebugPrint("NavigationManager::InitNavMesh(ERROR) The navigation file is %u bytes, shorter than "
                             "its %d-byte header\n",
                             data ? size : 0u, static_cast<int>(kHeaderSize));
        return false;
    }
    // Header layout by byte offset: 0 is the tile count, 4 to 12 the origin's three floats, 16 and
    // 20 the tile width and height, 24 the tile limit and 28 the polygon limit.
    const s32 count = ReadValue<s32>(data);
    dtNavMeshParams p;
    std::memset(&p, 0, sizeof(p));
    for (int i = 0; i < 3; ++i)
        p.orig[i] = ReadValue<float>(data + 4 + 4 * i);
    p.tileWidth = ReadValue<float>(data + 16);
    p.tileHeight = ReadValue<float>(data + 20);
    p.maxTiles = ReadValue<s32>(data + 24);
    p.maxPolys = ReadValue<s32>(data + 28);
    auto originOk = [](float v) { return IsFinite(v) && std::fabs(v) <= kMaxCoordinate; };
    if (!originOk(p.orig[0]) || !originOk(p.orig[1]) || !originOk(p.orig[2]) || !IsFinite(p.tileWidth) ||
        !IsFinite(p.tileHeight) || !(p.tileWidth >= kMinTileSize) || !(p.tileHeight >= kMinTileSize)) {
        qmSystem::DebugPrint("NavigationManager::InitNavMesh(ERROR) The mesh parameters are refused: the origin must "
                             "lie within %g and the tile size be finite and at least %g (%g x %g)\n",
                             static_cast<double>(kMaxCoordinate), static_cast<double>(kMinTileSize),
                             static_cast<double>(p.tileWidth), static_cast<double>(p.tileHeight));
        return false;
    }
    if (p.maxTiles < 1 || p.maxTiles > kMaxTiles || p.maxPolys < 1 || p.maxPolys > kMaxPolysPerTile) {
        qmSystem::DebugPrint("NavigationManager::InitNavMesh(ERROR) The mesh parameters are refused: %d tiles of %d "
                             "polygons (1 to %d tiles of 1 to %d polygons)\n",
                             p.maxTiles, p.maxPolys, static_cast<int>(kMaxTiles), static_cast<int>(kMaxPolysPerTile));
        return false;
    }
    // Detour's polygon references are 32 bits: tile, polygon and at least 10
    // salt bits must fit.
    int tileBits = 0, polyBits = 0;
    // Example: 1000 tiles need 10 bits (1024) and 4096 polygons need 12, 22 in all, which leaves
    // the 10 salt bits. 5000 polygons would need 13 bits and be refused.
    while ((1 << tileBits) < p.maxTiles)
        ++tileBits;
    while ((1 << polyBits) < p.maxPolys)
        ++polyBits;
    if (tileBits + polyBits > 22) {
        qmSystem::DebugPrint("NavigationManager::InitNavMesh(ERROR) The mesh parameters are refused: %d tiles of %d "
                             "polygons do not fit a 32-bit polygon reference\n",
                             p.maxTiles, p.maxPolys);
        return false;
    }
    // The stated count may be below maxTiles; records past a zero reference or size are not read
    // (see Validate).
    if (count < 0 || count > p.maxTiles) {
        qmSystem::DebugPrint("NavigationManager::InitNavMesh(ERROR) The file has %d tiles, the mesh holds 0 to %d\n",
                             count, p.maxTiles);
        return false;
    }
    *tileCount = count;
    *params = p;
    return true;
}

bool NavigationFile::CheckTileData(const u8* tile, s32 size, const dtNavMeshParams& params, char* why, u32 whySize)
{
    // Section sizes come from Detour's own structs, so the expected layout follows the linked
    // Detour's definitions.
    const u64 headerSize = Align4(sizeof(dtMeshHeader));
    if (size < 0 || static_cast<u64>(size) < headerSize) {
        std::snprintf(why, whySize, "its %d bytes are shorter than a tile header", size);
        return false;
    }
    const dtMeshHeader h = ReadValue<dtMeshHeader>(tile);
    if (h.magic != DT_NAVMESH_MAGIC || h.version != DT_NAVMESH_VERSION) {
        std::snprintf(why, whySize, "it is not tile data of this Detour (magic 0x%08x, version %d)",
                      static_cast<unsigned>(h.magic), h.version);
        return false;
    }
    // dtPoly stores vertex indices in 16 bits, hence the 0xFFFF limit on vertices.
    if (h.polyCount < 0 || h.vertCount < 0 || h.maxLinkCount < 1 || h.detailMeshCount < 0 || h.detailVertCount < 0 ||
        h.detailTriCount < 0 || h.bvNodeCount < 0 || h.offMeshConCount < 0 || h.vertCount > 0xFFFF ||
        h.polyCount > params.maxPolys) {
        std::snprintf(why, whySize, "its counts are out of range (%d polygons of at most %d, %d vertices, %d links)",
                      h.polyCount, params.maxPolys, h.vertCount, h.maxLinkCount);
        return false;
    }
    // Off-mesh connections are the last polygons: the range from offMeshBase to polyCount holds
    // exactly offMeshConCount of them. A detail mesh is needed for each polygon before
    // offMeshBase.
    if (h.offMeshBase < 0 || h.offMeshBase > h.polyCount || h.offMeshBase + h.offMeshConCount != h.polyCount ||
        h.detailMeshCount < h.offMeshBase) {
        std::snprintf(why, whySize, "its polygon ranges disagree (%d polygons, off-mesh from %d, %d connections, %d "
                      "detail meshes)",
                      h.polyCount, h.offMeshBase, h.offMeshConCount, h.detailMeshCount);
        return false;
    }
    // The sections in Detour's order, each padded to 4 bytes.
    const u64 vertsAt = headerSize;
    // Offsets use u64 so that counts up to 2^31 times a struct size cannot wrap. Example: 3
    // vertices take 36 bytes at 12 each, so polygons start 36 bytes after the header.
    const u64 polysAt = vertsAt + Align4(u64(12) * static_cast<u64>(h.vertCount));
    const u64 linksAt = polysAt + Align4(sizeof(dtPoly) * static_cast<u64>(h.polyCount));
    const u64 detailMeshesAt = linksAt + Align4(sizeof(dtLink) * static_cast<u64>(h.maxLinkCount));
    const u64 detailVertsAt = detailMeshesAt + Align4(sizeof(dtPolyDetail) * static_cast<u64>(h.detailMeshCount));
    const u64 detailTrisAt = detailVertsAt + Align4(u64(12) * static_cast<u64>(h.detailVertCount));
    const u64 bvAt = detailTrisAt + Align4(u64(4) * static_cast<u64>(h.detailTriCount));
    const u64 offMeshAt = bvAt + Align4(sizeof(dtBVNode) * static_cast<u64>(h.bvNodeCount));
    const u64 end = offMeshAt + Align4(sizeof(dtOffMeshConnection) * static_cast<u64>(h.offMeshConCount));
    // The sections must fill the tile exactly; a byte more or less means the counts disagree with
    // the data.
    if (end != static_cast<u64>(size)) {
        std::snprintf(why, whySize, "its counts need %llu bytes, it has %d", static_cast<unsigned long long>(end), size);
        return false;
    }
    // Positions: Detour's nearest-point searches keep the closest edge by
    // comparing squared distances, and find none (and read through a null
    // pointer) when a coordinate is not a number or its square overflows.
    const float kMaxCoordinate = NavigationFile::kMaxCoordinate;
    auto placeOk = [kMaxCoordinate](float v) { return IsFinite(v) && std::fabs(v) <= kMaxCoordinate; };
    for (int k = 0; k < 3; ++k)
        if (!placeOk(h.bmin[k]) || !placeOk(h.bmax[k])) {
            std::snprintf(why, whySize, "its bounds are not finite or lie past %g", static_cast<double>(kMaxCoordinate));
            return false;
        }
    if (!IsFinite(h.bvQuantFactor)) {
        std::snprintf(why, whySize, "its bounding-volume scale is not finite");
        return false;
    }
    // v counts floats, three per vertex, so v / 3 is the vertex reported.
    for (u64 v = 0; v < 3u * static_cast<u64>(h.vertCount); ++v)
        if (!placeOk(ReadValue<float>(tile + vertsAt + 4 * v))) {
            std::snprintf(why, whySize, "vertex %llu is not finite or lies past %g",
                          static_cast<unsigned long long>(v / 3), static_cast<double>(kMaxCoordinate));
            return false;
        }
    for (u64 v = 0; v < 3u * static_cast<u64>(h.detailVertCount); ++v)
        if (!placeOk(ReadValue<float>(tile + detailVertsAt + 4 * v))) {
            std::snprintf(why, whySize, "detail vertex %llu is not finite or lies past %g",
                          static_cast<unsigned long long>(v / 3), static_cast<double>(kMaxCoordinate));
            return false;
        }
    for (s32 i = 0; i < h.polyCount; ++i) {
        const dtPoly poly = ReadValue<dtPoly>(tile + polysAt + sizeof(dtPoly) * static_cast<u64>(i));
        const bool offMesh = poly.getType() == DT_POLYTYPE_OFFMESH_CONNECTION;
        // A polygon's type must match its place relative to offMeshBase. Off-mesh connections have
        // exactly 2 vertices, and ground polygons at least 3.
        if (offMesh != (i >= h.offMeshBase) || (offMesh ? poly.vertCount != 2 : poly.vertCount < 3) ||
            poly.vertCount > DT_VERTS_PER_POLYGON) {
            std::snprintf(why, whySize, "polygon %d has %u vertices or the wrong type", i, poly.vertCount);
            return false;
        }
        for (int j = 0; j < poly.vertCount; ++j) {
            const unsigned nei = poly.neis[j];
            // In neis, 0 means no neighbour and a value with DT_EXT_LINK points to another tile.
            // Any other value is a polygon index plus one in this tile: 5 names polygon 4, which
            // must be below polyCount.
            if (poly.verts[j] >= h.vertCount || (!(nei & DT_EXT_LINK) && nei != 0 && nei - 1 >= unsigned(h.polyCount))) {
                std::snprintf(why, whySize, "polygon %d refers past the tile's vertices or polygons", i);
                return false;
            }
        }
        if (!offMesh) {
            const dtPolyDetail d =
                ReadValue<dtPolyDetail>(tile + detailMeshesAt + sizeof(dtPolyDetail) * static_cast<u64>(i));
            // The sums are taken in u64, so a base plus a count cannot wrap.
            if (u64(d.vertBase) + d.vertCount > u64(h.detailVertCount) ||
                u64(d.triBase) + d.triCount > u64(h.detailTriCount)) {
                std::snprintf(why, whySize, "the detail mesh of polygon %d runs past its arrays", i);
                return false;
            }
            // The nearest point on a polygon's rim is looked for along the
            // detail triangles' edges marked as the polygon's boundary.
            bool boundary = false;
            for (unsigned t = 0; t < d.triCount; ++t) {
                const u8* tri = tile + detailTrisAt + 4u * (u64(d.triBase) + t);
                for (int k = 0; k < 3; ++k) {
                    // Triangle indices below poly.vertCount name the polygon's own vertices, and
                    // the rest name its detail vertices from vertBase, so the two counts together
                    // bound them.
                    if (tri[k] >= poly.vertCount + d.vertCount) {
                        std::snprintf(why, whySize, "a detail triangle of polygon %d refers past its vertices", i);
                        return false;
                    }
                    // The fourth byte of each detail triangle holds its edge flags.
                    if (dtGetDetailTriEdgeFlags(tri[3], k) & DT_DETAIL_EDGE_BOUNDARY)
                        boundary = true;
                }
            }
            if (!boundary) {
                std::snprintf(why, whySize, "the detail mesh of polygon %d has no edge on the polygon's rim", i);
                return false;
            }
        }
    }
    for (s32 i = 0; i < h.bvNodeCount; ++i) {
        const dtBVNode node = ReadValue<dtBVNode>(tile + bvAt + sizeof(dtBVNode) * static_cast<u64>(i));
        // A non-negative i names a leaf's polygon; a negative one is a skip to the next subtree,
        // which must not pass the end. Example: at node 2 of 10, -8 is allowed and -9 refused.
        if (node.i >= h.polyCount || (node.i < 0 && -static_cast<s64>(node.i) > h.bvNodeCount - i)) {
            std::snprintf(why, whySize, "bounding-volume node %d refers past the tile", i);
            return false;
        }
    }
    for (s32 i = 0; i < h.offMeshConCount; ++i) {
        const dtOffMeshConnection con =
            ReadValue<dtOffMeshConnection>(tile + offMeshAt + sizeof(dtOffMeshConnection) * static_cast<u64>(i));
        // Connection i must name polygon offMeshBase + i, so connections and their polygons line
        // up one to one.
        if (con.poly != h.offMeshBase + i) {
            std::snprintf(why, whySize, "off-mesh connection %d names polygon %u", i, con.poly);
            return false;
        }
    }
    return true;
}

bool NavigationFile::Validate(const u8* data, u32 size, s32* tilesUsed)
{
    s32 count = 0;
    dtNavMeshParams params;
    if (!ReadHeader(data, size, &count, &params))
        return false;
    // at never passes size, because each record's size is checked against what is left before at
    // moves past it; size - at therefore cannot wrap.
    u32 at = kHeaderSize;
    s32 used = 0;
    for (s32 i = 0; i < count; ++i) {
        const u32 left = size - at;
        if (left < kTileHeaderSize) {
            qmSystem::DebugPrint("NavigationManager::InitNavMesh(ERROR) Tile %d of %d: its reference and size run "
                                 "past the end of the file (%u bytes left)\n",
                                 i, count, left);
            return false;
        }
        const u32 ref = ReadValue<u32>(data + at);
        const s32 tileSize = ReadValue<s32>(data + at + 4);
        // A zero reference or size ends the list early. tilesUsed then counts only the records
        // before it, and the rest of the file is not read.
        if (ref == 0 || tileSize == 0)
            break;
        // left is at least kTileHeaderSize here, so this subtraction cannot wrap.
        if (tileSize < 0 || static_cast<u32>(tileSize) > left - kTileHeaderSize) {
            qmSystem::DebugPrint("NavigationManager::InitNavMesh(ERROR) Tile %d of %d: its %d bytes run past the end "
                                 "of the file (%u bytes left)\n",
                                 i, count, tileSize, left - kTileHeaderSize);
            return false;
        }
        char why[160];
        if (!CheckTileData(data + at + kTileHeaderSize, tileSize, params, why, sizeof(why))) {
            qmSystem::DebugPrint("NavigationManager::InitNavMesh(ERROR) Tile %d of %d is refused: %s\n", i, count, why);
            return false;
        }
        at += kTileHeaderSize + static_cast<u32>(tileSize);
        ++used;
    }
    if (tilesUsed)
        *tilesUsed = used;
    return true;
}

dtNavMesh* NavigationFile::BuildMesh(const u8* data, u32 size)
{
    s32 used = 0;
    // Validation runs to the end before anything is allocated, so a refused file leaves no partial
    // mesh behind.
    if (!Validate(data, size, &used))
        return nullptr;
    s32 count = 0;
    dtNavMeshParams params;
    // This cannot fail, because Validate has just read the same header.
    ReadHeader(data, size, &count, &params);
    dtNavMesh* mesh = dtAllocNavMesh();
    if (!mesh) {
        qmSystem::DebugPrint("NavigationManager::InitNavMesh(ERROR) The mesh could not be allocated\n");
        return nullptr;
    }
    if (!dtStatusSucceed(mesh->init(&params))) {
        qmSystem::DebugPrint("NavigationManager::InitNavMesh(ERROR) Detour refused the mesh parameters\n");
        dtFreeNavMesh(mesh);
        return nullptr;
    }
    u32 at = kHeaderSize;
    // Only the used tiles are added, in file order; Validate has already checked each record's
    // bounds.
    for (s32 i = 0; i < used; ++i) {
        const u32 ref = ReadValue<u32>(data + at);
        const s32 tileSize = ReadValue<s32>(data + at + 4);
        // The mesh owns the copy (freed with dtFree when the tile goes).
        u8* copy = static_cast<u8*>(dtAlloc(static_cast<size_t>(tileSize), DT_ALLOC_PERM));
        if (!copy) {
            qmSystem::DebugPrint("NavigationManager::InitNavMesh(ERROR) A tile could not be allocated\n");
            dtFreeNavMesh(mesh);
            return nullptr;
        }
        std::memcpy(copy, data + at + kTileHeaderSize, static_cast<size_t>(tileSize));
        const dtStatus status = mesh->addTile(copy, tileSize, DT_TILE_FREE_DATA, ref, nullptr);
        if (!dtStatusSucceed(status)) {
            // addTile did not take the copy, so it is freed here. dtFreeNavMesh then frees the
            // tiles already added, along with their data.
            dtFree(copy);
            qmSystem::DebugPrint("NavigationManager::InitNavMesh(ERROR) Tile %d of %d (reference 0x%08x) was refused "
                                 "by the mesh (status 0x%08x: a place or reference already taken)\n",
                                 i, count, ref, status);
            dtFreeNavMesh(mesh);
            return nullptr;
        }
        at += kTileHeaderSize + static_cast<u32>(tileSize);
    }
    // The caller receives the mesh and frees it with dtFreeNavMesh.
    return mesh;
}
