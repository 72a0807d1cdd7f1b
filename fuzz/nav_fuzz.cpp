// Feeds arbitrary bytes to the navigation file reader as the level loads a
// file (NavigationFile::BuildMesh, the mesh the manager keeps) and to the
// inspector's listing (bvnav --list): a file the mesh is built from must also
// list. An accepted mesh is then used as the game uses it: every polygon's
// centre looked up, a sliced search and a straight path between the first and
// the last polygon found, and a full search between them, so a tile whose
// counts or links the reader let through would be read out of bounds here.
#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzEngine.h"
#include "game/NavigationFile.h"
#include "nav/NavWriter.h"

namespace {

void UseMesh(const dtNavMesh* mesh)
{
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    BV_FUZZ_CHECK(query && dtStatusSucceed(query->init(mesh, 64)));
    dtQueryFilter filter;
    const float halfExtents[3] = {2.0f, 4.0f, 2.0f};
    dtPolyRef first = 0, last = 0;
    float firstPos[3] = {}, lastPos[3] = {};
    for (int i = 0; i < mesh->getMaxTiles(); ++i) {
        const dtMeshTile* tile = mesh->getTile(i);
        if (!tile || !tile->header)
            continue;
        for (int p = 0; p < tile->header->polyCount; ++p) {
            const dtPoly& poly = tile->polys[p];
            float centre[3] = {};
            for (int v = 0; v < poly.vertCount; ++v)
                dtVadd(centre, centre, &tile->verts[3 * poly.verts[v]]);
            dtVscale(centre, centre, 1.0f / static_cast<float>(poly.vertCount));
            dtPolyRef ref = 0;
            float nearest[3];
            query->findNearestPoly(centre, halfExtents, &filter, &ref, nearest);
            if (!ref)
                continue;
            if (!first) {
                first = ref;
                dtVcopy(firstPos, nearest);
            }
            last = ref;
            dtVcopy(lastPos, nearest);
        }
    }
    if (first && last) {
        dtPolyRef path[32];
        int count = 0;
        if (dtStatusSucceed(query->initSlicedFindPath(first, last, firstPos, lastPos, &filter))) {
            int done = 0;
            query->updateSlicedFindPath(1000, &done);
            query->finalizeSlicedFindPath(path, &count, 32);
        }
        query->findPath(first, last, firstPos, lastPos, &filter, path, &count, 32);
        if (count > 0) {
            float points[3 * 32];
            int n = 0;
            query->findStraightPath(firstPos, lastPos, path, count, points, nullptr, nullptr, &n, 32);
        }
    }
    dtFreeNavMeshQuery(query);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> bytes = bvfuzz::TakeInput(data, size);
    if (!bytes)
        return 0;
    dtNavMesh* mesh = NavigationFile::BuildMesh(bytes.get(), static_cast<u32>(size));
    std::string text, error;
    const bool listed = bvtools::FormatNavFile(bytes.get(), size, &text, &error);
    if (mesh) {
        BV_FUZZ_CHECK(listed);
        UseMesh(mesh);
        dtFreeNavMesh(mesh);
    }
    return 0;
}
