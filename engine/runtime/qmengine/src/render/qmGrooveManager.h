// qmGrooveManager: the grooves (named depth lanes) of a level.
//
// Each groove has a depth, parallax factors, a refraction amount, a default
// tile format and a run-time offset that scripts and entities move. The
// painted art of the grooves is cut into 64 x 64 tiles kept in quad trees
// (the tile tree file) and streamed on demand from the tile stream file (one
// LZ container per tile) into two virtual textures (DXT1 and DXT5), then
// drawn as instanced quads by two render objects per groove.
//
// Files (little-endian):
//   groove set: u32 groove count, f32 view angle, u32 page size, u32 tiles
//     per page row, u32 tile size (64), u32 second tile dimension, u32
//     border, then 52-byte groove headers (GrooveHeader).
//   tile tree: u32 tree count, then per tree 10 words (f32 depth, f32 min x,
//     min y, max x, max y, u32 kept, f32 parallax x, y, u32 node count K, u32
//     tile count T), K nodes (4 child links, first tile link; 1-based, 0 =
//     none) and T tiles (f32 x, y of the tile's corner, u32 stream offset,
//     byte size, flags (1 DXT1, 2 DXT5, else the groove's default), groove
//     index, next tile link). Both files are checked once when the manager
//     builds (CheckGrooveSet, CheckTileTrees): counts that do not match the
//     file's size, links outside the tree, links forming a cycle or reaching
//     a node or tile twice, trees deeper than kMaxTreeDepth, unknown
//     formats, sizes and values that are not numbers are reported
//     ("qmGrooveManager::IsReady(ERROR) ...") and the manager stays not
//     ready (HasFailed). A tile tree file without trees is reported and
//     built: the grooves have no tiles.
//   tile stream: a plain file of LZ containers, read through qmFileStream.
//     Once it is open, before any tile is read, every tile's bytes are
//     checked against its size: tiles outside it (all of them when it could
//     not be opened) are reported once and never read.
//
// Life: Create -> Setup (files, tile stream name, passes) -> IsReady polled
// until the files are loaded (the first true builds everything) ->
// UpdateView every frame -> Destroy (waits for reads in flight, releases GPU
// objects through the deferred release list).
//
// Game thread only; reads run on the file system job, decompression on the
// decompress job, and their results come back through queues drained by
// UpdateView.
#pragma once

#include "base/qmCriticalSection.h"
#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "files/qmFileRef.h"
#include "jobs/qmMessageQueue.h"
#include "math/qmVec.h"

class qmFileStream;
class qmFileStreamRequest;
class qmGrooveManager;
class qmRenderObjectGroove;
class qmRenderPass;
class qmVertexBufferBase;
class qmVirtualTexture;
struct qmGrooveRequest;

// One tile of a tile tree; flags carry the file's format bits and the
// run-time state.
struct qmGrooveTile {
    enum Flags : u32 {
        kFlag_DXT1 = 0x1,
        kFlag_DXT5 = 0x2,
        kFlag_Resident = 0x4,
        kFlag_Requested = 0x8,
        kFlag_Seen = 0x10,
        kFlag_ReadCompleted = 0x20,
        // Failed reads so far (two bits), and given up after too many.
        kFailureShift = 6,
        kFailureMask = 0xC0,
        kFlag_GivenUp = 0x100,
    };
    f32 x;
    f32 y;
    u32 offset;
    u32 size;
    u32 flags;
    u32 groove;
    u32 next;  // 1-based, 0 = end of the node's chain
    u32 tileId;  // virtual-texture slot while resident
};

struct qmGrooveNode {
    u32 children[4];  // 1-based, 0 = none
    u32 firstTile;    // 1-based, 0 = none
};

struct qmGrooveTree {
    f32 depth;
    f32 minX, minY, maxX, maxY;
    u32 kept;  // header word 5, not interpreted
    f32 parallaxX, parallaxY;
    u32 nodeCount;
    u32 tileCount;
    qmGrooveNode* nodes;
    qmGrooveTile* tiles;
    // This update's projected root rectangle and exact view rectangle.
    f32 boundsMinX, boundsMinY, boundsMaxX, boundsMaxY;
    f32 viewMinX, viewMinY, viewMaxX, viewMaxY;
};

// Told on every rebuild (camera, zoom or a groove offset moved, or reads
// were pending) with the manager, the tree count and the trees.
class qmGrooveObserver {
public:
    qmGrooveObserver() : m_observerNode(this) {}
    virtual ~qmGrooveObserver() {}
    virtual void OnGrooveUpdate(qmGrooveManager* manager, u32 treeCount, qmGrooveTree* trees) = 0;

    qmListNode<qmGrooveObserver> m_observerNode;
};

// Projects the trees' bounds for the current view and starts the reads of
// visible tiles; created with the manager and told first.
class qmGrooveViewCalculator : public qmGrooveObserver {
public:
    qmGrooveViewCalculator();
    void OnGrooveUpdate(qmGrooveManager* manager, u32 treeCount, qmGrooveTree* trees) override;

    u8 m_active;
    f32 m_renderWidth;
    f32 m_renderHeight;
    f32 m_margin;
    f32 m_parallaxWidenX;
    f32 m_parallaxWidenY;
    f32 m_parallaxLimit;  // 0: no limit
};

class qmGrooveManager {
public:
    static constexpr u32 kGrooveHeaderSize = 52;
    static constexpr u32 kMaxInstances = 65536;
    static constexpr u32 kInstanceStride = 12;
    static constexpr u32 kMaxTilesPerRequest = 64;
    static constexpr u32 kMaxPendingReads = 16;
    static constexpr u32 kMaxTreeDepth = 48;
    static constexpr u32 kTileSize = 64;
    static constexpr u32 kMaxGrooves = 256;
    // Reads of one tile run that may fail before its tiles are given up.
    static constexpr u32 kMaxReadAttempts = 3;

    struct GrooveHeader {
        char m_name[32];
        f32 m_parallaxX;
        f32 m_parallaxY;
        f32 m_refraction;
        u32 m_format;  // 4 DXT1, 5 DXT5
        f32 m_depth;
    };

    qmGrooveManager();
    ~qmGrooveManager();
    qmGrooveManager(const qmGrooveManager&) = delete;
    qmGrooveManager& operator=(const qmGrooveManager&) = delete;

    // An empty manager from the Engine heap (block "Groove Manager"); free it
    // with QM_DELETE after Destroy.
    static qmGrooveManager* Create();

    // Unbuilt state; keeps both data files (the references are moved in) and
    // the passes (A: DXT1 tiles, B: DXT5 tiles) and opens or shares the tile
    // stream.
    void Setup(const char* tileStreamName, qmFileRef&& grooveSetFile, qmFileRef&& tileTreeFile, qmRenderPass* passA,
               qmRenderPass* passB);
    // False until both files are loaded; the first call that finds them
    // loaded builds everything. Files that fail their checks are reported
    // once and keep the manager not ready.
    bool IsReady();
    // Offsets to 0, colours to 0, every groove enabled, last view cleared, the
    // view calculator active (only once set up).
    void Reset();
    // Per frame: camera eye, forward direction, zoom x and y.
    void UpdateView(f32 x, f32 y, f32 z, f32 e1, f32 e2, f32 e3, f32 zoomX, f32 zoomY);
    // Cancels and drains the reads in flight, releases everything (GPU
    // objects through the deferred release list), files and tile stream.
    void Destroy();

    u32 GetGrooveCount() const;
    // First groove with that name; a missing name is reported and gives 0.
    u32 GetIndex(const char* name) const;
    bool NameExist(const char* name) const;
    qmVec GetOffset(u32 grooveIndex) const;
    void SetOffset(u32 grooveIndex, const qmVec& offset);
    const GrooveHeader* GetGrooveHeader(u32 grooveIndex) const;
    f32 GetGrooveDepth(u32 grooveIndex) const;
    // (px, py, 0).
    qmVec GetParallax(u32 grooveIndex) const;
    void SetColour(u32 grooveIndex, u32 colour);
    void SetEnabled(u32 grooveIndex, bool enabled);
    // The view angle of the groove set (radians).
    f32 GetViewAngle() const { return m_viewAngle; }

    // p z + (1 - p) for p > 0, else p + 1 - p / z.
    static f32 ParallaxFactor(f32 parallax, f32 zoom);

    // The checks the manager runs on its files' bytes before it builds from
    // them; tools and tests call them on bytes in memory. Each reports the
    // first fault ("qmGrooveManager::IsReady(ERROR) ...") and answers false.
    // The tile tree check takes the groove count of the checked groove set
    // and the tile stream's size (kAnyStreamSize: not known yet; tiles are
    // then only kept below 4 GB); its scratch memory comes from the
    // Miscellaneous heap.
    static constexpr u32 kAnyStreamSize = 0xFFFFFFFFu;
    static bool CheckGrooveSet(const u8* data, u32 size);
    static bool CheckTileTrees(const u8* data, u32 size, u32 grooveCount, u32 streamSize);

    void AddObserver(qmGrooveObserver* observer);
    void RemoveObserver(qmGrooveObserver* observer);

    bool IsSetup() const { return m_setup != 0; }
    bool HasFailed() const { return m_failed != 0; }
    // Which file made the manager fail (the manager knows its files by
    // reference only; whoever named them reports the name).
    enum FailedFile { kFailed_None, kFailed_GrooveSet, kFailed_TileTree };
    FailedFile GetFailedFile() const { return m_failedFile; }
    u32 GetTreeCount() const { return m_treeCount; }
    qmGrooveTree* GetTrees() const { return m_trees; }
    u32 GetPendingReadCount() const { return m_pendingReads.GetSize(); }
    u32 GetResidentRequestCount(u32 grooveIndex) const;
    // Tiles in the virtual textures now, and tiles made resident since the
    // manager was set up (a tile that leaves the view and comes back counts
    // again): the second grows while the view moves over new tiles.
    u32 GetResidentTileCount() const;
    u32 GetArrivedTileCount() const { return m_arrivedTiles; }
    u32 GetInstanceCount() const;
    qmVertexBufferBase* GetInstanceBuffer() const { return m_instanceBuffer; }
    // Index 2g: DXT1 tiles of groove g; 2g + 1: DXT5 tiles.
    qmRenderObjectGroove* GetRenderObject(u32 index) const;
    // 0: DXT1, 1: DXT5.
    qmVirtualTexture* GetVirtualTexture(u32 format) const;
    qmGrooveViewCalculator& GetViewCalculator() { return m_viewCalculator; }

    // The view of the current update (read by the view calculator).
    struct View {
        f32 x, y, z;
        f32 e1, e2, e3;
        f32 zoomX, zoomY;
    };
    const View& GetView() const { return m_view; }
    f32 GetCosViewAngle() const { return m_cosViewAngle; }

    // Starts the reads of a visible node's tiles from its first tile that is
    // neither resident nor requested (view calculator).
    void RequestNodeTiles(qmGrooveTree* tree, qmGrooveNode* node);

private:
    friend class qmGrooveViewCalculator;

    bool Build();
    bool ReadGrooveSet();
    bool ReadTileTrees();
    // Gives up the tiles outside the opened tile stream (all of them without
    // one); true once that is done, false while the stream is still opening.
    bool CheckTilesAgainstStream();
    void ReportBadData(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FreeTrees();
    void ReceiveReads();
    void ReceiveDecompressed();
    void RebuildInstances();
    void ReviewPendingReads();
    void StartRead(qmGrooveRequest* request);
    void FailRead(qmGrooveRequest* request, bool corrupt);
    void DropResident(qmGrooveRequest* request);
    void FreeRequest(qmGrooveRequest* request);
    qmGrooveRequest* NewRequest(qmGrooveTree* tree, qmGrooveTile* first);
    u32 TileFormat(const qmGrooveTile& tile) const;
    static void OnDecompressed(struct qmDecompressInfo* info);

    View m_lastView;
    u8 m_setup;
    u8 m_isReady;
    u8 m_failed;
    u8 m_streamChecked;
    FailedFile m_failedFile;
    qmRenderPass* m_passB;
    f32 m_viewAngle;
    f32 m_invCosViewAngle;
    f32 m_tanViewAngle;
    f32 m_cosViewAngle;
    u32 m_pageSize;
    f32 m_tilesPerRow;
    qmFileRef m_grooveSetFile;
    qmFileRef m_tileTreeFile;
    const u8* m_grooveHeaders;
    u32 m_grooveCount;
    u32* m_colours;
    u8* m_enabled;
    qmVec* m_grooveOffsets;
    qmVec* m_previousOffsets;
    qmRenderObjectGroove** m_renderObjects;
    u32 m_treeCount;
    qmGrooveTree* m_trees;
    f32 m_halfInnerX;
    f32 m_halfInnerY;
    f32 m_borderRatio;
    f32 m_innerRatio;
    u32 m_tileSize;
    u32 m_tileSize2;
    u32 m_border;
    qmRenderPass* m_passA;
    qmVirtualTexture* m_virtualTextures[2];
    qmVertexBufferBase* m_instanceBuffer;
    qmList<qmGrooveRequest>* m_residentLists;
    u32 m_arrivedTiles;
    qmList<qmGrooveRequest> m_pendingReads;
    qmFileStream* m_tileStream;
    qmList<qmGrooveObserver> m_observers;
    qmGrooveViewCalculator m_viewCalculator;
    View m_view;
    qmCriticalSection m_lock;
    qmMessageQueue m_grooveQueue;
};
