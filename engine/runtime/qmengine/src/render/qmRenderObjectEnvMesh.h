// qmRenderObjectEnvMesh: draws one environment mesh (qmEnvMesh) in the
// Opaque pass, lit by up to four render lights through its light receiver.
//
// Pack writes, when the pass has a camera: the environment-mesh shader
// variant (depth-of-field flag, then the light count as lights > 0 .. > 3),
// 25 vertex constants (c0-c3 world-view, c4-c7 projection, c8-c11 the
// transpose of world-view, c12-c23 the lights three registers each, c24 the
// depth-of-field distances squared when flag bit 0 is set), the ambient and
// light colours as pixel constants from c0, the buffers with cull mode 2,
// samplers 0 to 2 from texture slots 0 to 2 (a missing slot 1 binds the
// shared black texture, a missing slot 2 nothing), and one indexed draw; then
// cull mode 1. An object without a slot-0 texture is reported once and never
// drawn.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "render/qmLightManager.h"
#include "render/qmRenderObject.h"

class qmIndexBuffer;
class qmTexture;
class qmVertexBufferBase;

class qmRenderObjectEnvMesh : public qmRenderObject {
public:
    static constexpr u32 kSlots = 6;
    // Slots 0 to 2 reach the shader.
    static constexpr u32 kDrawnSlots = 3;
    enum Flags : u32 {
        kFlag_DepthOfField = 1,
    };
    static constexpr u32 kVertexConstants = 25;
    static constexpr u32 kDepthOfFieldRegister = 24;

    qmRenderObjectEnvMesh();
    ~qmRenderObjectEnvMesh() override;

    void Pack(qmRenderPass* pass, qmRenderCommandList& list) override;

    void SetBuffers(qmVertexBufferBase* vertexBuffer, qmIndexBuffer* indexBuffer);
    // Puts the texture in the slot of its channel id (ignored ids change
    // nothing).
    void SetChannelTexture(s32 channelId, qmTexture* texture);
    void SetFlagsWord(u32 flags) { m_flagsWord = flags; }
    u32 GetFlagsWord() const { return m_flagsWord; }
    void SetMarkerName(const char* name) { m_markerName = name; }

    u8 GetTextureFlags() const { return m_textureFlags; }
    qmTexture* GetSlotTexture(u32 slot) const { return slot < kSlots ? m_textures[slot] : nullptr; }
    qmVertexBufferBase* GetVertexBuffer() const { return m_vertexBuffer; }
    qmIndexBuffer* GetIndexBuffer() const { return m_indexBuffer; }
    qmLightReceiver& GetLightReceiver() { return m_lightReceiver; }

private:
    u32 m_flagsWord;
    u8 m_textureFlags;  // bit s: slot s has a texture
    u8 m_reportedNoDiffuse;
    qmVertexBufferBase* m_vertexBuffer;
    qmTexture* m_textures[kSlots];
    qmLightReceiver m_lightReceiver;
    qmIndexBuffer* m_indexBuffer;
    const char* m_markerName;
};
