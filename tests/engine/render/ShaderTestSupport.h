// Shader tests: a temporary data folder with a running file system job (the
// file system tests' fixture), a render device on this thread, shader data
// blocks written with the device's writer, and a quad to draw programs with.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "d3d9/D3D9ShaderData.h"
#include "render/qmRenderDevice.h"
#include "render/qmShaderData.h"
#include "render/qmShaderProgram.h"
#include "support/FileSystemTestFixture.h"
#include "support/RenderTestWindow.h"

namespace shadertest {

// A pixel shader drawing one fixed colour (components 0..1).
inline std::string SolidPixelBody(float r, float g, float b)
{
    char body[256];
    std::snprintf(body, sizeof(body), "in vec4 v_color; out vec4 o_color; void main() { o_color = vec4(%g, %g, %g, 1.0); }\n",
                  r, g, b);
    return body;
}

// A shader data block as package contents.
inline std::string Block(d3d9::ShaderStage stage, const std::string& body)
{
    const std::vector<uint8_t> block = ShaderBlock(stage, body);
    return std::string(block.begin(), block.end());
}

inline std::string VertexBlock()
{
    return Block(d3d9::kShaderStage_Vertex, kPosColorVertexBody);
}

inline std::string PixelBlock(float r, float g, float b)
{
    return Block(d3d9::kShaderStage_Pixel, SolidPixelBody(r, g, b));
}

}  // namespace shadertest

// A data folder with the file system job and a render device.
class ShaderTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenRenderDevice(window, device));
        d3d = device->GetD3DDevice();
        const u32 c = kRed;
        PosColor quad[6] = {{-1, 1, 0.5f, c}, {1, 1, 0.5f, c}, {-1, -1, 0.5f, c},
                            {1, 1, 0.5f, c},  {1, -1, 0.5f, c}, {-1, -1, 0.5f, c}};
        ASSERT_EQ(d3d->CreateVertexBuffer(sizeof(quad), 0, 0, D3DPOOL_DEFAULT, &quadBuffer, nullptr), D3D_OK);
        void* memory = nullptr;
        ASSERT_EQ(quadBuffer->Lock(0, 0, &memory, 0), D3D_OK);
        std::memcpy(memory, quad, sizeof(quad));
        quadBuffer->Unlock();
        ASSERT_EQ(d3d->BeginScene(), D3D_OK);
    }
    void TearDown() override
    {
        if (quadBuffer)
            quadBuffer->Release();
        device.reset();
        FileSystemTest::TearDown();
    }

    // Draws the red full-screen quad (layout 12: position and colour) with
    // what the device has bound; the result of the draw and the pixel in the
    // middle of the back buffer.
    HRESULT DrawQuad(u32* middle = nullptr)
    {
        d3d->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColour, 1.0f, 0);
        d3d->SetVertexShaderConstantF(0, kIdentityMatrix, 4);
        d3d->SetVertexDeclaration(device->GetVertexDeclaration(12));
        d3d->SetStreamSource(0, quadBuffer, 0, 16);
        d3d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        HRESULT result = d3d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
        IDirect3DSurface9* target = nullptr;
        if (middle && d3d->GetRenderTarget(0, &target) == D3D_OK && target) {
            D3DSURFACE_DESC desc;
            target->GetDesc(&desc);
            std::vector<D3DCOLOR> pixels = ReadSurface(d3d, target);
            *middle = pixels[(desc.Height / 2) * desc.Width + desc.Width / 2];
            target->Release();
        }
        return result;
    }

    RenderTestWindow window;
    std::unique_ptr<qmRenderDevice> device;
    IDirect3DDevice9* d3d = nullptr;
    IDirect3DVertexBuffer9* quadBuffer = nullptr;
};
