// GLSL programs of the device: the uniform layout every program follows, the
// built-in program used while no program is set, and the compiling and
// linking of shader data bodies.
//
// Layout:
//   uniform block dx_VertexConstants (binding 0): vec4 dx_VC[392]
//   uniform block dx_PixelConstants  (binding 1): vec4 dx_PC[224]
//   uniform int  dx_VB[16]          boolean vertex constants
//   uniform vec4 dx_PosFix          (1 / viewport width, -1 / viewport height)
//   uniform vec2 dx_AlphaTest       (comparison function, reference 0..1)
//   samplers s0..s15 on units 0..15, vs0..vs3 on units 16..19
//   vec4 dx_ToGL(vec4)              Direct3D clip position -> gl_Position
#include <cstdio>
#include <string>

#include "D3D9Internal.h"

namespace d3d9 {

namespace {

// Prepended to every vertex-stage source, so compiled bodies can use dx_VC, dx_VB, dx_PosFix and
// dx_ToGL without declaring them. dx_ToGL adds dx_PosFix.x times w to x, and one pixel spans
// 2/width in clip space: at width 800 it shifts by 1/800, which is half a pixel. It negates y, and
// 2z - w turns a z/w of 0..1 into -1..1.
const char* kVertexPrelude = R"(#version 330 core
layout(std140) uniform dx_VertexConstants { vec4 dx_VC[392]; };
uniform int dx_VB[16];
uniform vec4 dx_PosFix;
vec4 dx_ToGL(vec4 p)
{
    // Pixel centres on integers, rows stored top first, depth 0..1 -> -1..1.
    return vec4(p.x + dx_PosFix.x * p.w, -(p.y + dx_PosFix.y * p.w), 2.0 * p.z - p.w, p.w);
}
)";

// dx_AlphaPasses compares alpha against the reference by the code in dx_AlphaTest.x. Code 1 never
// passes, and codes 2 to 7 test with <, ==, <=, >, != and >=. Any other code, such as 0 or 8,
// always passes.
const char* kPixelPrelude = R"(#version 330 core
layout(std140) uniform dx_PixelConstants { vec4 dx_PC[224]; };
uniform vec2 dx_AlphaTest;
bool dx_AlphaPasses(float a)
{
    int f = int(dx_AlphaTest.x);
    float r = dx_AlphaTest.y;
    if (f == 1) return false;
    if (f == 2) return a < r;
    if (f == 3) return a == r;
    if (f == 4) return a <= r;
    if (f == 5) return a > r;
    if (f == 6) return a != r;
    if (f == 7) return a >= r;
    return true;
}
)";

// Uses the rows dx_VC[0..3] as the transform, with position w forced to 1. The vertex setup must
// feed attribute locations 0, 4 and 7.
const char* kBuiltInVertex = R"(
layout(location = 0) in vec4 a_position;
layout(location = 4) in vec4 a_color;
layout(location = 7) in vec4 a_texcoord0;
out vec4 v_color;
out vec2 v_uv;
void main()
{
    vec4 p = vec4(a_position.xyz, 1.0);
    gl_Position = dx_ToGL(vec4(dot(dx_VC[0], p), dot(dx_VC[1], p), dot(dx_VC[2], p), dot(dx_VC[3], p)));
    v_color = a_color;
    v_uv = a_texcoord0.xy;
}
)";

// Multiplies by texture unit 0 only while dx_UseTexture0 is non-zero, then runs the alpha test
// through discard.
const char* kBuiltInPixel = R"(
uniform sampler2D s0;
uniform int dx_UseTexture0;
in vec4 v_color;
in vec2 v_uv;
out vec4 o_color;
void main()
{
    vec4 c = v_color;
    if (dx_UseTexture0 != 0)
        c *= texture(s0, v_uv);
    if (!dx_AlphaPasses(c.a))
        discard;
    o_color = c;
}
)";

// On failure it prints up to 1023 characters of the log, deletes the shader and returns 0. Callers
// therefore test for 0 and never hold a failed shader object.
GLuint Compile(GLenum stage, const std::string& source)
{
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        std::fprintf(stderr, "d3d9: shader compile failed: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

GLuint CompileShaderBody(ShaderStage stage, const char* body, size_t size)
{
    bool vertex = stage == kShaderStage_Vertex;
    std::string source(vertex ? kVertexPrelude : kPixelPrelude);
    // Restarts line numbering, so compile errors count lines from the start of the body rather
    // than the prelude.
    source.append("#line 1\n");
    // Appends by size, so the body need not end in a zero byte.
    source.append(body, size);
    return Compile(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, source);
}

// Resets *program first, so on failure it holds an empty Program. On success it holds the linked
// program and its uniform locations.
bool LinkProgram(GLuint vs, GLuint ps, Program* program)
{
    *program = Program();
    GLuint linked = glCreateProgram();
    glAttachShader(linked, vs);
    glAttachShader(linked, ps);
    // Has to come before the link to take effect; it sends o_color to draw buffer 0.
    glBindFragDataLocation(linked, 0, "o_color");
    glLinkProgram(linked);
    // Detaching after the link lets callers delete the shaders while the program keeps working, as
    // BuildBuiltInProgram does.
    glDetachShader(linked, vs);
    glDetachShader(linked, ps);
    GLint ok = 0;
    glGetProgramiv(linked, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(linked, sizeof(log), nullptr, log);
        std::fprintf(stderr, "d3d9: program link failed: %s\n", log);
        glDeleteProgram(linked);
        return false;
    }
    // Ties the two constant blocks to buffer binding points 0 and 1. A block the program doesn't
    // use comes back as GL_INVALID_INDEX and is skipped.
    GLuint block = glGetUniformBlockIndex(linked, "dx_VertexConstants");
    if (block != GL_INVALID_INDEX)
        glUniformBlockBinding(linked, block, 0);
    block = glGetUniformBlockIndex(linked, "dx_PixelConstants");
    if (block != GL_INVALID_INDEX)
        glUniformBlockBinding(linked, block, 1);
    // Leaves the new program in use (the caller draws with it next).
    glUseProgram(linked);
    // glUniform1i writes to the program in use, which is why the program was made current above.
    // Pixel sampler si goes to unit i and vertex sampler vsi to unit kPixelSamplers + i; samplers
    // the program lacks are skipped.
    char name[8];
    for (UINT i = 0; i < kPixelSamplers; ++i) {
        std::snprintf(name, sizeof(name), "s%u", i);
        GLint location = glGetUniformLocation(linked, name);
        if (location >= 0)
            glUniform1i(location, static_cast<GLint>(i));
    }
    for (UINT i = 0; i < kVertexSamplers; ++i) {
        std::snprintf(name, sizeof(name), "vs%u", i);
        GLint location = glGetUniformLocation(linked, name);
        if (location >= 0)
            glUniform1i(location, static_cast<GLint>(kPixelSamplers + i));
    }
    program->program = linked;
    // A uniform the program lacks, or that the compiler dropped, gives location -1. GL ignores
    // uniform writes to -1, so callers can set these fields without checking.
    program->posFix = glGetUniformLocation(linked, "dx_PosFix");
    program->bools = glGetUniformLocation(linked, "dx_VB");
    program->useTexture0 = glGetUniformLocation(linked, "dx_UseTexture0");
    program->alphaTest = glGetUniformLocation(linked, "dx_AlphaTest");
    return true;
}

// On success the shaders are deleted after the link, since the program keeps them. If either
// compile fails, no link is attempted and the result is false.
bool BuildBuiltInProgram(Program* program)
{
    GLuint vs = Compile(GL_VERTEX_SHADER, std::string(kVertexPrelude) + kBuiltInVertex);
    GLuint ps = Compile(GL_FRAGMENT_SHADER, std::string(kPixelPrelude) + kBuiltInPixel);
    bool linked = vs && ps && LinkProgram(vs, ps, program);
    if (vs)
        glDeleteShader(vs);
    if (ps)
        glDeleteShader(ps);
    return linked;
}

// A zero program is skipped, and the reset leaves a default Program, so a second call deletes
// nothing.
void DestroyProgram(Program* program)
{
    if (program->program)
        glDeleteProgram(program->program);
    *program = Program();
}

}  // namespace d3d9
