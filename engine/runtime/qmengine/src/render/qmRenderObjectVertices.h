// A render object that draws a vertex buffer (no indices) blended over what
// is there, with one optional texture and a colour in pixel constant 0;
// triangles, or lines when asked. Afterwards the pass's blend and cull states
// are restored.
#pragma once

#include "render/qmRenderObject.h"

class qmTexture;
class qmVertexBufferBase;
struct qmShaderProgram;

class qmRenderObjectVertices : public qmRenderObject {
public:
    explicit qmRenderObjectVertices(u32 flags = 0);
    void Pack(qmRenderPass* pass, qmRenderCommandList& list) override;

    u8 m_lines;
    qmVertexBufferBase* m_vertexBuffer;
    qmTexture* m_texture;
    qmShaderProgram* m_shader;
    u32 m_colour;
};
