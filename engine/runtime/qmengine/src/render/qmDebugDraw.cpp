// qmDebugDraw: the pen and the primitives built on it, the persistent table
// and its per-frame redraw, the frame and cached text lists, and the Pack of
// the two vertex buffers.
#include "render/qmDebugDraw.h"

#include <cmath>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "d3d9/D3D9Types.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "render/qmCamera.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderObjectFont.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmShaders.h"
#include "render/qmTextComponent.h"
#include "render/qmVertexBuffer.h"

namespace {

// A full turn in radians, split evenly by DrawEllipse: with 4 segments the points sit at pi/2, pi,
// 3pi/2 and 2pi.
const f32 kDebugDrawTwoPi = 6.28318530717958647692f;

}  // namespace

// Only resets fields, so m_bInitialised stays 0 and every drawing call returns at once until Init
// runs.
qmDebugDraw::qmDebugDraw() : qmRenderObject(0) { ResetFields(); }

qmDebugDraw::qmDebugDraw(qmRenderPass* pass, u32 maxTriangleVerts, u32 maxLineVerts) : qmRenderObject(0)
{
    ResetFields();
    Init(pass, maxTriangleVerts, maxLineVerts);
}

qmDebugDraw::~qmDebugDraw()
{
    if (m_bInitialised)
        Shutdown();
}

// Puts every field into the empty state without freeing anything, so Shutdown calls it only after
// it has released the buffers, texts and arrays.
void qmDebugDraw::ResetFields()
{
    m_pShader = nullptr;
    m_pTriangleBuffer = nullptr;
    m_pLineBuffer = nullptr;
    m_nDrawLineVerts = 0;
    m_nDrawTriangleVerts = 0;
    m_nTriangleVertexMax = 0;
    m_nLineVertexMax = 0;
    m_pRenderPass = nullptr;
    m_nTriangleVertCount = 0;
    m_pTriangleVerts = nullptr;
    m_nLineVertCount = 0;
    m_pLineVerts = nullptr;
    // A zeroed slot would read as ePersistent_Rect (0), so each slot is marked free (-1) after the
    // memset.
    for (PersistentSlot& slot : m_persistent) {
        std::memset(&slot, 0, sizeof(slot));
        slot.m_type = ePersistent_Free;
    }
    // The current and last text lists always point at the two frame lists, one each, and Update
    // swaps them.
    m_pCurrentText = &m_oFrameText[0];
    m_pLastText = &m_oFrameText[1];
    m_bInitialised = 0;
    ResetPen();
}

void qmDebugDraw::ResetPen()
{
    m_penX = m_penY = m_penZ = 0.0f;
    m_penColour = kPenColourWhite;
    m_ePenPrimitive = ePrimitive_None;
    m_nPenVertexBegin = 0;
}

void qmDebugDraw::Init(qmRenderPass* pass, u32 maxTriangleVerts, u32 maxLineVerts)
{
    QM_ASSERT_TEXT(!m_bInitialised, "!m_bInitialised", "qmDebugDraw::Init(ERROR) Already initialised.\n");
    QM_ASSERT_TEXT(maxTriangleVerts > 0, "maxTriVerts > 0");
    QM_ASSERT_TEXT(maxLineVerts > 0, "maxLineVerts > 0");
    // The asserts may do nothing in some builds, so the same conditions are checked again here and
    // the call returns with m_bInitialised still 0.
    if (m_bInitialised || maxTriangleVerts == 0 || maxLineVerts == 0)
        return;

    qmHeap* heap = qmGetCurrentHeap();
    QM_ASSERT_MSG(heap, "qmDebugDraw::Init(ERROR) There is no heap on the heap stack.\n");
    if (!heap)
        return;
    m_pTriangleVerts = static_cast<Vertex*>(QM_ALLOC(heap, sizeof(Vertex) * static_cast<size_t>(maxTriangleVerts)));
    m_pLineVerts = static_cast<Vertex*>(QM_ALLOC(heap, sizeof(Vertex) * static_cast<size_t>(maxLineVerts)));
    // If either allocation fails, both arrays are freed and the pointers nulled, and
    // m_bInitialised stays 0, so every later drawing call does nothing.
    if (!m_pTriangleVerts || !m_pLineVerts) {
        qmSystem::DebugPrint("qmDebugDraw::Init(ERROR) No memory for %u triangle and %u line vertices.\n",
                             maxTriangleVerts, maxLineVerts);
        QM_FREE(m_pTriangleVerts);
        QM_FREE(m_pLineVerts);
        m_pTriangleVerts = m_pLineVerts = nullptr;
        return;
    }
    qmHeap::SetAllocName(m_pTriangleVerts, "qmDebugDraw Tri Verts");
    qmHeap::SetAllocName(m_pLineVerts, "qmDebugDraw Line Verts");
    m_nTriangleVertexMax = maxTriangleVerts;
    m_nLineVertexMax = maxLineVerts;

    // Without a device (tools, tests of the CPU side) nothing is drawn, but
    // everything else works the same.
    if (qmRenderDevice::PeekSingleton()) {
        // The buffers take the same maxima as the arrays, so a full array always fits its buffer
        // in CopyVertices.
        typedef qmVertexBuffer<Vertex> Buffer;
        m_pTriangleBuffer = QM_NEW(heap) Buffer(maxTriangleVerts, qmVertexBufferBase::kUsageDynamic,
                                                "qmDebugDraw Triangles");
        if (m_pTriangleBuffer)
            qmHeap::SetAllocName(m_pTriangleBuffer, "Debug draw triangle verts");
        m_pLineBuffer = QM_NEW(heap) Buffer(maxLineVerts, qmVertexBufferBase::kUsageDynamic, "qmDebugDraw Lines");
        if (m_pLineBuffer)
            qmHeap::SetAllocName(m_pLineBuffer, "Debug draw line verts");
    }
    // If no program is found, m_pShader stays null and Pack returns without drawing, while the
    // arrays still fill and are copied.
    m_pShader = qmShaders::GetProgram(kShaderProgram);
    m_pRenderPass = pass;
    // With a null pass the object joins no pass, so nothing calls its Pack.
    if (pass)
        pass->AddRenderObject(this);
    m_nTriangleVertCount = 0;
    m_nLineVertCount = 0;
    m_nDrawLineVerts = 0;
    m_nDrawTriangleVerts = 0;
    // The table starts empty even when Init follows a Shutdown.
    for (PersistentSlot& slot : m_persistent)
        slot.m_type = ePersistent_Free;
    ResetPen();
    m_bInitialised = 1;
}

void qmDebugDraw::Shutdown()
{
    if (!m_bInitialised)
        return;
    // The object is removed only while the pass still holds it, since the pass may already have
    // dropped it.
    if (m_pRenderPass && m_pRenderPass->IsMember(this))
        m_pRenderPass->RemoveRenderObject(this);
    if (m_pTriangleBuffer)
        qmRenderReleaseCommands::ReleaseVertexBuffer(m_pTriangleBuffer, false);
    if (m_pLineBuffer)
        qmRenderReleaseCommands::ReleaseVertexBuffer(m_pLineBuffer, false);
    // A cached text sits in the cached list and in its slot: it goes once.
    DeleteTexts(m_oFrameText[0]);
    DeleteTexts(m_oFrameText[1]);
    DeleteTexts(m_oCachedText);
    QM_FREE(m_pTriangleVerts);
    QM_FREE(m_pLineVerts);
    // This also clears m_bInitialised, so the destructor does not shut down a second time.
    ResetFields();
}

void qmDebugDraw::DeleteTexts(TextList& list)
{
    // Deletes each component in the list, then empties it; the list stays usable afterwards.
    for (u32 i = 0; i < list.size(); ++i)
        QM_DELETE(list[i]);
    list.Clear();
}

// ---------------------------------------------------------------- pen

void qmDebugDraw::BeginPrimitive(ePrimitive primitive)
{
    // A line starts in the line array; a triangle or a quad starts in the triangle array.
    // EndPrimitive later compares the array's count against this start.
    m_ePenPrimitive = primitive;
    m_nPenVertexBegin = primitive == ePrimitive_Line ? m_nLineVertCount : m_nTriangleVertCount;
    m_penColour = kPenColourWhite;
}

void qmDebugDraw::AddVertex(f32 x, f32 y, f32 z, u32 colour)
{
    QM_ASSERT_TEXT(m_ePenPrimitive != ePrimitive_None, "m_ePenPrimitive != ePrimitive_None");
    // A vertex given with no open primitive is ignored.
    if (m_ePenPrimitive == ePrimitive_None)
        return;
    m_penX = x;
    m_penY = y;
    m_penZ = z;
    m_penColour = colour;
    if (m_ePenPrimitive == ePrimitive_Line) {
        // When the array is full the vertex is dropped and the count does not move, so
        // EndPrimitive sees a short primitive.
        QM_ASSERT_TEXT(m_nLineVertCount < m_nLineVertexMax, "m_nLineVertCount < m_nLineVertexMax");
        if (m_nLineVertCount >= m_nLineVertexMax)
            return;
        Vertex& v = m_pLineVerts[m_nLineVertCount++];
        v.x = x, v.y = y, v.z = z, v.color = colour;
    } else {
        QM_ASSERT_TEXT(m_nTriangleVertCount < m_nTriangleVertexMax, "m_nTriangleVertCount < m_nTriangleVertexMax");
        if (m_nTriangleVertCount >= m_nTriangleVertexMax)
            return;
        Vertex& v = m_pTriangleVerts[m_nTriangleVertCount++];
        v.x = x, v.y = y, v.z = z, v.color = colour;
    }
}

void qmDebugDraw::EndPrimitive()
{
    switch (m_ePenPrimitive) {
    case ePrimitive_Line: {
        // The count only grows between BeginPrimitive and here, so this difference cannot wrap.
        const u32 added = m_nLineVertCount - m_nPenVertexBegin;
        QM_ASSERT_TEXT(added == 2, "(m_nLineVertCount - m_nPenVertexBegin) == 2");
        // Example: a line opened at count max-1 writes its first vertex, its second is dropped,
        // added is 1, and the count goes back to max-1.
        if (added != 2)
            m_nLineVertCount = m_nPenVertexBegin;  // a line cut short by a full array is dropped whole
        break;
    }
    case ePrimitive_Triangle: {
        const u32 added = m_nTriangleVertCount - m_nPenVertexBegin;
        QM_ASSERT_TEXT(added == 3, "(m_nTriangleVertCount - m_nPenVertexBegin) == 3");
        if (added != 3)
            m_nTriangleVertCount = m_nPenVertexBegin;
        break;
    }
    case ePrimitive_Quad: {
        const u32 added = m_nTriangleVertCount - m_nPenVertexBegin;
        QM_ASSERT_TEXT(added == 4, "(m_nTriangleVertCount - m_nPenVertexBegin) == 4");
        if (added != 4) {
            m_nTriangleVertCount = m_nPenVertexBegin;
            break;
        }
        // A B C D -> A B C, C D A: two more vertices, which must fit too.
        QM_ASSERT_TEXT(m_nTriangleVertCount + 2 <= m_nTriangleVertexMax, "m_nTriangleVertCount < m_nTriangleVertexMax");
        // The two extra vertices land at q[4] and q[5], so the array needs room for both;
        // otherwise the whole quad is dropped.
        if (m_nTriangleVertCount + 2 > m_nTriangleVertexMax) {
            m_nTriangleVertCount = m_nPenVertexBegin;
            break;
        }
        // The values of a, c and d are saved first because q[3] is overwritten before d is needed;
        // afterwards q holds A B C C D A.
        Vertex* q = m_pTriangleVerts + m_nPenVertexBegin;
        const Vertex a = q[0], c = q[2], d = q[3];
        q[3] = c;
        q[4] = d;
        q[5] = a;
        m_nTriangleVertCount += 2;
        break;
    }
    case ePrimitive_None:
        break;
    }
    // This closes the pen, so any AddVertex after this point is ignored until the next
    // BeginPrimitive.
    m_ePenPrimitive = ePrimitive_None;
}

// ---------------------------------------------------------------- persistent table

qmDebugDraw::PersistentSlot* qmDebugDraw::Remember(ePersistentType type, f32 duration, u32 colour, bool filled)
{
    // A duration of 0 means this frame only. Redraw calls the Draw functions with the default 0,
    // so a redraw never takes a new slot.
    if (duration == 0.0f)
        return nullptr;
    for (PersistentSlot& slot : m_persistent) {
        if (slot.m_type != ePersistent_Free)
            continue;
        // The slot is zeroed so that the args, segments and text a type does not use all read 0.
        std::memset(&slot, 0, sizeof(slot));
        slot.m_type = type;
        slot.m_remaining = duration;
        slot.m_colour = colour;
        slot.m_filled = filled ? 1 : 0;
        return &slot;
    }
    // The shape is still drawn this frame; it is just not repeated.
    return nullptr;  // a full table remembers nothing
}

u32 qmDebugDraw::GetNumPersistent() const
{
    // Text slots count too, because any slot that is not free is counted.
    u32 count = 0;
    for (const PersistentSlot& slot : m_persistent)
        if (slot.m_type != ePersistent_Free)
            ++count;
    return count;
}

void qmDebugDraw::Redraw(const PersistentSlot& slot)
{
    // The args are read in the same order each Draw function stored them, so a redraw repeats the
    // original call exactly.
    const f32* a = slot.m_args;
    const bool filled = slot.m_filled != 0;
    switch (slot.m_type) {
    case ePersistent_Rect:
        DrawRect(a[0], a[1], a[2], a[3], a[4], a[5], a[6], slot.m_colour, filled);
        break;
    case ePersistent_Quad:
        DrawQuad(qmVec(a[0], a[1], a[2]), qmVec(a[3], a[4], a[5]), qmVec(a[6], a[7], a[8]), qmVec(a[9], a[10], a[11]),
                 a[12], slot.m_colour, filled);
        break;
    case ePersistent_Cross:
        DrawCross(qmVec(a[0], a[1], a[2]), qmVec(a[3], a[4], a[5]), slot.m_colour);
        break;
    case ePersistent_Triangle:
        DrawTriangle(qmVec(a[0], a[1], a[2]), qmVec(a[3], a[4], a[5]), qmVec(a[6], a[7], a[8]), slot.m_colour,
                     filled);
        break;
    case ePersistent_Line:
        DrawLine(qmVec(a[0], a[1], a[2]), qmVec(a[3], a[4], a[5]), slot.m_colour);
        break;
    case ePersistent_Ellipse:
        // DrawEllipse only remembers 1 to 65535 segments, so the u16 keeps the full value.
        DrawEllipse(a[0], a[1], a[2], a[3], a[4], a[5], slot.m_colour, filled, slot.m_segments);
        break;
    // Text slots have no redraw, since their components live on in the cached list.
    default:
        break;
    }
}

void qmDebugDraw::ClearPersistent()
{
    for (PersistentSlot& slot : m_persistent) {
        // The component is erased from the cached list before it is deleted, so Update never
        // touches a deleted text; a text not found in that list is left alone.
        if (slot.m_type == ePersistent_Text && slot.m_text) {
            TextList::Iterator it = m_oCachedText.Find(slot.m_text);
            if (it.IsValid()) {
                m_oCachedText.Erase(it);
                QM_DELETE(slot.m_text);
            }
        }
        // Every slot is freed, whatever its type or remaining time.
        std::memset(&slot, 0, sizeof(slot));
        slot.m_type = ePersistent_Free;
    }
}

// ---------------------------------------------------------------- primitives

void qmDebugDraw::DrawLineThroughPen(const qmVec& p1, const qmVec& p2, u32 colour, f32 duration)
{
    // DrawLine sends a line here when it has a duration or the array lacks room for two vertices.
    // A dropped line still takes a slot, so later Updates try again.
    if (!m_bInitialised)
        return;
    BeginPrimitive(ePrimitive_Line);
    AddVertex(p1.x, p1.y, p1.z, colour);
    AddVertex(p2.x, p2.y, p2.z, colour);
    EndPrimitive();
    if (PersistentSlot* slot = Remember(ePersistent_Line, duration, colour, false)) {
        const f32 args[6] = {p1.x, p1.y, p1.z, p2.x, p2.y, p2.z};
        std::memcpy(slot->m_args, args, sizeof(args));
    }
}

void qmDebugDraw::DrawCross(const qmVec& centre, const qmVec& halfExtents, u32 colour, f32 duration)
{
    if (!m_bInitialised)
        return;
    const qmVec& c = centre;
    const qmVec& e = halfExtents;
    // Each arm goes through DrawLine with duration 0, so the whole cross takes one slot, not
    // three. Example: centre (1,2,3) with extents (0.5,1,2) gives the x arm from 0.5 to 1.5.
    DrawLine(qmVec(c.x - e.x, c.y, c.z), qmVec(c.x + e.x, c.y, c.z), colour);
    DrawLine(qmVec(c.x, c.y - e.y, c.z), qmVec(c.x, c.y + e.y, c.z), colour);
    DrawLine(qmVec(c.x, c.y, c.z - e.z), qmVec(c.x, c.y, c.z + e.z), colour);
    if (PersistentSlot* slot = Remember(ePersistent_Cross, duration, colour, false)) {
        const f32 args[6] = {c.x, c.y, c.z, e.x, e.y, e.z};
        std::memcpy(slot->m_args, args, sizeof(args));
    }
}

void qmDebugDraw::DrawTriangle(const qmVec& p1, const qmVec& p2, const qmVec& p3, u32 colour, bool filled,
                               f32 duration)
{
    if (!m_bInitialised)
        return;
    // Filled takes 3 triangle vertices; the outline takes 6 line vertices.
    if (filled) {
        BeginPrimitive(ePrimitive_Triangle);
        AddVertex(p1.x, p1.y, p1.z, colour);
        AddVertex(p2.x, p2.y, p2.z, colour);
        AddVertex(p3.x, p3.y, p3.z, colour);
        EndPrimitive();
    } else {
        DrawLine(p1, p2, colour);
        DrawLine(p2, p3, colour);
        DrawLine(p3, p1, colour);
    }
    if (PersistentSlot* slot = Remember(ePersistent_Triangle, duration, colour, filled)) {
        const f32 args[9] = {p1.x, p1.y, p1.z, p2.x, p2.y, p2.z, p3.x, p3.y, p3.z};
        std::memcpy(slot->m_args, args, sizeof(args));
    }
}

void qmDebugDraw::DrawRect(f32 x1, f32 y1, f32 unusedZ1, f32 x2, f32 y2, f32 unusedZ2, f32 z, u32 colour,
                           bool filled, f32 duration)
{
    if (!m_bInitialised)
        return;
    // After EndPrimitive this quad becomes 6 vertices: (x1,y2) (x2,y2) (x2,y1), then (x2,y1)
    // (x1,y1) (x1,y2).
    if (filled) {
        BeginPrimitive(ePrimitive_Quad);
        AddVertex(x1, y2, z, colour);
        AddVertex(x2, y2, z, colour);
        AddVertex(x2, y1, z, colour);
        AddVertex(x1, y1, z, colour);
        EndPrimitive();
    } else {
        DrawLine(qmVec(x1, y2, z), qmVec(x2, y2, z), colour);
        DrawLine(qmVec(x2, y2, z), qmVec(x2, y1, z), colour);
        DrawLine(qmVec(x2, y1, z), qmVec(x1, y1, z), colour);
        DrawLine(qmVec(x1, y1, z), qmVec(x1, y2, z), colour);
    }
    if (PersistentSlot* slot = Remember(ePersistent_Rect, duration, colour, filled)) {
        // All seven parameters are stored, so Redraw can pass them straight back to DrawRect.
        const f32 args[7] = {x1, y1, unusedZ1, x2, y2, unusedZ2, z};
        std::memcpy(slot->m_args, args, sizeof(args));
    }
}

void qmDebugDraw::DrawQuad(const qmVec& c1, const qmVec& c2, const qmVec& c3, const qmVec& c4, f32 z, u32 colour,
                           bool filled, f32 duration)
{
    if (!m_bInitialised)
        return;
    // The order c2 c3 c4 c1 becomes the triangles c2 c3 c4 and c4 c1 c2. Every corner is drawn at
    // z, whatever its own z value.
    if (filled) {
        BeginPrimitive(ePrimitive_Quad);
        AddVertex(c2.x, c2.y, z, colour);
        AddVertex(c3.x, c3.y, z, colour);
        AddVertex(c4.x, c4.y, z, colour);
        AddVertex(c1.x, c1.y, z, colour);
        EndPrimitive();
    } else {
        DrawLine(qmVec(c1.x, c1.y, z), qmVec(c2.x, c2.y, z), colour);
        DrawLine(qmVec(c2.x, c2.y, z), qmVec(c3.x, c3.y, z), colour);
        DrawLine(qmVec(c3.x, c3.y, z), qmVec(c4.x, c4.y, z), colour);
        DrawLine(qmVec(c4.x, c4.y, z), qmVec(c1.x, c1.y, z), colour);
    }
    if (PersistentSlot* slot = Remember(ePersistent_Quad, duration, colour, filled)) {
        // Thirteen values fill kMaxPersistentArgs exactly; the corners' z values are kept only so
        // Redraw can rebuild the call.
        const f32 args[13] = {c1.x, c1.y, c1.z, c2.x, c2.y, c2.z, c3.x, c3.y, c3.z, c4.x, c4.y, c4.z, z};
        std::memcpy(slot->m_args, args, sizeof(args));
    }
}

void qmDebugDraw::DrawEllipse(f32 cx, f32 cy, f32 unusedZ, f32 rx, f32 ry, f32 z, u32 colour, bool filled,
                              u32 segments, f32 duration)
{
    if (!m_bInitialised)
        return;
    // Zero segments would divide by zero in the angle, and more than 65535 would not fit the
    // slot's u16.
    if (segments == 0 || segments > 0xFFFFu) {
        qmSystem::DebugPrint("qmDebugDraw::DrawEllipse(ERROR) %u segments; an ellipse takes 1 to 65535.\n", segments);
        return;
    }
    // The outline starts at angle 0, the point (cx+rx, cy), and the last point at 2 pi returns
    // there. Example: 4 segments filled take 12 triangle vertices; as an outline they take 8 line
    // vertices.
    f32 previousX = cx + rx;
    f32 previousY = cy;
    for (u32 i = 1; i <= segments; ++i) {
        // Each angle is worked out from i, not added up step by step, so rounding does not pile up
        // along the ring.
        const f32 angle = static_cast<f32>(i) * kDebugDrawTwoPi / static_cast<f32>(segments);
        const f32 x = cx + rx * std::cos(angle);
        const f32 y = cy + ry * std::sin(angle);
        if (filled) {
            BeginPrimitive(ePrimitive_Triangle);
            AddVertex(cx, cy, z, colour);
            AddVertex(previousX, previousY, z, colour);
            AddVertex(x, y, z, colour);
            EndPrimitive();
        } else {
            DrawLine(qmVec(previousX, previousY, z), qmVec(x, y, z), colour);
        }
        previousX = x;
        previousY = y;
    }
    if (PersistentSlot* slot = Remember(ePersistent_Ellipse, duration, colour, filled)) {
        const f32 args[6] = {cx, cy, unusedZ, rx, ry, z};
        std::memcpy(slot->m_args, args, sizeof(args));
        slot->m_segments = static_cast<u16>(segments);
    }
}

void qmDebugDraw::DrawText(f32 x, f32 y, const char* text, u32 colour, f32 duration, u32 pointSize)
{
    if (!m_bInitialised)
        return;
    if (!text) {
        qmSystem::DebugPrint("qmDebugDraw::DrawText(ERROR) No text given.\n");
        return;
    }
    // The cached and current lists together stay under kMaxTexts, so neither PushBack below can
    // overflow its fixed list.
    if (m_oCachedText.size() + m_pCurrentText->size() >= kMaxTexts)
        return;
    qmTextComponent* component =
        QM_NEW(s_miscHeap) qmTextComponent(m_pRenderPass, kFontName, pointSize, colour, text, false, 0.0f, 0.0f);
    if (!component) {
        qmSystem::DebugPrint("qmDebugDraw::DrawText(ERROR) No memory for the text \"%s\".\n", text);
        return;
    }
    component->SetPosition(qmVec(x, y, 0.0f));
    qmRenderObjectFont* renderObject = component->GetRenderObject();
    QM_ASSERT_TEXT(renderObject && renderObject->GetFont(), "m_renderObject && m_renderObject->m_pFont");
    // A frame text survives the next Update, which swaps it into the last list, and the Update
    // after that deletes it.
    if (duration != 0.0f) {
        // If the table is full, the text falls through to the frame list and is shown for one
        // frame only.
        if (PersistentSlot* slot = Remember(ePersistent_Text, duration, colour, false)) {
            slot->m_text = component;
            // From here on the cached list owns the component and the slot only points to it.
            m_oCachedText.PushBack(component);
            return;
        }
    }
    m_pCurrentText->PushBack(component);
}

// ---------------------------------------------------------------- frame

void qmDebugDraw::Update(f32 seconds)
{
    if (!m_bInitialised)
        return;

    // 1. The persistent table: redrawn first, then aged.
    for (PersistentSlot& slot : m_persistent) {
        if (slot.m_type == ePersistent_Free)
            continue;
        // Redraw happens before aging, so a shape whose time runs out during this Update is still
        // drawn this frame.
        if (slot.m_type != ePersistent_Text)
            Redraw(slot);
        if (slot.m_remaining < 0.0f)
            continue;  // a negative duration never runs out
        // Example: a duration of 2.0 at 1/60 second per frame lasts about 120 Updates.
        slot.m_remaining -= seconds;
        if (slot.m_remaining > 0.0f)
            continue;
        if (slot.m_type == ePersistent_Text && slot.m_text) {
            // Shown once more with this frame's texts, deleted with them.
            TextList::Iterator it = m_oCachedText.Find(slot.m_text);
            QM_ASSERT_TEXT(it.IsValid(), "m_oCachedText.remove(pText)");
            if (it.IsValid()) {
                m_oCachedText.Erase(it);
                // If the current list is full, the text is deleted at once instead of being shown
                // again.
                if (!m_pCurrentText->full())
                    m_pCurrentText->PushBack(slot.m_text);
                else
                    QM_DELETE(slot.m_text);
            }
        }
        std::memset(&slot, 0, sizeof(slot));
        slot.m_type = ePersistent_Free;
    }

    // 2. This frame's vertices into the buffers.
    CopyVertices(m_pTriangleBuffer, m_pTriangleVerts, m_nTriangleVertCount);
    CopyVertices(m_pLineBuffer, m_pLineVerts, m_nLineVertCount);
    // The draw counts are kept even without buffers. The live counts go back to 0, so anything
    // drawn after this Update goes into the next frame.
    m_nDrawTriangleVerts = m_nTriangleVertCount;
    m_nDrawLineVerts = m_nLineVertCount;
    m_nTriangleVertCount = 0;
    m_nLineVertCount = 0;

    // 3. The texts shown this frame.
    for (u32 i = 0; i < m_pCurrentText->size(); ++i)
        (*m_pCurrentText)[i]->Update(seconds);
    // Cached texts are updated every frame until their slot runs out or is cleared.
    for (u32 i = 0; i < m_oCachedText.size(); ++i)
        m_oCachedText[i]->Update(seconds);

    // 4. and 5. Last frame's texts go; this frame's become last frame's.
    DeleteTexts(*m_pLastText);
    // The emptied last list becomes the current list, which the new frame fills.
    TextList* swap = m_pLastText;
    m_pLastText = m_pCurrentText;
    m_pCurrentText = swap;
    ResetPen();
}

void qmDebugDraw::CopyVertices(qmVertexBufferBase* buffer, const Vertex* vertices, u32 count)
{
    // Without a device there is no buffer, so nothing is copied; an empty frame also leaves the
    // buffer untouched.
    if (!buffer || count == 0)
        return;
    // The count never passes the array, which is the buffer's size.
    if (count > buffer->GetCapacity())
        count = buffer->GetCapacity();
    void* target = buffer->Lock(0);
    // If the lock fails, nothing is copied and the buffer's count is not set.
    if (!target)
        return;
    std::memcpy(target, vertices, sizeof(Vertex) * static_cast<size_t>(count));
    buffer->SetCount(count);
    buffer->Unlock();
}

void qmDebugDraw::Pack(qmRenderPass* pass, qmRenderCommandList& list)
{
    // Nothing is sent when there are no vertices, no camera or no shader.
    if (m_nDrawTriangleVerts == 0 && m_nDrawLineVerts == 0)
        return;
    const qmCamera* camera = pass ? pass->GetCamera() : nullptr;
    if (!camera || !m_pShader)
        return;
    SetPosition(camera->GetPosition().x, camera->GetPosition().y, camera->GetPosition().z);
    // The camera's view-projection matrix goes in as four constants starting at 0.
    list.SetVertexShaderConstantF(0, camera->GetViewProjection().m, 4);
    list.SetShader(m_pShader);
    list.ClearTexture(0);
    // Culling is off so both windings show; blending uses source alpha; depth test and depth write
    // are off so the shapes draw over the scene.
    list.SetCullMode(D3DCULL_NONE);
    list.SetBlendEnable(1);
    list.SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_ZERO);
    list.SetDepthTest(0);
    list.SetDepthWrite(0);
    list.UnsetShader(m_pShader);
    if (m_nDrawTriangleVerts >= 3 && m_pTriangleBuffer) {
        list.SetStreamSource(m_pTriangleBuffer);
        // Counts are divided down to whole primitives: for example, 12 triangle vertices draw 4
        // triangles.
        list.DrawPrimitive(D3DPT_TRIANGLELIST, 0, m_nDrawTriangleVerts / 3);
    }
    if (m_nDrawLineVerts >= 2 && m_pLineBuffer) {
        list.SetStreamSource(m_pLineBuffer);
        list.DrawPrimitive(D3DPT_LINELIST, 0, m_nDrawLineVerts / 2);
    }
    // The pass's own blend, cull and depth settings are restored, so the objects packed after this
    // one see the pass's state.
    const qmRenderStateBlock& block = pass->GetStateBlock();
    list.SetBlendEnable(block.m_blendEnable);
    list.SetBlendFunc(block.m_srcBlend, block.m_destBlend, block.m_srcBlendAlpha, block.m_destBlendAlpha);
    list.SetCullMode(block.m_cullMode);
    list.SetDepthTest(block.m_depthTest);
    list.SetDepthWrite(block.m_depthWrite);
}
