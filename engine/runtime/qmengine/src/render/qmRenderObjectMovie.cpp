/*
 * Pack either retires the object or draws one full-screen movie frame. It retires the object when
 * the release flag is set. Otherwise it draws a triangle list from the shared UV quad, sampling
 * the three plane textures, once all three exist and shaders are ready.
 */
#include "render/qmRenderObjectMovie.h"

#include "d3d9/D3D9Types.h"
#include "memory/qmMemory.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmRenderShared.h"
#include "render/qmShaders.h"
#include "render/qmTexture.h"

qmRenderObjectMovie::qmRenderObjectMovie() : qmRenderObject(0), m_textures{}, m_textureScaleX(1.0f), m_release(0) {}

qmRenderObjectMovie::~qmRenderObjectMovie()
{
    for (qmTexture*& texture : m_textures) {
        if (texture) {
            texture->Release();
            QM_DELETE(texture);
            texture = nullptr;
        }
    }
}

void qmRenderObjectMovie::Pack(qmRenderPass* pass, qmRenderCommandList& list)
{
    // The object goes to the release list, which deletes it, so Pack returns without touching it
    // again.
    if (m_release) {
        if (pass && pass->IsMember(this))
            pass->RemoveRenderObject(this);
        qmRenderReleaseCommands::ReleaseRenderObject(this);
        return;
    }
    if (!m_textures[0] || !m_textures[1] || !m_textures[2])
        return;
    if (!qmShaders::IsInitialized() || !qmRenderShared::GetQuadUV())
        return;
    const qmShaderProgram* program = qmShaders::GetProgram(kMovieProgram);
    list.SetShader(program);
    list.SetStreamSource(qmRenderShared::GetQuadUV());
    for (u32 i = 0; i < 3; ++i) {
        list.SetTextureAddress(i, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
        list.SetTexture(i, m_textures[i]);
    }
    // Example: 1280 shown pixels in a 2048-wide buffer give c0 = (0.625, 1, 0, 0).
    const f32 scale[4] = {m_textureScaleX, 1.0f, 0.0f, 0.0f};
    list.SetVertexShaderConstantF(0, scale, 1);
    list.UnsetShader(program);
    list.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    // Stages 0-2 return to wrap addressing, so later draws do not inherit the clamp.
    for (u32 i = 0; i < 3; ++i)
        list.SetTextureAddress(i, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
}
