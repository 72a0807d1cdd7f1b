// qmRenderCommandList: render commands written as 32-bit words by one thread
// and executed later against the render device by another.
//
// Every command starts with its type word; operands follow, one word each,
// except pointers (and jump targets), which take two words (64 bits, low word
// first). A byte operand uses the low byte of its word. Most writers append
// nothing when the list's state cache already holds the requested state.
#pragma once

#include "base/qmTypes.h"

class qmVertexBufferBase;
class qmIndexBuffer;
class qmTexture;
class qmAnimFrame;
struct qmShaderProgram;
struct HWND__;

enum qmRenderCommandType : u32 {
    kRenderCommand_Nop = 0,
    kRenderCommand_Clear = 1,
    kRenderCommand_SetViewport = 2,
    kRenderCommand_SetShader = 3,
    kRenderCommand_UnsetShader = 4,
    kRenderCommand_SetVertexShaderConstantB = 5,
    kRenderCommand_SetPixelShaderConstantF = 6,
    kRenderCommand_SetVertexShaderConstantF = 7,
    kRenderCommand_SetIndexSource = 8,
    kRenderCommand_SetStreamSource = 9,
    kRenderCommand_SetInstancedStreamSources = 10,
    kRenderCommand_ClearStreamSources = 11,
    kRenderCommand_SetTexture = 12,
    kRenderCommand_SetTextureRT = 13,
    kRenderCommand_Unsupported = 14,
    kRenderCommand_ClearTexture = 15,
    kRenderCommand_SetTextureAddress = 16,
    kRenderCommand_SetVertexTexture = 17,
    kRenderCommand_ClearVertexTexture = 18,
    kRenderCommand_SetDepthWrite = 19,
    kRenderCommand_SetColorWrite = 20,
    kRenderCommand_SetDepthTest = 21,
    kRenderCommand_SetDepthFunc = 22,
    kRenderCommand_SetAlphaTest = 23,
    kRenderCommand_SetBlendEnable = 24,
    kRenderCommand_SetBlendFunc = 25,
    kRenderCommand_SetCullMode = 26,
    kRenderCommand_SetStencilEnable = 27,
    kRenderCommand_SetStencilState = 28,
    kRenderCommand_DrawPrimitive = 29,
    kRenderCommand_DrawIndexedPrimitive = 30,
    kRenderCommand_ApplyRenderTargets = 31,
    kRenderCommand_SetRenderTarget = 32,
    kRenderCommand_Ignored = 33,
    kRenderCommand_SetRenderTargets = 34,
    kRenderCommand_ResolveRenderTargets = 35,
    kRenderCommand_SetGamma = 36,
    kRenderCommand_Callback = 37,
    kRenderCommand_Callback2 = 38,
    kRenderCommand_SkipIfTextureNotReady = 39,
    kRenderCommand_SkipIfFrameNotReady = 40,
    kRenderCommand_BeginMarker = 41,
    kRenderCommand_EndMarker = 42,
    kRenderCommand_SetWireframe = 43,
    kRenderCommand_UploadVertexBuffer = 44,
    kRenderCommand_SetWindow = 45,
    kRenderCommand_Count = 46,
};

typedef void (*qmRenderCallback)(void* argument);
typedef void (*qmRenderCallback2)(void* first, void* second);

class qmRenderCommandList {
public:
    static const u32 kRenderListBytes = 786432;  // 768 KiB
    static const u32 kReleaseListBytes = 32768;
    static const u32 kVertexConstantRegisters = 392;
    static const u32 kPixelConstantRegisters = 20;
    static const u32 kSamplers = 16;
    static const u32 kVertexSamplers = 4;

    // A skip command as written: the jump target is filled in by EndSkipBlock.
    typedef u32* SkipCommand;

    qmRenderCommandList(void* buffer, u32 sizeInBytes);

    // The frame's render lists and release lists (index 0 or 1).
    static qmRenderCommandList& GetRenderList(u32 index);
    static qmRenderCommandList& GetReleaseList(u32 index);
    // The render list the game thread fills this frame.
    static qmRenderCommandList& GetGameList();

    // Answers whether an animation frame's images are loaded (command 40);
    // installed by the animation frames. Without one, frames count as ready.
    typedef bool (*FrameReadyQuery)(qmAnimFrame* frame);
    static void SetFrameReadyQuery(FrameReadyQuery query);

    // rewind: writing starts over. The state cache is reset either way (a
    // reset without rewind tells the list that device state changed behind
    // its back).
    void Reset(bool rewind);
    // Runs the commands from the start to the write position.
    void Execute();

    // Writers.
    void Clear(u32 colour, f32 depth, u8 stencil);
    void ClearColor(u32 colour);
    void SetViewport(u16 x, u16 y, u16 width, u16 height, f32 minDepth, f32 maxDepth);
    void SetShader(const qmShaderProgram* program);
    void UnsetShader(const qmShaderProgram* program);
    void SetVertexShaderConstantB(u32 mask, u32 count);
    void SetPixelShaderConstantF(u32 start, const f32* values, u32 count);
    void SetPixelShaderColor(u32 start, u32 colour);
    void SetVertexShaderConstantF(u32 start, const f32* values, u32 count);
    void SetIndexSource(qmIndexBuffer* indexBuffer);
    void SetStreamSource(qmVertexBufferBase* vertexBuffer);
    void SetInstancedStreamSources(qmVertexBufferBase* geometry, qmVertexBufferBase* instance, u32 instanceCount,
                                   u32 firstInstance);
    void AddUnbindStreamsCommand();
    void SetTexture(u32 sampler, qmTexture* texture);
    void SetTextureRT(u32 sampler, s32 renderTargetID);
    void ClearTexture(u32 sampler);
    void SetTextureAddress(u32 sampler, u32 u, u32 v);
    void SetVertexTexture(u32 sampler, qmTexture* texture);
    void ClearVertexTexture(u32 sampler);
    void SetDepthWrite(u8 flag);
    void SetColorWrite(u8 alpha, u8 red, u8 green, u8 blue);
    void SetDepthTest(u8 flag);
    void SetDepthFunc(s32 function);
    void SetAlphaTest(s32 function, s32 reference);
    void SetBlendEnable(u8 flag);
    void SetBlendFunc(s32 source, s32 destination, s32 sourceAlpha, s32 destinationAlpha);
    void SetCullMode(s32 mode);
    void SetStencilEnable(u8 flag);
    void SetStencilState(f32 reference, u32 mask, u32 function, u32 fail, u32 depthFail, u32 pass);
    void DrawPrimitive(u32 type, u32 startVertex, u32 primitiveCount);
    void DrawIndexedPrimitive(u32 type, u32 vertexCount, u32 startIndex, u32 primitiveCount);
    void ApplyRenderTargets();
    void SetRenderTargets(const s32 renderTargetIDs[4]);
    void ResolveRenderTargets(u8 flag);
    void SetRenderTarget(s32 renderTargetID, s32 slot);
    void AddIgnored();
    void SetGamma(f32 gamma);
    void AddCallback(qmRenderCallback function, void* argument);
    void AddCallback2(qmRenderCallback2 function, void* first, void* second);
    void BeginMarker(const char* name);
    void EndMarker();
    void SetWireframe(u8 flag);
    void UploadVertexBuffer(qmVertexBufferBase* vertexBuffer);
    void SetWindow(HWND__* window);

    // Skip blocks: the commands up to EndSkipBlock run only when the data is
    // ready. Null when the command did not fit.
    SkipCommand BeginSkipIfFrameNotReady(qmAnimFrame* frame);
    SkipCommand BeginSkipIfTextureNotReady(qmTexture* texture);
    void EndSkipBlock(SkipCommand command);

    u32* GetStart() const { return m_start; }
    u32* GetWritePosition() const { return m_dst; }
    u32 GetSize() const { return m_size; }
    u32 GetBytesWritten() const { return static_cast<u32>((m_dst - m_start) * sizeof(u32)); }

    // The state cache, readable for the state block and for tests.
    struct Cache {
        u8 depthWrite, depthTest, blendEnable;
        u8 colorWrite[4];
        s32 alphaFunc, alphaRef;
        s32 blend[4];
        s32 cullMode, depthFunc;
        const qmShaderProgram* shader;
        void* indexSource;
        void* streamSource;
        s32 firstInstance, instanceCount;
        qmTexture* textures[kSamplers];
        s32 renderTargets[kSamplers];
        s32 addressU[kSamplers];
        s32 addressV[kSamplers];
        qmTexture* vertexTextures[kVertexSamplers];
        f32 vertexConstants[kVertexConstantRegisters * 4];
        f32 pixelConstants[kPixelConstantRegisters * 4];
    };
    const Cache& GetCache() const { return m_cache; }

private:
    // Room for words more words, or null after the overflow report.
    u32* Reserve(u32 words);
    void ResetStateCache();
    void ResetConstantCaches();
    bool SamplerInRange(u32 sampler, u32 count);
    SkipCommand BeginSkip(u32 type, const void* object);

    u32* m_start;
    u32* m_dst;
    u32 m_size;
    Cache m_cache;
};
