// 2D animation tests: ".anb" files built with the writer (solid and
// four-colour frames, raw word access for damaging them), and a fixture with
// the data folder, a render device, a transfer list and a decompress job, in
// which packages of animation files are mounted and frames loaded through
// the cache.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ShaderTestSupport.h"
#include "anb/AnbWriter.h"
#include "base/qmSystem.h"
#include "files/qmFileSystemJob.h"
#include "jobs/qmDecompressJob.h"
#include "render/qmAnim.h"
#include "render/qmAnimFrame.h"
#include "render/qmRenderTransferList.h"
#include "support/JobTestPool.h"
#include "win32/Thread.h"

namespace animtest {

inline u32 GetU32(const std::vector<uint8_t>& b, size_t at)
{
    return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
}

inline void PutU32(std::vector<uint8_t>& b, size_t at, u32 value)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void PutF32(std::vector<uint8_t>& b, size_t at, f32 value)
{
    u32 bits;
    std::memcpy(&bits, &value, 4);
    PutU32(b, at, bits);
}

// An RGBA8 image of four quadrants (ARGB words: top-left, top-right,
// bottom-left, bottom-right).
inline std::vector<uint8_t> Quadrants(u32 width, u32 height, const u32 (&colours)[4])
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            const u32 c = colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = uint8_t(c >> 24);
        }
    return rgba;
}

// A frame of one colour, its top-left corner at (x, y) pixels.
inline bvanb::Frame SolidFrame(u32 width, u32 height, u32 format = bvanb::kImageARGB, u32 colour = 0xFFFF0000u,
                               float x = 0, float y = 0)
{
    const u32 colours[4] = {colour, colour, colour, colour};
    const std::vector<uint8_t> rgba = Quadrants(width, height, colours);
    bvanb::Frame frame;
    std::string error;
    EXPECT_TRUE(bvanb::MakeImageFrame(rgba.data(), nullptr, width, height, format, x, y, frame, &error)) << error;
    return frame;
}

inline std::vector<uint8_t> Write(const bvanb::Anim& anim)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(bvanb::WriteAnb(anim, bytes, &error)) << error;
    return bytes;
}

// count solid 8 x 8 ARGB frames (256 cache bytes each) and one sequence
// "run" showing them in order.
inline std::vector<uint8_t> SolidFrames(u32 count)
{
    bvanb::Anim anim;
    bvanb::Sequence run;
    run.nameHash = bvanb::NameHash("run");
    for (u32 i = 0; i < count; ++i) {
        anim.frames.push_back(SolidFrame(8, 8));
        run.frames.push_back({i, 0.1f, {}});
    }
    anim.sequences.push_back(run);
    return Write(anim);
}

inline std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace animtest

// A data folder with the file system job, a render device, a transfer list
// and a decompress job; the cache starts empty with its default budget.
class AnimTest : public ShaderTest {
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        if (HasFatalFailure())
            return;
        qmSystem::Init();  // the tick frequency of the cache's time limits
        transfers.reset(new qmRenderTransferList(qmRenderTransferList::kDefaultSize));
        decompress = qmJobRef<qmJob>(QM_NEW(g_engineHeap) qmDecompressJob(2));
        pool.Get()->QueueJob(decompress);
        qmAnim::ResetGroups();
        qmAnim::SetCacheBudget(qmAnim::kDefaultCacheBudget);
    }
    void TearDown() override
    {
        // Loads still on their way hold their animations.
        for (int i = 0; i < 20000 && qmAnim::GetLoadingCount() != 0; ++i) {
            qmAnim::Update();
            Sleep(1);
        }
        RunReleaseList();
        qmDecompressJob::StopAll();
        decompress.Reset();
        transfers.reset();
        qmAnim::SetCacheBudget(qmAnim::kDefaultCacheBudget);
        ShaderTest::TearDown();
    }

    // Packs (asset name, file) pairs into "anims.pak" and mounts it.
    void Mount(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
    {
        std::vector<std::pair<std::string, std::string>> assets;
        for (const auto& f : files)
            assets.emplace_back(f.first, animtest::Text(f.second));
        WritePak("anims.pak", assets);
        ASSERT_EQ(Load("anims.pak"), qmFileSystemJob::ePackageState_Loaded);
    }

    // Runs the cache's update until the condition holds (or a generous
    // number of frames passed).
    template <typename Done>
    bool UpdateUntil(Done done)
    {
        for (int frame = 0; frame < 20000; ++frame) {
            qmAnim::Update();
            if (done())
                return true;
            Sleep(1);
        }
        return false;
    }
    bool WaitLoaded(qmAnimFrame* frame)
    {
        return UpdateUntil([frame] { return frame->IsLoaded(); });
    }

    JobTestPool pool{2};
    std::unique_ptr<qmRenderTransferList> transfers;
    qmJobRef<qmJob> decompress;
};
