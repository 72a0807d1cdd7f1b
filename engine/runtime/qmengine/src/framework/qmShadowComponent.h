// qmShadowComponent: a soft contact shadow under its owner that follows the
// ground. Each update it reads the downward rays it queued the update before
// (through its own qmEntityQuerier, answered in the physics step between
// updates), keeps the highest ground point per ray, picks the run of points
// that belongs to the surface under the owner, and bends a grid of
// (2 x columns) by (2 x rows) quads, in world coordinates, over that profile.
// The shadow shrinks toward its centre and fades as the owner rises: at 95 % of
// the fade height above the ground it is gone.
//
// Rays: a row of `sweep count` rays across the shadow's width. While the row
// is flat only the first, middle and last are cast and the rest are
// interpolated; a row that stops being flat brings back the full row. Mode 2
// casts the middle ray alone and stretches the shadow around its hit.
//
// The image is the first frame of a 2D animation, played by an embedded
// hidden instance; SetTexture gives a texture of the caller's instead (until
// the image's frame loads). The owner's 2D animation instance, when it has
// one, moves the shadow by its "shadow_center" point (x) and "shadow_depth"
// value (z). The owner's world position is the foundation stack top while
// the owner updates its components. Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "math/qmVec.h"
#include "physics/qmCollisionMask.h"
#include "physics/qmEntityQuerier.h"
#include "render/qmAnimInstance.h"
#include "render/qmRenderObject.h"
#include "render/qmVertexBuffer.h"

class qmIndexBuffer;
class qmSceneQuery;
class qmTexture;

// The shadow's grid drawn as one indexed triangle list with the textured
// program, blended by its opacity, optionally pushed toward the camera
// around its bias point.
class qmShadowRenderObject : public qmRenderObject {
public:
    qmShadowRenderObject();
    void Pack(qmRenderPass* pass, qmRenderCommandList& list) override;

    qmVertexBuffer<qmVertexPosUV>* m_vertexBuffer;
    qmIndexBuffer* m_indexBuffer;
    qmTexture* m_texture;
    u8 m_visible;
    f32 m_opacity;
    f32 m_viewDepthOffset;
    qmVec m_biasPoint;
    u8 m_noDepthTest;
};

class qmShadowComponent : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    enum Mode : s32 { kMode_Row = 1, kMode_Centre = 2 };
    // Rays at most (the query pool is shared by every querier).
    static constexpr u32 kMaxSweeps = 64;
    // Largest half counts (the grid's indices are 16-bit).
    static constexpr u32 kMaxHalfColumns = 64;
    static constexpr u32 kMaxHalfRows = 64;
    // Ray length downward.
    static constexpr f32 kSweepLength = 1000.0f;
    // An empty hit: all three coordinates.
    static constexpr f32 kEmpty = -3.4028235e38f;

    // sceneQuery: the scene the rays run in (null: they are queued, never
    // answered).
    qmShadowComponent(qmComponentContainer* owner, qmSceneQuery* sceneQuery);
    ~qmShadowComponent() override;

    // imageFile: a 2D animation whose first sequence's first frame is the
    // shadow (null: none, give a texture with SetTexture). The grid is
    // (2 x columns) by (2 x rows) quads over halfWidth either side and height in
    // depth. Refuses (reported, false, nothing kept) a second Init, a zero
    // column or row count, counts past the limits, fewer than 3 or more
    // than kMaxSweeps rays, a negative width or height, or a mode other
    // than 1 or 2.
    bool Init(const char* imageFile, f32 halfWidth, f32 height, u32 columns, u32 rows, u64 collideAs,
              u64 collideWith, s32 mode, u32 sweepCount);

    void Update(f32 seconds) override;

    void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
    void SetOpacity(f32 opacity) { m_opacity = opacity; }
    void SetFadeParams(f32 fadeHeight, f32 minimumFade);
    // 0: the view depth offset of the owner's 2D animation instance.
    void SetDepthOffset(f32 offset, u8 flag)
    {
        m_depthOffsetOverride = offset;
        m_depthOverrideFlag = flag;
    }
    void SetHeightOffset(f32 offset) { m_heightOffset = offset; }
    void SetRayYOffset(f32 offset) { m_rayYOffset = offset; }
    // > 0: hidden while the shadow lies in that top part of the screen.
    void SetScreenLimit(f32 limit) { m_screenLimit = limit; }
    // Hits on objects whose collide-as meets this mask are ignored.
    void SetExcludedMask(u64 mask) { m_excludedMask = mask; }
    void SetUseProperties(bool centre, bool depth)
    {
        m_useCentreProperty = centre ? 1 : 0;
        m_useDepthProperty = depth ? 1 : 0;
    }
    void SetNoDepthTest(bool off) { m_renderObject.m_noDepthTest = off ? 1 : 0; }
    void SetTexture(qmTexture* texture) { m_renderObject.m_texture = texture; }

    bool IsInitialised() const { return m_hits != nullptr; }
    bool IsShown() const { return m_renderObject.m_visible != 0; }
    f32 GetFade() const { return m_fade; }
    f32 GetDepthOffset() const { return m_depthOffsetOverride; }
    u8 GetDepthOffsetFlag() const { return m_depthOverrideFlag; }
    u32 GetSweepCount() const { return m_sweepCount; }
    // Hit of one ray (kEmpty coordinates when none); a slot past the count
    // gives an empty hit.
    qmVec GetHit(u32 slot) const;
    s32 GetFirstValid() const { return m_firstValid; }
    s32 GetLastValid() const { return m_lastValid; }
    s32 GetChosen() const { return m_chosen; }
    u32 GetState() const { return m_state; }
    // Rays cast in the last update.
    u32 GetLastCastCount() const { return m_lastCastCount; }
    u32 GetGridVertexCount() const { return (2 * m_rows + 1) * (2 * m_columns + 1); }
    // Grid vertex k (row-major, 2 columns + 1 a row); zero past the count.
    qmVec GetGridPosition(u32 k) const;
    // (row / 2 rows, column / 2 columns) of vertex k.
    void GetGridUV(u32 k, f32& u, f32& v) const;
    const qmShadowRenderObject& GetRenderObject() const { return m_renderObject; }
    qmShadowRenderObject& GetRenderObject() { return m_renderObject; }
    qmEntityQuerier& GetQuerier() { return m_querier; }
    qmAnimInstance& GetImage() { return m_image; }

private:
    struct ColumnEntry {
        u32 index;
        f32 fraction;
    };

    void ReadOwnerProperties();
    // Returns true when at least one hit was taken.
    bool TakeResults();
    void ShapeRow();
    void FindRun();
    void ComputeFade(const qmVec& owner);
    void RebuildGrid();
    // False when the shadow is off screen and no rays should be cast.
    bool UpdateVisibility(const qmVec& owner);
    void CastSweeps(const qmVec& owner);
    bool IsEmpty(u32 slot) const { return m_hits[slot].y == kEmpty; }
    void EmptySlot(u32 slot) { m_hits[slot] = qmVec(kEmpty, kEmpty, kEmpty); }
    void FreeTables();

    qmShadowRenderObject m_renderObject;
    qmAnimInstance m_image;
    qmVec* m_gridPositions = nullptr;
    s32 m_mode = 0;
    u32 m_columns = 0;
    u32 m_rows = 0;
    f32 m_halfWidth = 0.0f;
    f32 m_height = 0.0f;
    f32 m_jumpThreshold = 0.5f;
    u8 m_enabled = 1;
    u8 m_firstUpdate = 1;
    f32 m_opacity = 0.75f;
    f32 m_fadeHeight = 8.0f;
    f32 m_minimumFade = 0.0f;
    f32 m_rayYOffset = 0.0f;
    f32 m_depthOffsetOverride = 0.0f;
    u8 m_depthOverrideFlag = 0;
    f32 m_heightOffset = 0.0f;
    f32 m_fade = 1.0f;
    f32 m_scale = 1.0f;
    f32 m_screenLimit = 0.0f;
    f32 m_centreOffset = 0.0f;
    f32 m_depth = 0.0f;
    qmEntityQuerier m_querier;
    qmCollisionMask m_filter;
    u64 m_excludedMask = 0;
    qmVec* m_hits = nullptr;
    qmVec* m_savedHits = nullptr;
    u8* m_touched = nullptr;
    ColumnEntry* m_columnTable = nullptr;
    f32* m_uvTable = nullptr;
    qmVec m_lastOrigin;
    s32 m_firstValid = -1;
    s32 m_lastValid = -1;
    s32 m_chosen = -1;
    u32 m_sweepsPerUpdate = 3;
    u32 m_sweepCount = 15;
    u32 m_state = 0;
    u8 m_useCentreProperty = 1;
    u8 m_useDepthProperty = 1;
    // A full row is cast until the row checks out flat.
    u8 m_needFullRow = 1;
    u32 m_lastCastCount = 0;
    u8 m_moving = 0;
};
