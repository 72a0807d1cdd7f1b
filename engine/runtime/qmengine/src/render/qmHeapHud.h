// qmHeapHUD: the heap overlay in the "Heap HUD" pass. For every named heap
// it shows the heap's name and two bars 1024 texels wide: a map of the
// heap's address range (used and free cells) and a summary (used bytes,
// then the largest free block, then the rest of the free space). It is up
// while "PerfHUD|Show Fragmentation" is on and the performance display is
// shown. One heap's bars are rebuilt every 5 updates, so all eight take 40.
//
// Game thread only; textures and the bar quad go back through the deferred
// release list.
#pragma once

#include "base/qmTypes.h"

class qmCamera;
class qmRenderObjectVertices;
class qmRenderPass;
class qmTextComponent;
class qmTexture;
class qmHeap;
struct qmVertexPosUV;
template <typename TVertex>
class qmVertexBuffer;

class qmHeapHUD {
public:
    static constexpr u32 kNumHeaps = 8;
    static constexpr u32 kNumBars = 18;
    static constexpr u32 kBarTexels = 1024;
    static constexpr u32 kUpdateInterval = 5;
    static constexpr u32 kFontPixelSize = 60;

    // Keeps the pass (and disables it) and registers the
    // "PerfHUD|Show Fragmentation" switch.
    explicit qmHeapHUD(qmRenderPass* pass);
    // Deletes the texts and bars; the camera leaves the pass; the quad and
    // textures go to the deferred release list.
    ~qmHeapHUD();
    qmHeapHUD(const qmHeapHUD&) = delete;
    qmHeapHUD& operator=(const qmHeapHUD&) = delete;

    // The pass camera, the bar quad, the heap names, the 18 first textures
    // (black, then red) and the bars.
    void Init();
    // Every frame; perfHudShown: the performance display is up.
    void Update(bool perfHudShown);

    void SetShown(bool on) { m_shown = on ? 1 : 0; }
    bool IsShown() const { return m_shown != 0; }
    // The heap whose bars the last refresh rebuilt (-1 before the first),
    // and how many refreshes ran.
    s32 GetLastRefreshedHeap() const { return m_lastRefreshedHeap; }
    u32 GetRefreshCount() const { return m_refreshCount; }
    // The last refresh's two rows (map, then summary), ARGB texels.
    const u32* GetMapRow() const { return m_mapRow; }
    const u32* GetSummaryRow() const { return m_summaryRow; }

    // Whether heap index i exists (carved and initialised).
    static bool HeapExists(u32 index);
    // The texels of a bar's first texture: opaque black, then opaque red.
    static u32 InitialTexel(u32 texel) { return texel < kBarTexels / 2 ? 0xFF000000u : 0xFFFF0000u; }

private:
    void RefreshHeap(u32 index);

    qmRenderPass* m_renderPass;
    qmCamera* m_camera;
    qmVertexBuffer<qmVertexPosUV>* m_barQuad;
    qmTextComponent* m_texts[kNumHeaps];
    qmTexture* m_textures[kNumBars];
    qmRenderObjectVertices* m_bars[kNumBars];
    u32 m_updateInterval;
    u8 m_shown;
    u32 m_frame;
    u32 m_nextHeap;
    s32 m_lastRefreshedHeap;
    u32 m_refreshCount;
    u32 m_mapRow[kBarTexels];
    u32 m_summaryRow[kBarTexels];
};
