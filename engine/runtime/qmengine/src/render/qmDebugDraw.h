// qmDebugDraw: coloured lines, crosses, triangles, rectangles, quads,
// ellipses and texts in world space, for one frame or for a given time.
//
// Primitives go through a small pen (BeginPrimitive, AddVertex,
// EndPrimitive) into two CPU vertex arrays, triangles and lines, of fixed
// size. Update copies them once a frame into two dynamic vertex buffers,
// which the object's own Pack draws in its render pass with depth test and
// depth write off. A full array drops the vertex with an assertion: nothing
// is ever written past the arrays or the buffers.
//
// A primitive drawn with a duration other than 0 also takes a slot of the
// persistent table (100 slots) and is drawn again by every Update until its
// time runs out; a negative duration never runs out. Texts are text
// components in "_fonts:inconsolata.otf", kept one frame, or in the cached
// list while they have a duration; at most 64 live at once.
//
//   qmDebugDraw draw(qmRenderPasses::GetPass(qmRenderPasses::kPass_EngineHUD), 1500, 1000);
//   draw.DrawLine(qmVec(0, 0, 0), qmVec(1, 1, 0), 0xFFFF0000u, 2.0f);  // red, two seconds
//   draw.Update(frameTime);                                             // once a frame
//
// Game thread only; no locks.
#pragma once

#include "base/qmFixedList.h"
#include "base/qmTypes.h"
#include "math/qmVec.h"
#include "render/qmRenderObject.h"
#include "render/qmVertexTypes.h"

class qmRenderCommandList;
class qmRenderPass;
class qmTextComponent;
class qmVertexBufferBase;
struct qmShaderProgram;

class qmDebugDraw : public qmRenderObject {
public:
    enum ePrimitive { ePrimitive_None = 0, ePrimitive_Line = 1, ePrimitive_Quad = 2, ePrimitive_Triangle = 3 };
    enum ePersistentType {
        ePersistent_Free = -1,
        ePersistent_Rect = 0,
        ePersistent_Quad = 1,
        ePersistent_Cross = 2,
        ePersistent_Triangle = 3,
        ePersistent_Line = 4,
        ePersistent_Ellipse = 5,
        ePersistent_Text = 6,
    };
    static constexpr u32 kMaxPersistent = 100;
    static constexpr u32 kMaxPersistentArgs = 13;
    static constexpr u32 kMaxTexts = 64;
    static constexpr s32 kShaderProgram = 4;
    static constexpr u32 kPenColourWhite = 0xFFFFFFFFu;
    static constexpr const char* kFontName = "_fonts:inconsolata.otf";

    typedef qmVertexPosColor Vertex;

    struct PersistentSlot {
        s32 m_type;  // ePersistentType; -1 = free
        f32 m_remaining;
        u32 m_colour;
        u8 m_filled;
        f32 m_args[kMaxPersistentArgs];
        u16 m_segments;
        qmTextComponent* m_text;
    };

    // Not initialised: every drawing call does nothing until Init.
    qmDebugDraw();
    qmDebugDraw(qmRenderPass* pass, u32 maxTriangleVerts, u32 maxLineVerts);
    // Shuts down when initialised.
    ~qmDebugDraw() override;

    // Arrays from the top heap of the heap stack, dynamic vertex buffers
    // when there is a render device, program 4, joins the pass. Both
    // maxima must be above 0 (asserted; nothing is set up then).
    void Init(qmRenderPass* pass, u32 maxTriangleVerts, u32 maxLineVerts);
    // Leaves the pass, hands the buffers to the deferred release list,
    // deletes every text, frees the arrays and resets every field.
    void Shutdown();
    bool IsInitialised() const { return m_bInitialised != 0; }

    // ---------------------------------------------------------------- primitives
    // A line that fits the array is written in place here; a full array and
    // a duration take the pen's path.
    void DrawLine(const qmVec& p1, const qmVec& p2, u32 colour, f32 duration = 0.0f)
    {
        const u32 count = m_nLineVertCount;
        if (duration == 0.0f && m_bInitialised && count + 2 <= m_nLineVertexMax) {
            Vertex* v = m_pLineVerts + count;
            v[0] = Vertex{p1.x, p1.y, p1.z, colour};
            v[1] = Vertex{p2.x, p2.y, p2.z, colour};
            m_nLineVertCount = count + 2;
            return;
        }
        DrawLineThroughPen(p1, p2, colour, duration);
    }
    // Three lines through the centre along x, y and z, centre -/+ extent.
    void DrawCross(const qmVec& centre, const qmVec& halfExtents, u32 colour, f32 duration = 0.0f);
    // Filled: one triangle; else the three edges p1-p2, p2-p3, p3-p1.
    void DrawTriangle(const qmVec& p1, const qmVec& p2, const qmVec& p3, u32 colour, bool filled,
                      f32 duration = 0.0f);
    // The rectangle between (x1, y1) and (x2, y2) at depth z (the two other
    // depths are not used): filled, the quad (x1, y2) (x2, y2) (x2, y1)
    // (x1, y1); else its four edges in that order.
    void DrawRect(f32 x1, f32 y1, f32 unusedZ1, f32 x2, f32 y2, f32 unusedZ2, f32 z, u32 colour, bool filled,
                  f32 duration = 0.0f);
    // The corners' x and y at the common depth z: filled, the quad (c2, c3,
    // c4, c1); else the edges 1-2, 2-3, 3-4, 4-1.
    void DrawQuad(const qmVec& c1, const qmVec& c2, const qmVec& c3, const qmVec& c4, f32 z, u32 colour,
                  bool filled, f32 duration = 0.0f);
    // Points i = 0..segments at angle 2 pi i / segments: filled, triangles
    // (centre, previous point, point); else lines between them. No segments:
    // nothing.
    void DrawEllipse(f32 cx, f32 cy, f32 unusedZ, f32 rx, f32 ry, f32 z, u32 colour, bool filled, u32 segments,
                     f32 duration = 0.0f);
    // The text at (x, y, 0); nothing when 64 texts are alive.
    void DrawText(f32 x, f32 y, const char* text, u32 colour, f32 duration, u32 pointSize);

    // Once a frame: redraws and ages the persistent table, copies the
    // arrays into the vertex buffers, updates the texts, deletes last
    // frame's, swaps the frame lists and resets the pen.
    void Update(f32 seconds);
    // Frees every persistent slot (a slot's text is deleted with it).
    void ClearPersistent();

    // ---------------------------------------------------------------- pen
    void BeginPrimitive(ePrimitive primitive);
    // Appends to the line array for a line, else to the triangle array; a
    // full array drops the vertex (asserted).
    void AddVertex(f32 x, f32 y, f32 z, u32 colour);
    // Checks the vertex count of the open primitive (a short one is dropped
    // whole) and turns a quad A B C D into the triangles A B C and C D A.
    void EndPrimitive();

    void Pack(qmRenderPass* pass, qmRenderCommandList& list) override;

    // ---------------------------------------------------------------- state
    u32 GetLineVertCount() const { return m_nLineVertCount; }
    u32 GetTriangleVertCount() const { return m_nTriangleVertCount; }
    const Vertex* GetLineVerts() const { return m_pLineVerts; }
    const Vertex* GetTriangleVerts() const { return m_pTriangleVerts; }
    u32 GetLineVertexMax() const { return m_nLineVertexMax; }
    u32 GetTriangleVertexMax() const { return m_nTriangleVertexMax; }
    // The counts the last Update handed to the vertex buffers (kept without
    // buffers too; Pack draws only what has a buffer).
    u32 GetDrawLineVertCount() const { return m_nDrawLineVerts; }
    u32 GetDrawTriangleVertCount() const { return m_nDrawTriangleVerts; }
    u32 GetNumPersistent() const;
    const PersistentSlot& GetPersistentSlot(u32 index) const { return m_persistent[index < kMaxPersistent ? index : 0]; }
    u32 GetNumFrameTexts() const { return m_pCurrentText->size(); }
    u32 GetNumLastFrameTexts() const { return m_pLastText->size(); }
    u32 GetNumCachedTexts() const { return m_oCachedText.size(); }
    qmRenderPass* GetRenderPass() const { return m_pRenderPass; }
    qmVertexBufferBase* GetTriangleBuffer() const { return m_pTriangleBuffer; }
    qmVertexBufferBase* GetLineBuffer() const { return m_pLineBuffer; }

private:
    typedef qmFixedList<qmTextComponent*, kMaxTexts> TextList;

    // The first free slot with its type, time, colour and filled flag, or
    // null when none is free.
    PersistentSlot* Remember(ePersistentType type, f32 duration, u32 colour, bool filled);
    void Redraw(const PersistentSlot& slot);
    void DrawLineThroughPen(const qmVec& p1, const qmVec& p2, u32 colour, f32 duration);
    void ResetPen();
    void ResetFields();
    static void DeleteTexts(TextList& list);
    static void CopyVertices(qmVertexBufferBase* buffer, const Vertex* vertices, u32 count);

    qmShaderProgram* m_pShader;
    qmVertexBufferBase* m_pTriangleBuffer;
    qmVertexBufferBase* m_pLineBuffer;
    u32 m_nDrawLineVerts;
    u32 m_nDrawTriangleVerts;
    u32 m_nTriangleVertexMax;
    u32 m_nLineVertexMax;

    f32 m_penX;
    f32 m_penY;
    f32 m_penZ;
    u32 m_penColour;
    ePrimitive m_ePenPrimitive;
    u32 m_nPenVertexBegin;

    qmRenderPass* m_pRenderPass;
    u32 m_nTriangleVertCount;
    Vertex* m_pTriangleVerts;
    u32 m_nLineVertCount;
    Vertex* m_pLineVerts;

    PersistentSlot m_persistent[kMaxPersistent];

    TextList m_oFrameText[2];
    TextList* m_pCurrentText;
    TextList* m_pLastText;
    TextList m_oCachedText;
    u8 m_bInitialised;
};
