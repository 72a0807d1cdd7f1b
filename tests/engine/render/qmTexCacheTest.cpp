// The texture cache over a package of ".tex" files, a render device and the
// decompress job (started and stopped by the tests, so that a texture can be
// held mid-decompression).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "jobs/qmDecompressJob.h"
#include "memory/qmEngineHeaps.h"
#include "render/qmTexCache.h"
#include "render/qmTexture.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/FileSystemTestFixture.h"
#include "support/JobTestPool.h"
#include "support/RenderTestWindow.h"
#include "tex/TexWriter.h"

namespace {

// Cache sizes count four bytes per pixel: 2048 x 1280 x 4 is 10 MiB, 512 x 512 x 4 is 1 MiB and 16
// x 16 x 4 is 1024 bytes.
constexpr u32 kMiB = 1024 * 1024;
const char* const kBigA = "cache:big_a.tex";  // 2048 x 1280 ARGB: 10 MiB
const char* const kBigB = "cache:big_b.tex";
const char* const kSmall = "cache:small.tex";  // 512 x 512 ARGB: 1 MiB
const char* const kTiny = "cache:tiny.tex";    // 16 x 16 ARGB

std::string TexBytes(u32 width, u32 height)
{
    // Every byte of the RGBA source is 0x80. The encoded bytes are returned as a string so they
    // can go straight into WritePak, and an encode failure prints its error.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0x80), tex;
    std::string error;
    EXPECT_TRUE(bvtex::EncodeTex(rgba.data(), width, height, bvtex::kFormatARGB, tex, &error)) << error;
    return std::string(tex.begin(), tex.end());
}

class TexCacheTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenRenderDevice(window, device));
        // The big image is encoded once and stored under two names, so both entries have the same
        // size. The junk entry supplies the parse failure case.
        const std::string big = TexBytes(2048, 1280);
        WritePak("cache.pak", {{kBigA, big},
                               {kBigB, big},
                               {kSmall, TexBytes(512, 512)},
                               {kTiny, TexBytes(16, 16)},
                               {"cache:junk.tex", "not a texture at all, only words"}});
        ASSERT_EQ(Load("cache.pak"), qmFileSystemJob::ePackageState_Loaded);
        // Two worker threads; no decompress job runs until a test calls StartDecompressing.
        pool.reset(new JobTestPool(2));
    }
    void TearDown() override
    {
        // Teardown first lets any held texture finish and upload so the cache can shut down. It
        // then runs the release list to free what the cache gave back, stops the decompress job
        // before the pool that runs it goes, and releases the device last.
        StartDecompressing();
        while (qmTexture::GetNumDecompressing() != 0)
            Sleep(1);
        qmTexCache::Update();
        qmTexCache::Shutdown();
        RunReleaseList();
        qmDecompressJob::StopAll();
        pool.reset();
        device.reset();
        FileSystemTest::TearDown();
    }

    void StartDecompressing()
    {
        // A job is queued only when none is running, so repeated calls do not start a second one.
        // The wait makes sure decompression has begun before the caller goes on.
        if (qmDecompressJob::GetNumThreads() == 0)
            pool->Get()->QueueJob(qmJobRef<qmJob>(QM_NEW(g_engineHeap) qmDecompressJob(2)));
        while (qmDecompressJob::GetNumThreads() == 0)
            Sleep(1);
    }
    // Lets every queued texture decompress, then runs two frames' updates
    // (the first finishes the textures, the next drops them from the pending
    // list).
    void FinishAll()
    {
        StartDecompressing();
        while (qmTexture::GetNumDecompressing() != 0)
            Sleep(1);
        qmTexCache::Update();
        qmTexCache::Update();
    }

    RenderTestWindow window;
    std::unique_ptr<qmRenderDevice> device;
    std::unique_ptr<JobTestPool> pool;
};

}  // namespace

TEST_F(TexCacheTest, ASecondAcquireFindsTheCachedTextureEvenAfterItsLastRelease)
{
    qmTexture* first = qmTexCache::AcquireTexture(kTiny);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(qmTexCache::GetPendingCount(), 1u);
    // The size is counted at acquire, before decompression: 16 x 16 x 4 = 1024 bytes.
    EXPECT_EQ(qmTexCache::GetCacheSize(), 16u * 16u * 4u);
    StartDecompressing();
    while (first->IsDecompressing())
        Sleep(1);
    EXPECT_FALSE(first->IsReady());
    qmTexCache::Update();  // uploads: ready, still listed as pending
    EXPECT_TRUE(first->IsReady());
    EXPECT_EQ(qmTexCache::GetPendingCount(), 1u);
    qmTexCache::Update();
    // The second Update drops the uploaded texture from the pending list.
    EXPECT_EQ(qmTexCache::GetPendingCount(), 0u);

    qmTexCache::ReleaseTexture(kTiny);
    // The last release makes the entry freeable, but it stays findable by name.
    EXPECT_EQ(qmTexCache::GetFreeableCount(), 1u);
    EXPECT_EQ(qmTexCache::FindTexture(kTiny), first);  // still cached

    EXPECT_EQ(qmTexCache::AcquireTexture(kTiny), first);  // not loaded again
    EXPECT_EQ(qmTexCache::AcquireTexture(kTiny), first);
    EXPECT_EQ(qmTexCache::GetFreeableCount(), 0u);
    EXPECT_EQ(qmTexCache::GetEntryCount(), 1u);
    // Two acquires after the release give a count of 2 and take the entry off the freeable list;
    // no decompression starts and the size is unchanged.
    EXPECT_EQ(qmTexCache::GetRefCount(kTiny), 2u);
    EXPECT_EQ(qmTexCache::GetCacheSize(), 16u * 16u * 4u);
    EXPECT_EQ(qmTexture::GetNumDecompressing(), 0u);
    // Both references are released, so teardown finds none held.
    qmTexCache::ReleaseTexture(kTiny);
    qmTexCache::ReleaseTexture(kTiny);
}

// Two freeable 10 MiB textures and a 1 MiB request: the one freed first goes
// (through the release list), and eviction stops once within the budget.
TEST_F(TexCacheTest, EvictionTakesTheOldestFreedTextureAndStopsWithinTheBudget)
{
    ASSERT_NE(qmTexCache::AcquireTexture(kBigA), nullptr);
    ASSERT_NE(qmTexCache::AcquireTexture(kBigB), nullptr);
    FinishAll();
    // Both are referenced: nothing can go, the cache stays above its budget.
    EXPECT_EQ(qmTexCache::GetCacheSize(), 20 * kMiB);
    // The test relies on kBudget lying below 20 MiB and at or above 11 MiB.
    EXPECT_GT(qmTexCache::GetCacheSize(), qmTexCache::kBudget);

    qmTexCache::ReleaseTexture(kBigA);
    qmTexCache::ReleaseTexture(kBigB);
    EXPECT_EQ(qmTexCache::GetEntryCount(), 2u);  // freeable, still cached
    const u32 liveTextures = qmEngineHeaps::s_cachedQmTextures->GetLiveCount();

    // Asking for 1 MiB while 20 MiB is held evicts kBigA, the one freed first. That leaves 10 + 1
    // = 11 MiB, within the budget, so kBigB stays.
    ASSERT_NE(qmTexCache::AcquireTexture(kSmall), nullptr);
    EXPECT_EQ(qmTexCache::FindTexture(kBigA), nullptr);
    EXPECT_NE(qmTexCache::FindTexture(kBigB), nullptr);
    EXPECT_EQ(qmTexCache::GetCacheSize(), 11 * kMiB);
    EXPECT_EQ(qmTexCache::GetFreeableCount(), 1u);
    // The evicted texture's slot comes back only when the release list runs.
    EXPECT_EQ(qmEngineHeaps::s_cachedQmTextures->GetLiveCount(), liveTextures + 1);
    RunReleaseList();
    EXPECT_EQ(qmEngineHeaps::s_cachedQmTextures->GetLiveCount(), liveTextures);
    // The small texture is finished before its release, so nothing stays pending for it.
    FinishAll();
    qmTexCache::ReleaseTexture(kSmall);
}

TEST_F(TexCacheTest, EvictionSkipsAFreeableTextureStillDecompressing)
{
    ASSERT_NE(qmTexCache::AcquireTexture(kBigB), nullptr);
    FinishAll();
    qmDecompressJob::StopAll();  // from here on, new textures stay decompressing

    // With no decompress thread, kBigA is acquired and is still decompressing after an Update.
    qmTexture* held = qmTexCache::AcquireTexture(kBigA);
    ASSERT_NE(held, nullptr);
    qmTexCache::Update();
    EXPECT_TRUE(held->IsDecompressing());
    qmTexCache::ReleaseTexture(kBigA);  // freed first: the oldest freeable texture
    qmTexCache::ReleaseTexture(kBigB);

    ASSERT_NE(qmTexCache::AcquireTexture(kSmall), nullptr);
    // kBigA is the oldest freeable entry but is still decompressing, so it is skipped and kBigB is
    // evicted instead, again leaving 10 + 1 = 11 MiB.
    EXPECT_EQ(qmTexCache::FindTexture(kBigA), held);
    EXPECT_EQ(qmTexCache::FindTexture(kBigB), nullptr);
    EXPECT_EQ(qmTexCache::GetCacheSize(), 11 * kMiB);

    // StopAll left no thread, so FinishAll queues a new job; the held texture then completes and
    // the pending list empties.
    FinishAll();
    EXPECT_TRUE(held->IsReady());
    EXPECT_EQ(qmTexCache::GetPendingCount(), 0u);
    qmTexCache::ReleaseTexture(kSmall);
}

TEST_F(TexCacheTest, BadNamesFilesAndReleasesAreReportedAndChangeNothing)
{
    // This leaves one freeable entry with no references, the state every case must leave
    // unchanged.
    ASSERT_NE(qmTexCache::AcquireTexture(kTiny), nullptr);
    qmTexCache::ReleaseTexture(kTiny);
    const u32 size = qmTexCache::GetCacheSize();
    struct Case {
        const char* name;
        void (*call)();
        const char* report;
    };
    // Lambdas without captures convert to the plain function pointer in Case. A null report only
    // requires that something was reported.
    const Case cases[] = {
        {"release of a name never acquired", [] { qmTexCache::ReleaseTexture("cache:never.tex"); }, "cached"},
        {"release once more than acquired", [] { qmTexCache::ReleaseTexture(kTiny); },
         "cached->m_freeableListNode.m_list == NULL"},
        {"a file that is no texture", [] { EXPECT_EQ(qmTexCache::AcquireTexture("cache:junk.tex"), nullptr); },
         "ParseTexFile"},
        {"a name no package holds", [] { EXPECT_EQ(qmTexCache::AcquireTexture("cache:missing.tex"), nullptr); },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssertRecorder rec;
        DebugOutputCapture output;
        c.call();
        if (c.report) {
            // A report may come through the assert handler or through the debug output, so either
            // source satisfies the check.
            EXPECT_TRUE(rec.Saw(c.report) || output.Text().find(c.report) != std::string::npos);
        }
        // The sum is zero only when no assert fired and no output was written.
        EXPECT_NE(rec.Count() + output.Text().size(), 0u);  // always reported
        EXPECT_EQ(qmTexCache::GetEntryCount(), 1u);
        EXPECT_EQ(qmTexCache::GetFreeableCount(), 1u);
        EXPECT_EQ(qmTexCache::GetRefCount(kTiny), 0u);
        EXPECT_EQ(qmTexCache::GetCacheSize(), size);
    }
}
