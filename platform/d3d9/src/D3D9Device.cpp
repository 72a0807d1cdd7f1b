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
//   entry points and the Direct3D object
//                             Direct3DCreate9(Ex), device creation on a window
//   device methods            the IDirect3DDevice9 calls: resources, shaders,
//                             scene and Present, Clear, state, draws and copies
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "D3D9DxtDecode.h"
#include "D3D9Internal.h"

using namespace d3d9;

// ---------------------------------------------------------------- GL translations

namespace {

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

GLint AddressMode(DWORD value)
{
    switch (value) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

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

struct AttributeFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
    UINT bytes;
};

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

template <typename T>
void Assign(T*& slot, T* value)
{
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

// Hands a held object out with a reference of the caller's own.
template <typename Out, typename Held>
HRESULT HandOut(Out** out, Held* held)
{
    *out = held;
    if (*out)
        (*out)->AddRef();
    return D3D_OK;
}

const UINT kStreamFrequencyMask = 0x3FFFFFFFu;

}  // namespace

// ---------------------------------------------------------------- device life cycle

namespace d3d9 {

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
    m_context->m_srgbDecode = epoxy_has_gl_extension("GL_EXT_texture_sRGB_decode");
    m_context->m_s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc") && CompressedTexturesAllowed();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    // Attributes a declaration does not feed read these values.
    for (GLuint location = 0; location < 16; ++location)
        glVertexAttrib4f(location, 0.0f, 0.0f, 0.0f, 1.0f);
    glVertexAttrib4f(static_cast<GLuint>(AttributeLocation(D3DDECLUSAGE_COLOR, 0)), 1.0f, 1.0f, 1.0f, 1.0f);
    glGenBuffers(2, m_constantBuffers);
    glBindBuffer(GL_UNIFORM_BUFFER, m_constantBuffers[0]);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(m_vertexConstants), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, m_constantBuffers[1]);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(m_pixelConstants), nullptr, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_constantBuffers[0]);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, m_constantBuffers[1]);
    glGenSamplers(kSamplerSlots, m_samplers);
    glGenFramebuffers(2, m_blitFramebuffers);
    if (!BuildBuiltInProgram(&m_builtIn))
        return false;
    if (!CreateBackBuffer())
        return false;
    ResetState();
    return glGetError() == GL_NO_ERROR;
}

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
    if (!m_swapChain)
        m_swapChain = new SwapChain(m_context, this);
    if (m_swapChain->m_backBuffer)
        m_swapChain->m_backBuffer->Release();
    m_swapChain->m_backBuffer =
        new Surface(m_context, Surface::kRenderbuffer, m_parameters.BackBufferWidth, m_parameters.BackBufferHeight,
                    m_parameters.BackBufferFormat, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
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

void Device::ResetState()
{
    DWORD* rs = m_renderStates;
    std::memset(rs, 0, sizeof(m_renderStates));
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
    for (UINT i = 0; i < kRenderTargets; ++i)
        Assign(m_renderTargets[i], i == 0 ? m_swapChain->m_backBuffer : static_cast<Surface*>(nullptr));
    Assign(m_depthStencil, m_autoDepth);
    Assign(m_declaration, static_cast<VertexDeclaration*>(nullptr));
    for (Stream& stream : m_streams) {
        Assign(stream.buffer, static_cast<VertexBuffer*>(nullptr));
        stream = Stream();
    }
    Assign(m_indices, static_cast<IndexBuffer*>(nullptr));
    Assign(m_vertexShader, static_cast<VertexShader*>(nullptr));
    Assign(m_pixelShader, static_cast<PixelShader*>(nullptr));
    std::memset(m_vertexConstants, 0, sizeof(m_vertexConstants));
    std::memset(m_pixelConstants, 0, sizeof(m_pixelConstants));
    std::memset(m_boolConstants, 0, sizeof(m_boolConstants));
    m_vertexConstantsDirty = m_pixelConstantsDirty = true;
    m_viewport = D3DVIEWPORT9{0, 0, m_parameters.BackBufferWidth, m_parameters.BackBufferHeight, 0.0f, 1.0f};
    m_inScene = false;
}

Device::~Device()
{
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
    m_context->Release();
}

// ---------------------------------------------------------------- entering and programs

bool Device::Enter()
{
    if (!m_context->OnThread())
        return false;
    if (SDL_GL_GetCurrentContext() != m_glContext)
        SDL_GL_MakeCurrent(m_window, m_glContext);
    if (m_context->Drain()) {
        // Deleted textures were unbound from their units by GL.
        FlushFramebuffers();
        std::memset(m_boundTextures, 0, sizeof(m_boundTextures));
    }
    ForgetDeadShaders();
    return true;
}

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
    for (auto& entry : m_framebuffers)
        glDeleteFramebuffers(1, &entry.second);
    m_framebuffers.clear();
}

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
    GLenum buffers[kRenderTargets];
    for (UINT i = 0; i < kRenderTargets; ++i) {
        buffers[i] = GL_NONE;
        if (colours[i]) {
            colours[i]->Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i);
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        }
    }
    glDrawBuffers(kRenderTargets, buffers);
    if (depth)
        depth->Attach(GL_DRAW_FRAMEBUFFER,
                      depth->m_info->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT);
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        return 0;
    }
    m_framebuffers[key] = framebuffer;
    return framebuffer;
}

bool Device::BindTargets()
{
    if (!m_renderTargets[0])
        return false;
    if (!FramebufferFor(m_renderTargets, m_depthStencil))
        return false;
    glViewport(static_cast<GLint>(m_viewport.X), static_cast<GLint>(m_viewport.Y),
               static_cast<GLsizei>(m_viewport.Width), static_cast<GLsizei>(m_viewport.Height));
    glDepthRange(m_viewport.MinZ, m_viewport.MaxZ);
    return true;
}

// ---------------------------------------------------------------- state for a draw

void Device::ApplyRenderStates()
{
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
    if (rs[D3DRS_CULLMODE] == D3DCULL_CW) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
    } else if (rs[D3DRS_CULLMODE] == D3DCULL_CCW) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    GLenum fill = rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                  : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                          : GL_FILL;
    glPolygonMode(GL_FRONT_AND_BACK, fill);
}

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
        if (!texture)
            continue;
        const DWORD* ss = m_samplerStates[slot];
        GLuint sampler = m_samplers[slot];
        glBindSampler(slot, sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(ss[D3DSAMP_ADDRESSU]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(ss[D3DSAMP_ADDRESSV]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, AddressMode(ss[D3DSAMP_ADDRESSW]));
        bool linearMin = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        GLint minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
        if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
            minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (ss[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
            minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                            ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        if (m_context->m_srgbDecode)
            glSamplerParameteri(sampler, GL_TEXTURE_SRGB_DECODE_EXT,
                                ss[D3DSAMP_SRGBTEXTURE] ? GL_DECODE_EXT : GL_SKIP_DECODE_EXT);
    }
    (void)program;
}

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
    for (GLuint location = 0; location < 16; ++location)
        if (!used[location])
            glDisableVertexAttribArray(location);
    return true;
}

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
    if (!stream.buffer || stream.stride == 0)
        return 0;
    UINT length = static_cast<UINT>(stream.buffer->m_buffer.m_data.size());
    return stream.offset > length ? 0 : (length - stream.offset) / stream.stride;
}

HRESULT Device::DrawCommon(D3DPRIMITIVETYPE type, UINT primitiveCount, bool indexed, INT baseVertex,
                           UINT startIndex, UINT startVertex)
{
    if (!Enter() || !m_inScene || primitiveCount == 0)
        return D3DERR_INVALIDCALL;
    GLenum mode;
    UINT count;
    if (!PrimitiveMode(type, primitiveCount, &mode, &count) || !m_declaration)
        return D3DERR_INVALIDCALL;

    UINT instances = 1;
    if (m_streams[0].frequency & D3DSTREAMSOURCE_INDEXEDDATA)
        instances = std::max(1u, m_streams[0].frequency & kStreamFrequencyMask);

    // Every vertex the draw reads must lie inside its stream's buffer.
    uint64_t lastVertex = 0;  // one past the highest vertex read from per-vertex streams
    GLenum indexType = GL_UNSIGNED_SHORT;
    UINT indexSize = 2;
    if (indexed) {
        if (!m_indices)
            return D3DERR_INVALIDCALL;
        indexSize = m_indices->m_format == D3DFMT_INDEX32 ? 4 : 2;
        indexType = indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        std::lock_guard<std::mutex> guard(m_indices->m_buffer.m_lock);
        const std::vector<uint8_t>& data = m_indices->m_buffer.m_data;
        if (static_cast<uint64_t>(startIndex + static_cast<uint64_t>(count)) * indexSize > data.size())
            return D3DERR_INVALIDCALL;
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
        lastVertex = static_cast<uint64_t>(startVertex) + count;
    }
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

    if (!BindTargets())
        return D3DERR_INVALIDCALL;
    ApplyRenderStates();
    const Program* current = CurrentProgram();
    if (!current)
        return D3DERR_INVALIDCALL;
    const Program& program = *current;
    glUseProgram(program.program);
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
    if (program.posFix >= 0)
        glUniform4f(program.posFix, 1.0f / static_cast<float>(std::max(1u, static_cast<UINT>(m_viewport.Width))),
                    -1.0f / static_cast<float>(std::max(1u, static_cast<UINT>(m_viewport.Height))), 0.0f, 0.0f);
    if (program.bools >= 0)
        glUniform1iv(program.bools, kBoolConstantCount, m_boolConstants);
    if (program.useTexture0 >= 0)
        glUniform1i(program.useTexture0, m_declaration->m_hasTexcoord0 && m_textures[0] ? 1 : 0);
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
        glDrawElementsInstancedBaseVertex(mode, static_cast<GLsizei>(count), indexType,
                                          reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * indexSize),
                                          static_cast<GLsizei>(instances), baseVertex);
    } else {
        glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(count));
    }
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}

}  // namespace d3d9

// ---------------------------------------------------------------- entry points and the Direct3D object

namespace {

class Direct3D final : public IDirect3D9Ex {
public:
    explicit Direct3D(bool extended) : m_extended(extended) {}
    bool m_extended;
};

// Keeps the GL driver libraries loaded until the process ends. The driver's
// state outlives every device; unloading it when the window system shuts down
// would run its teardown after ours and strand its allocations.
int PinDriverLibrary(struct dl_phdr_info* info, size_t, void*)
{
    const char* name = info->dlpi_name;
    if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium") ||
                 std::strstr(name, "libEGL_mesa") || std::strstr(name, "libGLX_mesa")))
        dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

void PinDriverLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] { dl_iterate_phdr(PinDriverLibrary, nullptr); });
}

HRESULT CreateDeviceCommon(UINT adapter, D3DDEVTYPE type, HWND focusWindow, D3DPRESENT_PARAMETERS* parameters,
                           bool extended, Device** out)
{
    *out = nullptr;
    if (adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL || !parameters || !parameters->Windowed)
        return D3DERR_INVALIDCALL;
    if (parameters->BackBufferFormat != D3DFMT_A8R8G8B8 && parameters->BackBufferFormat != D3DFMT_X8R8G8B8 &&
        parameters->BackBufferFormat != D3DFMT_UNKNOWN)
        return D3DERR_INVALIDCALL;
    HWND handle = parameters->hDeviceWindow ? parameters->hDeviceWindow : focusWindow;
    SDL_Window* window = ResolveWindow(handle);
    // The device keeps its window's SDL window alive while its context may
    // draw into it, even past DestroyWindow; the device's end lets it go.
    if (!window || !win32::HoldSDLWindow(window))
        return D3DERR_INVALIDCALL;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext glContext = SDL_GL_CreateContext(window);
    if (!glContext) {
        win32::ReleaseSDLWindow(window);
        return D3DERR_NOTAVAILABLE;
    }
    PinDriverLibraries();
    if (epoxy_gl_version() < 33) {
        SDL_GL_DeleteContext(glContext);
        win32::ReleaseSDLWindow(window);
        return D3DERR_NOTAVAILABLE;
    }
    SDL_GL_SetSwapInterval(parameters->PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    Context* context = new Context();
    context->m_thread = std::this_thread::get_id();
    context->m_alive = true;
    Device* device = new Device(context, window, glContext, *parameters, extended);
    if (!device->Init()) {
        device->Release();
        return D3DERR_NOTAVAILABLE;
    }
    parameters->BackBufferWidth = device->m_parameters.BackBufferWidth;
    parameters->BackBufferHeight = device->m_parameters.BackBufferHeight;
    parameters->BackBufferFormat = device->m_parameters.BackBufferFormat;
    *out = device;
    return D3D_OK;
}

}  // namespace

IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    return new Direct3D(false);
}

HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (sdkVersion != D3D_SDK_VERSION)
        return D3DERR_NOTAVAILABLE;
    *out = new Direct3D(true);
    return D3D_OK;
}

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    Device* created = nullptr;
    HRESULT result = CreateDeviceCommon(adapter, type, focusWindow, parameters, false, &created);
    *device = created;
    return result;
}

HRESULT IDirect3D9Ex::CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                     D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullscreenMode,
                                     IDirect3DDevice9Ex** device)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (fullscreenMode)
        return D3DERR_INVALIDCALL;
    Device* created = nullptr;
    HRESULT result = CreateDeviceCommon(adapter, type, focusWindow, parameters, true, &created);
    *device = created;
    return result;
}

// ---------------------------------------------------------------- device methods

#define SELF Device* self = static_cast<Device*>(this)

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                                    IDirect3DSurface9** surface, HANDLE* shared)
{
    SELF;
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const FormatInfo* info = FindFormat(format);
    if (!info || !info->depth || width == 0 || height == 0 || multiSample != D3DMULTISAMPLE_NONE || shared)
        return D3DERR_INVALIDCALL;
    *surface = new Surface(self->m_context, Surface::kRenderbuffer, width, height, format, D3DUSAGE_DEPTHSTENCIL,
                           D3DPOOL_DEFAULT);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                                             IDirect3DSurface9** surface, HANDLE* shared)
{
    SELF;
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const FormatInfo* info = FindFormat(format);
    if (!info || info->depth || info->compressed || width == 0 || height == 0 ||
        multiSample != D3DMULTISAMPLE_NONE || shared)
        return D3DERR_INVALIDCALL;
    *surface = new Surface(self->m_context, Surface::kRenderbuffer, width, height, format, D3DUSAGE_RENDERTARGET,
                           D3DPOOL_DEFAULT);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9** surface, HANDLE* shared)
{
    SELF;
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const FormatInfo* info = FindFormat(format);
    if (!info || info->depth || width == 0 || height == 0 || pool != D3DPOOL_SYSTEMMEM || shared)
        return D3DERR_INVALIDCALL;
    *surface = new Surface(self->m_context, Surface::kSystem, width, height, format, 0, pool);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared)
{
    SELF;
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const FormatInfo* info = FindFormat(format);
    if (!info || info->depth || width == 0 || height == 0 || shared || width > 16384 || height > 16384)
        return D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || info->compressed))
        return D3DERR_INVALIDCALL;
    UINT chain = 1;
    for (UINT size = std::max(width, height); size > 1; size >>= 1)
        ++chain;
    if (levels == 0)
        levels = chain;
    if (levels > chain)
        return D3DERR_INVALIDCALL;
    *texture = new Texture(self->m_context, width, height, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                              D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                              HANDLE* shared)
{
    SELF;
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const UINT kMaxVolumeSize = 2048;
    const FormatInfo* info = FindFormat(format);
    if (!info || info->depth || width == 0 || height == 0 || depth == 0 || shared || width > kMaxVolumeSize ||
        height > kMaxVolumeSize || depth > kMaxVolumeSize || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    // Compressed volumes are whole blocks in width and height.
    if (info->compressed && (width % info->blockSize || height % info->blockSize))
        return D3DERR_INVALIDCALL;
    // One level is at most 2^32 - 1 bytes.
    if (static_cast<uint64_t>(LevelBytes(*info, width, height)) * depth > 0xFFFFFFFFull)
        return D3DERR_INVALIDCALL;
    UINT chain = 1;
    for (UINT size = std::max({width, height, depth}); size > 1; size >>= 1)
        ++chain;
    if (levels == 0)
        levels = chain;
    if (levels > chain)
        return D3DERR_INVALIDCALL;
    *texture = new VolumeTexture(self->m_context, width, height, depth, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** buffer, HANDLE* shared)
{
    SELF;
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || fvf != 0 || shared || (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED &&
                                              pool != D3DPOOL_SYSTEMMEM))
        return D3DERR_INVALIDCALL;
    *buffer = new VertexBuffer(self->m_context, length, usage);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** buffer, HANDLE* shared)
{
    SELF;
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || shared || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *buffer = new IndexBuffer(self->m_context, length, usage, format);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** declaration)
{
    SELF;
    if (!declaration)
        return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    if (!elements)
        return D3DERR_INVALIDCALL;
    UINT count = 0;
    while (elements[count].Stream != 0xFF) {
        const D3DVERTEXELEMENT9& element = elements[count];
        AttributeFormat format;
        if (count >= MAXD3DDECLLENGTH || element.Stream >= kStreams || !ElementFormat(element.Type, &format))
            return D3DERR_INVALIDCALL;
        ++count;
    }
    if (count == 0)
        return D3DERR_INVALIDCALL;
    *declaration = new VertexDeclaration(self->m_context, elements, count);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination)
{
    if (!source || !destination || source == destination || source->GetType() != destination->GetType())
        return D3DERR_INVALIDCALL;
    TextureStore* from = StoreOf(source);
    TextureStore* to = StoreOf(destination);
    if (from->m_pool != D3DPOOL_SYSTEMMEM || to->m_pool != D3DPOOL_DEFAULT || from->m_format != to->m_format ||
        from->m_width != to->m_width || from->m_height != to->m_height || from->m_depth != to->m_depth ||
        from->m_levels < to->m_levels)
        return D3DERR_INVALIDCALL;
    std::scoped_lock guard(from->m_lock, to->m_lock);
    for (UINT level = 0; level < to->m_levels; ++level) {
        to->m_levelData[level] = from->m_levelData[level];
        to->m_levelPending[level] = true;
    }
    to->m_pending = true;
    return D3D_OK;
}

template <typename Object>
static HRESULT CreateShaderObject(Device* self, ShaderStage stage, const void* function, UINT size, Object** shader)
{
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = nullptr;
    ShaderDataView view;
    std::string error;
    if (!self->Enter())
        return D3DERR_INVALIDCALL;
    if (!ReadShaderData(function, size, &view, &error)) {
        std::fprintf(stderr, "d3d9: shader data refused: %s\n", error.c_str());
        return D3DERR_INVALIDCALL;
    }
    if (view.stage != stage) {
        std::fprintf(stderr, "d3d9: shader data of the other stage\n");
        return D3DERR_INVALIDCALL;
    }
    GLuint compiled = CompileShaderBody(stage, view.source, view.sourceSize);
    if (!compiled)
        return D3DERR_INVALIDCALL;
    Object* object = new Object(self->m_context);
    object->m_stage.m_shader = compiled;
    object->m_stage.m_constants = std::move(view.constants);
    *shader = object;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexShader(const void* function, UINT size, IDirect3DVertexShader9** shader)
{
    SELF;
    VertexShader* created = nullptr;
    HRESULT result = CreateShaderObject(self, kShaderStage_Vertex, function, size, shader ? &created : nullptr);
    if (shader)
        *shader = created;
    return result;
}

HRESULT IDirect3DDevice9::CreatePixelShader(const void* function, UINT size, IDirect3DPixelShader9** shader)
{
    SELF;
    PixelShader* created = nullptr;
    HRESULT result = CreateShaderObject(self, kShaderStage_Pixel, function, size, shader ? &created : nullptr);
    if (shader)
        *shader = created;
    return result;
}

HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader)
{
    SELF;
    if (!self->Enter())
        return D3DERR_INVALIDCALL;
    Assign(self->m_vertexShader, static_cast<VertexShader*>(shader));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetVertexShader(IDirect3DVertexShader9** shader)
{
    SELF;
    if (!shader)
        return D3DERR_INVALIDCALL;
    return HandOut(shader, self->m_vertexShader);
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader)
{
    SELF;
    if (!self->Enter())
        return D3DERR_INVALIDCALL;
    Assign(self->m_pixelShader, static_cast<PixelShader*>(shader));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetPixelShader(IDirect3DPixelShader9** shader)
{
    SELF;
    if (!shader)
        return D3DERR_INVALIDCALL;
    return HandOut(shader, self->m_pixelShader);
}

HRESULT IDirect3DDevice9::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query)
{
    SELF;
    if (!query)
        return D3DERR_INVALIDCALL;
    *query = nullptr;
    if (type != D3DQUERYTYPE_EVENT)
        return D3DERR_NOTAVAILABLE;
    *query = new Query(self->m_context);
    return D3D_OK;
}

UINT IDirect3DDevice9::GetNumberOfSwapChains()
{
    return 1;
}

HRESULT IDirect3DDevice9::GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain)
{
    SELF;
    if (!swapChain)
        return D3DERR_INVALIDCALL;
    *swapChain = nullptr;
    if (index != 0 || !self->m_swapChain)
        return D3DERR_INVALIDCALL;
    self->m_swapChain->AddRef();
    *swapChain = self->m_swapChain;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    SELF;
    if (!parameters || !parameters->Windowed || !self->Enter())
        return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS previous = self->m_parameters;
    self->m_parameters = *parameters;
    if (parameters->hDeviceWindow) {
        SDL_Window* window = ResolveWindow(parameters->hDeviceWindow);
        if (!window || !win32::HoldSDLWindow(window)) {
            self->m_parameters = previous;
            return D3DERR_INVALIDCALL;
        }
        if (window != self->m_window)
            SDL_GL_MakeCurrent(window, self->m_glContext);
        win32::ReleaseSDLWindow(self->m_window);
        self->m_window = window;
    }
    if (!self->CreateBackBuffer()) {
        self->m_parameters = previous;
        self->CreateBackBuffer();
        self->ResetState();
        return D3DERR_INVALIDCALL;
    }
    self->ResetState();
    *parameters = self->m_parameters;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene()
{
    SELF;
    if (!self->Enter() || self->m_inScene)
        return D3DERR_INVALIDCALL;
    self->m_inScene = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene()
{
    SELF;
    if (!self->Enter() || !self->m_inScene)
        return D3DERR_INVALIDCALL;
    self->m_inScene = false;
    glFlush();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Present(const RECT* source, const RECT* destination, HWND window, const void* dirtyRegion)
{
    SELF;
    if (!self->Enter())
        return D3DERR_INVALIDCALL;
    SDL_Window* target = self->m_window;
    if (window) {
        target = ResolveWindow(window);
        if (!target || !win32::HoldSDLWindow(target))
            return D3DERR_INVALIDCALL;
    }
    if (target != self->m_window || SDL_GL_GetCurrentWindow() != target)
        SDL_GL_MakeCurrent(target, self->m_glContext);
    Surface* back = self->m_swapChain->m_backBuffer;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, self->m_blitFramebuffers[0]);
    back->Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(target, &width, &height);
    GLint bw = static_cast<GLint>(back->m_width), bh = static_cast<GLint>(back->m_height);
    glBlitFramebuffer(0, 0, bw, bh, 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                      (bw == width && bh == height) ? GL_NEAREST : GL_LINEAR);
    // The window shows colour only: a window system that blends windows by
    // their alpha must not see through a frame whose alpha was left at 0.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    const GLfloat opaque[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, opaque);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    SDL_GL_SwapWindow(target);
    if (target != self->m_window)
        SDL_GL_MakeCurrent(self->m_window, self->m_glContext);
    if (window)
        win32::ReleaseSDLWindow(target);
    return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::PresentEx(const RECT* source, const RECT* destination, HWND window,
                                      const void* dirtyRegion, DWORD flags)
{
    return Present(source, destination, window, dirtyRegion);
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                DWORD stencil)
{
    SELF;
    if (!self->Enter() || (count && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    Surface* depth = self->m_depthStencil;
    if ((flags & D3DCLEAR_ZBUFFER) && !depth)
        return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && (!depth || !depth->m_info->stencil))
        return D3DERR_INVALIDCALL;
    if (!self->BindTargets())
        return D3DERR_INVALIDCALL;
    // Clears ignore the write masks and cover the viewport (or the given
    // rectangles inside it).
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFFu);
    glEnable(GL_SCISSOR_TEST);
    const D3DVIEWPORT9& vp = self->m_viewport;
    D3DRECT whole = {static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
                     static_cast<LONG>(vp.Y + vp.Height)};
    UINT rectCount = count ? count : 1;
    const float colour[4] = {static_cast<float>((color >> 16) & 0xFFu) / 255.0f,
                             static_cast<float>((color >> 8) & 0xFFu) / 255.0f,
                             static_cast<float>(color & 0xFFu) / 255.0f,
                             static_cast<float>((color >> 24) & 0xFFu) / 255.0f};
    GLint stencilValue = static_cast<GLint>(stencil & 0xFFu);
    for (UINT r = 0; r < rectCount; ++r) {
        D3DRECT rect = count ? rects[r] : whole;
        LONG x1 = std::max(rect.x1, whole.x1), y1 = std::max(rect.y1, whole.y1);
        LONG x2 = std::min(rect.x2, whole.x2), y2 = std::min(rect.y2, whole.y2);
        if (x2 <= x1 || y2 <= y1)
            continue;
        glScissor(x1, y1, x2 - x1, y2 - y1);
        if (flags & D3DCLEAR_TARGET)
            for (UINT i = 0; i < kRenderTargets; ++i)
                if (self->m_renderTargets[i])
                    glClearBufferfv(GL_COLOR, static_cast<GLint>(i), colour);
        if ((flags & D3DCLEAR_ZBUFFER) && (flags & D3DCLEAR_STENCIL))
            glClearBufferfi(GL_DEPTH_STENCIL, 0, z, stencilValue);
        else if (flags & D3DCLEAR_ZBUFFER)
            glClearBufferfv(GL_DEPTH, 0, &z);
        else if (flags & D3DCLEAR_STENCIL)
            glClearBufferiv(GL_STENCIL, 0, &stencilValue);
    }
    glDisable(GL_SCISSOR_TEST);
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport)
{
    SELF;
    if (!viewport || !self->Enter())
        return D3DERR_INVALIDCALL;
    self->m_viewport = *viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport)
{
    SELF;
    if (!viewport)
        return D3DERR_INVALIDCALL;
    *viewport = self->m_viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    SELF;
    if (state >= D3D9_RENDERSTATE_COUNT || !self->Enter())
        return D3DERR_INVALIDCALL;
    self->m_renderStates[state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    SELF;
    if (!value || state >= D3D9_RENDERSTATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = self->m_renderStates[state];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    SELF;
    int slot = Device::SlotOfSampler(sampler);
    if (slot < 0 || type >= D3D9_SAMPLERSTATE_COUNT || !self->Enter())
        return D3DERR_INVALIDCALL;
    self->m_samplerStates[slot][type] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    SELF;
    int slot = Device::SlotOfSampler(sampler);
    if (!value || slot < 0 || type >= D3D9_SAMPLERSTATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = self->m_samplerStates[slot][type];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    SELF;
    if (index >= kRenderTargets || (index == 0 && !surface) || !self->Enter())
        return D3DERR_INVALIDCALL;
    Surface* target = static_cast<Surface*>(surface);
    if (target && (!target->IsAttachable() || !target->m_info || target->m_info->depth))
        return D3DERR_INVALIDCALL;
    Assign(self->m_renderTargets[index], target);
    if (index == 0)
        self->m_viewport = D3DVIEWPORT9{0, 0, target->m_width, target->m_height, 0.0f, 1.0f};
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    SELF;
    if (!surface || index >= kRenderTargets)
        return D3DERR_INVALIDCALL;
    *surface = self->m_renderTargets[index];
    if (!*surface)
        return D3DERR_NOTAVAILABLE;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    SELF;
    if (!self->Enter())
        return D3DERR_INVALIDCALL;
    Surface* depth = static_cast<Surface*>(surface);
    if (depth && (!depth->m_info || !depth->m_info->depth))
        return D3DERR_INVALIDCALL;
    Assign(self->m_depthStencil, depth);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    SELF;
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = self->m_depthStencil;
    if (!*surface)
        return D3DERR_NOTAVAILABLE;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture)
{
    SELF;
    int slot = Device::SlotOfSampler(sampler);
    if (slot < 0 || !self->Enter())
        return D3DERR_INVALIDCALL;
    if (texture && StoreOf(texture)->m_pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    Assign(self->m_textures[slot], texture);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTexture(DWORD sampler, IDirect3DBaseTexture9** texture)
{
    SELF;
    int slot = Device::SlotOfSampler(sampler);
    if (!texture || slot < 0)
        return D3DERR_INVALIDCALL;
    return HandOut(texture, self->m_textures[slot]);
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    SELF;
    if (!self->Enter())
        return D3DERR_INVALIDCALL;
    Assign(self->m_declaration, static_cast<VertexDeclaration*>(declaration));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration)
{
    SELF;
    if (!declaration)
        return D3DERR_INVALIDCALL;
    return HandOut(declaration, self->m_declaration);
}

HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    SELF;
    if (stream >= kStreams || !self->Enter())
        return D3DERR_INVALIDCALL;
    Device::Stream& slot = self->m_streams[stream];
    Assign(slot.buffer, static_cast<VertexBuffer*>(buffer));
    slot.offset = buffer ? offset : 0;
    slot.stride = buffer ? stride : 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride)
{
    SELF;
    if (stream >= kStreams || !buffer || !offset || !stride)
        return D3DERR_INVALIDCALL;
    const Device::Stream& slot = self->m_streams[stream];
    *offset = slot.offset;
    *stride = slot.stride;
    return HandOut(buffer, slot.buffer);
}

HRESULT IDirect3DDevice9::SetStreamSourceFreq(UINT stream, UINT setting)
{
    SELF;
    if (stream >= kStreams || !self->Enter())
        return D3DERR_INVALIDCALL;
    bool indexed = (setting & D3DSTREAMSOURCE_INDEXEDDATA) != 0;
    bool instance = (setting & D3DSTREAMSOURCE_INSTANCEDATA) != 0;
    if ((indexed && instance) || (instance && stream == 0) || (setting & kStreamFrequencyMask) == 0)
        return D3DERR_INVALIDCALL;
    self->m_streams[stream].frequency = setting;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetStreamSourceFreq(UINT stream, UINT* setting)
{
    SELF;
    if (stream >= kStreams || !setting)
        return D3DERR_INVALIDCALL;
    *setting = self->m_streams[stream].frequency;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* buffer)
{
    SELF;
    if (!self->Enter())
        return D3DERR_INVALIDCALL;
    Assign(self->m_indices, static_cast<IndexBuffer*>(buffer));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetIndices(IDirect3DIndexBuffer9** buffer)
{
    SELF;
    if (!buffer)
        return D3DERR_INVALIDCALL;
    return HandOut(buffer, self->m_indices);
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantB(UINT start, const BOOL* values, UINT count)
{
    SELF;
    if (!values || start > kBoolConstantCount || count > kBoolConstantCount - start || !self->Enter())
        return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; ++i)
        self->m_boolConstants[start + i] = values[i] ? 1 : 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantF(UINT start, const float* values, UINT count)
{
    SELF;
    if (!values || start > kVertexConstantCount || count > kVertexConstantCount - start || !self->Enter())
        return D3DERR_INVALIDCALL;
    std::memcpy(&self->m_vertexConstants[start * 4], values, count * 4 * sizeof(float));
    self->m_vertexConstantsDirty = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantF(UINT start, const float* values, UINT count)
{
    SELF;
    if (!values || start > kPixelConstantCount || count > kPixelConstantCount - start || !self->Enter())
        return D3DERR_INVALIDCALL;
    std::memcpy(&self->m_pixelConstants[start * 4], values, count * 4 * sizeof(float));
    self->m_pixelConstantsDirty = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetVertexShaderConstantF(UINT start, float* values, UINT count)
{
    SELF;
    if (!values || start > kVertexConstantCount || count > kVertexConstantCount - start)
        return D3DERR_INVALIDCALL;
    std::memcpy(values, &self->m_vertexConstants[start * 4], count * 4 * sizeof(float));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetPixelShaderConstantF(UINT start, float* values, UINT count)
{
    SELF;
    if (!values || start > kPixelConstantCount || count > kPixelConstantCount - start)
        return D3DERR_INVALIDCALL;
    std::memcpy(values, &self->m_pixelConstants[start * 4], count * 4 * sizeof(float));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    return static_cast<Device*>(this)->DrawCommon(type, primitiveCount, false, 0, 0, startVertex);
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex,
                                               UINT vertexCount, UINT startIndex, UINT primitiveCount)
{
    return static_cast<Device*>(this)->DrawCommon(type, primitiveCount, true, baseVertex, startIndex, 0);
}

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                                      IDirect3DSurface9* destination, const RECT* destinationRect,
                                      D3DTEXTUREFILTERTYPE filter)
{
    SELF;
    Surface* from = static_cast<Surface*>(source);
    Surface* to = static_cast<Surface*>(destination);
    if (!from || !to || from == to || !self->Enter() || !from->IsAttachable() || !to->IsAttachable() ||
        !from->m_info || !to->m_info || from->m_info->depth || to->m_info->depth)
        return D3DERR_INVALIDCALL;
    RECT src = sourceRect ? *sourceRect
                          : RECT{0, 0, static_cast<LONG>(from->m_width), static_cast<LONG>(from->m_height)};
    RECT dst = destinationRect ? *destinationRect
                               : RECT{0, 0, static_cast<LONG>(to->m_width), static_cast<LONG>(to->m_height)};
    auto inside = [](const RECT& r, const Surface* s) {
        return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top &&
               r.right <= static_cast<LONG>(s->m_width) && r.bottom <= static_cast<LONG>(s->m_height);
    };
    if (!inside(src, from) || !inside(dst, to))
        return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, self->m_blitFramebuffers[0]);
    from->Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, self->m_blitFramebuffers[1]);
    to->Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &drawBuffer);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(src.left, src.top, src.right, src.bottom, dst.left, dst.top, dst.right, dst.bottom,
                      GL_COLOR_BUFFER_BIT, filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    // Leave the helper framebuffers holding nothing, so a later release of
    // either surface cannot leave them pointing at it.
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination)
{
    SELF;
    Surface* from = static_cast<Surface*>(renderTarget);
    Surface* to = static_cast<Surface*>(destination);
    if (!from || !to || !self->Enter() || !from->IsAttachable() || to->m_kind != Surface::kSystem ||
        from->m_format != to->m_format || from->m_width != to->m_width || from->m_height != to->m_height ||
        !from->m_info || from->m_info->compressed || from->m_info->depth)
        return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, self->m_blitFramebuffers[0]);
    from->Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, static_cast<GLsizei>(from->m_width), static_cast<GLsizei>(from->m_height),
                 from->m_info->pixelFormat, from->m_info->pixelType, to->m_data.data());
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}
