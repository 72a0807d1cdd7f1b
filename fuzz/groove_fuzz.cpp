// Feeds arbitrary bytes to the groove manager's file checks, as it runs them
// on a level's loaded groove set and tile tree before it builds
// (qmGrooveManager::CheckGrooveSet, CheckTileTrees), with a tile stream of a
// given size. Input: u32 groove set size S, u32 tile stream size, S bytes of
// groove set, then the tile tree file. Files that pass are walked the way
// the manager and its view calculator use them, trusting nothing the check
// did not promise: every link inside its tree, no node or tile reached
// twice, no node deeper than kMaxTreeDepth, every tile a usable groove,
// format and size inside the stream.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzEngine.h"
#include "base/qmLittleEndian.h"
#include "render/qmGrooveManager.h"

namespace {

const u32 kSetHeader = 28;
const u32 kTreeHeader = 40;
const u32 kNodeBytes = 20;
const u32 kTileBytes = 28;

void WalkTrees(const uint8_t* set, const uint8_t* tree, u32 treeSize, u32 streamSize)
{
    const u32 grooveCount = qmReadU32(set);
    for (u32 g = 0; g < grooveCount; ++g)
        BV_FUZZ_CHECK(memchr(set + kSetHeader + g * qmGrooveManager::kGrooveHeaderSize, 0, 32) != nullptr);
    const u32 count = qmReadU32(tree);
    size_t offset = 4;
    for (u32 t = 0; t < count; ++t) {
        BV_FUZZ_CHECK(offset + kTreeHeader <= treeSize);
        const uint8_t* header = tree + offset;
        const u32 nodeCount = qmReadU32(header + 32), tileCount = qmReadU32(header + 36);
        const size_t end = offset + kTreeHeader + size_t(nodeCount) * kNodeBytes + size_t(tileCount) * kTileBytes;
        BV_FUZZ_CHECK(end <= treeSize);
        const uint8_t* nodes = header + kTreeHeader;
        const uint8_t* tiles = nodes + size_t(nodeCount) * kNodeBytes;
        std::vector<uint8_t> seenNodes(nodeCount), seenTiles(tileCount);
        struct Pending {
            u32 node, depth;
        };
        std::vector<Pending> stack;
        if (nodeCount)
            stack.push_back({1, 0});
        while (!stack.empty()) {
            const Pending current = stack.back();
            stack.pop_back();
            BV_FUZZ_CHECK(current.node >= 1 && current.node <= nodeCount && !seenNodes[current.node - 1]);
            BV_FUZZ_CHECK(current.depth <= qmGrooveManager::kMaxTreeDepth);
            seenNodes[current.node - 1] = 1;
            const uint8_t* node = nodes + size_t(current.node - 1) * kNodeBytes;
            for (u32 link = qmReadU32(node + 16); link; link = qmReadU32(tiles + size_t(link - 1) * kTileBytes + 24)) {
                BV_FUZZ_CHECK(link <= tileCount && !seenTiles[link - 1]);
                seenTiles[link - 1] = 1;
                const uint8_t* tile = tiles + size_t(link - 1) * kTileBytes;
                const u32 tileOffset = qmReadU32(tile + 8), tileSize = qmReadU32(tile + 12);
                const u32 flags = qmReadU32(tile + 16), groove = qmReadU32(tile + 20);
                BV_FUZZ_CHECK(groove < grooveCount && flags < 3 && tileSize > 0);
                BV_FUZZ_CHECK(uint64_t(tileOffset) + tileSize <= streamSize);
                BV_FUZZ_CHECK(std::isfinite(qmReadF32(tile)) && std::isfinite(qmReadF32(tile + 4)));
            }
            for (u32 c = 0; c < 4; ++c)
                if (const u32 child = qmReadU32(node + 4 * c))
                    stack.push_back({child, current.depth + 1});
        }
        offset = end;
    }
    BV_FUZZ_CHECK(offset == treeSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bvfuzz::InitEngine();
    if (size < 8 || size > 0xFFFFFFFFu)
        return 0;
    const u32 setSize = static_cast<u32>(std::min<uint64_t>(qmReadU32(data), size - 8));
    const u32 streamSize = qmReadU32(data + 4);
    const u32 treeSize = static_cast<u32>(size - 8 - setSize);
    const auto set = bvfuzz::ExactCopy(data + 8, setSize);
    const auto tree = bvfuzz::ExactCopy(data + 8 + setSize, treeSize);
    if (!qmGrooveManager::CheckGrooveSet(set.get(), setSize))
        return 0;
    if (!qmGrooveManager::CheckTileTrees(tree.get(), treeSize, qmReadU32(set.get()), streamSize))
        return 0;
    WalkTrees(set.get(), tree.get(), treeSize, streamSize);
    return 0;
}
