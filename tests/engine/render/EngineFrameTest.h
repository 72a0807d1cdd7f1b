// A device with the built shader programs, the render targets, the shared
// resources and the engine's fifteen passes, as the program sets them up;
// DrawFrame culls, packs and executes one whole frame and reads back what
// the window would show.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "ShaderTestSupport.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderObjectFinalBlit.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "render/qmRenderShared.h"
#include "render/qmRenderTargets.h"
#include "render/qmShaders.h"

class EngineFrameTest : public ShaderTest {
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        if (HasFatalFailure())
            return;
        std::filesystem::copy_file(BV_SHADER_PAK, "_qmshaders.pak");
        qmShaders::LoadPrograms();
        targets.reset(new qmRenderTargets());
        qmRenderShared::CreateSharedResources();
        qmRenderPasses::CreateDefaultPasses();
        // As the foundation job does when the program has a render thread.
        qmRenderObjectFinalBlit& blit = qmRenderObjectFinalBlit::GetEngineBlit();
        if (blit.m_listNode.m_list == nullptr)
            qmRenderPasses::GetPass(qmRenderPasses::kPass_PostProcessing)->AddPostProcess(&blit);
    }
    void TearDown() override
    {
        qmRenderShared::ReleaseSharedResources();
        targets.reset();
        qmShaders::ReleaseAll();
        ShaderTest::TearDown();
    }

    // Culls and packs every pass into one list, executes it in a scene and
    // returns the back buffer.
    std::vector<D3DCOLOR> DrawFrame()
    {
        static u32 words[65536];
        qmRenderCommandList list(words, sizeof(words));
        qmRenderPasses::Cull();
        for (qmListNode<qmRenderPass>* node = qmRenderPasses::GetPasses().GetHead(); node; node = node->GetNext())
            node->GetData()->Pack(list);
        d3d->EndScene();
        device->BeginScene();
        list.Execute();
        device->EndScene();
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(d3d->GetRenderTarget(0, &back), D3D_OK);
        std::vector<D3DCOLOR> pixels;
        if (back) {
            pixels = ReadSurface(d3d, back);
            back->Release();
        }
        return pixels;
    }

    std::unique_ptr<qmRenderTargets> targets;
};
