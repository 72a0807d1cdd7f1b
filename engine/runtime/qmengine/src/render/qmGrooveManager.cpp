// qmGrooveManager: reading and checking the groove files, building the
// grooves' render objects and tile atlases, and streaming the tiles (the
// file layouts and the manager's life are described in qmGrooveManager.h).
//
// Each UpdateView takes in finished reads (checked, then queued on the
// decompress job) and decoded tiles (added to the virtual textures); when the
// view or a groove offset moved, or reads are pending, the view calculator
// walks the tile trees and requests the missing tiles in view, as reads of
// up to 64 consecutive tiles; the instance buffer is rebuilt (requests whose
// first tile left the view give their slots back) and reads nobody wants any
// more are cancelled.
//
// Sections:
//   file readers and the request
//                      little-endian readers, qmGrooveRequest (one read)
//   view calculator    the view per tile tree, and the tree walk that requests tiles
//   manager            construction, IsReady, reading and checking the files, Build
//   accessors          groove headers, names, offsets, parallax, counts
//   requests           reads, decompression, residency, instances, UpdateView, Destroy
#include "render/qmGrooveManager.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/qmAssert.h"
#include "base/qmLittleEndian.h"
#include "base/qmSystem.h"
#include "files/qmFileStream.h"
#include "files/qmFileStreamRequest.h"
#include "jobs/qmDecompressJob.h"
#include "math/qmMath.h"
#include "memory/qmEngineHeaps.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "qmLZBlock.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderObjectGroove.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmTexture.h"
#include "render/qmVertexBufferBase.h"
#include "render/qmVirtualTexture.h"
#include "win32/Sync.h"

// ---------------------------------------------------------------- file readers and the request

namespace {

// Same value as qmFontGlyph::kUnitsPerPixel: world units per pixel.
const f32 kPixelToWorld = 0.01038961f;
// Seven u32-sized words: groove count, view angle, page size, tiles per row, tile size, second
// tile size, border.
const u32 kSetHeaderSize = 28;
// Depth, minX, minY, maxX, maxY, kept, parallaxX, parallaxY, node count, tile count.
const u32 kTreeHeaderWords = 10;
// Four child links and a first-tile link, each u32, 1-based, 0 meaning none.
const u32 kNodeBytes = 20;
// x, y, stream offset, compressed size, flags, groove index, next-tile link (1-based, 0 ends the
// chain).
const u32 kTileBytes = 28;
// One compressed tile never needs more than this.
const u32 kMaxCompressedTile = 65536;
const u32 kGrooveQueueMessage = 0x47524F56;  // "GROV"



bool Finite(f32 value)
{
    return std::isfinite(value);
}

u32 TileBytesOfFormat(u32 format)
{
    // Decompressed bytes of one tile; DXT1 stores half as many bytes as DXT5 for the same pixels.
    return format == QM_DXT1 ? 2048u : 4096u;
}

bool Overlap(f32 aMinX, f32 aMinY, f32 aMaxX, f32 aMaxY, f32 bMinX, f32 bMinY, f32 bMaxX, f32 bMaxY)
{
    // Closed intervals: rectangles that only touch still overlap.
    return aMinX <= bMaxX && aMaxX >= bMinX && aMinY <= bMaxY && aMaxY >= bMinY;
}

}  // namespace

// The groove queue's message: a decompressed request coming back.
class qmGrooveMessage : public qmMessage {
public:
    explicit qmGrooveMessage(qmGrooveRequest* request) : qmMessage(kGrooveQueueMessage, 50), m_request(request) {}
    qmGrooveRequest* m_request;
};

// A read of up to 64 consecutive tiles of one groove; a slot of the "Groove
// Tiles" slab.
struct qmGrooveRequest {
    // One tile of the read, in stream order; the fields after format are filled once the tile is
    // placed in an atlas.
    struct Entry {
        qmGrooveTile* tile;
        u32 tileId;
        f32 tileNumber;
        u16 format;  // 0 DXT1, 1 DXT5, kSkipped when it found no slot
        u16 page;
        f32 x;
        f32 y;
    };
    static constexpr u16 kSkipped = 0xFFFF;

    explicit qmGrooveRequest(qmGrooveManager* owner, qmGrooveTree* inTree, qmGrooveTile* first)
        : manager(owner),
          tree(inTree),
          firstTile(first),
          node(this),
          compressed(nullptr),
          decompressed(nullptr),
          tileCount(0),
          streamRequest(nullptr),
          readSize(0),
          readOffset(0),
          cancelled(0),
          decodeFailed(0),
          decompressing(0),
          message(this)
    {
        std::memset(counts, 0, sizeof(counts));
    }

    // The request lives first on m_pendingReads and, after decompression, on its groove's resident
    // list, both through node.
    qmGrooveManager* manager;
    qmGrooveTree* tree;
    qmGrooveTile* firstTile;
    qmListNode<qmGrooveRequest> node;
    // The raw bytes of the read, in tile order. The decompress job frees them after its last
    // container.
    void* compressed;
    // The decoded tiles back to back, each TileBytesOfFormat bytes; freed once they are added to
    // the atlases.
    void* decompressed;
    u32 tileCount;
    qmFileStreamRequest* streamRequest;
    // Tiles placed a format and page; RebuildInstances sums these to size each object's instance
    // ranges.
    u16 counts[2][qmVirtualTexture::MAX_PAGES];
    u32 readSize;
    u32 readOffset;
    // Set once m_doRead has been cleared: the answer is still awaited, but its tiles are already
    // handed back.
    u8 cancelled;
    u8 decodeFailed;
    // Set while queued on the decompress job; Destroy uses it to spot requests whose message will
    // never come.
    u8 decompressing;
    qmGrooveMessage message;
    Entry entries[qmGrooveManager::kMaxTilesPerRequest];
};

// ---------------------------------------------------------------- view calculator

qmGrooveViewCalculator::qmGrooveViewCalculator()
    : m_active(0),
      m_renderWidth(0.0f),
      m_renderHeight(0.0f),
      m_margin(1.15f),
      m_parallaxWidenX(1.1f),
      m_parallaxWidenY(1.1f),
      m_parallaxLimit(0.0f)
{
    // Taken once at construction; without a device both stay 0 and each view rectangle shrinks to
    // its centre.
    if (qmRenderDevice* device = qmRenderDevice::PeekSingleton()) {
        m_renderWidth = static_cast<f32>(device->GetRenderWidth());
        m_renderHeight = static_cast<f32>(device->GetRenderHeight());
    }
}

namespace {

struct VisitContext {
    qmGrooveManager* manager;
    qmGrooveTree* tree;
    // VisitNode decides from these which quadrants to descend into.
    f32 minX, minY, maxX, maxY;  // the view with its margin
};

void VisitNode(VisitContext& context, u32 nodeLink, f32 minX, f32 minY, f32 maxX, f32 maxY, u32 depth)
{
    qmGrooveTree* tree = context.tree;
    // Links are 1-based; the depth limit matches what CheckTreeLinks enforces.
    if (nodeLink == 0 || nodeLink > tree->nodeCount || depth > qmGrooveManager::kMaxTreeDepth)
        return;
    qmGrooveNode* node = &tree->nodes[nodeLink - 1];
    if (node->firstTile) {
        // Every tile of a visited node is marked Seen, in view or not; the guard caps the chain at
        // the tree's tile count.
        u32 guard = tree->tileCount;
        for (u32 link = node->firstTile; link && guard; --guard) {
            qmGrooveTile& tile = tree->tiles[link - 1];
            tile.flags |= qmGrooveTile::kFlag_Seen;
            link = tile.next;
        }
        // Only nodes that overlap the exact view request tiles, while the wider margin view
        // decides which nodes are visited and so keep their tiles. A tile just outside the view is
        // kept but not fetched.
        if (Overlap(minX, minY, maxX, maxY, tree->viewMinX, tree->viewMinY, tree->viewMaxX, tree->viewMaxY))
            context.manager->RequestNodeTiles(tree, node);
    }
    const f32 cx = 0.5f * (minX + maxX), cy = 0.5f * (minY + maxY);
    // 1: the view reaches the right half; 2: the top half; 4: the left half; 8: the bottom half.
    u32 bits = 0;
    if (context.maxX >= cx)
        bits |= 1;
    if (context.maxY >= cy)
        bits |= 2;
    if (context.minX <= cx)
        bits |= 4;
    if (context.minY <= cy)
        bits |= 8;
    if (bits == 0)
        return;
    // Child 0 needs right and top (3), child 1 top and left (6), child 2 left and bottom (12),
    // child 3 bottom and right (9). A view wholly left of and below the centre gives bits 12, so
    // only child 2 is visited.
    static const u32 kMasks[4] = {3, 6, 12, 9};
    for (u32 i = 0; i < 4; ++i) {
        if (!node->children[i] || (bits & kMasks[i]) != kMasks[i])
            continue;
        switch (i) {
        case 0: VisitNode(context, node->children[i], cx, cy, maxX, maxY, depth + 1); break;
        case 1: VisitNode(context, node->children[i], minX, cy, cx, maxY, depth + 1); break;
        case 2: VisitNode(context, node->children[i], minX, minY, cx, cy, depth + 1); break;
        default: VisitNode(context, node->children[i], cx, minY, maxX, cy, depth + 1); break;
        }
    }
}

}  // namespace

void qmGrooveViewCalculator::OnGrooveUpdate(qmGrooveManager* manager, u32 treeCount, qmGrooveTree* trees)
{
    if (!m_active || !manager || !trees)
        return;
    const qmGrooveManager::View& v = manager->GetView();
    // A camera looking along the lanes sees no groove plane.
    if (std::fabs(v.e3) < 1e-6f)
        return;
    const f32 cosA = manager->GetCosViewAngle();
    for (u32 t = 0; t < treeCount; ++t) {
        qmGrooveTree& tree = trees[t];
        // A limit of 0 turns this filter off.
        if (m_parallaxLimit > 0.0f && (tree.parallaxX > m_parallaxLimit || tree.parallaxY > m_parallaxLimit))
            continue;
        const f32 d = tree.depth, px = tree.parallaxX, py = tree.parallaxY;
        const f32 centreX = v.x;
        // Where the camera's line of sight meets the tree's depth. With d = 10, z = 0, e2 = 1, e3
        // = 2 and y = 0, the centre is at y = 5.
        const f32 centreY = (d - v.z) * v.e2 / v.e3 + v.y;
        // With widen 1.1, parallax 0 widens the view 2.1 times and parallax 1 not at all. A widen
        // of 0 means 1 whatever the parallax.
        f32 wx = m_parallaxWidenX * (1.0f - px) + 1.0f;
        f32 wy = m_parallaxWidenY * (1.0f - py) + 1.0f;
        if (m_parallaxWidenX == 0.0f)
            wx = 1.0f;
        if (m_parallaxWidenY == 0.0f)
            wy = 1.0f;
        // Half the view's width in world units. A 1280-pixel render with wx = 1 and zoom 1 gives
        // 64; zooms below 1 do not shrink it.
        const f32 exactX = 0.5f * 0.1f * (m_renderWidth * wx) * qmMax(v.zoomX, 1.0f);
        const f32 exactY = 0.5f * 0.1f * (m_renderHeight * wy) * qmMax(v.zoomY, 1.0f);
        // The exact view, kept on the tree for VisitNode's request test.
        tree.viewMinX = centreX - exactX;
        tree.viewMaxX = centreX + exactX;
        tree.viewMinY = centreY - exactY;
        tree.viewMaxY = centreY + exactY;
        VisitContext context;
        context.manager = manager;
        context.tree = &tree;
        context.minX = centreX - exactX * m_margin;
        context.maxX = centreX + exactX * m_margin;
        context.minY = centreY - exactY * m_margin;
        context.maxY = centreY + exactY * m_margin;

        // Places the tree like RebuildInstances places a groove with a zero offset, using the
        // tree's own depth and parallax.
        const f32 fx = qmGrooveManager::ParallaxFactor(px, v.zoomX);
        const f32 fy = qmGrooveManager::ParallaxFactor(py, v.zoomY);
        const f32 r = v.y - (v.z + 35.0f) / v.e3 * v.e2;
        const f32 originX = (fx - 1.0f) * (v.x * px - v.x) + v.x * px;
        const f32 originY = (fy - 1.0f) * (r * py - r) + r * py - (fy - 1.0f) * v.e2 * d / v.e3;
        // Y is stretched by 1 / cos(view angle), as in RebuildInstances.
        const f32 scaleY = fy / cosA;
        tree.boundsMinX = originX + fx * tree.minX;
        tree.boundsMaxX = originX + fx * tree.maxX;
        tree.boundsMinY = originY + scaleY * tree.minY;
        tree.boundsMaxY = originY + scaleY * tree.maxY;
        // A negative factor mirrors the rectangle, so its corners are put back in order.
        if (tree.boundsMinX > tree.boundsMaxX) {
            const f32 s = tree.boundsMinX;
            tree.boundsMinX = tree.boundsMaxX;
            tree.boundsMaxX = s;
        }
        if (tree.boundsMinY > tree.boundsMaxY) {
            const f32 s = tree.boundsMinY;
            tree.boundsMinY = tree.boundsMaxY;
            tree.boundsMaxY = s;
        }
        if (tree.nodeCount == 0 ||
            !Overlap(context.minX, context.minY, context.maxX, context.maxY, tree.boundsMinX, tree.boundsMinY,
                     tree.boundsMaxX, tree.boundsMaxY))
            continue;
        // The walk starts at the root, node link 1, with the tree's placed bounds as its
        // rectangle.
        VisitNode(context, 1, tree.boundsMinX, tree.boundsMinY, tree.boundsMaxX, tree.boundsMaxY, 0);
    }
}

// ---------------------------------------------------------------- manager

qmGrooveManager::qmGrooveManager()
    : m_setup(0),
      m_isReady(0),
      m_failed(0),
      m_streamChecked(0),
      m_failedFile(kFailed_None),
      m_passB(nullptr),
      m_viewAngle(0.0f),
      m_invCosViewAngle(1.0f),
      m_tanViewAngle(0.0f),
      m_cosViewAngle(1.0f),
      m_pageSize(0),
      m_tilesPerRow(0.0f),
      m_grooveHeaders(nullptr),
      m_grooveCount(0),
      m_colours(nullptr),
      m_enabled(nullptr),
      m_grooveOffsets(nullptr),
      m_previousOffsets(nullptr),
      m_renderObjects(nullptr),
      m_treeCount(0),
      m_trees(nullptr),
      m_halfInnerX(0.0f),
      m_halfInnerY(0.0f),
      m_borderRatio(0.0f),
      m_innerRatio(1.0f),
      m_tileSize(0),
      m_tileSize2(0),
      m_border(0),
      m_passA(nullptr),
      m_instanceBuffer(nullptr),
      m_residentLists(nullptr),
      m_arrivedTiles(0),
      m_tileStream(nullptr)
{
    std::memset(&m_lastView, 0, sizeof(m_lastView));
    std::memset(&m_view, 0, sizeof(m_view));
    m_virtualTextures[0] = m_virtualTextures[1] = nullptr;
    // Registered in the constructor, so the view calculator is first in the list and walks the
    // trees before any other observer runs.
    m_observers.PushBack(&m_viewCalculator.m_observerNode);
}

qmGrooveManager::~qmGrooveManager()
{
    // Destroy waits for reads in flight before anything is freed.
    Destroy();
    m_observers.RemoveAll();
}

qmGrooveManager* qmGrooveManager::Create()
{
    qmGrooveManager* manager = QM_NEW(g_engineHeap) qmGrooveManager();
    if (manager)
        qmHeap::SetAllocName(manager, "Groove Manager");
    return manager;
}

void qmGrooveManager::Setup(const char* tileStreamName, qmFileRef&& grooveSetFile, qmFileRef&& tileTreeFile,
                            qmRenderPass* passA, qmRenderPass* passB)
{
    QM_ASSERT_TEXT(!m_setup && !m_grooveOffsets, "m_grooveOffsets == NULL",
                   "qmGrooveManager::Setup(ERROR) The manager is built already, use Reset()\n");
    // A second Setup is refused while grooves are built; Destroy clears m_setup and
    // m_grooveOffsets.
    if (m_setup || m_grooveOffsets)
        return;
    m_isReady = 0;
    m_failed = 0;
    m_failedFile = kFailed_None;
    m_streamChecked = 0;
    m_grooveCount = 0;
    m_arrivedTiles = 0;
    std::memset(&m_lastView, 0, sizeof(m_lastView));
    // Any earlier files are released before the new references are moved in.
    m_grooveSetFile.Release();
    m_tileTreeFile.Release();
    m_grooveSetFile = static_cast<qmFileRef&&>(grooveSetFile);
    m_tileTreeFile = static_cast<qmFileRef&&>(tileTreeFile);
    m_passA = passA;
    m_passB = passB;
    if (m_tileStream) {
        m_tileStream->Release();
        m_tileStream = nullptr;
    }
    // With no name there is no stream, and every read fails in StartRead.
    if (tileStreamName && tileStreamName[0])
        m_tileStream = qmFileStream::Get(tileStreamName);
}

bool qmGrooveManager::IsReady()
{
    // IsReady is polled: it builds once both files are loaded, and m_failed makes a failure stick
    // without checking the files again.
    if (m_isReady)
        return true;
    if (m_failed || m_grooveSetFile.IsNull() || m_tileTreeFile.IsNull())
        return false;
    if (!m_grooveSetFile.IsLoaded() || !m_tileTreeFile.IsLoaded())
        return false;
    if (!Build())
        return false;
    m_isReady = 1;
    return true;
}

namespace {

void ReportGrooveData(const char* format, ...) __attribute__((format(printf, 1, 2)));

void ReportGrooveData(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    // Messages longer than the buffer are cut at 255 characters.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    qmSystem::DebugPrint("qmGrooveManager::IsReady(ERROR) %s\n", text);
}

// Every node and every tile of a tree is reached at most once from its root
// (no cycles, no shared subtrees or chains) and no node lies deeper than
// kMaxTreeDepth. The links are known to lie inside the tree.
bool CheckTreeLinks(u32 t, const u8* nodes, u32 nodeCount, const u8* tiles, u32 tileCount)
{
    // An empty tree has nothing to walk.
    if (nodeCount == 0)
        return true;
    struct Pending {
        u32 node;
        u32 depth;
    };
    // Marks for the nodes and tiles, then the walk's stack (each node is
    // pushed at most once).
    const u64 markBytes = (static_cast<u64>(nodeCount) + tileCount + 7) & ~7ull;
    // nodeCount + 1 stack entries are enough, since a node is pushed only when first marked.
    const u64 bytes = markBytes + sizeof(Pending) * (static_cast<u64>(nodeCount) + 1);
    u8* scratch = s_miscHeap && bytes <= 0xFFFFFFFFull
                      ? static_cast<u8*>(QM_ALLOC(s_miscHeap, static_cast<size_t>(bytes)))
                      : nullptr;
    if (!scratch) {
        ReportGrooveData("No room to check tile tree %u", t);
        return false;
    }
    u8* seenNodes = scratch;
    u8* seenTiles = scratch + nodeCount;
    Pending* stack = reinterpret_cast<Pending*>(scratch + markBytes);
    std::memset(scratch, 0, static_cast<size_t>(markBytes));
    bool ok = true;
    u32 top = 0;
    // The root is node 1 at depth 0.
    stack[top++] = Pending{1, 0};
    seenNodes[0] = 1;
    while (ok && top) {
        const Pending current = stack[--top];
        // Depth is checked when a node is popped, so a node one level too deep fails the whole
        // tree.
        if (current.depth > qmGrooveManager::kMaxTreeDepth) {
            ReportGrooveData("Tile tree %u is deeper than %u levels", t, qmGrooveManager::kMaxTreeDepth);
            ok = false;
            break;
        }
        const u8* node = nodes + static_cast<size_t>(current.node - 1) * kNodeBytes;
        // Follows the node's tile chain through the next link at byte 24. A tile met twice, in
        // this chain or another, fails, which also stops a looping chain.
        for (u32 link = qmReadU32(node + 16); link && ok;
             link = qmReadU32(tiles + static_cast<size_t>(link - 1) * kTileBytes + 24)) {
            if (seenTiles[link - 1]) {
                ReportGrooveData("Tile tree %u reaches tile %u twice (a cycle or a shared chain)", t, link);
                ok = false;
            }
            seenTiles[link - 1] = 1;
        }
        for (u32 c = 0; c < 4 && ok; ++c) {
            // Child links are the first four words of the node.
            const u32 child = qmReadU32(node + 4 * c);
            if (!child)
                continue;
            // Marking before the push keeps each node on the stack at most once.
            if (seenNodes[child - 1]) {
                ReportGrooveData("Tile tree %u reaches node %u twice (a cycle or a shared subtree)", t, child);
                ok = false;
                break;
            }
            seenNodes[child - 1] = 1;
            stack[top++] = Pending{child, current.depth + 1};
        }
    }
    QM_FREE(scratch);
    return ok;
}

}  // namespace

void qmGrooveManager::ReportBadData(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ReportGrooveData("%s", text);
    // Unlike ReportGrooveData, this also makes the failure stick.
    m_failed = 1;
}

bool qmGrooveManager::CheckGrooveSet(const u8* data, u32 size)
{
    if (!data || size < kSetHeaderSize) {
        ReportGrooveData("Groove set file of %u bytes has no header", size);
        return false;
    }
    const u32 count = qmReadU32(data);
    // Computed in 64 bits, so a huge count cannot wrap past the size check.
    if (count == 0 || count > kMaxGrooves ||
        static_cast<u64>(kSetHeaderSize) + static_cast<u64>(count) * kGrooveHeaderSize > size) {
        ReportGrooveData("Groove set file of %u bytes cannot hold %u grooves", size, count);
        return false;
    }
    // The file must end exactly after the last header. The product is safe here because the branch
    // above bounded it by size.
    if (kSetHeaderSize + count * kGrooveHeaderSize != size) {
        ReportGrooveData("Groove set file of %u bytes holds more than its %u grooves", size, count);
        return false;
    }
    const f32 angle = qmReadF32(data + 4);
    const u32 pageSize = qmReadU32(data + 8);
    const u32 tilesPerRow = qmReadU32(data + 12);
    const u32 tileSize = qmReadU32(data + 16);
    const u32 tileSize2 = qmReadU32(data + 20);
    const u32 border = qmReadU32(data + 24);
    // cos near 0 would make 1 / cos, which the placement uses, blow up.
    if (!Finite(angle) || std::fabs(std::cos(angle)) < 1e-3f) {
        ReportGrooveData("Groove set view angle %g is unusable", static_cast<double>(angle));
        return false;
    }
    // The border must be smaller than both tile sizes, and the second size must fit a texture.
    if (tileSize != kTileSize || border >= tileSize || tileSize2 <= border || tileSize2 > qmTexture::kMaxSize) {
        ReportGrooveData("Groove set tiles of %u x %u pixels with a %u-pixel border are unusable", tileSize, tileSize2,
                         border);
        return false;
    }
    const u32 tilesWide = pageSize / tileSize;
    // A page 32 tile widths wide gives tilesWide 32 and is accepted; 48 fails the power-of-two
    // test. The stored tilesPerRow must equal the computed value.
    if (pageSize % tileSize != 0 || pageSize > qmTexture::kMaxSize || !qmIsPowerOfTwo(tilesWide) ||
        tilesWide % 32 != 0 || tilesPerRow != tilesWide) {
        ReportGrooveData("Groove set pages of %u pixels with %u tiles a row are unusable", pageSize, tilesPerRow);
        return false;
    }
    for (u32 g = 0; g < count; ++g) {
        const u8* header = data + kSetHeaderSize + g * kGrooveHeaderSize;
        // The 32-byte name must hold a terminator, so comparing and printing it stay inside the
        // record.
        if (std::memchr(header, 0, 32) == nullptr) {
            ReportGrooveData("Groove %u has no terminated name", g);
            return false;
        }
        const u32 format = qmReadU32(header + 44);
        if (format != QM_DXT1 && format != QM_DXT5) {
            ReportGrooveData("Groove \"%s\" has the unknown tile format %u", reinterpret_cast<const char*>(header),
                             format);
            return false;
        }
        // The floats at 32, 36, 40 and 48 of each header.
        if (!Finite(qmReadF32(header + 32)) || !Finite(qmReadF32(header + 36)) || !Finite(qmReadF32(header + 40)) ||
            !Finite(qmReadF32(header + 48))) {
            ReportGrooveData("Groove \"%s\" has a value that is not a number", reinterpret_cast<const char*>(header));
            return false;
        }
    }
    return true;
}

bool qmGrooveManager::CheckTileTrees(const u8* data, u32 size, u32 grooveCount, u32 streamSize)
{
    if (!data || size < 4) {
        ReportGrooveData("Tile tree file of %u bytes has no tree count", size);
        return false;
    }
    const u32 count = qmReadU32(data);
    // Every tree takes at least its 40-byte header.
    if (static_cast<u64>(count) * kTreeHeaderWords * 4 > size - 4) {
        ReportGrooveData("Tile tree file of %u bytes cannot hold %u trees", size, count);
        return false;
    }
    // 64-bit, so offset plus a tree's length cannot wrap.
    u64 offset = 4;
    for (u32 t = 0; t < count; ++t) {
        if (offset + kTreeHeaderWords * 4 > size) {
            ReportGrooveData("Tile tree %u lies outside the file", t);
            return false;
        }
        const u8* header = data + offset;
        const u32 nodeCount = qmReadU32(header + 32);
        const u32 tileCount = qmReadU32(header + 36);
        const u64 end = offset + kTreeHeaderWords * 4 + static_cast<u64>(nodeCount) * kNodeBytes +
                        static_cast<u64>(tileCount) * kTileBytes;
        if (end > size) {
            ReportGrooveData("Tile tree %u with %u nodes and %u tiles runs past the end of the file", t, nodeCount,
                             tileCount);
            return false;
        }
        const f32 minX = qmReadF32(header + 4), minY = qmReadF32(header + 8);
        const f32 maxX = qmReadF32(header + 12), maxY = qmReadF32(header + 16);
        // Depth, rectangle and parallax must be finite, and the rectangle ordered.
        if (!Finite(qmReadF32(header)) || !Finite(minX) || !Finite(minY) || !Finite(maxX) || !Finite(maxY) ||
            !Finite(qmReadF32(header + 24)) || !Finite(qmReadF32(header + 28)) || minX > maxX || minY > maxY) {
            ReportGrooveData("Tile tree %u has an unusable rectangle, depth or parallax", t);
            return false;
        }
        const u8* nodes = header + kTreeHeaderWords * 4;
        const u8* tiles = nodes + static_cast<size_t>(nodeCount) * kNodeBytes;
        for (u32 n = 0; n < nodeCount; ++n) {
            const u8* node = nodes + static_cast<size_t>(n) * kNodeBytes;
            for (u32 c = 0; c < 4; ++c) {
                const u32 child = qmReadU32(node + 4 * c);
                // Children link within the tree or are 0.
                if (child > nodeCount) {
                    ReportGrooveData("Tile tree %u node %u links node %u of %u", t, n + 1, child, nodeCount);
                    return false;
                }
            }
            const u32 firstTile = qmReadU32(node + 16);
            if (firstTile > tileCount) {
                ReportGrooveData("Tile tree %u node %u links tile %u of %u", t, n + 1, firstTile, tileCount);
                return false;
            }
        }
        for (u32 i = 0; i < tileCount; ++i) {
            const u8* p = tiles + static_cast<size_t>(i) * kTileBytes;
            const u32 tileOffset = qmReadU32(p + 8);
            const u32 tileSize = qmReadU32(p + 12);
            const u32 flags = qmReadU32(p + 16);
            const u32 groove = qmReadU32(p + 20);
            const u32 next = qmReadU32(p + 24);
            if (next > tileCount) {
                ReportGrooveData("Tile tree %u tile %u links tile %u of %u", t, i + 1, next, tileCount);
                return false;
            }
            // The groove index must be in range. The flags may hold at most one of the two low
            // bits. The size must be 1 to kMaxCompressedTile bytes, offset plus size must fit 32
            // bits, and the position must be finite.
            if (groove >= grooveCount || (flags & ~3u) != 0 || flags == 3 || tileSize == 0 ||
                tileSize > kMaxCompressedTile || static_cast<u64>(tileOffset) + tileSize > 0xFFFFFFFFull ||
                !Finite(qmReadF32(p)) || !Finite(qmReadF32(p + 4))) {
                ReportGrooveData("Tile tree %u tile %u (groove %u, flags %u, %u bytes) is unusable", t, i + 1, groove,
                                 flags, tileSize);
                return false;
            }
            // ReadTileTrees passes kAnyStreamSize; the stream bound is applied per tile in
            // CheckTilesAgainstStream once the stream is open.
            if (streamSize != kAnyStreamSize && static_cast<u64>(tileOffset) + tileSize > streamSize) {
                ReportGrooveData("Tile tree %u tile %u (%u bytes at offset %u) lies outside the %u-byte tile stream",
                                 t, i + 1, tileSize, tileOffset, streamSize);
                return false;
            }
        }
        // Runs after every link has been range-checked, so CheckTreeLinks can follow links without
        // checks of its own.
        if (!CheckTreeLinks(t, nodes, nodeCount, tiles, tileCount))
            return false;
        offset = end;
    }
    // No bytes may follow the last tree.
    if (offset != size) {
        ReportGrooveData("Tile tree file of %u bytes holds more than its %u trees", size, count);
        return false;
    }
    return true;
}

bool qmGrooveManager::ReadGrooveSet()
{
    const u8* data = m_grooveSetFile.GetData();
    const u32 size = m_grooveSetFile.GetSize();
    if (!CheckGrooveSet(data, size)) {
        m_failed = 1;
        // Records which file was refused; ReadTileTrees resets it on success.
        m_failedFile = kFailed_GrooveSet;
        return false;
    }
    const u32 count = qmReadU32(data);
    const f32 angle = qmReadF32(data + 4);
    const u32 pageSize = qmReadU32(data + 8);
    const u32 tilesPerRow = qmReadU32(data + 12);
    const u32 tileSize = qmReadU32(data + 16);
    const u32 tileSize2 = qmReadU32(data + 20);
    const u32 border = qmReadU32(data + 24);
    m_grooveCount = count;
    m_viewAngle = angle;
    m_cosViewAngle = std::cos(angle);
    // CheckGrooveSet guaranteed |cos| >= 1e-3, so the inverse is bounded.
    m_invCosViewAngle = 1.0f / m_cosViewAngle;
    m_tanViewAngle = std::tan(angle);
    m_pageSize = pageSize;
    m_tilesPerRow = static_cast<f32>(tilesPerRow);
    m_tileSize = tileSize;
    m_tileSize2 = tileSize2;
    m_border = border;
    // Half the tile's inner size in world units: tile size 64 with border 4 gives 30 px,
    // 0.3116883.
    m_halfInnerX = static_cast<f32>(tileSize - border) * 0.5f * kPixelToWorld;
    m_halfInnerY = static_cast<f32>(tileSize2 - border) * 0.5f * kPixelToWorld;
    // Border 4 of 64 gives 0.0625, inner 0.9375.
    m_borderRatio = static_cast<f32>(border) / static_cast<f32>(tileSize);
    m_innerRatio = 1.0f - m_borderRatio;
    // The headers point into the file's bytes and stay valid only while m_grooveSetFile is held.
    m_grooveHeaders = data + kSetHeaderSize;
    return true;
}

bool qmGrooveManager::ReadTileTrees()
{
    const u8* data = m_tileTreeFile.GetData();
    const u32 size = m_tileTreeFile.GetSize();
    // The stream's size is checked once it is open (CheckTilesAgainstStream).
    m_failedFile = kFailed_TileTree;
    if (!CheckTileTrees(data, size, m_grooveCount, kAnyStreamSize)) {
        m_failed = 1;
        return false;
    }
    const u32 count = qmReadU32(data);
    if (count == 0) {
        // A sound file, but the level's art is missing: the grooves are
        // built without tiles.
        ReportGrooveData("Tile tree file holds no trees, the %u grooves have no tiles", m_grooveCount);
        m_failedFile = kFailed_None;
        return true;
    }
    // The trees are zeroed first so that FreeTrees, on a later allocation failure, sees null
    // arrays.
    m_trees = QM_NEW_ARRAY(g_engineHeap, qmGrooveTree, count);
    if (!m_trees) {
        ReportBadData("No room for %u tile trees", count);
        return false;
    }
    for (u32 i = 0; i < count; ++i)
        std::memset(&m_trees[i], 0, sizeof(qmGrooveTree));
    m_treeCount = count;

    const u8* header = data + 4;
    for (u32 t = 0; t < count; ++t) {
        qmGrooveTree& tree = m_trees[t];
        tree.depth = qmReadF32(header);
        tree.minX = qmReadF32(header + 4);
        tree.minY = qmReadF32(header + 8);
        tree.maxX = qmReadF32(header + 12);
        tree.maxY = qmReadF32(header + 16);
        tree.kept = qmReadU32(header + 20);
        tree.parallaxX = qmReadF32(header + 24);
        tree.parallaxY = qmReadF32(header + 28);
        const u32 nodeCount = qmReadU32(header + 32);
        const u32 tileCount = qmReadU32(header + 36);
        tree.nodes = nodeCount ? QM_NEW_ARRAY(g_engineHeap, qmGrooveNode, nodeCount) : nullptr;
        tree.tiles = tileCount ? QM_NEW_ARRAY(g_engineHeap, qmGrooveTile, tileCount) : nullptr;
        if ((nodeCount && !tree.nodes) || (tileCount && !tree.tiles)) {
            ReportBadData("No room for tile tree %u", t);
            return false;
        }
        tree.nodeCount = nodeCount;
        tree.tileCount = tileCount;
        const u8* nodes = header + kTreeHeaderWords * 4;
        const u8* tiles = nodes + static_cast<size_t>(nodeCount) * kNodeBytes;
        for (u32 n = 0; n < nodeCount; ++n) {
            qmGrooveNode& node = tree.nodes[n];
            for (u32 c = 0; c < 4; ++c)
                node.children[c] = qmReadU32(nodes + static_cast<size_t>(n) * kNodeBytes + c * 4);
            node.firstTile = qmReadU32(nodes + static_cast<size_t>(n) * kNodeBytes + 16);
        }
        for (u32 i = 0; i < tileCount; ++i) {
            const u8* p = tiles + static_cast<size_t>(i) * kTileBytes;
            qmGrooveTile& tile = tree.tiles[i];
            tile.x = qmReadF32(p);
            tile.y = qmReadF32(p + 4);
            tile.offset = qmReadU32(p + 8);
            tile.size = qmReadU32(p + 12);
            tile.flags = qmReadU32(p + 16);
            tile.groove = qmReadU32(p + 20);
            tile.next = qmReadU32(p + 24);
            // 0 until the tile is placed in an atlas.
            tile.tileId = 0;
        }
        // The next tree's header follows this tree's tiles.
        header = tiles + static_cast<size_t>(tileCount) * kTileBytes;
    }
    m_failedFile = kFailed_None;
    return true;
}

bool qmGrooveManager::CheckTilesAgainstStream()
{
    // False while the stream is still opening; UpdateView then returns and retries on the next
    // update.
    if (m_tileStream && !m_tileStream->IsOpened())
        return false;
    // The open has been handled (IsOpened acquires what the file system job
    // released): the reader's handle is set, and its size is an fstat that
    // leaves the job's reads alone.
    const bool open = m_tileStream && m_tileStream->m_reader.IsOpen();
    // Without an open stream the size is 0, so every tile (each at least one byte) is given up.
    const u32 streamSize = open ? m_tileStream->m_reader.GetSize() : 0;
    u32 outside = 0;
    for (u32 t = 0; t < m_treeCount; ++t) {
        qmGrooveTree& tree = m_trees[t];
        for (u32 i = 0; i < tree.tileCount; ++i) {
            qmGrooveTile& tile = tree.tiles[i];
            // Given-up tiles are never requested again (see RequestNodeTiles).
            if (static_cast<u64>(tile.offset) + tile.size > streamSize) {
                tile.flags |= qmGrooveTile::kFlag_GivenUp;
                ++outside;
            }
        }
    }
    if (outside && !open)
        qmSystem::DebugPrint("qmGrooveManager::UpdateView(ERROR) The tile stream \"%s\" could not be opened, its %u "
                             "tile(s) are not shown\n",
                             m_tileStream ? m_tileStream->GetPath() : "", outside);
    else if (outside)
        qmSystem::DebugPrint("qmGrooveManager::UpdateView(ERROR) %u tile(s) lie outside the tile stream \"%s\" (%u "
                             "bytes), they are not shown\n",
                             outside, m_tileStream->GetPath(), streamSize);
    return true;
}

void qmGrooveManager::FreeTrees()
{
    if (!m_trees)
        return;
    for (u32 t = 0; t < m_treeCount; ++t) {
        if (m_trees[t].nodes)
            QM_DELETE_ARRAY(m_trees[t].nodes);
        if (m_trees[t].tiles)
            QM_DELETE_ARRAY(m_trees[t].tiles);
    }
    QM_DELETE_ARRAY(m_trees);
    m_trees = nullptr;
    m_treeCount = 0;
}

bool qmGrooveManager::Build()
{
    QM_ASSERT_TEXT(m_grooveOffsets == nullptr, "m_grooveOffsets == NULL",
                   "qmGrooveManager::IsReady(ERROR) The grooves are built already\n");
    if (m_grooveOffsets)
        return false;
    // The set is read first because its groove count is needed to check the trees' tiles.
    if (!ReadGrooveSet() || !ReadTileTrees()) {
        // Trees already allocated are freed, and the set's values cleared, before reporting
        // failure.
        FreeTrees();
        m_grooveCount = 0;
        m_grooveHeaders = nullptr;
        return false;
    }
    const u32 count = m_grooveCount;
    m_grooveOffsets = QM_NEW_ARRAY(g_engineHeap, qmVec, count);
    m_previousOffsets = QM_NEW_ARRAY(g_engineHeap, qmVec, count);
    m_residentLists = QM_NEW_ARRAY(g_engineHeap, qmList<qmGrooveRequest>, count);
    m_colours = static_cast<u32*>(QM_ALLOC(g_engineHeap, count * sizeof(u32)));
    m_enabled = static_cast<u8*>(QM_ALLOC(g_engineHeap, count));
    m_renderObjects = static_cast<qmRenderObjectGroove**>(QM_ALLOC(g_engineHeap, 2 * count * sizeof(void*)));
    // Every groove starts with colour 0 and enabled.
    for (u32 g = 0; g < count; ++g) {
        m_colours[g] = 0;
        m_enabled[g] = 1;
    }

    const u32 tilesWide = m_pageSize / m_tileSize;
    // One atlas per format, each page holding tilesWide x tilesWide tiles.
    m_virtualTextures[0] = QM_NEW(g_engineHeap) qmVirtualTexture(m_tileSize, tilesWide * tilesWide, QM_DXT1);
    m_virtualTextures[1] = QM_NEW(g_engineHeap) qmVirtualTexture(m_tileSize, tilesWide * tilesWide, QM_DXT5);

    m_instanceBuffer = QM_NEW(g_engineHeap) qmVertexBufferBase();
    m_instanceBuffer->Init(6, kMaxInstances, kInstanceStride, qmVertexBufferBase::kUsageDynamic,
                           "Groove Vertex Buffer");
    // Empty until the first RebuildInstances.
    m_instanceBuffer->SetCount(0);

    for (u32 g = 0; g < count; ++g) {
        const GrooveHeader* header = reinterpret_cast<const GrooveHeader*>(m_grooveHeaders + g * kGrooveHeaderSize);
        for (u32 f = 0; f < 2; ++f) {
            qmRenderObjectGroove* object = QM_NEW(g_engineHeap) qmRenderObjectGroove();
            // Objects are stored in pairs: 2g draws the groove's DXT1 tiles in pass A, 2g + 1 its
            // DXT5 tiles in pass B.
            m_renderObjects[2 * g + f] = object;
            object->m_instanceBuffer = m_instanceBuffer;
            object->m_refractionAmount = header->m_refraction;
            object->m_colour = m_colours[g];
            object->m_enabled = m_enabled[g];
            object->SetDepth(header->m_depth);
            object->m_tileLayout[0] = m_halfInnerX;
            object->m_tileLayout[1] = m_halfInnerY;
            object->m_tileLayout[2] = m_borderRatio;
            object->m_tileLayout[3] = m_innerRatio;
            object->m_tileLayout[4] = m_tilesPerRow;
            object->m_tileLayout[5] = 1.0f / m_tilesPerRow;
            for (u32 k = 0; k < qmVirtualTexture::MAX_PAGES; ++k)
                object->m_pages[k] = m_virtualTextures[f]->GetPage(k);
            qmRenderPass* pass = f == 0 ? m_passA : m_passB;
            if (pass)
                pass->AddRenderObject(object);
        }
    }
    // The calculator walks nothing until the grooves are built.
    m_viewCalculator.m_active = 1;
    m_setup = 1;
    return true;
}

void qmGrooveManager::Reset()
{
    if (!m_setup)
        return;
    // Taken because offsets are also set and read through SetOffset and GetOffset. Resident tiles
    // and reads in flight are left alone.
    qmScopedCriticalSection lock(m_lock);
    for (u32 g = 0; g < m_grooveCount; ++g) {
        m_grooveOffsets[g].Set(0.0f, 0.0f, 0.0f);
        m_previousOffsets[g].Set(0.0f, 0.0f, 0.0f);
        m_colours[g] = 0;
        m_enabled[g] = 1;
    }
    // The next update compares the camera against an all-zero view.
    std::memset(&m_lastView, 0, sizeof(m_lastView));
    m_viewCalculator.m_active = 1;
}

// ---------------------------------------------------------------- accessors

u32 qmGrooveManager::GetGrooveCount() const
{
    QM_ASSERT_MSG(m_setup, "qmGrooveManager::GetGrooveCount(ERROR) Called before initialization, check with IsReady()\n");
    return m_setup ? m_grooveCount : 0;
}

const qmGrooveManager::GrooveHeader* qmGrooveManager::GetGrooveHeader(u32 grooveIndex) const
{
    QM_ASSERT_MSG(m_setup,
                  "qmGrooveManager::GetGrooveHeader(ERROR) Called before initialization, check with IsReady()\n");
    if (!m_setup || grooveIndex >= m_grooveCount)
        return nullptr;
    return reinterpret_cast<const GrooveHeader*>(m_grooveHeaders + grooveIndex * kGrooveHeaderSize);
}

u32 qmGrooveManager::GetIndex(const char* name) const
{
    QM_ASSERT_MSG(m_setup, "qmGrooveManager::GetIndex(ERROR) Called before initialization, check with IsReady()\n");
    if (!m_setup)
        return 0;
    // Both a 32-byte compare and a name shorter than 32 are needed for an exact match.
    for (u32 g = 0; name && g < m_grooveCount; ++g)
        if (std::strncmp(GetGrooveHeader(g)->m_name, name, sizeof(GrooveHeader::m_name)) == 0 &&
            std::strlen(name) < sizeof(GrooveHeader::m_name))
            return g;
    QM_ASSERT_MSG(false, "qmGrooveManager::GetIndex(ERROR) Groove \"%s\" could not be found\n", name ? name : "");
    // Not found yields 0, the same as the first groove; NameExist tells the two apart.
    return 0;
}

bool qmGrooveManager::NameExist(const char* name) const
{
    QM_ASSERT_MSG(m_setup, "qmGrooveManager::NameExist(ERROR) Called before initialization, check with IsReady()\n");
    if (!m_setup || !name || std::strlen(name) >= sizeof(GrooveHeader::m_name))
        return false;
    for (u32 g = 0; g < m_grooveCount; ++g)
        if (std::strncmp(GetGrooveHeader(g)->m_name, name, sizeof(GrooveHeader::m_name)) == 0)
            return true;
    return false;
}

qmVec qmGrooveManager::GetOffset(u32 grooveIndex) const
{
    QM_ASSERT_MSG(m_setup, "qmGrooveManager::SetOffset(ERROR) Called before initialization, check with IsReady()\n");
    if (!m_setup)
        return qmVec();
    QM_ASSERT_TEXT(grooveIndex < m_grooveCount, "grooveIndex < m_grooveCount",
                   "qmGrooveManager::GetOffset(ERROR) Groove index is out of range\n");
    if (grooveIndex >= m_grooveCount)
        return qmVec();
    // The lock is taken from a const method, hence the const_cast.
    qmScopedCriticalSection lock(const_cast<qmCriticalSection&>(m_lock));
    return m_grooveOffsets[grooveIndex];
}

void qmGrooveManager::SetOffset(u32 grooveIndex, const qmVec& offset)
{
    QM_ASSERT_MSG(m_setup, "qmGrooveManager::SetOffset(ERROR) Called before initialization, check with IsReady()\n");
    if (!m_setup)
        return;
    QM_ASSERT_TEXT(grooveIndex < m_grooveCount, "grooveIndex < m_grooveCount",
                   "qmGrooveManager::SetOffset(ERROR) Groove index is out of range\n");
    if (grooveIndex >= m_grooveCount)
        return;
    qmScopedCriticalSection lock(m_lock);
    m_grooveOffsets[grooveIndex] = offset;
}

f32 qmGrooveManager::GetGrooveDepth(u32 grooveIndex) const
{
    QM_ASSERT_MSG(m_setup,
                  "qmGrooveManager::GetGrooveDepth(ERROR) Called before initialization, check with IsReady()\n");
    const GrooveHeader* header = m_setup ? GetGrooveHeader(grooveIndex) : nullptr;
    return header ? header->m_depth : 0.0f;
}

qmVec qmGrooveManager::GetParallax(u32 grooveIndex) const
{
    QM_ASSERT_MSG(m_setup, "qmGrooveManager::GetParallax(ERROR) Called before initialization, check with IsReady()\n");
    const GrooveHeader* header = m_setup ? GetGrooveHeader(grooveIndex) : nullptr;
    return header ? qmVec(header->m_parallaxX, header->m_parallaxY, 0.0f) : qmVec();
}

void qmGrooveManager::SetColour(u32 grooveIndex, u32 colour)
{
    if (m_setup && grooveIndex < m_grooveCount)
        m_colours[grooveIndex] = colour;
}

void qmGrooveManager::SetEnabled(u32 grooveIndex, bool enabled)
{
    if (m_setup && grooveIndex < m_grooveCount)
        m_enabled[grooveIndex] = enabled ? 1 : 0;
}

f32 qmGrooveManager::ParallaxFactor(f32 parallax, f32 zoom)
{
    // Positive parallax: parallax 0.5 at zoom 2 gives 0.5 x 2 + 0.5 = 1.5.
    if (parallax > 0.0f)
        return parallax * zoom + (1.0f - parallax);
    // Zero or negative: parallax -0.5 at zoom 2 gives -0.5 + 1 + 0.25 = 0.75. Parallax 0 gives 1
    // in both branches.
    return parallax + 1.0f - parallax / zoom;
}

void qmGrooveManager::AddObserver(qmGrooveObserver* observer)
{
    // An observer already in a list is not linked a second time.
    if (observer && !observer->m_observerNode.IsLinked())
        m_observers.PushBack(&observer->m_observerNode);
}

void qmGrooveManager::RemoveObserver(qmGrooveObserver* observer)
{
    // Only an observer in this manager's list is removed.
    if (observer && observer->m_observerNode.GetList() == &m_observers)
        m_observers.Remove(&observer->m_observerNode);
}

u32 qmGrooveManager::GetResidentRequestCount(u32 grooveIndex) const
{
    return m_residentLists && grooveIndex < m_grooveCount ? m_residentLists[grooveIndex].GetSize() : 0;
}

u32 qmGrooveManager::GetResidentTileCount() const
{
    u32 count = 0;
    for (u32 f = 0; f < 2; ++f)
        if (m_virtualTextures[f])
            count += m_virtualTextures[f]->GetUsedCount();
    return count;
}

u32 qmGrooveManager::GetInstanceCount() const
{
    return m_instanceBuffer ? m_instanceBuffer->GetCount() : 0;
}

qmRenderObjectGroove* qmGrooveManager::GetRenderObject(u32 index) const
{
    return m_renderObjects && index < 2 * m_grooveCount ? m_renderObjects[index] : nullptr;
}

qmVirtualTexture* qmGrooveManager::GetVirtualTexture(u32 format) const
{
    return format < 2 ? m_virtualTextures[format] : nullptr;
}

u32 qmGrooveManager::TileFormat(const qmGrooveTile& tile) const
{
    // A tile's own format flag overrides its groove's format; the result is an atlas index, 0 DXT1
    // and 1 DXT5.
    if (tile.flags & qmGrooveTile::kFlag_DXT1)
        return 0;
    if (tile.flags & qmGrooveTile::kFlag_DXT5)
        return 1;
    const GrooveHeader* header = GetGrooveHeader(tile.groove);
    if (header && header->m_format == QM_DXT1)
        return 0;
    if (header && header->m_format == QM_DXT5)
        return 1;
    QM_ASSERT(false);
    return 0;
}

// ---------------------------------------------------------------- requests

qmGrooveRequest* qmGrooveManager::NewRequest(qmGrooveTree* tree, qmGrooveTile* first)
{
    static_assert(sizeof(qmGrooveRequest) <= 3272, "a request fits a Groove Tiles slot");
    qmSlabAllocatorBase* slab = qmEngineHeaps::s_grooveTiles;
    // Slab exhaustion gives null, and the caller stops requesting for this update.
    void* slot = slab ? slab->Alloc() : nullptr;
    if (!slot)
        return nullptr;
    return new (slot) qmGrooveRequest(this, tree, first);
}

void qmGrooveManager::FreeRequest(qmGrooveRequest* request)
{
    if (!request)
        return;
    if (request->compressed)
        QM_FREE(request->compressed);
    if (request->decompressed)
        QM_FREE(request->decompressed);
    request->~qmGrooveRequest();
    // The slot goes back to the slab that NewRequest took it from.
    qmEngineHeaps::s_grooveTiles->Free(request);
}

void qmGrooveManager::RequestNodeTiles(qmGrooveTree* tree, qmGrooveNode* node)
{
    // Beyond kMaxPendingReads reads in flight, nothing new is requested until some finish.
    if (!tree || !node || m_pendingReads.GetSize() > kMaxPendingReads)
        return;
    // Tiles that are resident, requested or given up are never fetched again.
    const u32 busy = qmGrooveTile::kFlag_Resident | qmGrooveTile::kFlag_Requested | qmGrooveTile::kFlag_GivenUp;
    qmGrooveRequest* current = nullptr;
    const qmGrooveTile* previous = nullptr;
    u32 guard = tree->tileCount;
    for (u32 link = node->firstTile; link && guard; --guard) {
        qmGrooveTile* tile = &tree->tiles[link - 1];
        link = tile->next;
        if (tile->flags & busy) {
            // Only tiles that are neither resident nor requested start or
            // join reads; one in the middle ends the current run.
            if (current) {
                StartRead(current);
                current = nullptr;
            }
            continue;
        }
        // A tile joins the current read when it belongs to the same groove, starts where the
        // previous tile ends in the stream, and the read has room. Tiles at offset 100 (40 bytes)
        // and 140 (30 bytes) become one 70-byte read at 100.
        const bool joins = current && tile->groove == current->firstTile->groove &&
                           static_cast<u64>(previous->offset) + previous->size == tile->offset &&
                           current->tileCount < kMaxTilesPerRequest;
        if (!joins) {
            if (current)
                StartRead(current);
            current = NewRequest(tree, tile);
            if (!current)
                return;  // every slot is in use: the rest waits for a later update
        }
        qmGrooveRequest::Entry& entry = current->entries[current->tileCount++];
        entry.tile = tile;
        entry.tileId = 0;
        entry.tileNumber = 0.0f;
        entry.format = static_cast<u16>(TileFormat(*tile));
        entry.page = 0;
        entry.x = tile->x;
        entry.y = tile->y;
        // Requested stops a second request; Seen keeps the new read from being cancelled by this
        // update's review.
        tile->flags |= qmGrooveTile::kFlag_Requested | qmGrooveTile::kFlag_Seen;
        previous = tile;
    }
    if (current)
        StartRead(current);
}

void qmGrooveManager::StartRead(qmGrooveRequest* request)
{
    // The tiles are contiguous, so the read is simply the sum of their sizes.
    u64 total = 0;
    for (u32 i = 0; i < request->tileCount; ++i)
        total += request->entries[i].tile->size;
    QM_ASSERT_TEXT(total != 0, "imageSize != 0", "qmGrooveManager::StartRead(ERROR) Nothing to read\n");
    // Listed first so that FailRead, which unlinks it, works on every path below.
    m_pendingReads.PushBack(&request->node);
    request->readSize = static_cast<u32>(total);
    request->readOffset = request->firstTile->offset;
    request->compressed = total ? QM_ALLOC(s_miscHeap, static_cast<size_t>(total)) : nullptr;
    if (request->compressed)
        qmHeap::SetAllocName(request->compressed, "Groove tile data");
    if (!m_tileStream || !request->compressed) {
        FailRead(request, false);
        return;
    }
    // The request travels as the user value and comes back in the answer.
    request->streamRequest = m_tileStream->RequestRead(request->compressed, request->readSize, request->readOffset,
                                                       reinterpret_cast<uintptr_t>(request));
    if (!request->streamRequest)
        FailRead(request, false);
}

void qmGrooveManager::FailRead(qmGrooveRequest* request, bool corrupt)
{
    u32 givenUp = 0;
    for (u32 i = 0; i < request->tileCount; ++i) {
        qmGrooveTile* tile = request->entries[i].tile;
        // The read's flags are cleared and the tile's failure count, kept in the flags, is raised
        // by one. Damaged data or kMaxReadAttempts failures give the tile up; otherwise it can be
        // requested again.
        u32 flags = tile->flags & ~(qmGrooveTile::kFlag_Requested | qmGrooveTile::kFlag_ReadCompleted);
        const u32 failures = ((flags & qmGrooveTile::kFailureMask) >> qmGrooveTile::kFailureShift) + 1;
        flags &= ~qmGrooveTile::kFailureMask;
        if (corrupt || failures >= kMaxReadAttempts) {
            flags |= qmGrooveTile::kFlag_GivenUp;
            ++givenUp;
        } else {
            flags |= failures << qmGrooveTile::kFailureShift;
        }
        tile->flags = flags;
    }
    if (givenUp)
        qmSystem::DebugPrint("qmGrooveManager::UpdateView(ERROR) %s %u tile(s) at offset %u (%u bytes) of \"%s\", "
                             "they are not shown\n",
                             corrupt ? "Damaged data in" : "Could not read", givenUp, request->readOffset,
                             request->readSize, m_tileStream ? m_tileStream->GetPath() : "");
    // The request is unlinked from the pending list if it is there, and freed.
    if (request->node.GetList())
        m_pendingReads.Remove(&request->node);
    FreeRequest(request);
}

void qmGrooveManager::OnDecompressed(qmDecompressInfo* info)
{
    // Runs on a decompress job thread, once per container, with info->index naming the tile.
    qmGrooveRequest* request = static_cast<qmGrooveRequest*>(info->userData);
    if (!request)
        return;
    if (info->index < request->tileCount) {
        const u32 format = request->entries[info->index].format == 0 ? QM_DXT1 : QM_DXT5;
        if (info->result != QMLZ_OK || info->decompressedSize != TileBytesOfFormat(format))
            request->decodeFailed = 1;
    }
    // After the last container the raw bytes are freed here, and the request goes back to the game
    // thread through the groove queue.
    if (info->index + 1 >= info->numContainers) {
        QM_FREE(request->compressed);
        request->compressed = nullptr;
        request->manager->m_grooveQueue.Post(&request->message);
    }
}

void qmGrooveManager::ReceiveReads()
{
    if (!m_tileStream)
        return;
    while (qmFileStreamRequest* answer = m_tileStream->TryGetAnswer()) {
        qmGrooveRequest* request = reinterpret_cast<qmGrooveRequest*>(answer->m_userValue);
        // A zero result means the read was not delivered.
        const bool delivered = answer->m_result != 0;
        // The answer is finished at once; only the values copied from it are used below.
        qmFileStream::FinishRequest(answer);
        if (!request)
            continue;
        request->streamRequest = nullptr;
        if (request->cancelled) {
            // Its tiles were handed back when it was cancelled.
            m_pendingReads.Remove(&request->node);
            FreeRequest(request);
            continue;
        }
        // A completed read is no longer cancelled by ReviewPendingReads.
        request->firstTile->flags |= qmGrooveTile::kFlag_ReadCompleted;
        if (!delivered) {
            FailRead(request, false);
            continue;
        }
        // Every tile must be one container of exactly its stored size that
        // unpacks to one tile of its format.
        const u8* data = static_cast<const u8*>(request->compressed);
        u64 expected = 0;
        u32 offset = 0;
        bool sound = true;
        // Each tile must be one container whose block size is exactly the tile's stored size and
        // whose decompressed size is one tile of its format; the containers lie back to back.
        for (u32 i = 0; i < request->tileCount && sound; ++i) {
            const u32 size = request->entries[i].tile->size;
            qmLZContainer container;
            const u32 bytes = TileBytesOfFormat(request->entries[i].format == 0 ? QM_DXT1 : QM_DXT5);
            sound = container.Open(data + offset, size) == QMLZ_OK && container.GetBlockSize() == size &&
                    container.GetDecompressedSize() == bytes;
            offset += size;
            expected += bytes;
        }
        if (sound) {
            request->decompressed = QM_ALLOC(s_miscHeap, static_cast<size_t>(expected));
            if (request->decompressed)
                qmHeap::SetAllocName(request->decompressed, "Groove tiles");
        }
        qmDecompressRequest decompress;
        decompress.dst = request->decompressed;
        decompress.dstSize = expected;
        decompress.src = request->compressed;
        decompress.srcSize = request->readSize;
        decompress.userData = request;
        decompress.numContainers = request->tileCount;
        // With no decompress threads left, the tiles are handed back unharmed instead of being
        // counted as failures.
        if (sound && qmDecompressJob::GetNumThreads() == 0) {
            // Nothing unpacks any more (shut-down): hand the tiles back.
            for (u32 i = 0; i < request->tileCount; ++i)
                request->entries[i].tile->flags &= ~(qmGrooveTile::kFlag_Requested | qmGrooveTile::kFlag_ReadCompleted);
            m_pendingReads.Remove(&request->node);
            FreeRequest(request);
            continue;
        }
        // Set before queueing so Destroy can see it, and cleared again if queueing fails.
        request->decompressing = 1;
        if (!sound || !request->decompressed ||
            !qmDecompressJob::QueueRequest(decompress, &qmGrooveManager::OnDecompressed, s_miscHeap)) {
            request->decompressing = 0;
            // Only a failed container check counts as damaged data; failing to allocate or to
            // queue counts as an ordinary failed attempt.
            FailRead(request, !sound);
        }
    }
}

void qmGrooveManager::ReceiveDecompressed()
{
    // Each atlas is uploaded once, after every message has been handled.
    bool uploaded[2] = {false, false};
    while (qmMessage* message = m_grooveQueue.TryGet()) {
        qmGrooveRequest* request = static_cast<qmGrooveMessage*>(message)->m_request;
        if (request->decodeFailed) {
            // A tile that did not decode gives up the whole request's tiles as damaged.
            FailRead(request, true);
            continue;
        }
        m_pendingReads.Remove(&request->node);
        const u8* data = static_cast<const u8*>(request->decompressed);
        u32 offset = 0;
        for (u32 i = 0; i < request->tileCount; ++i) {
            qmGrooveRequest::Entry& entry = request->entries[i];
            const u32 f = entry.format;
            const u32 bytes = TileBytesOfFormat(f == 0 ? QM_DXT1 : QM_DXT5);
            qmVirtualTexture* atlas = m_virtualTextures[f];
            qmGrooveTile* tile = entry.tile;
            tile->flags &= ~(qmGrooveTile::kFlag_Requested | qmGrooveTile::kFlag_ReadCompleted);
            // With the atlas full, the entry is skipped. Its tile is left neither requested nor
            // resident, so a later update asks for it again; the data offset still moves past it.
            if (!atlas || atlas->GetFreeCount() == 0) {
                QM_ASSERT_MSG(atlas && atlas->GetFreeCount() != 0,
                              "qmGrooveManager::UpdateView(ERROR) No free slot for a groove tile\n");
                entry.format = qmGrooveRequest::kSkipped;
            } else {
                const u32 id = atlas->AddTile(data + offset, false);
                tile->flags |= qmGrooveTile::kFlag_Resident;
                ++m_arrivedTiles;
                tile->tileId = id;
                entry.tileId = id;
                entry.page = static_cast<u16>(qmVirtualTexture::GetTilePage(id));
                // The tile's index within its page: row 2, column 5 with 32 tiles a row gives 69.
                entry.tileNumber = static_cast<f32>(qmVirtualTexture::GetTileRow(id)) * m_tilesPerRow +
                                   static_cast<f32>(qmVirtualTexture::GetTileColumn(id));
                ++request->counts[f][entry.page];
                uploaded[f] = true;
            }
            offset += bytes;
        }
        QM_FREE(request->decompressed);
        request->decompressed = nullptr;
        // Every tile of a request shares the first tile's groove, since reads only join tiles of
        // one groove.
        m_residentLists[request->firstTile->groove].PushBack(&request->node);
    }
    for (u32 f = 0; f < 2; ++f)
        if (uploaded[f])
            m_virtualTextures[f]->UploadAll();
}

void qmGrooveManager::DropResident(qmGrooveRequest* request)
{
    for (u32 i = 0; i < request->tileCount; ++i) {
        qmGrooveRequest::Entry& entry = request->entries[i];
        // Skipped entries never took an atlas slot.
        if (entry.format == qmGrooveRequest::kSkipped)
            continue;
        entry.tile->flags &= ~qmGrooveTile::kFlag_Resident;
        m_virtualTextures[entry.format]->FreeTile(entry.tileId);
    }
    if (request->node.GetList())
        request->node.GetList()->Remove(&request->node);
    FreeRequest(request);
}

void qmGrooveManager::RebuildInstances()
{
    const View& v = m_view;
    // With e3 near zero, grooves are drawn at their offsets, unscaled.
    const bool canProject = std::fabs(v.e3) >= 1e-6f;
    // When Lock gives no memory, every instance count is set to 0 and nothing is drawn.
    f32* instances = static_cast<f32*>(m_instanceBuffer->Lock(0));
    u32 total = 0;
    bool overflow = false;
    for (u32 g = 0; g < m_grooveCount; ++g) {
        const GrooveHeader* header = GetGrooveHeader(g);
        const f32 px = header->m_parallaxX, py = header->m_parallaxY, d = header->m_depth;
        const qmVec offset = m_grooveOffsets[g];
        f32 fx = 1.0f, fy = 1.0f, originX = offset.x, originY = offset.y;
        if (canProject) {
            // The same placement as OnGrooveUpdate, plus the groove's offset. Parallax 0 gives fx
            // = 1 and originX = offset.x (fixed to the world). Parallax 1 at zoom 1 gives originX
            // = offset.x + v.x (moving with the camera).
            const f32 r = d / v.e3;
            const f32 bigR = v.y - (v.z + 35.0f) / v.e3 * v.e2;
            const f32 sx = v.x * px - v.x, sy = bigR * py - bigR;
            fx = ParallaxFactor(px, v.zoomX);
            fy = ParallaxFactor(py, v.zoomY);
            const f32 nx = fx * offset.x + v.x * px;
            const f32 ny = offset.y * fy + bigR * py;
            originX = (fx - 1.0f) * sx + nx;
            originY = (fy - 1.0f) * sy + ny - (fy - 1.0f) * v.e2 * r;
        }
        const f32 scaleY = fy * m_invCosViewAngle;

        // Requests whose first tile went out of view give their slots back.
        qmList<qmGrooveRequest>& resident = m_residentLists[g];
        u32 counts[2][qmVirtualTexture::MAX_PAGES] = {};
        for (qmListNode<qmGrooveRequest>* node = resident.GetHead(); node;) {
            qmGrooveRequest* request = node->GetData();
            node = node->GetNext();
            // Seen comes only from this update's tree walk; clearing it here makes the next walk
            // renew it.
            if (!(request->firstTile->flags & qmGrooveTile::kFlag_Seen)) {
                DropResident(request);
                continue;
            }
            request->firstTile->flags &= ~qmGrooveTile::kFlag_Seen;
            for (u32 f = 0; f < 2; ++f)
                for (u32 k = 0; k < qmVirtualTexture::MAX_PAGES; ++k)
                    counts[f][k] += request->counts[f][k];
        }
        u32 grooveTotal = 0;
        for (u32 f = 0; f < 2; ++f)
            for (u32 k = 0; k < qmVirtualTexture::MAX_PAGES; ++k)
                grooveTotal += counts[f][k];
        // Using >= keeps the total below kMaxInstances. Once it overflows, every later groove is
        // drawn with no instances.
        if (overflow || total + grooveTotal >= kMaxInstances) {
            QM_ASSERT_TEXT(overflow, "vertCount < kMaxVerts",
                           "qmGrooveManager::UpdateView(ERROR) More than %u groove tiles to draw\n", kMaxInstances);
            overflow = true;
            std::memset(counts, 0, sizeof(counts));
        }

        u32 cursor[2][qmVirtualTexture::MAX_PAGES];
        for (u32 f = 0; f < 2; ++f) {
            qmRenderObjectGroove* object = m_renderObjects[2 * g + f];
            // Instances are laid out by groove, then format, then page, so each object's page k is
            // one contiguous range starting at cursor[f][k].
            object->m_firstInstance = total;
            object->m_colour = m_colours[g];
            object->m_enabled = m_enabled[g];
            object->m_refractionAmount = header->m_refraction;
            object->SetDepth(d);
            object->m_parallaxScaleX = fx;
            object->m_parallaxScaleY = scaleY;
            for (u32 k = 0; k < qmVirtualTexture::MAX_PAGES; ++k) {
                object->m_pages[k] = m_virtualTextures[f]->GetPage(k);
                object->m_instanceCounts[k] = instances ? counts[f][k] : 0;
                cursor[f][k] = total;
                total += object->m_instanceCounts[k];
            }
        }
        if (!instances || grooveTotal == 0 || overflow)
            continue;
        for (qmListNode<qmGrooveRequest>* node = resident.GetHead(); node; node = node->GetNext()) {
            const qmGrooveRequest* request = node->GetData();
            for (u32 i = 0; i < request->tileCount; ++i) {
                const qmGrooveRequest::Entry& entry = request->entries[i];
                if (entry.format == qmGrooveRequest::kSkipped)
                    continue;
                // Three floats an instance: x, y and the tile number within its page.
                f32* instance = instances + 3u * cursor[entry.format][entry.page]++;
                instance[0] = originX + fx * entry.x;
                instance[1] = originY + scaleY * entry.y;
                instance[2] = entry.tileNumber;
            }
        }
    }
    if (instances)
        m_instanceBuffer->Unlock();
    m_instanceBuffer->SetCount(instances ? total : 0);
}

void qmGrooveManager::ReviewPendingReads()
{
    // Runs after RebuildInstances, which clears Seen only on resident requests; here the pending
    // ones are checked.
    for (qmListNode<qmGrooveRequest>* node = m_pendingReads.GetHead(); node; node = node->GetNext()) {
        qmGrooveRequest* request = node->GetData();
        if (request->cancelled)
            continue;
        qmGrooveTile* first = request->firstTile;
        // Still in view this update: kept, and Seen is cleared for the next walk.
        if (first->flags & qmGrooveTile::kFlag_Seen) {
            first->flags &= ~qmGrooveTile::kFlag_Seen;
            continue;
        }
        // Reads already delivered, or without a stream request, cannot be stopped.
        if ((first->flags & qmGrooveTile::kFlag_ReadCompleted) || !request->streamRequest)
            continue;
        // A zero m_doRead tells the stream to skip the read. The answer still arrives, and
        // ReceiveReads frees the request then.
        request->streamRequest->m_doRead.store(0, std::memory_order_release);
        request->cancelled = 1;
        // The tiles are handed back at once, so a later walk may request them again.
        for (u32 i = 0; i < request->tileCount; ++i)
            request->entries[i].tile->flags &= ~(qmGrooveTile::kFlag_Requested | qmGrooveTile::kFlag_Seen);
    }
}

void qmGrooveManager::UpdateView(f32 x, f32 y, f32 z, f32 e1, f32 e2, f32 e3, f32 zoomX, f32 zoomY)
{
    QM_ASSERT(m_isReady);
    if (!m_isReady || !m_setup)
        return;
    // Only position and zoom count as movement; e1, e2 and e3 are stored but not compared.
    bool moved = x != m_lastView.x || y != m_lastView.y || z != m_lastView.z || zoomX != m_lastView.zoomX ||
                 zoomY != m_lastView.zoomY;
    {
        // Offsets can be set from other threads through SetOffset.
        qmScopedCriticalSection lock(m_lock);
        for (u32 g = 0; g < m_grooveCount; ++g) {
            const qmVec& a = m_grooveOffsets[g];
            const qmVec& b = m_previousOffsets[g];
            if (a.x != b.x || a.y != b.y || a.z != b.z)
                moved = true;
            m_previousOffsets[g] = a;
        }
    }
    // Taken before the reads are received, so the update that brings in the last read still walks
    // the trees.
    const bool pending = !m_pendingReads.IsEmpty();
    m_view.x = x;
    m_view.y = y;
    m_view.z = z;
    m_view.e1 = e1;
    m_view.e2 = e2;
    m_view.e3 = e3;
    m_view.zoomX = zoomX;
    m_view.zoomY = zoomY;
    m_lastView = m_view;

    // Reads are taken in before decompressed tiles, so a read whose decompression is already done
    // can come back through the queue on this same update.
    ReceiveReads();
    ReceiveDecompressed();
    if (!m_streamChecked) {
        // No tile is asked for before the tiles are checked against the
        // opened stream; the first update after that walks the trees.
        if (!CheckTilesAgainstStream())
            return;
        m_streamChecked = 1;
        // Forces one walk as soon as the tiles have been checked.
        moved = true;
    }
    if (!moved && !pending)
        return;
    for (qmListNode<qmGrooveObserver>* node = m_observers.GetHead(); node;) {
        qmGrooveObserver* observer = node->GetData();
        // The next node is taken first, so an observer may remove itself.
        node = node->GetNext();
        observer->OnGrooveUpdate(this, m_treeCount, m_trees);
    }
    // Rebuilt after the walk so the Seen flags are fresh.
    RebuildInstances();
    ReviewPendingReads();
}

void qmGrooveManager::Destroy()
{
    // Reads in flight: void the ones not yet served, then wait for every
    // answer and every decompression to come back.
    for (qmListNode<qmGrooveRequest>* node = m_pendingReads.GetHead(); node; node = node->GetNext()) {
        qmGrooveRequest* request = node->GetData();
        // Reads not yet served are cancelled; their answers still come back and are freed in
        // ReceiveReads.
        if (request->streamRequest && !request->cancelled) {
            request->streamRequest->m_doRead.store(0, std::memory_order_release);
            request->cancelled = 1;
        }
    }
    while (!m_pendingReads.IsEmpty()) {
        ReceiveReads();
        // Resident lists exist only after Build, and ReceiveDecompressed moves requests into them.
        if (m_residentLists)
            ReceiveDecompressed();
        if (m_pendingReads.IsEmpty())
            break;
        if (qmDecompressJob::GetNumThreads() == 0) {
            // Stopping the decompress jobs served everything queued before,
            // so a request still waiting for its tiles never gets them.
            for (qmListNode<qmGrooveRequest>* node = m_pendingReads.GetHead(); node;) {
                qmGrooveRequest* request = node->GetData();
                node = node->GetNext();
                // Decompressing with no message queued, after the job threads have stopped, means
                // the message will never come.
                if (request->decompressing && !request->message.IsQueued()) {
                    m_pendingReads.Remove(&request->node);
                    FreeRequest(request);
                }
            }
        }
        // Yields while waiting for the file system and the decompress job.
        SwitchToThread();
    }
    // Resident requests are freed without returning their atlas slots, because the atlases
    // themselves are released below.
    if (m_residentLists) {
        for (u32 g = 0; g < m_grooveCount; ++g)
            while (qmGrooveRequest* request = m_residentLists[g].GetFront()) {
                m_residentLists[g].Remove(&request->node);
                FreeRequest(request);
            }
        QM_DELETE_ARRAY(m_residentLists);
        m_residentLists = nullptr;
    }
    if (m_renderObjects) {
        for (u32 i = 0; i < 2 * m_grooveCount; ++i) {
            qmRenderObjectGroove* object = m_renderObjects[i];
            if (!object)
                continue;
            // Even indices belong to pass A, odd ones to pass B, as in Build.
            if (qmRenderPass* pass = i % 2 == 0 ? m_passA : m_passB)
                pass->RemoveRenderObject(object);
            qmRenderReleaseCommands::ReleaseRenderObject(object);
        }
        QM_FREE(m_renderObjects);
        m_renderObjects = nullptr;
    }
    for (qmVirtualTexture*& atlas : m_virtualTextures)
        if (atlas) {
            // Atlases and the instance buffer go through the deferred release commands rather than
            // being deleted here.
            qmRenderReleaseCommands::ReleaseVirtualTexture(atlas, false);
            atlas = nullptr;
        }
    if (m_instanceBuffer) {
        qmRenderReleaseCommands::ReleaseVertexBuffer(m_instanceBuffer, false);
        m_instanceBuffer = nullptr;
    }
    if (m_grooveOffsets)
        QM_DELETE_ARRAY(m_grooveOffsets);
    if (m_previousOffsets)
        QM_DELETE_ARRAY(m_previousOffsets);
    if (m_colours)
        QM_FREE(m_colours);
    if (m_enabled)
        QM_FREE(m_enabled);
    m_grooveOffsets = m_previousOffsets = nullptr;
    m_colours = nullptr;
    m_enabled = nullptr;
    // The trees are freed and the set file released only now, since the groove headers point into
    // that file's bytes.
    FreeTrees();
    m_grooveSetFile.Release();
    m_tileTreeFile.Release();
    m_grooveHeaders = nullptr;
    m_grooveCount = 0;
    if (m_tileStream) {
        m_tileStream->Release();
        m_tileStream = nullptr;
    }
    // The calculator stays idle until the next Build.
    m_viewCalculator.m_active = 0;
    m_setup = 0;
    m_isReady = 0;
}
