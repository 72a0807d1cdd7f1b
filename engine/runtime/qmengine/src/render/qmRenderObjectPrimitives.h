// qmRenderObjectPrimitives: a render object that draws the whole of one
// vertex buffer as a line list (two vertices a line) or a triangle list
// (three vertices a triangle), with one texture on sampler 0 or none. The
// object owns neither the buffer, the texture nor the program: its users
// fill the buffer (the shape writers below help with coloured vertices),
// set the program before it is first packed, place it and add it to a pass.
// Render and blend states are the pass's: Pack writes none.
//
//   qmRenderObjectPrimitives background;
//   background.m_vertexBuffer = buffer;             // qmVertexBuffer<qmVertexPosColor>
//   background.m_shader = qmShaders::GetProgram(4);  // coloured vertices
//   u32 n = qmRenderObjectPrimitives::WriteFilledRect(verts, 6, -10, -5, 10, 5, 0, 0xFF000000u);
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "render/qmRenderObject.h"
#include "render/qmVertexTypes.h"

class qmTexture;
class qmVertexBufferBase;
struct qmShaderProgram;

class qmRenderObjectPrimitives : public qmRenderObject {
public:
    static constexpr u32 kLineVerts = 2;
    static constexpr u32 kTriangleVerts = 3;
    static constexpr u32 kFilledRectVerts = 6;
    static constexpr u32 kRectOutlineVerts = 8;

    qmRenderObjectPrimitives();

    // Shader, stream source, texture or its absence, the world-view-
    // projection matrix in vertex constants 0..3, and one draw of every
    // whole primitive in the buffer; nothing when there is none.
    void Pack(qmRenderPass* pass, qmRenderCommandList& list) override;

    // Primitives the buffer holds now (a partial one is not drawn).
    u32 GetPrimitiveCount() const;

    // ------------------------------------------------------------ shapes
    // Each writes its vertices at out and returns how many; with less room
    // than the shape needs it writes nothing and returns 0.
    static u32 WriteLine(qmVertexPosColor* out, u32 room, f32 x1, f32 y1, f32 x2, f32 y2, f32 z, u32 colour);
    static u32 WriteTriangle(qmVertexPosColor* out, u32 room, f32 x1, f32 y1, f32 x2, f32 y2, f32 x3, f32 y3, f32 z,
                             u32 colour);
    // The rectangle between (x1, y1) and (x2, y2) as the triangles
    // (x1, y1) (x2, y1) (x2, y2) and (x2, y2) (x1, y2) (x1, y1).
    static u32 WriteFilledRect(qmVertexPosColor* out, u32 room, f32 x1, f32 y1, f32 x2, f32 y2, f32 z, u32 colour);
    // Its four edges as lines, in the same corner order.
    static u32 WriteRectOutline(qmVertexPosColor* out, u32 room, f32 x1, f32 y1, f32 x2, f32 y2, f32 z, u32 colour);

    u8 m_lines;                          // 1: line list; 0: triangle list
    qmVertexBufferBase* m_vertexBuffer;  // its vertex count decides what is drawn
    qmTexture* m_texture;                // sampler 0; null unbinds it
    qmShaderProgram* m_shader;
};
