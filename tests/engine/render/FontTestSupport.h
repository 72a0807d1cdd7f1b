// Text tests over the installed monospaced face: a frame test whose data
// folder holds "fonts.pak" with the face packed as "_fonts:inconsolata.otf"
// (and a file FreeType refuses, "_fonts:broken.otf"), with the font manager
// started; TearDown runs the release list so the glyphs are gone.
// DrawPassAlone draws one pass in a frame of its own and reads it back.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineFrameTest.h"
#include "files/qmFileManager.h"
#include "render/qmCamera.h"
#include "render/qmFontManager.h"

class FontFrameTest : public EngineFrameTest {
protected:
    static constexpr const char* kFontName = "_fonts:inconsolata.otf";
    static constexpr const char* kBrokenFontName = "_fonts:broken.otf";

    void SetUp() override
    {
        EngineFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        std::ifstream in(BV_FONT_FILE, std::ios::binary);
        const std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(font.size(), 1000u) << BV_FONT_FILE;
        WritePak("fonts.pak", {{kFontName, font}, {kBrokenFontName, std::string(4096, 'x')}});
        ASSERT_EQ(Load("fonts.pak"), qmFileSystemJob::ePackageState_Loaded);
        ASSERT_TRUE(qmFontManager::Init());
    }
    void TearDown() override
    {
        qmFontManager::Shutdown();
        RunReleaseList();
        EngineFrameTest::TearDown();
    }

    // One frame of the pass alone, seen through an identity camera (world
    // units are clip space), read back from the back buffer.
    std::vector<D3DCOLOR> DrawPassAlone(qmRenderPass& pass)
    {
        qmCamera camera;
        pass.SetCamera(&camera);
        static u32 words[16384];
        qmRenderCommandList list(words, sizeof(words));
        qmRenderPasses::ResetActiveObjects();
        pass.Cull();
        pass.Pack(list);
        d3d->EndScene();
        device->BeginScene();
        list.Execute();
        device->EndScene();
        pass.SetCamera(nullptr);
        return ReadSurface(d3d, device->GetBackBufferSurface());
    }
};
