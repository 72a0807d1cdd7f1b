// qmRenderCommandList: the double-buffered render and release lists, the
// state cache, the command writers and Execute (the command words are
// described in qmRenderCommandList.h).
//
// Writers reserve their words at the end of the list and leave out a state
// command whose value the state cache already holds. Skip blocks jump over
// their commands at execution when a texture or animation frame is not ready.
// Execute replays the list against qmRenderDevice on the render thread (a
// release list on the release-list job) and stops at a command of unknown
// type or one that runs past the list.
//
// Sections:
//   words and pointers   the words of each command type, pointer and float words
//   lists                construction, the two render lists and two release lists
//   cache                state and constant caches, Reset, Reserve
//   writers              one writer per command; skip blocks
//   execution            Execute
#include "render/qmRenderCommandList.h"

#include <cstring>

#include "base/qmAssert.h"
#include "render/qmRenderDevice.h"
#include "render/qmTexture.h"
#include "render/qmVertexBufferBase.h"

// ---------------------------------------------------------------- words and pointers

namespace {

// Reset value of the byte caches (depth write, depth test, blend enable and the four colour-write
// masks). A writer emits its command whenever the flag it is given differs from the cached byte,
// so any flag other than 3 is written after a reset.
const u8 kCacheByte = 3;
const s32 kCacheWord = 0x0FFFFFFF;  // all bits but the top four: no real state matches

// Words of each command type (types 6 and 7 add four words a register).
const u8 kCommandWords[kRenderCommand_Count] = {
    1, 4, 5, 3, 3, 3, 3, 3, 3, 3,  // 0..9
    7, 1, 4, 3, 2, 2, 4, 4, 2, 2,  // 10..19
    2, 2, 2, 3, 2, 5, 2, 2, 7, 4,  // 20..29
    5, 1, 3, 1, 5, 2, 2, 5, 7, 5,  // 30..39
    5, 3, 1, 2, 3, 3,              // 40..45
};

// Stores a pointer as two words, low half first, so every pointer field takes two words whatever
// the pointer size. On a 32-bit build the high word is zero.
void PutPointer(u32* at, const void* pointer)
{
    u64 value = reinterpret_cast<uintptr_t>(pointer);
    at[0] = static_cast<u32>(value);
    at[1] = static_cast<u32>(value >> 32);
}

// Rebuilds a pointer from the two words PutPointer wrote, low word first. It must read the same
// two offsets the writer used, or Execute gets a wrong address.
template <typename T>
T GetPointer(const u32* at)
{
    u64 value = static_cast<u64>(at[0]) | (static_cast<u64>(at[1]) << 32);
    return reinterpret_cast<T>(static_cast<uintptr_t>(value));
}

// Copies the float's bit pattern into a word without converting it, so WordFloat gives back the
// same value. For example, 1.0f becomes 0x3F800000.
u32 FloatWord(f32 value)
{
    u32 word;
    std::memcpy(&word, &value, sizeof(word));
    return word;
}

// Reverses FloatWord bit for bit. Execute uses it for depth, viewport depths and the stencil
// reference.
f32 WordFloat(u32 word)
{
    f32 value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

// Shared by every list. While it is null, Execute treats each animation frame as ready and never
// skips a frame block.
qmRenderCommandList::FrameReadyQuery s_frameReadyQuery = nullptr;

}  // namespace

// ---------------------------------------------------------------- lists

qmRenderCommandList::qmRenderCommandList(void* buffer, u32 sizeInBytes)
    : m_start(static_cast<u32*>(buffer)), m_dst(static_cast<u32*>(buffer)), m_size(sizeInBytes)
{
    // ResetStateCache leaves the instance fields alone, so they are set here once. A later reset
    // keeps whatever SetInstancedStreamSources last cached.
    m_cache.firstInstance = 0;
    m_cache.instanceCount = 0;
    ResetStateCache();
    ResetConstantCaches();
}

qmRenderCommandList& qmRenderCommandList::GetRenderList(u32 index)
{
    // The buffers have static storage. The list only points into them and never frees them, and
    // both lists stay alive for the whole program.
    alignas(8) static u32 s_buffers[2][kRenderListBytes / sizeof(u32)];
    static qmRenderCommandList s_lists[2] = {qmRenderCommandList(s_buffers[0], kRenderListBytes),
                                             qmRenderCommandList(s_buffers[1], kRenderListBytes)};
    // Only bit 0 of the index counts, so the two lists alternate. Index 3, for example, gives list
    // 1 and index 4 gives list 0.
    return s_lists[index & 1u];
}

qmRenderCommandList& qmRenderCommandList::GetReleaseList(u32 index)
{
    alignas(8) static u32 s_buffers[2][kReleaseListBytes / sizeof(u32)];
    static qmRenderCommandList s_lists[2] = {qmRenderCommandList(s_buffers[0], kReleaseListBytes),
                                             qmRenderCommandList(s_buffers[1], kReleaseListBytes)};
    // Same alternation as the render lists, over two separate buffers of kReleaseListBytes each.
    return s_lists[index & 1u];
}

qmRenderCommandList& qmRenderCommandList::GetGameList()
{
    // Without a device, the game list falls back to render list 0.
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    return GetRenderList(device ? device->GetGameListIndex() : 0);
}

void qmRenderCommandList::SetFrameReadyQuery(FrameReadyQuery query)
{
    // Replaces the query for all lists. Execute calls it for each frame skip command it runs.
    s_frameReadyQuery = query;
}

// ---------------------------------------------------------------- cache

void qmRenderCommandList::ResetStateCache()
{
    // Puts every state cache entry into a value that forces the next writer to emit its command.
    // Pointer caches become null, so a call that passes null right after a reset matches the cache
    // and writes nothing.
    Cache& c = m_cache;
    c.depthWrite = c.depthTest = c.blendEnable = kCacheByte;
    for (u8& mask : c.colorWrite)
        mask = kCacheByte;
    c.alphaFunc = c.alphaRef = kCacheWord;
    for (s32& factor : c.blend)
        factor = kCacheWord;
    c.cullMode = c.depthFunc = kCacheWord;
    c.shader = nullptr;
    c.indexSource = nullptr;
    c.streamSource = nullptr;
    for (u32 i = 0; i < kSamplers; ++i) {
        c.textures[i] = nullptr;
        // A render target ID of -1 marks a sampler as having no render target bound. ClearTexture
        // and SetTexture rely on this value.
        c.renderTargets[i] = -1;
        c.addressU[i] = kCacheWord;
        c.addressV[i] = kCacheWord;
    }
    for (qmTexture*& texture : c.vertexTextures)
        texture = nullptr;
}

void qmRenderCommandList::ResetConstantCaches()
{
    // Every byte is set to 0xFF. SameConstants compares bytes with memcmp, so only values whose
    // bits are all set would match after a reset.
    std::memset(m_cache.vertexConstants, 0xFF, sizeof(m_cache.vertexConstants));
    std::memset(m_cache.pixelConstants, 0xFF, sizeof(m_cache.pixelConstants));
}

void qmRenderCommandList::Reset(bool rewind)
{
    // Without rewind, the commands already written stay and new ones follow them. Only the caches
    // forget what the list has set.
    if (rewind)
        m_dst = m_start;
    // After a rewind, the caches must also be cleared. Otherwise a writer could skip a state that
    // no longer has a command in the list.
    ResetStateCache();
    ResetConstantCaches();
}

u32* qmRenderCommandList::Reserve(u32 words)
{
    // Sizes are in bytes, positions in words.
    u64 used = static_cast<u64>(m_dst - m_start);
    // Capacity is counted in words. For example, m_size 4096 gives 1024 words, and with 1022 words
    // used a 3-word reserve fails.
    u64 capacity = m_size / sizeof(u32);
    bool fits = used + words <= capacity;
    QM_ASSERT_TEXT(fits, "m_dst < m_start + m_size", "qmRenderCommandList(ERROR) : no room for a command of %u words",
                   words);
    // On failure the writer drops its command. Writers update the cache only after a successful
    // reserve, so a dropped command leaves the cache unchanged and the next call tries again.
    if (!fits)
        return nullptr;
    u32* command = m_dst;
    m_dst += words;
    return command;
}

bool qmRenderCommandList::SamplerInRange(u32 sampler, u32 count)
{
    // Out-of-range samplers are reported and then ignored, so no command or cache entry is written
    // for them.
    QM_ASSERT_MSG(sampler < count, "qmRenderCommandList(ERROR) : sampler %u out of range", sampler);
    return sampler < count;
}

// ---------------------------------------------------------------- writers

void qmRenderCommandList::Clear(u32 colour, f32 depth, u8 stencil)
{
    if (u32* c = Reserve(4)) {
        c[0] = kRenderCommand_Clear;
        // The flags word packs the colour flag in byte 0, the depth flag in byte 1 and the stencil
        // value in byte 2. For example, stencil 5 gives 0x00050101, which Execute decodes into a
        // full Clear.
        c[1] = 1u | (1u << 8) | (static_cast<u32>(stencil) << 16);
        c[2] = FloatWord(depth);
        c[3] = colour;
    }
}

void qmRenderCommandList::ClearColor(u32 colour)
{
    if (u32* c = Reserve(4)) {
        c[0] = kRenderCommand_Clear;
        // Only the colour flag is set, so Execute calls ClearColor and ignores the depth word.
        c[1] = 1u;
        c[2] = FloatWord(0.0f);
        c[3] = colour;
    }
}

void qmRenderCommandList::SetViewport(u16 x, u16 y, u16 width, u16 height, f32 minDepth, f32 maxDepth)
{
    if (u32* c = Reserve(5)) {
        c[0] = kRenderCommand_SetViewport;
        // Two 16-bit values share each word, low half first. For example, x 10 and y 20 give
        // 0x0014000A.
        c[1] = static_cast<u32>(x) | (static_cast<u32>(y) << 16);
        c[2] = static_cast<u32>(width) | (static_cast<u32>(height) << 16);
        c[3] = FloatWord(minDepth);
        c[4] = FloatWord(maxDepth);
    }
}

void qmRenderCommandList::SetShader(const qmShaderProgram* program)
{
    // Repeats of the cached program cost no words.
    if (m_cache.shader == program)
        return;
    if (u32* c = Reserve(3)) {
        m_cache.shader = program;
        c[0] = kRenderCommand_SetShader;
        PutPointer(c + 1, program);
    }
}

void qmRenderCommandList::UnsetShader(const qmShaderProgram* program)
{
    // Writes no cache check and leaves the cached shader in place. A null argument writes the
    // cached program instead. Execute does nothing for this command type.
    if (u32* c = Reserve(3)) {
        c[0] = kRenderCommand_UnsetShader;
        PutPointer(c + 1, program ? program : m_cache.shader);
    }
}

void qmRenderCommandList::SetVertexShaderConstantB(u32 mask, u32 count)
{
    if (u32* c = Reserve(3)) {
        c[0] = kRenderCommand_SetVertexShaderConstantB;
        c[1] = mask;
        c[2] = count;
    }
}

namespace {
// True when every register of start..start+count-1 that the cache covers
// holds the same bytes and no register lies past the cache.
bool SameConstants(const f32* cache, u32 cachedRegisters, u32 start, const f32* values, u32 count)
{
    // Written with a subtraction so that start + count cannot wrap. With 8 cached registers, start
    // 6 and count 3, the test 3 > 2 fails the match and the command is written.
    if (start > cachedRegisters || count > cachedRegisters - start)
        return false;
    return std::memcmp(cache + start * 4, values, count * 4 * sizeof(f32)) == 0;
}

void StoreConstants(f32* cache, u32 cachedRegisters, u32 start, const f32* values, u32 count)
{
    if (start >= cachedRegisters)
        return;
    // Caches only the registers it covers. With 8 registers, start 6 and count 3, two registers
    // are stored and the third is always written again.
    u32 stored = count < cachedRegisters - start ? count : cachedRegisters - start;
    std::memcpy(cache + start * 4, values, stored * 4 * sizeof(f32));
}
}  // namespace

void qmRenderCommandList::SetPixelShaderConstantF(u32 start, const f32* values, u32 count)
{
    QM_ASSERT_TEXT(values != nullptr || count == 0, "values != NULL || count == 0");
    // A null array or zero count writes nothing.
    if (!values || count == 0)
        return;
    // A set is skipped only when every register is already cached with the same bytes.
    if (SameConstants(m_cache.pixelConstants, kPixelConstantRegisters, start, values, count))
        return;
    // The limit (0xFFFFFFFF - 3) / 4 = 1073741823 keeps 3 + 4 * count inside a u32. The largest
    // size, 0xFFFFFFFF words, cannot fit the buffer, so Reserve fails.
    if (count > (0xFFFFFFFFu - 3) / 4)
        count = (0xFFFFFFFFu - 3) / 4;  // reported as an overflow below
    if (u32* c = Reserve(3 + 4 * count)) {
        StoreConstants(m_cache.pixelConstants, kPixelConstantRegisters, start, values, count);
        c[0] = kRenderCommand_SetPixelShaderConstantF;
        c[1] = start;
        c[2] = count;
        // The register values are copied inline after the three header words, four floats a
        // register. Execute reads them back from the list, so the caller's array may change after
        // this call.
        std::memcpy(c + 3, values, count * 4 * sizeof(f32));
    }
}

void qmRenderCommandList::SetPixelShaderColor(u32 start, u32 colour)
{
    // Splits a packed colour into four floats in 0..1. Bits 16-23 go to the first component, bits
    // 8-15 to the second, bits 0-7 to the third and bits 24-31 to the fourth. For example,
    // 0x80FF0000 gives (1, 0, 0, 0.502).
    const f32 values[4] = {static_cast<f32>((colour >> 16) & 0xFFu) / 255.0f,
                           static_cast<f32>((colour >> 8) & 0xFFu) / 255.0f, static_cast<f32>(colour & 0xFFu) / 255.0f,
                           static_cast<f32>((colour >> 24) & 0xFFu) / 255.0f};
    SetPixelShaderConstantF(start, values, 1);
}

void qmRenderCommandList::SetVertexShaderConstantF(u32 start, const f32* values, u32 count)
{
    QM_ASSERT_TEXT(values != nullptr || count == 0, "values != NULL || count == 0");
    if (!values || count == 0)
        return;
    // Uses the same rules as the pixel constants, but checks against the vertex cache and its
    // register count.
    if (SameConstants(m_cache.vertexConstants, kVertexConstantRegisters, start, values, count))
        return;
    if (count > (0xFFFFFFFFu - 3) / 4)
        count = (0xFFFFFFFFu - 3) / 4;
    if (u32* c = Reserve(3 + 4 * count)) {
        StoreConstants(m_cache.vertexConstants, kVertexConstantRegisters, start, values, count);
        c[0] = kRenderCommand_SetVertexShaderConstantF;
        c[1] = start;
        c[2] = count;
        std::memcpy(c + 3, values, count * 4 * sizeof(f32));
    }
}

void qmRenderCommandList::SetIndexSource(qmIndexBuffer* indexBuffer)
{
    // Only a change of buffer writes a command. AddUnbindStreamsCommand and the resets clear this
    // entry.
    if (m_cache.indexSource == indexBuffer)
        return;
    if (u32* c = Reserve(3)) {
        m_cache.indexSource = indexBuffer;
        c[0] = kRenderCommand_SetIndexSource;
        PutPointer(c + 1, indexBuffer);
    }
}

void qmRenderCommandList::SetStreamSource(qmVertexBufferBase* vertexBuffer)
{
    // Only a change of buffer writes a command.
    if (m_cache.streamSource == vertexBuffer)
        return;
    if (u32* c = Reserve(3)) {
        m_cache.streamSource = vertexBuffer;
        c[0] = kRenderCommand_SetStreamSource;
        PutPointer(c + 1, vertexBuffer);
    }
}

void qmRenderCommandList::SetInstancedStreamSources(qmVertexBufferBase* geometry, qmVertexBufferBase* instance,
                                                    u32 instanceCount, u32 firstInstance)
{
    // All four values must match the cache for the command to be skipped. A change to any one of
    // them writes all four again.
    if (m_cache.indexSource == instance && m_cache.streamSource == geometry &&
        m_cache.instanceCount == static_cast<s32>(instanceCount) &&
        m_cache.firstInstance == static_cast<s32>(firstInstance))
        return;
    // Geometry and instance pointers take two words each, followed by the count and the first
    // instance.
    if (u32* c = Reserve(7)) {
        m_cache.indexSource = instance;
        m_cache.streamSource = geometry;
        m_cache.instanceCount = static_cast<s32>(instanceCount);
        m_cache.firstInstance = static_cast<s32>(firstInstance);
        c[0] = kRenderCommand_SetInstancedStreamSources;
        PutPointer(c + 1, geometry);
        PutPointer(c + 3, instance);
        c[5] = instanceCount;
        c[6] = firstInstance;
    }
}

void qmRenderCommandList::AddUnbindStreamsCommand()
{
    if (u32* c = Reserve(1)) {
        // Both source caches are cleared, so the next SetIndexSource or SetStreamSource writes its
        // command even for the buffer that was bound before.
        m_cache.indexSource = nullptr;
        m_cache.streamSource = nullptr;
        c[0] = kRenderCommand_ClearStreamSources;
    }
}

void qmRenderCommandList::SetTexture(u32 sampler, qmTexture* texture)
{
    // A sampler holds either a texture or a render target.
    if (!SamplerInRange(sampler, kSamplers) || m_cache.textures[sampler] == texture)
        return;
    if (u32* c = Reserve(4)) {
        m_cache.textures[sampler] = texture;
        // Setting a texture clears the cached render target, so a later SetTextureRT with the
        // earlier ID writes its command again.
        m_cache.renderTargets[sampler] = -1;
        c[0] = kRenderCommand_SetTexture;
        c[1] = sampler;
        PutPointer(c + 2, texture);
    }
}

void qmRenderCommandList::SetTextureRT(u32 sampler, s32 renderTargetID)
{
    if (!SamplerInRange(sampler, kSamplers) || m_cache.renderTargets[sampler] == renderTargetID)
        return;
    if (u32* c = Reserve(3)) {
        m_cache.renderTargets[sampler] = renderTargetID;
        // The reverse of SetTexture: the cached texture is cleared, so setting the same texture
        // again is written.
        m_cache.textures[sampler] = nullptr;
        c[0] = kRenderCommand_SetTextureRT;
        c[1] = sampler;
        c[2] = static_cast<u32>(renderTargetID);
    }
}

void qmRenderCommandList::ClearTexture(u32 sampler)
{
    if (!SamplerInRange(sampler, kSamplers))
        return;
    // Nothing is written when the cache already shows the sampler empty, including straight after
    // a reset.
    if (m_cache.textures[sampler] == nullptr && m_cache.renderTargets[sampler] == -1)
        return;
    if (u32* c = Reserve(2)) {
        m_cache.textures[sampler] = nullptr;
        m_cache.renderTargets[sampler] = -1;
        c[0] = kRenderCommand_ClearTexture;
        c[1] = sampler;
    }
}

void qmRenderCommandList::SetTextureAddress(u32 sampler, u32 u, u32 v)
{
    if (!SamplerInRange(sampler, kSamplers))
        return;
    // U and V are cached per sampler and compared as a pair. The arguments are compared as signed
    // values, matching the reset word.
    if (m_cache.addressU[sampler] == static_cast<s32>(u) && m_cache.addressV[sampler] == static_cast<s32>(v))
        return;
    if (u32* c = Reserve(4)) {
        m_cache.addressU[sampler] = static_cast<s32>(u);
        m_cache.addressV[sampler] = static_cast<s32>(v);
        c[0] = kRenderCommand_SetTextureAddress;
        c[1] = sampler;
        c[2] = u;
        c[3] = v;
    }
}

void qmRenderCommandList::SetVertexTexture(u32 sampler, qmTexture* texture)
{
    // The vertex samplers have their own range and cache, separate from the pixel samplers.
    if (!SamplerInRange(sampler, kVertexSamplers) || m_cache.vertexTextures[sampler] == texture)
        return;
    if (u32* c = Reserve(4)) {
        m_cache.vertexTextures[sampler] = texture;
        c[0] = kRenderCommand_SetVertexTexture;
        c[1] = sampler;
        PutPointer(c + 2, texture);
    }
}

void qmRenderCommandList::ClearVertexTexture(u32 sampler)
{
    // Nothing is written when the cache shows no vertex texture bound.
    if (!SamplerInRange(sampler, kVertexSamplers) || m_cache.vertexTextures[sampler] == nullptr)
        return;
    if (u32* c = Reserve(2)) {
        m_cache.vertexTextures[sampler] = nullptr;
        c[0] = kRenderCommand_ClearVertexTexture;
        c[1] = sampler;
    }
}

void qmRenderCommandList::SetDepthWrite(u8 flag)
{
    if (m_cache.depthWrite == flag)
        return;
    if (u32* c = Reserve(2)) {
        m_cache.depthWrite = flag;
        c[0] = kRenderCommand_SetDepthWrite;
        c[1] = flag;
    }
}

void qmRenderCommandList::SetColorWrite(u8 alpha, u8 red, u8 green, u8 blue)
{
    u8* cached = m_cache.colorWrite;
    // The four masks are compared as one state, and a change to any of them writes all four.
    if (cached[0] == alpha && cached[1] == red && cached[2] == green && cached[3] == blue)
        return;
    if (u32* c = Reserve(2)) {
        cached[0] = alpha;
        cached[1] = red;
        cached[2] = green;
        cached[3] = blue;
        c[0] = kRenderCommand_SetColorWrite;
        // Alpha goes in byte 0, then red, green and blue. For example, (1, 1, 0, 1) gives
        // 0x01000101, which Execute splits back in the same order.
        c[1] = static_cast<u32>(alpha) | (static_cast<u32>(red) << 8) | (static_cast<u32>(green) << 16) |
               (static_cast<u32>(blue) << 24);
    }
}

void qmRenderCommandList::SetDepthTest(u8 flag)
{
    if (m_cache.depthTest == flag)
        return;
    if (u32* c = Reserve(2)) {
        m_cache.depthTest = flag;
        c[0] = kRenderCommand_SetDepthTest;
        c[1] = flag;
    }
}

void qmRenderCommandList::SetDepthFunc(s32 function)
{
    if (m_cache.depthFunc == function)
        return;
    if (u32* c = Reserve(2)) {
        m_cache.depthFunc = function;
        c[0] = kRenderCommand_SetDepthFunc;
        c[1] = static_cast<u32>(function);
    }
}

void qmRenderCommandList::SetAlphaTest(s32 function, s32 reference)
{
    // The function and the reference are cached together.
    if (m_cache.alphaFunc == function && m_cache.alphaRef == reference)
        return;
    if (u32* c = Reserve(3)) {
        m_cache.alphaFunc = function;
        m_cache.alphaRef = reference;
        c[0] = kRenderCommand_SetAlphaTest;
        c[1] = static_cast<u32>(function);
        c[2] = static_cast<u32>(reference);
    }
}

void qmRenderCommandList::SetBlendEnable(u8 flag)
{
    if (m_cache.blendEnable == flag)
        return;
    if (u32* c = Reserve(2)) {
        m_cache.blendEnable = flag;
        c[0] = kRenderCommand_SetBlendEnable;
        c[1] = flag;
    }
}

void qmRenderCommandList::SetBlendFunc(s32 source, s32 destination, s32 sourceAlpha, s32 destinationAlpha)
{
    s32* b = m_cache.blend;
    // All four factors must match for the command to be skipped.
    if (b[0] == source && b[1] == destination && b[2] == sourceAlpha && b[3] == destinationAlpha)
        return;
    if (u32* c = Reserve(5)) {
        b[0] = source;
        b[1] = destination;
        b[2] = sourceAlpha;
        b[3] = destinationAlpha;
        c[0] = kRenderCommand_SetBlendFunc;
        c[1] = static_cast<u32>(source);
        c[2] = static_cast<u32>(destination);
        c[3] = static_cast<u32>(sourceAlpha);
        c[4] = static_cast<u32>(destinationAlpha);
    }
}

void qmRenderCommandList::SetCullMode(s32 mode)
{
    if (m_cache.cullMode == mode)
        return;
    if (u32* c = Reserve(2)) {
        m_cache.cullMode = mode;
        c[0] = kRenderCommand_SetCullMode;
        c[1] = static_cast<u32>(mode);
    }
}

void qmRenderCommandList::SetStencilEnable(u8 flag)
{
    // Stencil enable has no cache entry, so each call writes a command.
    if (u32* c = Reserve(2)) {
        c[0] = kRenderCommand_SetStencilEnable;
        c[1] = flag;
    }
}

void qmRenderCommandList::SetStencilState(f32 reference, u32 mask, u32 function, u32 fail, u32 depthFail, u32 pass)
{
    // Has no cache, so each call writes seven words. The reference travels as a float bit pattern.
    if (u32* c = Reserve(7)) {
        c[0] = kRenderCommand_SetStencilState;
        c[1] = FloatWord(reference);
        c[2] = mask;
        c[3] = function;
        c[4] = fail;
        c[5] = depthFail;
        c[6] = pass;
    }
}

void qmRenderCommandList::DrawPrimitive(u32 type, u32 startVertex, u32 primitiveCount)
{
    // Draws are never cached. Each call writes a command and uses whatever state the list has set
    // before it.
    if (u32* c = Reserve(4)) {
        c[0] = kRenderCommand_DrawPrimitive;
        c[1] = type;
        c[2] = startVertex;
        c[3] = primitiveCount;
    }
}

void qmRenderCommandList::DrawIndexedPrimitive(u32 type, u32 vertexCount, u32 startIndex, u32 primitiveCount)
{
    if (u32* c = Reserve(5)) {
        c[0] = kRenderCommand_DrawIndexedPrimitive;
        c[1] = type;
        c[2] = vertexCount;
        c[3] = startIndex;
        c[4] = primitiveCount;
    }
}

void qmRenderCommandList::ApplyRenderTargets()
{
    if (u32* c = Reserve(1))
        c[0] = kRenderCommand_ApplyRenderTargets;
}

void qmRenderCommandList::SetRenderTargets(const s32 renderTargetIDs[4])
{
    if (u32* c = Reserve(5)) {
        c[0] = kRenderCommand_SetRenderTargets;
        for (u32 slot = 0; slot < 4; ++slot)
            c[1 + slot] = static_cast<u32>(renderTargetIDs[slot]);
    }
}

void qmRenderCommandList::ResolveRenderTargets(u8 flag)
{
    if (u32* c = Reserve(2)) {
        c[0] = kRenderCommand_ResolveRenderTargets;
        c[1] = flag;
    }
}

void qmRenderCommandList::SetRenderTarget(s32 renderTargetID, s32 slot)
{
    if (u32* c = Reserve(3)) {
        c[0] = kRenderCommand_SetRenderTarget;
        c[1] = static_cast<u32>(renderTargetID);
        c[2] = static_cast<u32>(slot);
    }
}

void qmRenderCommandList::AddIgnored()
{
    if (u32* c = Reserve(1))
        c[0] = kRenderCommand_Ignored;
}

void qmRenderCommandList::SetGamma(f32 gamma)
{
    if (u32* c = Reserve(2)) {
        // Execute does nothing for this command type.
        c[0] = kRenderCommand_SetGamma;
        c[1] = FloatWord(gamma);
    }
}

void qmRenderCommandList::AddCallback(qmRenderCallback function, void* argument)
{
    if (u32* c = Reserve(5)) {
        c[0] = kRenderCommand_Callback;
        // The function pointer is stored through a void* and rebuilt as a qmRenderCallback in
        // Execute. The function runs on the thread that executes the list.
        PutPointer(c + 1, reinterpret_cast<void*>(function));
        PutPointer(c + 3, argument);
    }
}

void qmRenderCommandList::AddCallback2(qmRenderCallback2 function, void* first, void* second)
{
    // Seven words: the type, then the function and its two arguments, with two words each.
    if (u32* c = Reserve(7)) {
        c[0] = kRenderCommand_Callback2;
        PutPointer(c + 1, reinterpret_cast<void*>(function));
        PutPointer(c + 3, first);
        PutPointer(c + 5, second);
    }
}

void qmRenderCommandList::BeginMarker(const char* name)
{
    if (u32* c = Reserve(3)) {
        c[0] = kRenderCommand_BeginMarker;
        // Only the pointer is stored, so the string must live until the list has executed. Execute
        // does nothing for this command type.
        PutPointer(c + 1, name);
    }
}

void qmRenderCommandList::EndMarker()
{
    if (u32* c = Reserve(1))
        c[0] = kRenderCommand_EndMarker;
}

void qmRenderCommandList::SetWireframe(u8 flag)
{
    if (u32* c = Reserve(2)) {
        c[0] = kRenderCommand_SetWireframe;
        c[1] = flag;
    }
}

void qmRenderCommandList::UploadVertexBuffer(qmVertexBufferBase* vertexBuffer)
{
    if (u32* c = Reserve(3)) {
        c[0] = kRenderCommand_UploadVertexBuffer;
        // Execute calls Upload on this buffer even when no device exists.
        PutPointer(c + 1, vertexBuffer);
    }
}

void qmRenderCommandList::SetWindow(HWND__* window)
{
    if (u32* c = Reserve(3)) {
        c[0] = kRenderCommand_SetWindow;
        // Execute passes the window to the static qmRenderDevice::SetWindow, which runs without a
        // device instance.
        PutPointer(c + 1, window);
    }
}

qmRenderCommandList::SkipCommand qmRenderCommandList::BeginSkip(u32 type, const void* object)
{
    // A skip command is five words: the type, the object pointer, then the jump target. The target
    // stays null until EndSkipBlock fills it in.
    u32* c = Reserve(5);
    if (!c)
        return nullptr;
    c[0] = type;
    PutPointer(c + 1, object);
    PutPointer(c + 3, nullptr);
    // The returned pointer stays valid until the list is rewound and must be handed to
    // EndSkipBlock. A full list returns null.
    return c;
}

qmRenderCommandList::SkipCommand qmRenderCommandList::BeginSkipIfFrameNotReady(qmAnimFrame* frame)
{
    return BeginSkip(kRenderCommand_SkipIfFrameNotReady, frame);
}

qmRenderCommandList::SkipCommand qmRenderCommandList::BeginSkipIfTextureNotReady(qmTexture* texture)
{
    return BeginSkip(kRenderCommand_SkipIfTextureNotReady, texture);
}

void qmRenderCommandList::EndSkipBlock(SkipCommand command)
{
    // Accepts only a skip command that lies wholly inside the written part of this list.
    bool inList = command && command >= m_start && command + 5 <= m_dst &&
                  (command[0] == kRenderCommand_SkipIfFrameNotReady ||
                   command[0] == kRenderCommand_SkipIfTextureNotReady);
    QM_ASSERT_MSG(inList, "qmRenderCommandList::EndSkipBlock(ERROR) not a skip command of this list");
    if (inList)
        PutPointer(command + 3, m_dst);
    // The block may not run: what it set cannot be assumed afterwards. The
    // shader constants keep the values written inside it.
    ResetStateCache();
}

// ---------------------------------------------------------------- execution

void qmRenderCommandList::Execute()
{
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    // Execution walks from the start to the current end and does not rewind the list. Callers
    // reset it before writing the next frame.
    const u32* p = m_start;
    const u32* end = m_dst;
    while (p < end) {
        const u32* c = p;
        u32 type = c[0];
        // A bad type stops the whole walk, because the size of the command is unknown.
        if (type >= kRenderCommand_Count) {
            QM_ASSERT_MSG(false, "qmRenderCommandList::Execute() : Invalid render command type '%d'.",
                          static_cast<int>(type));
            return;
        }
        u64 words = kCommandWords[type];
        // The size is computed in 64 bits, so 3 + 4 * count cannot wrap. The count word is read
        // only when at least three words remain. For example, a count of 2 gives 11 words.
        if ((type == kRenderCommand_SetPixelShaderConstantF || type == kRenderCommand_SetVertexShaderConstantF) &&
            end - c >= 3)
            words = 3 + 4 * static_cast<u64>(c[2]);
        // A command running past the end stops execution before any of its words are read.
        if (words > static_cast<u64>(end - c)) {
            QM_ASSERT_MSG(false, "qmRenderCommandList::Execute() : Render command type '%d' runs past the list.",
                          static_cast<int>(type));
            return;
        }
        // Skip commands may replace this value with their jump target.
        const u32* next = c + words;

        switch (type) {
        case kRenderCommand_Nop:
        case kRenderCommand_UnsetShader:
        case kRenderCommand_Ignored:
        case kRenderCommand_SetGamma:
        case kRenderCommand_BeginMarker:
        case kRenderCommand_EndMarker:
            break;
        case kRenderCommand_Clear:
            if (device) {
                // Decodes the flags word written by Clear and ClearColor. With neither flag set,
                // nothing is called.
                bool colour = (c[1] & 0xFFu) != 0, depth = ((c[1] >> 8) & 0xFFu) != 0;
                u32 stencil = (c[1] >> 16) & 0xFFu;
                if (colour && depth)
                    device->Clear(c[3], WordFloat(c[2]), stencil);
                else if (colour)
                    device->ClearColor(c[3]);
                else if (depth)
                    device->ClearDepth(WordFloat(c[2]), stencil);
            }
            break;
        case kRenderCommand_SetViewport:
            if (device)
                device->SetViewport(static_cast<u16>(c[1]), static_cast<u16>(c[1] >> 16), static_cast<u16>(c[2]),
                                    static_cast<u16>(c[2] >> 16), WordFloat(c[3]), WordFloat(c[4]));
            break;
        case kRenderCommand_SetShader:
            if (device)
                device->SetShader(GetPointer<const qmShaderProgram*>(c + 1));
            break;
        case kRenderCommand_SetVertexShaderConstantB:
            if (device)
                device->SetVertexShaderConstantB(c[1], c[2]);
            break;
        case kRenderCommand_SetPixelShaderConstantF:
        case kRenderCommand_SetVertexShaderConstantF:
            if (device) {
                u32 count = c[2];
                // Counts above kVertexConstantRegisters, for pixel constants too, are reported and
                // the command is skipped. The walk then continues with the next command.
                if (count > kVertexConstantRegisters) {
                    QM_ASSERT_MSG(false, "qmRenderCommandList::Execute() : %u shader constants are too many.", count);
                    break;
                }
                f32 values[4 * kVertexConstantRegisters];
                // The values are copied out of the word stream into a float array before the
                // device call.
                std::memcpy(values, c + 3, count * 4 * sizeof(f32));
                if (type == kRenderCommand_SetPixelShaderConstantF)
                    device->SetPixelShaderConstantF(c[1], values, count);
                else
                    device->SetVertexShaderConstantF(c[1], values, count);
            }
            break;
        case kRenderCommand_SetIndexSource:
            if (device)
                device->SetIndexSource(GetPointer<qmIndexBuffer*>(c + 1));
            break;
        case kRenderCommand_SetStreamSource:
            if (device)
                device->SetStreamSource(GetPointer<qmVertexBufferBase*>(c + 1));
            break;
        case kRenderCommand_SetInstancedStreamSources:
            if (device)
                device->SetInstancedStreamSources(GetPointer<qmVertexBufferBase*>(c + 1),
                                                  GetPointer<qmVertexBufferBase*>(c + 3), c[5], c[6]);
            break;
        case kRenderCommand_ClearStreamSources:
            if (device)
                device->ClearStreamSources();
            break;
        case kRenderCommand_SetTexture:
            if (device)
                device->SetTexture(c[1], GetPointer<qmTexture*>(c + 2));
            break;
        case kRenderCommand_SetTextureRT:
            if (device)
                device->SetTextureRT(c[1], static_cast<s32>(c[2]));
            break;
        case kRenderCommand_Unsupported:
            // Reports the command and calls nothing on the device; execution goes on.
            QM_ASSERT(false);
            break;
        case kRenderCommand_ClearTexture:
            if (device)
                device->ClearTexture(c[1]);
            break;
        case kRenderCommand_SetTextureAddress:
            if (device)
                device->SetTextureAddress(c[1], c[2], c[3]);
            break;
        case kRenderCommand_SetVertexTexture:
            if (device)
                device->SetVertexTexture(c[1], GetPointer<qmTexture*>(c + 2));
            break;
        case kRenderCommand_ClearVertexTexture:
            if (device)
                device->ClearVertexTexture(c[1]);
            break;
        case kRenderCommand_SetDepthWrite:
            if (device)
                device->SetDepthWrite(static_cast<u8>(c[1]));
            break;
        case kRenderCommand_SetColorWrite:
            if (device)
                device->SetColorWrite(static_cast<u8>(c[1]), static_cast<u8>(c[1] >> 8), static_cast<u8>(c[1] >> 16),
                                      static_cast<u8>(c[1] >> 24));
            break;
        case kRenderCommand_SetDepthTest:
            if (device)
                device->SetDepthTest(static_cast<u8>(c[1]));
            break;
        case kRenderCommand_SetDepthFunc:
            if (device)
                device->SetDepthFunc(c[1]);
            break;
        case kRenderCommand_SetAlphaTest:
            if (device)
                device->SetAlphaTest(c[1], c[2]);
            break;
        case kRenderCommand_SetBlendEnable:
            if (device)
                device->SetBlendEnable(static_cast<u8>(c[1]));
            break;
        case kRenderCommand_SetBlendFunc:
            if (device)
                device->SetBlendFunc(c[1], c[2], c[3], c[4]);
            break;
        case kRenderCommand_SetCullMode:
            if (device)
                device->SetCullMode(c[1]);
            break;
        case kRenderCommand_SetStencilEnable:
            if (device)
                device->SetStencilEnable(static_cast<u8>(c[1]));
            break;
        case kRenderCommand_SetStencilState:
            if (device)
                device->SetStencilState(WordFloat(c[1]), c[2], c[3], c[4], c[5], c[6]);
            break;
        case kRenderCommand_DrawPrimitive:
            if (device)
                device->DrawPrimitive(c[1], c[2], c[3]);
            break;
        case kRenderCommand_DrawIndexedPrimitive:
            if (device)
                device->DrawIndexedPrimitive(c[1], c[2], c[3], c[4]);
            break;
        case kRenderCommand_ApplyRenderTargets:
            if (device)
                device->ApplyRenderTargets();
            break;
        case kRenderCommand_SetRenderTarget:
            if (device)
                device->SetRenderTarget(static_cast<s32>(c[1]), static_cast<s32>(c[2]));
            break;
        case kRenderCommand_SetRenderTargets:
            if (device) {
                s32 ids[4] = {static_cast<s32>(c[1]), static_cast<s32>(c[2]), static_cast<s32>(c[3]),
                              static_cast<s32>(c[4])};
                device->SetRenderTargets(ids);
            }
            break;
        case kRenderCommand_ResolveRenderTargets:
            if (device)
                device->ResolveRenderTargets(static_cast<u8>(c[1]));
            break;
        case kRenderCommand_Callback: {
            // Callbacks run even without a device. A null function is reported and skipped.
            qmRenderCallback function = GetPointer<qmRenderCallback>(c + 1);
            QM_ASSERT_TEXT(function != nullptr, "function != NULL");
            if (function)
                function(GetPointer<void*>(c + 3));
            break;
        }
        case kRenderCommand_Callback2: {
            qmRenderCallback2 function = GetPointer<qmRenderCallback2>(c + 1);
            QM_ASSERT_TEXT(function != nullptr, "function != NULL");
            if (function)
                function(GetPointer<void*>(c + 3), GetPointer<void*>(c + 5));
            break;
        }
        case kRenderCommand_SkipIfTextureNotReady:
        case kRenderCommand_SkipIfFrameNotReady: {
            const u32* jmp = GetPointer<const u32*>(c + 3);
            QM_ASSERT_TEXT(jmp, "cmd->jmp", "qmRenderCommandList::Execute() : skip command without a jump target");
            // A jump goes forward inside this list only.
            bool jumpValid = jmp && jmp >= next && jmp <= end;
            QM_ASSERT_MSG(!jmp || jumpValid, "qmRenderCommandList::Execute() : skip target outside the list");
            if (!jumpValid)
                break;  // behaves as if the data were ready
            bool ready;
            if (type == kRenderCommand_SkipIfTextureNotReady) {
                qmTexture* texture = GetPointer<qmTexture*>(c + 1);
                QM_ASSERT_TEXT(texture != nullptr, "texture != NULL");
                // A null texture counts as not ready, so its block is skipped.
                ready = texture && texture->IsReady();
                if (texture && !ready) {
                    // Finish is given one chance to make the texture ready before the block is
                    // skipped.
                    texture->Finish();
                    ready = texture->IsReady();
                }
            } else {
                qmAnimFrame* frame = GetPointer<qmAnimFrame*>(c + 1);
                // With no query set, frames count as ready.
                ready = !s_frameReadyQuery || s_frameReadyQuery(frame);
            }
            // When not ready, execution jumps past the block. None of the block's state, draws or
            // callbacks run.
            if (!ready)
                next = jmp;
            break;
        }
        case kRenderCommand_SetWireframe:
            if (device)
                device->SetWireframe(static_cast<u8>(c[1]));
            break;
        case kRenderCommand_UploadVertexBuffer: {
            qmVertexBufferBase* buffer = GetPointer<qmVertexBufferBase*>(c + 1);
            QM_ASSERT_TEXT(buffer != nullptr, "buffer != NULL");
            if (buffer)
                buffer->Upload();
            break;
        }
        case kRenderCommand_SetWindow:
            // Runs without a device instance.
            qmRenderDevice::SetWindow(GetPointer<HWND>(c + 1));
            break;
        }
        // Advances by the command's size, or to the jump target after a skip.
        p = next;
    }
}
