/*
 * Tests of shader data blocks and of the programs a device builds from them. The block tests write
 * a block with a constant table and read it back field by field. They also damage copies of a good
 * block one field at a time, and the reader must refuse each copy with a message. The D3D9Shaders
 * fixture binds a full-screen white quad and a white 1×1 texture on unit 1, then opens a scene.
 * DrawWith clears, sets c2, draws and reads the centre pixel, so each test checks the colour that
 * its shader pair, a refused pair, or shaders released on another thread leave behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "d3d9/D3D9ShaderData.h"
#include "support/D3D9TestDevice.h"

using d3d9::ShaderConstant;

namespace {

// Constant colour c2 times texture s1 at the middle.
const char* kPixelBody = R"(
uniform sampler2D s1;
in vec4 v_color;
out vec4 o_color;
void main()
{
    o_color = dx_PC[2] * texture(s1, vec2(0.5, 0.5));
}
)";

// The constant table names c0 to c3 as one entry, starting at register 0 with a count of 4.
std::vector<uint8_t> VertexBlock(const std::string& source = kPosColorVertexBody)
{
    return ShaderBlock(d3d9::kShaderStage_Vertex, source, {{d3d9::kRegisterSet_Float4, 0, 4, "WorldViewProjection"}});
}

// The table must agree with kPixelBody: one float register at c2 for dx_PC[2] and sampler register
// 1 for s1.
std::vector<uint8_t> PixelBlock(const std::string& source = kPixelBody)
{
    return ShaderBlock(d3d9::kShaderStage_Pixel, source,
                 {{d3d9::kRegisterSet_Float4, 2, 1, "Colour"}, {d3d9::kRegisterSet_Sampler, 1, 1, "Diffuse"}});
}

}  // namespace

TEST(D3D9ShaderData, ConstantTableRoundTrips)
{
    std::vector<ShaderConstant> constants = {{d3d9::kRegisterSet_Float4, 0, 4, "WorldViewProjection"},
                                             {d3d9::kRegisterSet_Float4, 388, 4, "Bones"},
                                             {d3d9::kRegisterSet_Bool, 15, 1, "UseFog"},
                                             {d3d9::kRegisterSet_Sampler, 3, 1, "HeightMap"}};
    // The table mixes all three register sets and a start of 388, so every field of every record
    // must come back in order, index by index.
    std::vector<uint8_t> block = ShaderBlock(d3d9::kShaderStage_Vertex, "void main() {}\n", constants);
    d3d9::ShaderDataView view;
    std::string error;
    ASSERT_TRUE(d3d9::ReadShaderData(block.data(), block.size(), &view, &error)) << error;
    EXPECT_EQ(view.stage, d3d9::kShaderStage_Vertex);
    // The source comes back as a pointer and a length, not a terminated string, so it is compared
    // through std::string(source, sourceSize).
    EXPECT_EQ(std::string(view.source, view.sourceSize), "void main() {}\n");
    ASSERT_EQ(view.constants.size(), constants.size());
    for (size_t i = 0; i < constants.size(); ++i) {
        EXPECT_EQ(view.constants[i].set, constants[i].set);
        EXPECT_EQ(view.constants[i].first, constants[i].first);
        EXPECT_EQ(view.constants[i].count, constants[i].count);
        EXPECT_EQ(view.constants[i].name, constants[i].name);
    }
}

TEST(D3D9ShaderData, RefusesBrokenBlocks)
{
    // Each case below damages a fresh copy of this block in the field its name gives. Every
    // damaged copy must fail and leave a non-empty error.
    const std::vector<uint8_t> good = ShaderBlock(d3d9::kShaderStage_Pixel, "void main() {}\n",
                                            {{d3d9::kRegisterSet_Float4, 0, 2, "Colours"}});
    const size_t kRecord = d3d9::kShaderDataHeaderSize;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"version", [](std::vector<uint8_t>& b) { b[4] = 2; }},
        {"stage", [](std::vector<uint8_t>& b) { b[6] = 2; }},
        {"truncated", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"trailing byte", [](std::vector<uint8_t>& b) { b.push_back('\n'); }},
        {"header only", [](std::vector<uint8_t>& b) { b.resize(8); }},
        {"count past the end", [](std::vector<uint8_t>& b) { b[8] = 200; }},
        {"count too large", [](std::vector<uint8_t>& b) { b[10] = 1; }},
        {"source size zero", [](std::vector<uint8_t>& b) { std::memset(&b[12], 0, 4); }},
        {"source size huge", [](std::vector<uint8_t>& b) { b[15] = 0xFF; }},
        {"register set", [&](std::vector<uint8_t>& b) { b[kRecord] = 3; }},
        {"registers past the limit", [&](std::vector<uint8_t>& b) { b[kRecord + 2] = 223; }},
        {"no registers", [&](std::vector<uint8_t>& b) { b[kRecord + 4] = 0; }},
        {"bool in a pixel shader", [&](std::vector<uint8_t>& b) { b[kRecord] = d3d9::kRegisterSet_Bool; }},
        {"name not terminated", [&](std::vector<uint8_t>& b) { std::memset(&b[kRecord + 8], 'a', 32); }},
        {"name not an identifier", [&](std::vector<uint8_t>& b) { b[kRecord + 8] = '1'; }},
        {"empty name", [&](std::vector<uint8_t>& b) { b[kRecord + 8] = 0; }},
        {"zero byte in the source", [](std::vector<uint8_t>& b) { b[b.size() - 2] = 0; }},
    };
    std::string error;
    // A null view still gets full validation, and the good block must pass here for the failures
    // below to mean anything.
    ASSERT_TRUE(d3d9::ReadShaderData(good.data(), good.size(), nullptr, &error)) << error;
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        // The error is cleared for each case; otherwise a message left by an earlier case would
        // satisfy the check.
        error.clear();
        EXPECT_FALSE(d3d9::ReadShaderData(bad.data(), bad.size(), nullptr, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // A null pointer with size zero is refused rather than read.
    EXPECT_FALSE(d3d9::ReadShaderData(nullptr, 0, nullptr, &error));

    // The writer refuses what the reader would.
    std::vector<uint8_t> out;
    // A takes c0 to c3 and B starts at c3, so the two ranges share register 3.
    EXPECT_FALSE(d3d9::WriteShaderData(d3d9::kShaderStage_Vertex, "x",
                                       {{d3d9::kRegisterSet_Float4, 0, 4, "A"}, {d3d9::kRegisterSet_Float4, 3, 1, "B"}},
                                       &out, &error));
    // The register sets differ here, but the name A appears twice.
    EXPECT_FALSE(d3d9::WriteShaderData(d3d9::kShaderStage_Vertex, "x",
                                       {{d3d9::kRegisterSet_Sampler, 0, 1, "A"}, {d3d9::kRegisterSet_Float4, 0, 1, "A"}},
                                       &out, &error));
    // An empty source with no constants is refused as well.
    EXPECT_FALSE(d3d9::WriteShaderData(d3d9::kShaderStage_Vertex, "", {}, &out, &error));
}

namespace {

// A frame with a full-screen quad ready to draw and a white 1x1 texture on s1.
class D3D9Shaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        D3D9_REQUIRE_DEVICE(dev);
        device = dev.device;
        ASSERT_EQ(dev.BindPosColorFrame(), D3D_OK);
        const D3DCOLOR c = kWhite;
        // Two triangles cover clip space from −1 to 1 at depth 0.5, so the centre pixel lies
        // inside the quad. Every vertex is white.
        PosColor quad[6] = {{-1, 1, 0.5f, c}, {1, 1, 0.5f, c}, {-1, -1, 0.5f, c},
                            {1, 1, 0.5f, c},  {1, -1, 0.5f, c}, {-1, -1, 0.5f, c}};
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(quad), 0, 0, D3DPOOL_DEFAULT, &buffer, nullptr), D3D_OK);
        void* memory = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &memory, 0), D3D_OK);
        std::memcpy(memory, quad, sizeof(quad));
        buffer->Unlock();
        device->SetStreamSource(0, buffer, 0, sizeof(PosColor));

        // The default-pool texture gets its texel by UpdateTexture from a locked system-memory
        // copy, and the staging copy is released once the upload is done.
        IDirect3DTexture9* staging = nullptr;
        ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(staging->LockRect(0, &locked, nullptr, 0), D3D_OK);
        *static_cast<D3DCOLOR*>(locked.pBits) = 0xFFFFFFFFu;
        staging->UnlockRect(0);
        ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &white, nullptr), D3D_OK);
        ASSERT_EQ(device->UpdateTexture(staging, white), D3D_OK);
        staging->Release();
        // Unit 1 matches s1 in kPixelBody. A white texel makes the drawn colour equal to the c2
        // constant.
        device->SetTexture(1, white);
        // The scene stays open for every draw in a test.
        ASSERT_EQ(device->BeginScene(), D3D_OK);
    }
    void TearDown() override
    {
        if (device) {
            // Unbinding before the releases below drops the device's references to the shaders and
            // the texture.
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetTexture(1, nullptr);
        }
        if (white)
            white->Release();
        if (buffer)
            buffer->Release();
    }
    IDirect3DVertexShader9* MakeVertexShader(const std::vector<uint8_t>& block)
    {
        IDirect3DVertexShader9* shader = nullptr;
        // EXPECT is used rather than ASSERT because the helper returns a value. A failed creation
        // returns null, which the callers check.
        EXPECT_EQ(device->CreateVertexShader(block.data(), static_cast<UINT>(block.size()), &shader), D3D_OK);
        return shader;
    }
    IDirect3DPixelShader9* MakePixelShader(const std::vector<uint8_t>& block)
    {
        IDirect3DPixelShader9* shader = nullptr;
        EXPECT_EQ(device->CreatePixelShader(block.data(), static_cast<UINT>(block.size()), &shader), D3D_OK);
        return shader;
    }
    // Clears, draws the quad with colour c2 and reads the middle pixel.
    HRESULT DrawWith(const float colour[4], D3DCOLOR* middle)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColour, 1.0f, 0);
        device->SetPixelShaderConstantF(2, colour, 1);
        // The draw result is returned, but the pixel is read either way, so a refused draw leaves
        // kClearColour in middle.
        HRESULT result = device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
        std::vector<D3DCOLOR> pixels = dev.Read();
        *middle = dev.Pixel(pixels, dev.width / 2, dev.height / 2);
        return result;
    }

    D3D9TestDevice dev;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexBuffer9* buffer = nullptr;
    IDirect3DTexture9* white = nullptr;
};

// Colours as shader constants.
const float kGreenConstant[4] = {0, 1, 0, 1};
// Multiplied by the white texel, each constant comes out unchanged: {0, 1, 0, 1} draws ARGB(255,
// 0, 255, 0) and {0, 0, 1, 1} draws ARGB(255, 0, 0, 255).
const float kBlueConstant[4] = {0, 0, 1, 1};

}  // namespace

TEST_F(D3D9Shaders, ProgramsDrawWithTheirConstantsAndSamplers)
{
    IDirect3DVertexShader9* vs = MakeVertexShader(VertexBlock());
    IDirect3DPixelShader9* ps = MakePixelShader(PixelBlock());
    ASSERT_TRUE(vs && ps);
    ASSERT_EQ(device->SetVertexShader(vs), D3D_OK);
    ASSERT_EQ(device->SetPixelShader(ps), D3D_OK);
    IDirect3DVertexShader9* bound = nullptr;
    // GetVertexShader adds a reference, which is released at once so the count stays balanced.
    ASSERT_EQ(device->GetVertexShader(&bound), D3D_OK);
    EXPECT_EQ(bound, vs);
    bound->Release();

    D3DCOLOR middle = 0;
    ASSERT_EQ(DrawWith(kGreenConstant, &middle), D3D_OK);
    EXPECT_EQ(middle, D3DCOLOR_ARGB(255, 0, 255, 0));
    ASSERT_EQ(DrawWith(kBlueConstant, &middle), D3D_OK);
    EXPECT_EQ(middle, D3DCOLOR_ARGB(255, 0, 0, 255));

    // The device keeps what is bound alive.
    vs->Release();
    ps->Release();
    // Both shaders are still bound after the test drops its own references, so this draw must
    // still run them.
    ASSERT_EQ(DrawWith(kGreenConstant, &middle), D3D_OK);
    EXPECT_EQ(middle, D3DCOLOR_ARGB(255, 0, 255, 0));

    // Without shaders the built-in program draws the vertex colour again.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    ASSERT_EQ(DrawWith(kBlueConstant, &middle), D3D_OK);
    // With no shaders, the white vertex colour shows and the blue constant has no effect.
    EXPECT_EQ(middle, D3DCOLOR_ARGB(255, 255, 255, 255));
}

TEST_F(D3D9Shaders, BadShadersAndHalfSetProgramsAreRefused)
{
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    std::vector<uint8_t> pixel = PixelBlock();
    std::vector<uint8_t> vertex = VertexBlock();
    // The other stage's data, a short size, a body that does not compile.
    EXPECT_EQ(device->CreateVertexShader(pixel.data(), static_cast<UINT>(pixel.size()), &vs), D3DERR_INVALIDCALL);
    // The block is one byte short of valid.
    EXPECT_EQ(device->CreatePixelShader(pixel.data(), static_cast<UINT>(pixel.size() - 1), &ps), D3DERR_INVALIDCALL);
    std::vector<uint8_t> broken = PixelBlock("out vec4 o_color; void main() { o_color = undefinedThing; }\n");
    EXPECT_EQ(device->CreatePixelShader(broken.data(), static_cast<UINT>(broken.size()), &ps), D3DERR_INVALIDCALL);
    // Refused creations leave the out pointers null.
    EXPECT_EQ(vs, nullptr);
    EXPECT_EQ(ps, nullptr);
    // A null out pointer is refused even with valid data.
    EXPECT_EQ(device->CreateVertexShader(vertex.data(), static_cast<UINT>(vertex.size()), nullptr),
              D3DERR_INVALIDCALL);

    // A vertex shader alone does not draw.
    vs = MakeVertexShader(vertex);
    ASSERT_NE(vs, nullptr);
    device->SetVertexShader(vs);
    D3DCOLOR middle = 0;
    // With no pixel shader set the draw is refused, and the middle keeps the clear colour.
    EXPECT_EQ(DrawWith(kGreenConstant, &middle), D3DERR_INVALIDCALL);
    EXPECT_EQ(middle, kClearColour);

    // A pair that does not link (the pixel shader calls a function nothing
    // defines) is refused, every time, and the device goes on.
    ps = MakePixelShader(PixelBlock("vec4 Missing(); out vec4 o_color; void main() { o_color = Missing(); }\n"));
    ASSERT_NE(ps, nullptr);
    device->SetPixelShader(ps);
    // The second call checks that a failed link is not later treated as a success.
    EXPECT_EQ(DrawWith(kGreenConstant, &middle), D3DERR_INVALIDCALL);
    EXPECT_EQ(DrawWith(kGreenConstant, &middle), D3DERR_INVALIDCALL);
    ps->Release();
    // Replacing only the pixel shader lets the same vertex shader link and draw.
    ps = MakePixelShader(PixelBlock());
    device->SetPixelShader(ps);
    EXPECT_EQ(DrawWith(kGreenConstant, &middle), D3D_OK);
    EXPECT_EQ(middle, D3DCOLOR_ARGB(255, 0, 255, 0));
    vs->Release();
    ps->Release();
}

TEST_F(D3D9Shaders, ShadersReleasedOnAnotherThreadGoWithTheirPrograms)
{
    // Several generations of pairs drawn and then released elsewhere: each
    // new pair draws its own colour, never a stale linked program's.
    for (int generation = 0; generation < 3; ++generation) {
        // Generation parity picks both the constant and the literal red channel of the body.
        const float* colour = generation % 2 ? kBlueConstant : kGreenConstant;
        char body[512];
        // The body ignores its texture. In generation 0 with green, dx_PC[2].gb is (1, 0) and the
        // output (0, 1, 0, 1) is green. In generation 1 with blue, gb is (0, 1) and the output (1,
        // 0, 1, 1) is ARGB(255, 255, 0, 255).
        std::snprintf(body, sizeof(body),
                      "uniform sampler2D s1; out vec4 o_color; void main() { o_color = vec4(%d.0, dx_PC[2].gb, 1.0); }\n",
                      generation % 2);
        IDirect3DVertexShader9* vs = MakeVertexShader(VertexBlock());
        IDirect3DPixelShader9* ps = MakePixelShader(PixelBlock(body));
        ASSERT_TRUE(vs && ps);
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
        D3DCOLOR middle = 0;
        ASSERT_EQ(DrawWith(colour, &middle), D3D_OK);
        EXPECT_EQ(middle, generation % 2 ? D3DCOLOR_ARGB(255, 255, 0, 255) : D3DCOLOR_ARGB(255, 0, 255, 0));
        // Unbinding first leaves only the test's own references for the thread to drop.
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        // The device was created with D3DCREATE_MULTITHREADED. join waits for both releases before
        // the next generation creates its pair.
        std::thread([vs, ps] {
            vs->Release();
            ps->Release();
        }).join();
    }
}
