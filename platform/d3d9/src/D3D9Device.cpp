// The device: state, targets, drawing and presentation over GL 3.3 core.
//
// d3d9::Device keeps the Direct3D 9 state (render and sampler states,
// textures, targets, streams, shaders, constants) as plain values; a draw or
// clear applies what it needs to GL on the device thread. Framebuffers are
// cached per set of targets and linked programs per vertex/pixel shader
// pair. Present blits the back buffer surface onto the window.
//
// Sections:
//   GL translations           Direct3D enums to GL enums, vertex element formats
//   device life cycle         construction, Init, the back buffer, ResetState, teardown
//   entering and programs     Enter (make current, drain deletions), program lookup
//   framebuffers              the framebuffer cache and target binding
//   state for a draw          render states, samplers, vertex input
//   drawing                   DrawCommon: bounds checks, constants, the GL draw
//
// The calls the engine makes (Direct3DCreate9, the Direct3D object and the
// IDirect3DDevice9 methods) are in D3D9DeviceCalls.cpp.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "D3D9DxtDecode.h"
#include "D3D9Internal.h"

using namespace d3d9;

// ---------------------------------------------------------------- GL translations

namespace {

// Unknown values, 0 among them, give GL_ALWAYS. ResetState sets D3DRS_ZFUNC, D3DRS_ALPHAFUNC and
// D3DRS_STENCILFUNC explicitly, so a fresh device does not depend on this fallback.
GLenum CompareFunc(DWORD value)
{
    switch (value) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// Any factor not listed gives GL_ONE. Zeroed render states also fall here.
GLenum BlendFactor(DWORD value)
{
    switch (value) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
    }
}

// Direct3D's saturating INCRSAT/DECRSAT match GL's clamping GL_INCR/GL_DECR. Its wrapping
// INCR/DECR match GL's _WRAP forms. Anything else keeps the stencil value.
GLenum StencilOp(DWORD value)
{
    switch (value) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// Only mirror and clamp have their own GL mode here. Every other value, D3DTADDRESS_WRAP included,
// gives GL_REPEAT.
GLint AddressMode(DWORD value)
{
    switch (value) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

// Turns a primitive count into a vertex count for the GL draw. For example, 10 triangles give 30
// vertices as a list and 12 as a strip or fan, and 5 lines give 6 as a strip. An unlisted type
// returns false and leaves both outputs unwritten.
bool PrimitiveMode(D3DPRIMITIVETYPE type, UINT primitives, GLenum* mode, UINT* vertices)
{
    switch (type) {
    case D3DPT_POINTLIST: *mode = GL_POINTS; *vertices = primitives; return true;
    case D3DPT_LINELIST: *mode = GL_LINES; *vertices = primitives * 2; return true;
    case D3DPT_LINESTRIP: *mode = GL_LINE_STRIP; *vertices = primitives + 1; return true;
    case D3DPT_TRIANGLELIST: *mode = GL_TRIANGLES; *vertices = primitives * 3; return true;
    case D3DPT_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP; *vertices = primitives + 2; return true;
    case D3DPT_TRIANGLEFAN: *mode = GL_TRIANGLE_FAN; *vertices = primitives + 2; return true;
    default: return false;
    }
}

}  // namespace

namespace d3d9 {

// Fills size, GL type, normalisation and byte size for glVertexAttribPointer. D3DCOLOR uses
// GL_BGRA as its size, so GL swaps the bytes stored as B,G,R,A into RGBA and normalises them to
// 0..1. UBYTE4 reaches the shader unnormalised as 0..255. Any other type returns false, and
// ApplyVertexInput then fails the draw.
bool ElementFormat(BYTE type, AttributeFormat* out)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1: *out = {1, GL_FLOAT, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_FLOAT2: *out = {2, GL_FLOAT, GL_FALSE, 8}; return true;
    case D3DDECLTYPE_FLOAT3: *out = {3, GL_FLOAT, GL_FALSE, 12}; return true;
    case D3DDECLTYPE_FLOAT4: *out = {4, GL_FLOAT, GL_FALSE, 16}; return true;
    case D3DDECLTYPE_D3DCOLOR: *out = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_UBYTE4: *out = {4, GL_UNSIGNED_BYTE, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_UBYTE4N: *out = {4, GL_UNSIGNED_BYTE, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_FLOAT16_2: *out = {2, GL_HALF_FLOAT, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_FLOAT16_4: *out = {4, GL_HALF_FLOAT, GL_FALSE, 8}; return true;
    default: return false;
    }
}

}  // namespace d3d9

// ---------------------------------------------------------------- device life cycle

namespace d3d9 {

// Makes no GL calls; GL objects come from Init. The raw arrays are zeroed so every texture and
// target slot starts empty. m_boundTargets starts at GL_TEXTURE_2D, so ApplySamplers' first
// comparison treats each unit as 2D. The zero-sized viewport lasts until ResetState sizes it to
// the back buffer.
Device::Device(Context* context, SDL_Window* window, void* glContext, const D3DPRESENT_PARAMETERS& parameters,
               bool extended)
    : m_context(context), m_window(window), m_glContext(glContext), m_parameters(parameters), m_extended(extended)
{
    std::memset(m_renderStates, 0, sizeof(m_renderStates));
    std::memset(m_samplerStates, 0, sizeof(m_samplerStates));
    std::memset(m_textures, 0, sizeof(m_textures));
    std::memset(m_renderTargets, 0, sizeof(m_renderTargets));
    std::memset(m_samplers, 0, sizeof(m_samplers));
    std::memset(m_boundTextures, 0, sizeof(m_boundTextures));
    std::fill(m_boundTargets, m_boundTargets + kSamplerSlots, static_cast<GLenum>(GL_TEXTURE_2D));
    std::memset(m_vertexConstants, 0, sizeof(m_vertexConstants));
    std::memset(m_pixelConstants, 0, sizeof(m_pixelConstants));
    std::memset(m_boolConstants, 0, sizeof(m_boolConstants));
    m_viewport = D3DVIEWPORT9{0, 0, 0, 0, 0.0f, 1.0f};
}

bool Device::Init()
{
    // Both flags go on the shared context. S3TC also needs CompressedTexturesAllowed, so support
    // from the driver alone is not enough.
    m_context->m_srgbDecode = epoxy_has_gl_extension("GL_EXT_texture_sRGB_decode");
    m_context->m_s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc") && CompressedTexturesAllowed();
    // Alignment 1 lets rows of any byte width be uploaded and read back without padding. A 3-pixel
    // row of 3-byte texels (9 bytes) would otherwise be read as if padded to 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // A core profile needs a bound vertex array object for attribute calls. One is made here, and
    // ApplyVertexInput re-points its attributes on every draw.
    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    // Attributes a declaration does not feed read these values.
    for (GLuint location = 0; location < 16; ++location)
        glVertexAttrib4f(location, 0.0f, 0.0f, 0.0f, 1.0f);
    // The colour attribute of usage index 0 defaults to opaque white instead of the (0,0,0,1) set
    // above. A shader reading a colour the declaration does not supply therefore sees white.
    glVertexAttrib4f(static_cast<GLuint>(AttributeLocation(D3DDECLUSAGE_COLOR, 0)), 1.0f, 1.0f, 1.0f, 1.0f);
    // There are two uniform buffers, one the size of the vertex constant array and one the size of
    // the pixel array. They sit at binding points 0 and 1, where programs' constant blocks read
    // them. DrawCommon refills a buffer whole when its dirty flag is set.
    glGenBuffers(2, m_constantBuffers);
    glBindBuffer(GL_UNIFORM_BUFFER, m_constantBuffers[0]);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(m_vertexConstants), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, m_constantBuffers[1]);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(m_pixelConstants), nullptr, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_constantBuffers[0]);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, m_constantBuffers[1]);
    // There is one sampler object per slot; ApplySamplers sets its parameters on each draw that
    // has a texture in that slot.
    glGenSamplers(kSamplerSlots, m_samplers);
    glGenFramebuffers(2, m_blitFramebuffers);
    // The built-in program is what CurrentProgram returns when neither shader is set. On either
    // failure here, the objects already made are left for the destructor to delete.
    if (!BuildBuiltInProgram(&m_builtIn))
        return false;
    if (!CreateBackBuffer())
        return false;
    ResetState();
    // Init succeeds only when GL reports no error after all of the above.
    return glGetError() == GL_NO_ERROR;
}

// Zero width or height means the window's drawable size, clamped to at least 1. A 0x0 drawable
// gives a 1x1 back buffer. The sizes and format are written back into m_parameters so ResetState's
// viewport and later calls see the real values.
bool Device::CreateBackBuffer()
{
    if (m_parameters.BackBufferWidth == 0 || m_parameters.BackBufferHeight == 0) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(m_window, &w, &h);
        m_parameters.BackBufferWidth = static_cast<UINT>(std::max(w, 1));
        m_parameters.BackBufferHeight = static_cast<UINT>(std::max(h, 1));
    }
    if (m_parameters.BackBufferFormat == D3DFMT_UNKNOWN)
        m_parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    // The swap chain is made once and kept. Later calls only replace its back buffer surface.
    if (!m_swapChain)
        m_swapChain = new SwapChain(m_context, this);
    if (m_swapChain->m_backBuffer)
        m_swapChain->m_backBuffer->Release();
    m_swapChain->m_backBuffer =
        new Surface(m_context, Surface::kRenderbuffer, m_parameters.BackBufferWidth, m_parameters.BackBufferHeight,
                    m_parameters.BackBufferFormat, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    // Auto depth is dropped on every call and rebuilt only when enabled. A format unknown to
    // FindFormat, or one without depth, returns false after the back buffer has already been
    // replaced and with m_autoDepth null.
    if (m_autoDepth) {
        m_autoDepth->Release();
        m_autoDepth = nullptr;
    }
    if (m_parameters.EnableAutoDepthStencil) {
        D3DFORMAT format = m_parameters.AutoDepthStencilFormat;
        const FormatInfo* info = FindFormat(format);
        if (!info || !info->depth)
            return false;
        m_autoDepth = new Surface(m_context, Surface::kRenderbuffer, m_parameters.BackBufferWidth,
                                  m_parameters.BackBufferHeight, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
    }
    return true;
}

// Restores the Direct3D defaults. Every render state not set below stays 0, so blending, stencil
// and alpha test are off. ResetState must run after CreateBackBuffer so target 0 and the depth
// slot pick up the surfaces just made.
void Device::ResetState()
{
    DWORD* rs = m_renderStates;
    std::memset(rs, 0, sizeof(m_renderStates));
    // Depth testing starts on only when an auto depth surface exists.
    rs[D3DRS_ZENABLE] = m_autoDepth ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = 0xFFFFFFFFu;
    rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    // 0xF enables writes to all four colour channels.
    rs[D3DRS_COLORWRITEENABLE] = 0xFu;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    for (UINT slot = 0; slot < kSamplerSlots; ++slot) {
        DWORD* ss = m_samplerStates[slot];
        std::memset(ss, 0, sizeof(m_samplerStates[slot]));
        ss[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        Assign(m_textures[slot], static_cast<IDirect3DBaseTexture9*>(nullptr));
    }
    // Target 0 goes back to the back buffer and all other targets are cleared. The depth slot gets
    // the auto depth surface, or null when there is none.
    for (UINT i = 0; i < kRenderTargets; ++i)
        Assign(m_renderTargets[i], i == 0 ? m_swapChain->m_backBuffer : static_cast<Surface*>(nullptr));
    Assign(m_depthStencil, m_autoDepth);
    Assign(m_declaration, static_cast<VertexDeclaration*>(nullptr));
    for (Stream& stream : m_streams) {
        Assign(stream.buffer, static_cast<VertexBuffer*>(nullptr));
        // After the buffer is let go, the stream's other fields return to Stream's defaults.
        stream = Stream();
    }
    Assign(m_indices, static_cast<IndexBuffer*>(nullptr));
    Assign(m_vertexShader, static_cast<VertexShader*>(nullptr));
    Assign(m_pixelShader, static_cast<PixelShader*>(nullptr));
    std::memset(m_vertexConstants, 0, sizeof(m_vertexConstants));
    std::memset(m_pixelConstants, 0, sizeof(m_pixelConstants));
    std::memset(m_boolConstants, 0, sizeof(m_boolConstants));
    // Both flags are set so the next draw uploads the zeroed constants into the uniform buffers.
    m_vertexConstantsDirty = m_pixelConstantsDirty = true;
    // The viewport covers the whole back buffer with depth 0..1.
    m_viewport = D3DVIEWPORT9{0, 0, m_parameters.BackBufferWidth, m_parameters.BackBufferHeight, 0.0f, 1.0f};
    // DrawCommon refuses every draw while m_inScene is false.
    m_inScene = false;
}

Device::~Device()
{
    // State references are let go on any thread. GL objects and the context are deleted only on
    // the device thread, after its context is made current.
    bool onThread = m_context->OnThread();
    if (onThread)
        SDL_GL_MakeCurrent(m_window, m_glContext);
    for (IDirect3DBaseTexture9*& texture : m_textures)
        Assign(texture, static_cast<IDirect3DBaseTexture9*>(nullptr));
    for (Surface*& target : m_renderTargets)
        Assign(target, static_cast<Surface*>(nullptr));
    Assign(m_depthStencil, static_cast<Surface*>(nullptr));
    Assign(m_declaration, static_cast<VertexDeclaration*>(nullptr));
    for (Stream& stream : m_streams)
        Assign(stream.buffer, static_cast<VertexBuffer*>(nullptr));
    Assign(m_indices, static_cast<IndexBuffer*>(nullptr));
    Assign(m_vertexShader, static_cast<VertexShader*>(nullptr));
    Assign(m_pixelShader, static_cast<PixelShader*>(nullptr));
    if (m_autoDepth)
        m_autoDepth->Release();
    // The auto depth surface and swap chain are released directly, not through Assign.
    if (m_swapChain)
        m_swapChain->Release();
    if (onThread) {
        m_context->Drain();
        FlushFramebuffers();
        DestroyProgram(&m_builtIn);
        for (auto& entry : m_programs)
            DestroyProgram(&entry.second);
        m_programs.clear();
        glDeleteFramebuffers(2, m_blitFramebuffers);
        glDeleteSamplers(kSamplerSlots, m_samplers);
        glDeleteBuffers(2, m_constantBuffers);
        glDeleteVertexArrays(1, &m_vao);
    }
    // The flag is cleared on the shared context before its reference is given up at the end.
    m_context->m_alive = false;
    // A context still current on the device thread cannot be deleted from
    // another one: it is left to the process's end.
    // Off the device thread the context may still be current on the window,
    // so the window stays too.
    if (onThread) {
        if (m_glContext) {
            SDL_GL_MakeCurrent(m_window, nullptr);
            SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_glContext));
        }
        win32::ReleaseSDLWindow(m_window);
    }
    // The context is released last because every step above still reaches it.
    m_context->Release();
}

// ---------------------------------------------------------------- entering and programs

bool Device::Enter()
{
    // Off the device thread this returns false with nothing touched, and DrawCommon turns that
    // into D3DERR_INVALIDCALL.
    if (!m_context->OnThread())
        return false;
    // MakeCurrent is called only when another context is current, which spares a call on each
    // draw.
    if (SDL_GL_GetCurrentContext() != m_glContext)
        SDL_GL_MakeCurrent(m_window, m_glContext);
    // When Drain reports work, the whole framebuffer cache goes, since an entry may hold an
    // attachment that no longer exists. The bound-texture record is zeroed so ApplySamplers
    // rebinds every unit.
    if (m_context->Drain()) {
        // Deleted textures were unbound from their units by GL.
        FlushFramebuffers();
        std::memset(m_boundTextures, 0, sizeof(m_boundTextures));
    }
    ForgetDeadShaders();
    return true;
}

// Cached programs are keyed by the pair of vertex and pixel shader ids. Any pair with either id in
// the dead list is destroyed and erased. erase returns the next iterator, so the loop goes on
// without skipping entries.
void Device::ForgetDeadShaders()
{
    std::vector<uint64_t> dead = m_context->TakeDeadShaderIds();
    if (dead.empty() || m_programs.empty())
        return;
    for (auto it = m_programs.begin(); it != m_programs.end();) {
        if (std::find(dead.begin(), dead.end(), it->first.first) != dead.end() ||
            std::find(dead.begin(), dead.end(), it->first.second) != dead.end()) {
            DestroyProgram(&it->second);
            it = m_programs.erase(it);
        } else {
            ++it;
        }
    }
}

// With neither shader set, the built-in program is used. With only one set, the result is null and
// the draw fails. With both set, the pair is linked once on a cache miss. An entry whose program
// is 0 stays cached, so that pair is not linked again and every draw with it fails.
const Program* Device::CurrentProgram()
{
    if (!m_vertexShader && !m_pixelShader)
        return &m_builtIn;
    if (!m_vertexShader || !m_pixelShader)
        return nullptr;
    std::pair<uint64_t, uint64_t> key(m_vertexShader->m_stage.m_id, m_pixelShader->m_stage.m_id);
    auto found = m_programs.find(key);
    if (found == m_programs.end()) {
        Program linked;
        LinkProgram(m_vertexShader->m_stage.m_shader, m_pixelShader->m_stage.m_shader, &linked);
        found = m_programs.emplace(key, linked).first;
    }
    return found->second.program ? &found->second : nullptr;
}

// ---------------------------------------------------------------- framebuffers

void Device::FlushFramebuffers()
{
    // Deletes every cached framebuffer. FramebufferFor rebuilds them on demand.
    for (auto& entry : m_framebuffers)
        glDeleteFramebuffers(1, &entry.second);
    m_framebuffers.clear();
}

// The key is the surface ids of every colour slot followed by the depth id, with 0 for an empty
// slot. For example, target 0 with id 7 and depth with id 9 gives {7, 0, …, 0, 9}. The found or
// new framebuffer is left bound as the draw framebuffer.
GLuint Device::FramebufferFor(Surface* const* colours, Surface* depth)
{
    std::array<uint64_t, kRenderTargets + 1> key{};
    for (UINT i = 0; i < kRenderTargets; ++i)
        key[i] = colours[i] ? colours[i]->m_id : 0;
    key[kRenderTargets] = depth ? depth->m_id : 0;
    auto found = m_framebuffers.find(key);
    if (found != m_framebuffers.end()) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, found->second);
        return found->second;
    }
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    // Empty slots are listed as GL_NONE, so shader output i always goes to colour attachment i.
    GLenum buffers[kRenderTargets];
    for (UINT i = 0; i < kRenderTargets; ++i) {
        buffers[i] = GL_NONE;
        if (colours[i]) {
            colours[i]->Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i);
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        }
    }
    glDrawBuffers(kRenderTargets, buffers);
    // A depth format with stencil is attached to both depth and stencil through the combined
    // attachment point.
    if (depth)
        depth->Attach(GL_DRAW_FRAMEBUFFER,
                      depth->m_info->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT);
    // An incomplete framebuffer is deleted and not cached, so the next draw tries again. Draw
    // binding 0 is left bound and the result is 0, which BindTargets treats as failure.
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        return 0;
    }
    m_framebuffers[key] = framebuffer;
    return framebuffer;
}

// Needs a colour target in slot 0 and a complete framebuffer for the current targets.
bool Device::BindTargets()
{
    if (!m_renderTargets[0])
        return false;
    if (!FramebufferFor(m_renderTargets, m_depthStencil))
        return false;
    // Y is passed unchanged, in line with the top-first row storage noted in ApplyRenderStates.
    glViewport(static_cast<GLint>(m_viewport.X), static_cast<GLint>(m_viewport.Y),
               static_cast<GLsizei>(m_viewport.Width), static_cast<GLsizei>(m_viewport.Height));
    glDepthRange(m_viewport.MinZ, m_viewport.MaxZ);
    return true;
}

// ---------------------------------------------------------------- state for a draw

void Device::ApplyRenderStates()
{
    // Sets the whole fixed state on every draw without comparing it to what GL holds. Scissor is
    // always off.
    const DWORD* rs = m_renderStates;
    glDisable(GL_SCISSOR_TEST);
    if (rs[D3DRS_ZENABLE])
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);

    if (rs[D3DRS_STENCILENABLE])
        glEnable(GL_STENCIL_TEST);
    else
        glDisable(GL_STENCIL_TEST);
    glStencilFunc(CompareFunc(rs[D3DRS_STENCILFUNC]), static_cast<GLint>(rs[D3DRS_STENCILREF]),
                  rs[D3DRS_STENCILMASK]);
    glStencilOp(StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                StencilOp(rs[D3DRS_STENCILPASS]));
    glStencilMask(rs[D3DRS_STENCILWRITEMASK]);

    if (rs[D3DRS_ALPHABLENDENABLE])
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    // Without separate alpha, the alpha factors repeat the colour ones. SRCALPHA/INVSRCALPHA then
    // give GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA for both colour and alpha.
    bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    glBlendFuncSeparate(BlendFactor(rs[D3DRS_SRCBLEND]), BlendFactor(rs[D3DRS_DESTBLEND]),
                        BlendFactor(separate ? rs[D3DRS_SRCBLENDALPHA] : rs[D3DRS_SRCBLEND]),
                        BlendFactor(separate ? rs[D3DRS_DESTBLENDALPHA] : rs[D3DRS_DESTBLEND]));
    DWORD mask = rs[D3DRS_COLORWRITEENABLE];
    glColorMask((mask & D3DCOLORWRITEENABLE_RED) != 0, (mask & D3DCOLORWRITEENABLE_GREEN) != 0,
                (mask & D3DCOLORWRITEENABLE_BLUE) != 0, (mask & D3DCOLORWRITEENABLE_ALPHA) != 0);

    // Rows are stored top first, which keeps Direct3D's clockwise triangles
    // counter-clockwise for GL.
    glFrontFace(GL_CCW);
    // With GL_CCW as front, Direct3D's clockwise triangles are GL front faces, so D3DCULL_CW culls
    // GL_FRONT and D3DCULL_CCW culls GL_BACK. Any other value turns culling off.
    if (rs[D3DRS_CULLMODE] == D3DCULL_CW) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
    } else if (rs[D3DRS_CULLMODE] == D3DCULL_CCW) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    // Wireframe draws edges, point mode draws vertices, and every other value fills.
    GLenum fill = rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                  : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                          : GL_FILL;
    glPolygonMode(GL_FRONT_AND_BACK, fill);
}

// Texture unit number equals the slot. A unit is rebound only when its texture name or target
// differs from the record. An empty slot keeps its last target and binds 0 to it. For example, a
// cube map slot that is emptied binds 0 to the cube map target. A later 2D texture then finds the
// targets differ and binds the new 2D texture.
void Device::ApplySamplers(const Program& program)
{
    for (UINT slot = 0; slot < kSamplerSlots; ++slot) {
        TextureStore* texture = StoreOf(m_textures[slot]);
        GLuint name = texture ? texture->Name() : 0;
        GLenum target = texture ? texture->m_target : m_boundTargets[slot];
        if (name != m_boundTextures[slot] || target != m_boundTargets[slot]) {
            glActiveTexture(GL_TEXTURE0 + slot);
            // A unit holds one texture per target: the one of the other
            // kind goes, so a sampler never reads what was bound before.
            if (target != m_boundTargets[slot])
                glBindTexture(m_boundTargets[slot], 0);
            glBindTexture(target, name);
            m_boundTextures[slot] = name;
            m_boundTargets[slot] = target;
        }
        // Only slots with a texture get their sampler object bound and its parameters rewritten.
        if (!texture)
            continue;
        const DWORD* ss = m_samplerStates[slot];
        GLuint sampler = m_samplers[slot];
        glBindSampler(slot, sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(ss[D3DSAMP_ADDRESSU]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(ss[D3DSAMP_ADDRESSV]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, AddressMode(ss[D3DSAMP_ADDRESSW]));
        // Any min filter from linear upward counts as linear. With no mip filter, no mipmap mode
        // is used. For example, MINFILTER LINEAR with MIPFILTER LINEAR gives
        // GL_LINEAR_MIPMAP_LINEAR, and POINT with POINT gives GL_NEAREST_MIPMAP_NEAREST.
        bool linearMin = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        GLint minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
        if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
            minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (ss[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
            minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                            ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        // Without the extension the sampler state D3DSAMP_SRGBTEXTURE has no effect.
        if (m_context->m_srgbDecode)
            glSamplerParameteri(sampler, GL_TEXTURE_SRGB_DECODE_EXT,
                                ss[D3DSAMP_SRGBTEXTURE] ? GL_DECODE_EXT : GL_SKIP_DECODE_EXT);
    }
    (void)program;
}

// Points each declaration element at its usage's attribute location. An element whose location is
// outside 0..15, or already taken by an earlier element, is skipped. An unknown type, a stream
// index out of range, or a stream with no buffer fails the draw. *instanced reports whether any
// used stream is per-instance.
bool Device::ApplyVertexInput(UINT drawVertexEnd, bool* instanced)
{
    (void)drawVertexEnd;
    *instanced = false;
    if (!m_declaration)
        return false;
    bool used[16] = {};
    for (const D3DVERTEXELEMENT9& element : m_declaration->m_elements) {
        int location = AttributeLocation(element.Usage, element.UsageIndex);
        if (location < 0 || location >= 16 || used[location])
            continue;
        AttributeFormat format;
        if (element.Stream >= kStreams || !ElementFormat(element.Type, &format))
            return false;
        Stream& stream = m_streams[element.Stream];
        if (!stream.buffer)
            return false;
        used[location] = true;
        // glVertexAttribPointer captures the buffer bound to GL_ARRAY_BUFFER at call time, so each
        // element binds its own stream's buffer first. The offset is the stream offset plus the
        // element offset, in bytes.
        stream.buffer->m_buffer.Bind(m_context, GL_ARRAY_BUFFER);
        glVertexAttribPointer(static_cast<GLuint>(location), format.size, format.type, format.normalized,
                              static_cast<GLsizei>(stream.stride),
                              reinterpret_cast<const void*>(static_cast<uintptr_t>(stream.offset + element.Offset)));
        bool perInstance = (stream.frequency & D3DSTREAMSOURCE_INSTANCEDATA) != 0;
        glVertexAttribDivisor(static_cast<GLuint>(location), perInstance ? 1 : 0);
        glEnableVertexAttribArray(static_cast<GLuint>(location));
        if (perInstance)
            *instanced = true;
    }
    // Disabled locations read the constant values set in Init.
    for (GLuint location = 0; location < 16; ++location)
        if (!used[location])
            glDisableVertexAttribArray(location);
    return true;
}

// Pixel samplers map straight to slots, and vertex samplers 0..3 follow them. If kPixelSamplers is
// 16, D3DVERTEXTEXTURESAMPLER2 gets slot 18. Any other number gives -1.
int Device::SlotOfSampler(DWORD sampler)
{
    if (sampler < kPixelSamplers)
        return static_cast<int>(sampler);
    if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler <= D3DVERTEXTEXTURESAMPLER3)
        return static_cast<int>(kPixelSamplers + sampler - D3DVERTEXTEXTURESAMPLER0);
    return -1;
}

// ---------------------------------------------------------------- drawing

// Largest vertex a stream can serve from its offset (0 when none).
static UINT StreamVertexCount(const Device::Stream& stream)
{
    // For example, a 1000-byte buffer with offset 40 and stride 24 serves (1000 − 40) / 24 = 40
    // vertices. An offset past the end, a zero stride or a missing buffer gives 0.
    if (!stream.buffer || stream.stride == 0)
        return 0;
    UINT length = static_cast<UINT>(stream.buffer->m_buffer.m_data.size());
    return stream.offset > length ? 0 : (length - stream.offset) / stream.stride;
}

HRESULT Device::DrawCommon(D3DPRIMITIVETYPE type, UINT primitiveCount, bool indexed, INT baseVertex,
                           UINT startIndex, UINT startVertex)
{
    // Every check before BindTargets returns without touching GL state.
    if (!Enter() || !m_inScene || primitiveCount == 0)
        return D3DERR_INVALIDCALL;
    GLenum mode;
    UINT count;
    if (!PrimitiveMode(type, primitiveCount, &mode, &count) || !m_declaration)
        return D3DERR_INVALIDCALL;

    UINT instances = 1;
    // With INDEXEDDATA on stream 0, its masked low bits give the instance count, with at least 1.
    // For example, INDEXEDDATA | 5 draws 5 instances.
    if (m_streams[0].frequency & D3DSTREAMSOURCE_INDEXEDDATA)
        instances = std::max(1u, m_streams[0].frequency & kStreamFrequencyMask);

    // Every vertex the draw reads must lie inside its stream's buffer.
    uint64_t lastVertex = 0;  // one past the highest vertex read from per-vertex streams
    GLenum indexType = GL_UNSIGNED_SHORT;
    UINT indexSize = 2;
    if (indexed) {
        if (!m_indices)
            return D3DERR_INVALIDCALL;
        // D3DFMT_INDEX32 means 4-byte indices; any other format reads 2-byte ones.
        indexSize = m_indices->m_format == D3DFMT_INDEX32 ? 4 : 2;
        indexType = indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        std::lock_guard<std::mutex> guard(m_indices->m_buffer.m_lock);
        const std::vector<uint8_t>& data = m_indices->m_buffer.m_data;
        // The sum is done in 64 bits so a large startIndex cannot wrap. For example, startIndex 10
        // and 30 two-byte indices need 80 bytes.
        if (static_cast<uint64_t>(startIndex + static_cast<uint64_t>(count)) * indexSize > data.size())
            return D3DERR_INVALIDCALL;
        // Scans the indices actually drawn for the highest vertex after adding baseVertex. Indices
        // 0..5 with baseVertex 100 give lastVertex 106. A sum below 0 fails the draw.
        int64_t highest = -1;
        for (UINT i = 0; i < count; ++i) {
            uint32_t index;
            if (indexSize == 4) {
                std::memcpy(&index, &data[(startIndex + i) * 4u], 4);
            } else {
                uint16_t small;
                std::memcpy(&small, &data[(startIndex + i) * 2u], 2);
                index = small;
            }
            int64_t vertex = static_cast<int64_t>(index) + baseVertex;
            if (vertex < 0)
                return D3DERR_INVALIDCALL;
            highest = std::max(highest, vertex);
        }
        lastVertex = static_cast<uint64_t>(highest + 1);
    } else {
        // For example, startVertex 4 with 12 vertices needs 16 vertices in each per-vertex stream.
        lastVertex = static_cast<uint64_t>(startVertex) + count;
    }
    // Only streams feeding an element with a known location are checked. A per-instance stream
    // needs one vertex per instance; the others need lastVertex.
    bool streamUsed[kStreams] = {};
    for (const D3DVERTEXELEMENT9& element : m_declaration->m_elements)
        if (element.Stream < kStreams && AttributeLocation(element.Usage, element.UsageIndex) >= 0)
            streamUsed[element.Stream] = true;
    for (UINT s = 0; s < kStreams; ++s) {
        if (!streamUsed[s])
            continue;
        const Stream& stream = m_streams[s];
        bool perInstance = (stream.frequency & D3DSTREAMSOURCE_INSTANCEDATA) != 0;
        uint64_t needed = perInstance ? instances : lastVertex;
        if (!stream.buffer || StreamVertexCount(stream) < needed)
            return D3DERR_INVALIDCALL;
    }

    // GL state changes start here. A failure after this point leaves state partly applied but
    // draws nothing.
    if (!BindTargets())
        return D3DERR_INVALIDCALL;
    ApplyRenderStates();
    const Program* current = CurrentProgram();
    if (!current)
        return D3DERR_INVALIDCALL;
    const Program& program = *current;
    glUseProgram(program.program);
    // Each constant array is uploaded whole and only when changed since the last draw.
    if (m_vertexConstantsDirty) {
        glBindBuffer(GL_UNIFORM_BUFFER, m_constantBuffers[0]);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(m_vertexConstants), m_vertexConstants);
        m_vertexConstantsDirty = false;
    }
    if (m_pixelConstantsDirty) {
        glBindBuffer(GL_UNIFORM_BUFFER, m_constantBuffers[1]);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(m_pixelConstants), m_pixelConstants);
        m_pixelConstantsDirty = false;
    }
    // The uniform holds (1/width, −1/height, 0, 0) of the viewport. For example, 800x600 gives
    // (0.00125, −0.001667, 0, 0), and a zero dimension counts as 1.
    if (program.posFix >= 0)
        glUniform4f(program.posFix, 1.0f / static_cast<float>(std::max(1u, static_cast<UINT>(m_viewport.Width))),
                    -1.0f / static_cast<float>(std::max(1u, static_cast<UINT>(m_viewport.Height))), 0.0f, 0.0f);
    if (program.bools >= 0)
        glUniform1iv(program.bools, kBoolConstantCount, m_boolConstants);
    // The value is 1 only when the declaration has texture coordinate 0 and slot 0 holds a
    // texture.
    if (program.useTexture0 >= 0)
        glUniform1i(program.useTexture0, m_declaration->m_hasTexcoord0 && m_textures[0] ? 1 : 0);
    // x is the alpha compare function as a float, D3DCMP_ALWAYS when the test is off. y is the low
    // byte of ALPHAREF over 255, so 128 gives about 0.502.
    if (program.alphaTest >= 0)
        glUniform2f(program.alphaTest,
                    static_cast<float>(m_renderStates[D3DRS_ALPHATESTENABLE] ? m_renderStates[D3DRS_ALPHAFUNC]
                                                                             : D3DCMP_ALWAYS),
                    static_cast<float>(m_renderStates[D3DRS_ALPHAREF] & 0xFFu) / 255.0f);
    ApplySamplers(program);
    bool instanced = false;
    if (!ApplyVertexInput(0, &instanced))
        return D3DERR_INVALIDCALL;
    if (indexed) {
        m_indices->m_buffer.Bind(m_context, GL_ELEMENT_ARRAY_BUFFER);
        // The index offset is in bytes. For example, startIndex 6 of 16-bit indices starts 12
        // bytes in, and GL adds baseVertex to each index.
        glDrawElementsInstancedBaseVertex(mode, static_cast<GLsizei>(count), indexType,
                                          reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * indexSize),
                                          static_cast<GLsizei>(instances), baseVertex);
    } else {
        glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(count));
    }
    // Any GL error raised since the last check turns the draw into D3DERR_INVALIDCALL.
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}

}  // namespace d3d9
