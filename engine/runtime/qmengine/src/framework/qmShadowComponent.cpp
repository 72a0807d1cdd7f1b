// qmShadowComponent: rays down from the owner, the ground profile they give,
// the fade by height and the grid bent over the profile; and its render
// object's draw.
#include "framework/qmShadowComponent.h"

#include <cmath>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "component/qmComponentContainer.h"
#include "d3d9/D3D9Types.h"
#include "math/qmBox.h"
#include "math/qmFoundationStack.h"
#include "math/qmQuaternion.h"
#include "memory/qmMemory.h"
#include "physics/qmPhysicsComponent.h"
#include "render/qmAnim.h"
#include "render/qmAnimFrame.h"
#include "render/qmCamera.h"
#include "render/qmIndexBuffer.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmShaders.h"

namespace {

// Textured drawing.
constexpr s32 kShadowProgram = 5;

}  // namespace

// ---------------------------------------------------------------- qmShadowRenderObject

qmShadowRenderObject::qmShadowRenderObject()
    : qmRenderObject(0),
      m_vertexBuffer(nullptr),
      m_indexBuffer(nullptr),
      m_texture(nullptr),
      m_visible(0),
      m_opacity(0.0f),
      m_viewDepthOffset(0.0f),
      m_noDepthTest(0)
{
}

void qmShadowRenderObject::Pack(qmRenderPass* pass, qmRenderCommandList& list)
{
    // Skipped when any of these holds: no texture, hidden, an opacity of exactly 0, a missing
    // buffer, or a null index buffer. A negative opacity passes this test and is drawn at alpha 0
    // after the clamp below.
    if (!m_texture || !m_visible || m_opacity == 0.0f || !m_vertexBuffer || !m_indexBuffer || m_indexBuffer->IsNull())
        return;
    const qmCamera* camera = &qmRenderPass::CameraOf(pass);
    // The grid is in world coordinates: no world matrix.
    qmMatrix44 viewProjection;
    // A non-zero offset, set by Update from the override or the owner's animation, biases depth
    // around m_biasPoint, the chosen ground hit.
    if (m_viewDepthOffset != 0.0f)
        camera->GetViewProjectionWithDepthBias(viewProjection, m_viewDepthOffset, m_biasPoint);
    else
        viewProjection = camera->GetViewProjection();
    qmShaderProgram* program = qmShaders::GetProgram(kShadowProgram);
    // Depth testing is off for this draw only; it is restored at the end from the pass's state
    // block, or to 1 with no pass.
    if (m_noDepthTest)
        list.SetDepthTest(0);
    list.SetShader(program);
    // Four constant registers carry the 4x4 view-projection matrix.
    list.SetVertexShaderConstantF(0, viewProjection.m, 4);
    list.SetIndexSource(m_indexBuffer);
    list.SetStreamSource(m_vertexBuffer);
    list.SetTexture(0, m_texture);
    const f32 clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    list.SetPixelShaderConstantF(0, clear, 1);
    // The clamped opacity becomes the top byte of a white colour: 0.75 gives 191.25, truncated to
    // 191 (0xBF), so the colour is 0xBFFFFFFF.
    f32 opacity = m_opacity < 0.0f ? 0.0f : (m_opacity > 1.0f ? 1.0f : m_opacity);
    const u32 alpha = static_cast<u32>(opacity * 255.0f);
    list.SetPixelShaderColor(1, (alpha << 24) | 0x00FFFFFFu);
    // One triangle per three indices: with columns = rows = 1 the buffer holds 24 indices, so 8
    // triangles over 9 vertices.
    list.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, m_vertexBuffer->GetCount(), 0, m_indexBuffer->GetCount() / 3);
    list.UnsetShader(program);
    if (m_noDepthTest)
        list.SetDepthTest(pass ? pass->GetStateBlock().m_depthTest : 1);
}

// ---------------------------------------------------------------- qmShadowComponent

qmShadowComponent::qmShadowComponent(qmComponentContainer* owner, qmSceneQuery* sceneQuery)
    : qmComponent(owner), m_querier(owner, sceneQuery)
{
}

qmShadowComponent::~qmShadowComponent()
{
    // The tables are freed first. The buffers go to the release commands with their pointers
    // cleared, then the image's animation is released.
    FreeTables();
    if (m_renderObject.m_vertexBuffer)
        qmRenderReleaseCommands::ReleaseVertexBuffer(m_renderObject.m_vertexBuffer, false);
    if (m_renderObject.m_indexBuffer)
        qmRenderReleaseCommands::ReleaseIndexBuffer(m_renderObject.m_indexBuffer, false);
    m_renderObject.m_vertexBuffer = nullptr;
    m_renderObject.m_indexBuffer = nullptr;
    m_image.ReleaseAnim();
    // The render object's own destructor leaves its pass.
}

void qmShadowComponent::FreeTables()
{
    // Used by Init's failure path and by the destructor. Every pointer is cleared afterwards, so
    // IsInitialised, which tests m_hits, becomes false.
    QM_DELETE_ARRAY(m_gridPositions);
    QM_DELETE_ARRAY(m_hits);
    QM_DELETE_ARRAY(m_savedHits);
    QM_DELETE_ARRAY(m_touched);
    QM_DELETE_ARRAY(m_columnTable);
    QM_DELETE_ARRAY(m_uvTable);
    m_gridPositions = m_hits = m_savedHits = nullptr;
    m_touched = nullptr;
    m_columnTable = nullptr;
    m_uvTable = nullptr;
}

void qmShadowComponent::SetFadeParams(f32 fadeHeight, f32 minimumFade)
{
    // The negated test also refuses zero and NaN, because ComputeFade divides by this height.
    // minimumFade is kept as given.
    if (!(fadeHeight > 0.0f)) {
        qmSystem::DebugPrint("qmShadowComponent::SetFadeParams(ERROR) The fade height must be positive (%f)\n",
                             static_cast<double>(fadeHeight));
        return;
    }
    m_fadeHeight = fadeHeight;
    m_minimumFade = minimumFade;
}

bool qmShadowComponent::Init(const char* imageFile, f32 halfWidth, f32 height, u32 columns, u32 rows, u64 collideAs,
                             u64 collideWith, s32 mode, u32 sweepCount)
{
    // Initialised means m_hits is set, which only happens after every table has been allocated.
    if (IsInitialised()) {
        qmSystem::DebugPrint("qmShadowComponent::Init(ERROR) The shadow is initialised already\n");
        return false;
    }
    // The 64 limits keep the largest grid at 129 x 129 = 16641 vertices, inside 16-bit indices. At
    // least 3 rays gives distinct first, middle and last slots and keeps ShapeRow's divisors (mid
    // and n/2 - 1) non-zero. The negated width and height tests also refuse NaN.
    if (columns == 0 || rows == 0 || columns > kMaxHalfColumns || rows > kMaxHalfRows || sweepCount < 3 ||
        sweepCount > kMaxSweeps || !(halfWidth >= 0.0f) || !(height >= 0.0f) ||
        (mode != kMode_Row && mode != kMode_Centre)) {
        qmSystem::DebugPrint("qmShadowComponent::Init(ERROR) Bad settings: %u x %u cells, %u sweeps, width %f, "
                             "height %f, mode %d\n",
                             columns, rows, sweepCount, static_cast<double>(halfWidth), static_cast<double>(height),
                             mode);
        return false;
    }
    // With no current heap nothing is allocated, and the check below reports the lack of memory.
    qmHeap* heap = qmGetCurrentHeap();
    // Each row has 2 x columns + 1 vertices: columns = 2, rows = 1 gives 5 per row over 3 rows, 15
    // vertices.
    const u32 vertexCount = (2 * rows + 1) * (2 * columns + 1);
    const u32 gridColumns = 2 * columns + 1;
    if (heap) {
        m_gridPositions = QM_NEW_ARRAY(heap, qmVec, vertexCount);
        m_hits = QM_NEW_ARRAY(heap, qmVec, sweepCount);
        m_savedHits = QM_NEW_ARRAY(heap, qmVec, sweepCount);
        m_touched = QM_NEW_ARRAY(heap, u8, sweepCount);
        m_columnTable = QM_NEW_ARRAY(heap, ColumnEntry, gridColumns);
        m_uvTable = QM_NEW_ARRAY(heap, f32, 2 * vertexCount);
    }
    // If any table fails, all are freed and the component stays uninitialised, so a later Init is
    // not refused as a second one.
    if (!m_gridPositions || !m_hits || !m_savedHits || !m_touched || !m_columnTable || !m_uvTable) {
        qmSystem::DebugPrint("qmShadowComponent::Init(ERROR) No memory for the shadow's tables\n");
        FreeTables();
        return false;
    }

    m_halfWidth = halfWidth;
    m_height = height;
    m_columns = columns;
    m_rows = rows;
    m_mode = mode;
    m_sweepCount = sweepCount;
    m_sweepsPerUpdate = mode == kMode_Centre ? 1 : 3;

    // Every slot starts empty and the saved copy matches it, so a ShapeRow that restores saved
    // hits before any full row restores empties.
    for (u32 i = 0; i < sweepCount; ++i) {
        EmptySlot(i);
        m_savedHits[i] = m_hits[i];
        m_touched[i] = 0;
    }

    // Index and vertex buffers.
    const u32 indexCount = 24 * columns * rows;
    m_renderObject.m_indexBuffer = QM_NEW(heap) qmIndexBuffer(false, indexCount, 0);
    m_renderObject.m_vertexBuffer =
        QM_NEW(heap) qmVertexBuffer<qmVertexPosUV>(vertexCount, qmVertexBufferBase::kUsageDynamic, "Shadow Component");
    if (qmVertexPosUV* vertices = m_renderObject.m_vertexBuffer ? m_renderObject.m_vertexBuffer->LockVertices(0)
                                                                 : nullptr) {
        // Zeroed so the buffer holds no stale data before the first RebuildGrid.
        std::memset(vertices, 0, sizeof(qmVertexPosUV) * vertexCount);
        m_renderObject.m_vertexBuffer->Unlock();
    }

    // Column table: which rays each grid column lies between.
    for (u32 j = 0; j < gridColumns; ++j) {
        // t places grid column j along the ray row, from 0 to sweepCount - 1. With columns = 2 and
        // 15 rays, j = 3 gives 3/4 x 14 = 10.5, so index 10 and fraction 0.5; j = 4 gives exactly
        // 14. The clamp keeps rounding from naming a slot past the last.
        const f32 t = static_cast<f32>(j) / static_cast<f32>(2 * columns) * static_cast<f32>(sweepCount - 1);
        const f32 whole = std::floor(t);
        u32 index = static_cast<u32>(whole);
        if (index > sweepCount - 1)
            index = sweepCount - 1;
        m_columnTable[j].index = index;
        m_columnTable[j].fraction = t - whole;
    }

    for (u32 k = 0; k < vertexCount; ++k) {
        m_gridPositions[k] = qmVec(0.0f, 0.0f, 0.0f);
        // u runs down the rows and v across the columns. With columns = 2 and rows = 1, vertex 7
        // is row 1, column 2, so u = 1/2 and v = 2/4.
        m_uvTable[2 * k] = static_cast<f32>(k / gridColumns) / static_cast<f32>(2 * rows);
        m_uvTable[2 * k + 1] = static_cast<f32>(k % gridColumns) / static_cast<f32>(2 * columns);
    }

    // Two triangles a quad.
    if (m_renderObject.m_indexBuffer && !m_renderObject.m_indexBuffer->IsNull()) {
        if (u16* indices = static_cast<u16*>(m_renderObject.m_indexBuffer->Lock(0))) {
            const u32 quads = 4 * columns * rows;
            for (u32 q = 0; q < quads; ++q) {
                // a is the quad's top-left vertex: its column (q mod 2c) plus its row times the
                // vertices per row. b is the vertex below a. With columns = 2, quad 5 is row 1,
                // column 1, so a = 6, b = 11, and the triangles are (6, 11, 7) and (7, 12, 11).
                const u32 a = q % (2 * columns) + (q / (2 * columns)) * gridColumns;
                const u32 b = a + gridColumns;
                u16* out = indices + 6 * q;
                out[0] = static_cast<u16>(a);
                out[1] = static_cast<u16>(b);
                out[2] = static_cast<u16>(a + 1);
                out[3] = static_cast<u16>(a + 1);
                out[4] = static_cast<u16>(b + 1);
                out[5] = static_cast<u16>(b);
            }
            m_renderObject.m_indexBuffer->Unlock();
        }
    }

    qmRenderPass* translucent = qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent);
    if (imageFile) {
        // The image instance only supplies a texture: it plays in the translucent pass but stays
        // hidden.
        m_image.SetRenderPass(translucent);
        m_image.PlaySequence(imageFile, true, 0, -1);
        m_image.SetVisible(false);
    }
    m_renderObject.m_visible = 0;
    m_renderObject.m_opacity = 0.0f;
    qmBox bounds;
    bounds.FromMinMax(qmVec(-halfWidth, 0.0f, -height), qmVec(halfWidth, 0.5f, height));
    m_renderObject.SetLocalBounds(bounds);
    if (translucent)
        translucent->AddRenderObject(&m_renderObject);

    m_filter = qmCollisionMask(collideAs, collideWith);
    // m_firstUpdate keeps the shadow hidden and its grid unbuilt until CastSweeps runs with a run
    // chosen. m_needFullRow makes the first cast a full row.
    m_firstUpdate = 1;
    m_needFullRow = 1;
    m_state = 0;
    return true;
}

qmVec qmShadowComponent::GetHit(u32 slot) const
{
    // Also empty before Init.
    if (!m_hits || slot >= m_sweepCount)
        return qmVec(kEmpty, kEmpty, kEmpty);
    return m_hits[slot];
}

qmVec qmShadowComponent::GetGridPosition(u32 k) const
{
    if (!m_gridPositions || k >= GetGridVertexCount())
        return qmVec(0.0f, 0.0f, 0.0f);
    return m_gridPositions[k];
}

void qmShadowComponent::GetGridUV(u32 k, f32& u, f32& v) const
{
    u = v = 0.0f;
    if (!m_uvTable || k >= GetGridVertexCount())
        return;
    u = m_uvTable[2 * k];
    v = m_uvTable[2 * k + 1];
}

void qmShadowComponent::Update(f32 seconds)
{
    // Nothing past the image update happens until a texture is known, so no rays are cast without
    // one.
    if (!m_renderObject.m_vertexBuffer || !IsInitialised())
        return;
    m_image.Update(seconds);
    // A loaded first frame of the image replaces any texture given with SetTexture.
    if (qmAnim* anim = m_image.GetAnim()) {
        qmAnimFrame* frame = anim->GetFrame(0);
        if (frame && frame->IsLoaded())
            m_renderObject.m_texture = &frame->GetTexture();
    }
    if (!m_renderObject.m_texture)
        return;

    m_querier.Update(seconds);
    qmVec owner(0.0f, 0.0f, 0.0f);
    // The owner's position is the foundation stack's top; with an empty stack the origin is used.
    if (qmFoundationStack::GetDepth() > 0) {
        qmQuaternion rotation;
        qmVec scale;
        qmFoundationStack::GetTop(owner, rotation, scale);
    }
    ReadOwnerProperties();

    // Results answer the rays queued in the previous update. Without any, the earlier hits, run
    // and fade stand.
    if (TakeResults()) {
        ShapeRow();
        if (m_chosen >= 0)
            ComputeFade(owner);
    }

    // Row mode counts as moving only past 0.1 from m_lastOrigin (squared distance over 0.01): a
    // move of (0.05, 0.05, 0) gives 0.005 and counts as still. m_lastOrigin changes only when the
    // grid is rebuilt, so small moves add up until they cross the threshold. Centre mode always
    // counts as moving.
    if (m_mode == kMode_Row) {
        const qmVec moved = owner - m_lastOrigin;
        m_moving = (moved.x * moved.x + moved.y * moved.y + moved.z * moved.z) > 0.01f ? 1 : 0;
    } else {
        m_moving = 1;
    }
    if (m_chosen >= 0 && !m_firstUpdate && m_moving) {
        m_lastOrigin = owner;
        m_renderObject.m_biasPoint = m_hits[m_chosen];
        // A zero override falls back to the owner animation's view Z offset plus 0.05, or to 0.05
        // alone with no animation instance.
        f32 depthOffset = m_depthOffsetOverride;
        if (depthOffset == 0.0f) {
            const qmAnimInstance* anim = qmGetComponent<qmAnimInstance>(GetOwner());
            depthOffset = (anim ? anim->GetViewZOffset() : 0.0f) + 0.05f;
        }
        m_renderObject.m_viewDepthOffset = depthOffset;
        RebuildGrid();
    }

    // Visibility, opacity and transform are refreshed every update, even when no rays are cast.
    const bool mayCast = UpdateVisibility(owner);
    // A zero cast count tells the next ShapeRow that no full row was cast.
    if (m_enabled && m_moving && mayCast)
        CastSweeps(owner);
    else
        m_lastCastCount = 0;
}

void qmShadowComponent::ReadOwnerProperties()
{
    const qmAnimInstance* anim = qmGetComponent<qmAnimInstance>(GetOwner());
    if (!anim)
        return;
    if (m_useCentreProperty) {
        // The offset is the animation's x plus the property's x in world units, negated when the
        // animation's x scale is negative. Without the property, the previous offset stays.
        const qmAnbProperty centre = anim->FindPropertyByName("shadow_center");
        if (!centre.IsNull()) {
            const f32 offset = anim->m_position.x + centre.GetX() * qmAnbFormat::kPixelScale;
            m_centreOffset = anim->m_scale.x < 0.0f ? -offset : offset;
        }
    }
    if (m_useDepthProperty) {
        const qmAnbProperty depth = anim->FindPropertyByName("shadow_depth");
        if (!depth.IsNull()) {
            // Float and int values are accepted; any other type asserts and leaves the depth
            // unchanged.
            if (depth.GetType() == qmAnbFormat::ANB_PROPERTY_FLOAT)
                m_depth = depth.GetFloat();
            else if (depth.GetType() == qmAnbFormat::ANB_PROPERTY_INT)
                m_depth = static_cast<f32>(depth.GetInt());
            else
                QM_ASSERT_MSG(false, "shadow_depth anx property must be either an int or float type");
        }
    }
}

bool qmShadowComponent::TakeResults()
{
    const u32 answered = m_querier.GetResultCount();
    // With no answered queries, the previous hits stand and false is returned, so ShapeRow and
    // ComputeFade are skipped.
    if (answered == 0)
        return false;
    const qmQueryRecord* records[kMaxSweeps];
    const u32 count = m_querier.GetResultEntities(records, kMaxSweeps);
    const u32 n = m_sweepCount;
    const u32 mid = n / 2;

    m_firstValid = m_lastValid = m_chosen = -1;
    // The previous hits are saved before every slot is emptied, so ShapeRow can fall back on them
    // after a partial cast.
    for (u32 i = 0; i < n; ++i) {
        m_savedHits[i] = m_hits[i];
        EmptySlot(i);
        m_touched[i] = 0;
    }

    bool anyHit = false;
    for (u32 r = 0; r < count && r < kMaxSweeps; ++r) {
        // The user value is the slot CastSweeps passed with the ray. A slot past the count asserts
        // and is skipped.
        const u32 slot = records[r]->GetUserValue();
        QM_ASSERT_TEXT(slot < n, "m_curValidPos < m_totalNumCasts");
        if (slot >= n)
            continue;
        for (const HitResultList::Bucket* b = records[r]->GetResults().GetHead(); b; b = b->pNext) {
            // Any bucket, even one that is then ignored, makes the result true.
            anyHit = true;
            const qmVec& point = b->hit.b;
            // Only a point higher than the slot's current one counts, so the highest hit wins. The
            // empty value is the lowest float, so the first hit always counts.
            if (!(point.y > m_hits[slot].y))
                continue;
            const qmCollisionMask* mask = b->hit.component ? b->hit.component->GetCollisionMask() : nullptr;
            // A hit on an excluded object empties the slot, discarding higher points already taken
            // from this ray; later buckets may fill it again.
            if (mask && (mask->GetCollideAs() & m_excludedMask) != 0) {
                EmptySlot(slot);
                continue;
            }
            m_hits[slot] = point;
        }
        // Only outer slots hit this time are marked, and only marked slots are pulled in by
        // ShapeRow; the middle slot never is.
        if (!IsEmpty(slot) && slot != mid)
            m_touched[slot] = 1;
    }

    f32 lowest = 0.0f;
    f32 highest = 0.0f;
    // First and last valid are the non-empty slots with the lowest and highest x, not the lowest
    // and highest index.
    for (u32 i = 0; i < n; ++i) {
        if (IsEmpty(i))
            continue;
        if (m_firstValid < 0 || m_hits[i].x < lowest) {
            m_firstValid = static_cast<s32>(i);
            lowest = m_hits[i].x;
        }
        if (m_lastValid < 0 || m_hits[i].x > highest) {
            m_lastValid = static_cast<s32>(i);
            highest = m_hits[i].x;
        }
    }
    return anyHit;
}

void qmShadowComponent::ShapeRow()
{
    const u32 n = m_sweepCount;
    const u32 mid = n / 2;
    const f32 w = m_halfWidth;
    // shrink is 1 - fade x scale: at full fade and scale 1 it is 0 and no hit moves. It grows as
    // the fade drops.
    const f32 shrink = 1.0f - m_fade * m_scale;
    const bool castAll = m_lastCastCount == n;
    const bool centreHit = !IsEmpty(mid);
    const f32 centreY = m_hits[mid].y;

    // Pull the outer hits toward the centre as the shadow shrinks.
    for (u32 i = 0; i < n; ++i) {
        if (!m_touched[i] || IsEmpty(i))
            continue;
        f32 moved;
        if (i < mid) {
            // With 15 rays, w = 1 and shrink 0.5, slot 0 moves 0.5 inward and slot 6 moves (1 -
            // 6/7) x 0.5 ≈ 0.07. On the right, slot 14 gets (14 - 7.5)/6.5 x 0.5 = 0.5.
            moved = (w - static_cast<f32>(i) * w / static_cast<f32>(mid)) * shrink;
            m_hits[i].x += moved;
        } else {
            const f32 half = static_cast<f32>(n) / 2.0f;
            moved = (static_cast<f32>(i) - half) * w / (half - 1.0f) * shrink;
            m_hits[i].x -= moved;
        }
        // After a full-row cast with a centre hit, each moved hit's height is also blended toward
        // the centre's, using the moved distance as the blend factor: a move of 0.5 takes it
        // halfway.
        if (castAll && centreHit)
            m_hits[i].y += moved * (centreY - m_hits[i].y);
    }

    if (m_mode == kMode_Centre) {
        // Centre mode rebuilds the row from the middle hit. The ends sit w x fade x scale either
        // side, and the slots between are spaced evenly: w = 1, fade 0.5, 15 rays gives ends at
        // ±0.5 and a spacing of 1/14. Without a centre hit the row stays as taken and FindRun
        // chooses nothing.
        if (centreHit) {
            const f32 reach = w * m_fade * m_scale;
            m_hits[0] = m_hits[mid];
            m_hits[n - 1] = m_hits[mid];
            m_hits[0].x -= reach;
            m_hits[n - 1].x += reach;
            for (u32 i = 1; i + 1 < n; ++i) {
                const f32 t = static_cast<f32>(i) / static_cast<f32>(n - 1);
                m_hits[i] = m_hits[0] + (m_hits[n - 1] - m_hits[0]) * t;
            }
            m_firstValid = 0;
            m_lastValid = static_cast<s32>(n - 1);
        }
    } else {
        // With the default jump threshold of 0.5, ends within 0.1 of the centre's height count as
        // flat. Flat also needs the extreme-x hits in the first and last slots, and a centre hit.
        const f32 flatness = m_jumpThreshold / 5.0f;
        const bool flat = m_firstValid == 0 && m_lastValid == static_cast<s32>(n - 1) && centreHit &&
                          std::fabs(m_hits[0].y - centreY) < flatness &&
                          std::fabs(m_hits[n - 1].y - centreY) < flatness;
        if (flat) {
            // A flat full row switches casting to three rays. A flat three-ray result fills the
            // slots between the ends by linear interpolation.
            if (castAll) {
                m_needFullRow = 0;
            } else {
                for (u32 i = 1; i + 1 < n; ++i) {
                    const f32 t = static_cast<f32>(i) / static_cast<f32>(n - 1);
                    m_hits[i] = m_hits[0] + (m_hits[n - 1] - m_hits[0]) * t;
                }
            }
        } else {
            // When not flat, a partial result is dropped for the saved hits and a full row is
            // requested. The state adds 1 when the first slot is not the lowest-x hit and 2 when
            // the last is not the highest, so 3 for both.
            if (!castAll)
                for (u32 i = 0; i < n; ++i)
                    m_hits[i] = m_savedHits[i];
            m_needFullRow = 1;
            m_state = 2u * (m_lastValid != static_cast<s32>(n - 1) ? 1u : 0u) + (m_firstValid != 0 ? 1u : 0u);
        }
    }
    FindRun();
}

void qmShadowComponent::FindRun()
{
    m_chosen = -1;
    if (m_firstValid < 0 || m_lastValid < m_firstValid)
        return;
    const f32 centreY = m_hits[m_sweepCount / 2].y;
    const bool centreHit = !IsEmpty(m_sweepCount / 2);
    // A slot belongs when the centre was hit and the slot's height is within the jump threshold of
    // the centre's.
    auto belongs = [&](s32 slot) {
        return centreHit && !IsEmpty(static_cast<u32>(slot)) && std::fabs(m_hits[slot].y - centreY) < m_jumpThreshold;
    };
    // The leftmost stretch of consecutive belonging slots is taken, and it need not include the
    // middle slot. With none, first and last become -1 and nothing is chosen.
    s32 first = m_firstValid;
    while (first <= m_lastValid && !belongs(first))
        ++first;
    if (first > m_lastValid) {
        m_firstValid = m_lastValid = -1;
        return;
    }
    s32 last = first;
    while (last + 1 <= m_lastValid && belongs(last + 1))
        ++last;
    m_firstValid = first;
    m_lastValid = last;
    // The chosen slot is the run's middle, rounded down: a run of 3..10 chooses 6.
    m_chosen = first + (last - first) / 2;
}

void qmShadowComponent::ComputeFade(const qmVec& owner)
{
    // f falls from 1 at ground level toward 0 at the fade height. With a fade height of 8, an
    // owner 2 above gives 0.75, 7.8 above gives 0.025, which is cut to 0, and any point below the
    // ground is capped at 1. The fade then runs from minimumFade to 1: minimumFade 0.2 with f 0.75
    // gives 0.8.
    f32 f = 1.0f - (owner.y - m_hits[m_chosen].y) / m_fadeHeight;
    if (f <= 0.05f)
        f = 0.0f;
    else if (f > 1.0f)
        f = 1.0f;
    const f32 fade = m_minimumFade + (1.0f - m_minimumFade) * f;
    // Keeps the fade at or above minimumFade, which the blend alone can undershoot when
    // minimumFade exceeds 1.
    m_fade = fade > m_minimumFade ? fade : m_minimumFade;
}

void qmShadowComponent::RebuildGrid()
{
    const u32 gridColumns = 2 * m_columns + 1;
    const u32 gridRows = 2 * m_rows + 1;
    // The grid spans d either side of the owner's z plus depth, in 2 x rows steps of d / rows.
    // Height 1, fade 0.5, scale 1 and rows 2 give offsets -0.5, -0.25, 0, 0.25 and 0.5.
    const f32 d = m_fade * m_height * m_scale;
    const f32 z0 = m_depth - d + m_lastOrigin.z;
    const f32 dz = d / static_cast<f32>(m_rows);
    const s32 first = m_firstValid;
    const s32 last = m_lastValid;

    for (u32 j = 0; j < gridColumns; ++j) {
        const s32 i = static_cast<s32>(m_columnTable[j].index);
        const f32 t = m_columnTable[j].fraction;
        qmVec p;
        // Columns outside the run take its end hits. Inside it, a column blends its two rays by
        // the column fraction when the right ray is in the run and hit, takes the right ray when
        // only that one is hit, and otherwise takes its own ray. Every row shares the column's x
        // and y, so the profile is extruded along z.
        if (i < first) {
            p = m_hits[first];
        } else if (i > last) {
            p = m_hits[last];
        } else if (i + 1 <= last && !IsEmpty(static_cast<u32>(i + 1))) {
            if (IsEmpty(static_cast<u32>(i)))
                p = m_hits[i + 1];
            else
                p = m_hits[i] + (m_hits[i + 1] - m_hits[i]) * t;
        } else {
            p = m_hits[i];
        }
        for (u32 row = 0; row < gridRows; ++row)
            m_gridPositions[row * gridColumns + j] =
                qmVec(p.x, p.y + m_heightOffset, z0 + static_cast<f32>(row) * dz);
    }

    qmVertexPosUV* vertices = m_renderObject.m_vertexBuffer->LockVertices(0);
    // If the lock fails, the grid positions are updated but the drawn vertices keep their last
    // contents.
    if (!vertices)
        return;
    const u32 count = gridColumns * gridRows;
    for (u32 k = 0; k < count; ++k) {
        vertices[k].x = m_gridPositions[k].x;
        vertices[k].y = m_gridPositions[k].y;
        vertices[k].z = m_gridPositions[k].z;
        vertices[k].u = m_uvTable[2 * k];
        vertices[k].v = m_uvTable[2 * k + 1];
    }
    m_renderObject.m_vertexBuffer->Unlock();
}

bool qmShadowComponent::UpdateVisibility(const qmVec& owner)
{
    // The shadow shows only when enabled, with a chosen run, and after a cast made with a run
    // chosen.
    bool visible = m_enabled && m_chosen >= 0 && !m_firstUpdate;
    bool mayCast = true;
    qmRenderPass* pass = qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent);
    const qmCamera* camera = pass ? pass->GetCamera() : nullptr;
    if (camera) {
        f32 sx = 0.0f;
        f32 sy = 0.0f;
        bool limited = false;
        if (m_screenLimit > 0.0f && camera->WorldToScreen(m_renderObject.m_biasPoint, 1.0f, 1.0f, sx, sy)) {
            // s is the bias point's distance from the screen top as a fraction of its height
            // (screen y 1 gives 0, -1 gives 1). With a limit of 0.2, y 0.7 gives 0.15, so the
            // shadow hides but rays still go out.
            f32 s = 0.5f - 0.5f * sy;
            s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
            if (s <= m_screenLimit) {
                visible = false;
                limited = true;
            }
        }
        if (!limited) {
            const f32 y = owner.y + m_rayYOffset;
            const f32 z = owner.z + m_depth;
            const f32 centreX = owner.x + m_centreOffset;
            f32 lx = 0.0f, ly = 0.0f, rx = 0.0f, ry = 0.0f;
            const bool left = camera->WorldToScreen(qmVec(centreX - m_halfWidth, y, z), 1.0f, 1.0f, lx, ly);
            const bool right = camera->WorldToScreen(qmVec(centreX + m_halfWidth, y, z), 1.0f, 1.0f, rx, ry);
            // When both ends of the ray row project and both lie beyond 1.5 in screen x, or the
            // left end lies below -1 in screen y, the shadow hides and no rays are cast.
            if (left && right && ((std::fabs(lx) > 1.5f && std::fabs(rx) > 1.5f) || ly < -1.0f)) {
                visible = false;
                mayCast = false;
            }
        }
    }
    m_renderObject.m_visible = visible ? 1 : 0;
    // Opacity is copied unclamped, and Pack clamps it. The transform puts the render object at the
    // bias point with uniform scale and no rotation.
    m_renderObject.m_opacity = m_opacity;
    const qmVec& bias = m_renderObject.m_biasPoint;
    m_renderObject.SetTransformScaled(qmQuaternion(), m_scale, m_scale, m_scale, bias.x, bias.y, bias.z);
    return mayCast;
}

void qmShadowComponent::CastSweeps(const qmVec& owner)
{
    if (m_chosen >= 0)
        m_firstUpdate = 0;
    const u32 n = m_sweepCount;
    const u32 mid = n / 2;
    // Rays are evenly spaced across the width around the owner's x plus the centre offset: a half
    // width of 1 and 15 rays give a step of 1/7, with slot 7 at the centre.
    const f32 step = 2.0f * m_halfWidth / static_cast<f32>(n - 1);
    const f32 x0 = owner.x + m_centreOffset - m_halfWidth;
    const f32 y = owner.y + m_rayYOffset;
    const f32 z = owner.z + m_depth;
    const qmCollisionMask mask(m_filter.GetCollideAs(), m_filter.GetCollideWith());
    const qmVec down(0.0f, -1.0f, 0.0f);
    auto cast = [&](u32 slot) {
        // The slot travels as the query's user value, which TakeResults reads to put each result
        // back in its slot.
        m_querier.QuerySweep(qmVec(x0 + static_cast<f32>(slot) * step, y, z), down, kSweepLength, mask, 0, 0, slot);
    };
    // The next ShapeRow compares the count recorded here with the ray count to tell a full row
    // from a partial one.
    if (m_mode == kMode_Centre) {
        cast(mid);
        m_lastCastCount = 1;
    } else if (m_needFullRow) {
        for (u32 i = 0; i < n; ++i)
            cast(i);
        m_lastCastCount = n;
    } else {
        cast(0);
        cast(mid);
        cast(n - 1);
        m_lastCastCount = m_sweepsPerUpdate;
    }
}
