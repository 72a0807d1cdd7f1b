// A render object that draws an indexed vertex buffer with one texture and a
// shader program: triangles, or lines when asked. Pre-transformed vertices
// skip the world matrix and camera (their positions are in clip space).
#pragma once

#include "render/qmRenderObject.h"

class qmIndexBuffer;
class qmTexture;
class qmVertexBufferBase;
struct qmShaderProgram;

class qmRenderObjectSimpleMesh : public qmRenderObject {
public:
    explicit qmRenderObjectSimpleMesh(u32 flags = 0);
    void Pack(qmRenderPass* pass, qmRenderCommandList& list) override;

    qmIndexBuffer* m_indexBuffer;
    qmVertexBufferBase* m_vertexBuffer;
    qmTexture* m_texture;
    qmShaderProgram* m_shader;
    u8 m_lines;
    u8 m_preTransformed;
};
