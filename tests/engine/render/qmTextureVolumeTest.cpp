// Volume textures (depth above 1), such as the 32 x 32 x 32 colour-grading
// tables: created as device volumes, filled directly or by the decompress job
// from a container holding the slices one after the other.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "jobs/qmDecompressJob.h"
#include "render/qmTexture.h"
#include "support/AssertRecorder.h"
#include "support/JobTestPool.h"
#include "support/RenderTestWindow.h"
#include "tex/TexWriter.h"

namespace {

const u32 kSliceColours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};

// A 4 x 4 x 3 volume as ARGB words (B, G, R, A bytes): slice z is colour z,
// with the pixel index in the blue byte so that rows are told apart.
std::vector<u32> VolumeWords()
{
    std::vector<u32> words(4 * 4 * 3);
    for (u32 i = 0; i < words.size(); ++i)
        words[i] = kSliceColours[i / 16] | (i & 0x0F);
    return words;
}

class TextureVolumeTest : public RenderDeviceFixture {
protected:
    // The system-memory copy of level 0, slice after slice.
    static std::vector<u32> Contents(qmTexture& texture)
    {
        std::vector<u32> words;
        const u8* bits = static_cast<const u8*>(texture.Lock());
        if (!bits)
            return words;
        for (u32 z = 0; z < texture.GetDepth(); ++z)
            for (u32 y = 0; y < texture.GetHeight(); ++y)
                for (u32 x = 0; x < texture.GetWidth(); ++x) {
                    u32 word;
                    std::memcpy(&word, bits + z * texture.GetSlicePitch() + y * texture.GetPitch() + x * 4, 4);
                    words.push_back(word);
                }
        texture.Unlock();
        return words;
    }

};

}  // namespace

TEST_F(TextureVolumeTest, PixelsFillEverySliceOfADeviceVolume)
{
    const std::vector<u32> words = VolumeWords();
    AssertRecorder rec;
    qmTexture texture;
    texture.Init(words.data(), 4, 4, 3, QM_ARGB, 1, "volume");
    EXPECT_EQ(rec.Count(), 0u);
    ASSERT_NE(texture.GetDeviceTexture(), nullptr);
    EXPECT_EQ(texture.GetDeviceTexture()->GetType(), D3DRTYPE_VOLUMETEXTURE);
    EXPECT_TRUE(texture.IsReady());
    EXPECT_EQ(texture.CalcMemNeeded(), 4u * 4u * 4u * 3u);
    EXPECT_EQ(Contents(texture), words);
    EXPECT_EQ(texture.GetSlicePitch(), 64u);

    // Sub-rectangle locks stay 2D-only.
    EXPECT_EQ(texture.Lock(0, 0, 4, 4), nullptr);
    EXPECT_TRUE(rec.Saw("3D Textures not supported"));
    texture.Release();
    EXPECT_EQ(texture.GetDeviceTexture(), nullptr);
}

TEST_F(TextureVolumeTest, ACompressedVolumeIsDecompressedSliceAfterSlice)
{
    JobTestPool pool(2);
    qmJobRef<qmJob> job(QM_NEW(g_engineHeap) qmDecompressJob(2));
    pool.Get()->QueueJob(job);

    // The slices stacked into a 4 x 12 image give the container of a
    // 4 x 4 x 3 volume.
    const std::vector<u32> words = VolumeWords();
    std::vector<uint8_t> rgba(words.size() * 4), file;
    for (size_t i = 0; i < words.size(); ++i) {
        rgba[i * 4 + 0] = static_cast<uint8_t>(words[i] >> 16);
        rgba[i * 4 + 1] = static_cast<uint8_t>(words[i] >> 8);
        rgba[i * 4 + 2] = static_cast<uint8_t>(words[i]);
        rgba[i * 4 + 3] = static_cast<uint8_t>(words[i] >> 24);
    }
    std::string error;
    ASSERT_TRUE(bvtex::EncodeTex(rgba.data(), 4, 12, bvtex::kFormatARGB, file, &error)) << error;
    qmTexFileInfo info;
    ASSERT_TRUE(qmTexture::ParseTexFile(file.data(), file.size(), info, "lut"));

    qmTexture texture;
    ASSERT_TRUE(texture.InitCompressed(info.container, info.containerSize, 4, 4, 3, QM_ARGB, 1, "lut"));
    while (texture.IsDecompressing())
        Sleep(1);
    texture.Finish();
    EXPECT_TRUE(texture.IsReady());
    EXPECT_EQ(Contents(texture), words);
    texture.Release();

    // A container that does not hold the whole volume is refused.
    {
        AssertRecorder rec;
        qmTexture shorter;
        EXPECT_FALSE(shorter.InitCompressed(info.container, info.containerSize, 4, 4, 4, QM_ARGB, 1, "short"));
        EXPECT_TRUE(rec.Saw("the image data is damaged or not 256 bytes"));
        shorter.Finish();
        shorter.Release();
    }
    qmDecompressJob::StopAll();
}
