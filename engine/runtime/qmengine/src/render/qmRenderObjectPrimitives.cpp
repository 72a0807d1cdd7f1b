/*
 * Draws a vertex buffer as a line list or a triangle list under one world-view-projection
 * constant. It also writes position-colour vertices into a caller's array one shape at a time.
 * Each writer checks the room left and returns the count of vertices written, 0 when the output is
 * null or too small. Callers can add that count to their pointer and subtract it from their room.
 * Rectangles reuse the triangle and line writers.
 */
#include "render/qmRenderObjectPrimitives.h"

#include "d3d9/D3D9Types.h"
#include "render/qmCamera.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderPass.h"
#include "render/qmVertexBufferBase.h"

qmRenderObjectPrimitives::qmRenderObjectPrimitives()
    : qmRenderObject(0), m_lines(0), m_vertexBuffer(nullptr), m_texture(nullptr), m_shader(nullptr)
{
}

// Divides the buffer's vertex count by the vertices per primitive; vertices left over past the
// last whole primitive are not drawn.
u32 qmRenderObjectPrimitives::GetPrimitiveCount() const
{
    if (!m_vertexBuffer)
        return 0;
    const u32 vertices = m_vertexBuffer->GetCount();
    return m_lines ? vertices / kLineVerts : vertices / kTriangleVerts;
}

void qmRenderObjectPrimitives::Pack(qmRenderPass* pass, qmRenderCommandList& list)
{
    // A null buffer or too few vertices for one primitive gives 0, and nothing is bound or drawn.
    const u32 primitives = GetPrimitiveCount();
    if (primitives == 0)
        return;
    const qmCamera* camera = &qmRenderPass::CameraOf(pass);
    qmMatrix44 worldViewProjection;
    qmMatrix44::Multiply(camera->GetViewProjection(), worldViewProjection, m_worldMatrix);
    // The list leaves out a program or stream it has already bound.
    list.SetShader(m_shader);
    list.SetStreamSource(m_vertexBuffer);
    // With no texture, stage 0 is cleared so a texture left by an earlier object is not sampled.
    if (m_texture)
        list.SetTexture(0, m_texture);
    else
        list.ClearTexture(0);
    list.SetVertexShaderConstantF(0, worldViewProjection.m, 4);
    list.UnsetShader(m_shader);
    list.DrawPrimitive(m_lines ? D3DPT_LINELIST : D3DPT_TRIANGLELIST, 0, primitives);
}

u32 qmRenderObjectPrimitives::WriteLine(qmVertexPosColor* out, u32 room, f32 x1, f32 y1, f32 x2, f32 y2, f32 z,
                                        u32 colour)
{
    // A null or short output writes nothing and returns 0, so a caller's pointer does not move.
    if (!out || room < kLineVerts)
        return 0;
    out[0] = qmVertexPosColor{x1, y1, z, colour};
    out[1] = qmVertexPosColor{x2, y2, z, colour};
    return kLineVerts;
}

u32 qmRenderObjectPrimitives::WriteTriangle(qmVertexPosColor* out, u32 room, f32 x1, f32 y1, f32 x2, f32 y2, f32 x3,
                                            f32 y3, f32 z, u32 colour)
{
    if (!out || room < kTriangleVerts)
        return 0;
    out[0] = qmVertexPosColor{x1, y1, z, colour};
    out[1] = qmVertexPosColor{x2, y2, z, colour};
    out[2] = qmVertexPosColor{x3, y3, z, colour};
    return kTriangleVerts;
}

// The triangles (x1,y1),(x2,y1),(x2,y2) and (x2,y2),(x1,y2),(x1,y1) share the diagonal from
// (x1,y1) to (x2,y2). Room is checked once for the whole rectangle before either triangle is
// written.
u32 qmRenderObjectPrimitives::WriteFilledRect(qmVertexPosColor* out, u32 room, f32 x1, f32 y1, f32 x2, f32 y2, f32 z,
                                              u32 colour)
{
    if (!out || room < kFilledRectVerts)
        return 0;
    WriteTriangle(out, room, x1, y1, x2, y1, x2, y2, z, colour);
    WriteTriangle(out + 3, room - 3, x2, y2, x1, y2, x1, y1, z, colour);
    return kFilledRectVerts;
}

// Goes round (x1,y1), (x2,y1), (x2,y2), (x1,y2) and back. Every corner is written twice because a
// line list shares no vertices between lines.
u32 qmRenderObjectPrimitives::WriteRectOutline(qmVertexPosColor* out, u32 room, f32 x1, f32 y1, f32 x2, f32 y2, f32 z,
                                               u32 colour)
{
    if (!out || room < kRectOutlineVerts)
        return 0;
    WriteLine(out, room, x1, y1, x2, y1, z, colour);
    WriteLine(out + 2, room - 2, x2, y1, x2, y2, z, colour);
    WriteLine(out + 4, room - 4, x2, y2, x1, y2, z, colour);
    WriteLine(out + 6, room - 6, x1, y2, x1, y1, z, colour);
    return kRectOutlineVerts;
}
