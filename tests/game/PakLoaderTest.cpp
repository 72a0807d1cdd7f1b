// PakLoader against a file system job on its own thread: what it posts (seen
// through a recording poster that forwards to the job), the loaded state,
// unloading, names cut to 31 characters, the 128-package list and the time
// limits of its waits (through a fake clock).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/PakLoader.h"
#include "files/qmFileSystemJob.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/FileSystemTestFixture.h"

namespace {

// One request the loader handed to its poster. It holds the message type and the package name as
// posted, and compares by value so that EXPECT_EQ can check whole vectors of them.
struct PakPost {
    u32 type;
    std::string name;
    bool operator==(const PakPost& o) const { return type == o.type && name == o.name; }
};

// GoogleTest finds this overload for PakPost and uses it when an EXPECT_EQ on posts fails. Any
// type other than the load message prints as "unload".
void PrintTo(const PakPost& post, std::ostream* out)
{
    *out << (post.type == qmFileSystemJob::kMsg_LoadPackage ? "load " : "unload ") << post.name;
}

// These build the posts a test expects. Comparing the name as a std::string checks the exact text
// that was posted, such as the cut 31-character name.
PakPost LoadPosted(const char* name) { return {qmFileSystemJob::kMsg_LoadPackage, name}; }
PakPost UnloadPosted(const char* name) { return {qmFileSystemJob::kMsg_UnloadPackage, name}; }

// Milliseconds of the fake clock, advanced by s_pakClockStep at every read.
u32 s_pakClockNow = 0;
// The amount added to the clock at each read. Zero leaves the clock standing until FakeTime or a
// test sets it.
u32 s_pakClockStep = 0;
// Counts every read of the fake clock, so a test can tell how many times a wait polled. SetUp
// resets it, and a test may reset it again just before the call it measures.
u32 s_pakClockReads = 0;

// Each read first counts itself, then advances, so even the first read returns the start plus one
// step. With step 100 the first read gives now+100 and the tenth gives now+1000.
u32 FakePakClock()
{
    ++s_pakClockReads;
    s_pakClockNow += s_pakClockStep;
    return s_pakClockNow;
}

// The fixture keeps its recording and clock state in statics, because the loader calls back
// through plain function pointers with no object.
class PakLoaderTest : public FileSystemTest {
protected:
    // The base SetUp runs first, so the job and package directory exist before the packages are
    // written.
    void SetUp() override
    {
        FileSystemTest::SetUp();
        // RecordPost is static and reaches Sync through this pointer.
        s_self = this;
        s_posts.clear();
        s_syncAfterPost = false;
        // 0xFFFFF000 is 4096 ms short of wrapping. A 4000 ms wait stepping by 1000 ms reads 1000,
        // 2000, 3000 and 4000 ms past it, then 5000, which is 904 after zero.
        s_pakClockNow = 0xFFFFF000u;  // the limit holds across the wrap
        s_pakClockStep = 0;
        s_pakClockReads = 0;
        // Each package carries one file whose name starts with its own stem. LoadAllHoldingB later
        // opens "b:two.txt" by that name.
        WritePak("a.pak", {{"a:one.txt", "1"}});
        WritePak("b.pak", {{"b:two.txt", "22"}});
        WritePak("c.pak", {{"c:three.txt", "333"}});
    }

    void TearDown() override
    {
        // Cleared before the base teardown, so a post that comes late cannot Sync a fixture that
        // is gone.
        s_self = nullptr;
        FileSystemTest::TearDown();
    }

    // A loader whose requests are recorded and forwarded to the job.
    static void Record(PakLoader& loader) { loader.SetPoster(&RecordPost); }

    // The loader's waits read the fake clock, stepping by step; with
    // synchronous posts the job has handled each request before the wait
    // polls, so a wait that can end ends at its first look.
    static void FakeTime(PakLoader& loader, u32 limitMs, u32 step)
    {
        // Only this loader reads the fake clock. Other loaders and the job keep their own timing.
        loader.SetClock(&FakePakClock);
        loader.SetWaitLimitMs(limitMs);
        s_pakClockStep = step;
        // Turns on the Sync in RecordPost, so each request has been handled by the time the loader
        // first looks.
        s_syncAfterPost = true;
    }

    // Loads the three packages on the fake clock (a 4000 ms limit, polled
    // every 1000 ms) and holds a file of b.pak, so that b.pak cannot unload
    // until *held is released.
    static void LoadAllHoldingB(PakLoader& loader, qmManagedFile** held)
    {
        // An ASSERT here only returns from this helper. That is why the tests call it inside
        // ASSERT_NO_FATAL_FAILURE.
        Record(loader);
        FakeTime(loader, 4000, 1000);
        for (const char* name : {"a.pak", "b.pak", "c.pak"})
            ASSERT_NE(loader.RequestLoad(name, true), nullptr) << name;
        *held = qmFileSystemJob::FindFile("b:two.txt");
        ASSERT_NE(*held, nullptr);
    }

    // The post is recorded before it is forwarded, so refused posts are recorded too. The job's
    // result is returned unchanged, so the loader sees the real outcome.
    static bool RecordPost(u32 type, const char* name)
    {
        s_posts.push_back({type, name});
        const bool posted = PakLoader::PostToFileSystem(type, name);
        if (s_syncAfterPost && s_self)
            s_self->Sync();
        return posted;
    }

    // Replaces the running job with one that takes messages but never runs
    // (it discards them when the test ends).
    void UseIdleJob()
    {
        // The running job is stopped first, so only the new one is in m_job.
        StopJob();
        m_job = QM_NEW(g_engineHeap) qmFileSystemJob(false);
        // This reference is the one m_job holds.
        m_job->AddRef();
    }

    // This asks the job's table, not the loader. It shows whether a package is really in, whatever
    // the loader has listed.
    static bool Loaded(const char* path) { return qmFileSystemJob::IsPackageLoaded(path); }

    // These are inline statics, so the static callbacks and helpers can reach them without an
    // object.
    static inline PakLoaderTest* s_self = nullptr;
    static inline std::vector<PakPost> s_posts;
    static inline bool s_syncAfterPost = false;
};

}  // namespace

TEST_F(PakLoaderTest, TwoRequestsForAPackageListItOnceAndPostOneMessage)
{
    // With the idle job the first load stays queued, so the entry is still Waiting when the second
    // request comes.
    UseIdleJob();  // nothing loads between the two requests
    AssertRecorder asserts;
    PakLoader loader;
    Record(loader);
    PakLoader::Entry* first = loader.RequestLoad("a.pak", false);
    PakLoader::Entry* second = loader.RequestLoad("a.pak", false);
    ASSERT_NE(first, nullptr);
    // A second request returns the same entry. It neither adds a new one nor posts again.
    EXPECT_EQ(second, first);
    EXPECT_EQ(loader.GetPakCount(), 1u);
    EXPECT_STREQ(first->m_name, "a.pak");
    EXPECT_EQ(first->m_loaded, PakLoader::kPak_Waiting);
    EXPECT_EQ(s_posts, (std::vector<PakPost>{LoadPosted("a.pak")}));
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(PakLoaderTest, ARequestForAPackageTheFileSystemHasPostsNothingAndListsNothing)
{
    AssertRecorder asserts;
    PakLoader loader;
    Record(loader);
    // The package is loaded through the fixture, not the loader, so the loader finds it already in
    // the job's table.
    ASSERT_EQ(FileSystemTest::Load("b.pak"), qmFileSystemJob::ePackageState_Loaded);
    EXPECT_EQ(loader.RequestLoad("b.pak", false), nullptr);
    EXPECT_EQ(loader.RequestLoad("b.pak", true), nullptr);
    EXPECT_EQ(loader.FindEntry("b.pak"), nullptr);
    EXPECT_EQ(loader.GetPakCount(), 0u);
    // A loader with nothing listed counts as all loaded.
    EXPECT_TRUE(loader.AreAllPaksLoaded());
    EXPECT_TRUE(s_posts.empty());
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(PakLoaderTest, AllLoadedAfterConstructionUntilARequestAndAgainAfterUnloadAll)
{
    AssertRecorder asserts;
    PakLoader loader;
    Record(loader);
    EXPECT_TRUE(loader.AreAllPaksLoaded());
    loader.UpdateLoadedState();
    EXPECT_TRUE(loader.AreAllPaksLoaded());

    loader.RequestLoad("a.pak", false);
    loader.RequestLoad("b.pak", false);
    EXPECT_FALSE(loader.AreAllPaksLoaded());
    Sync();  // both are in the table now, but only an update notices
    EXPECT_FALSE(loader.AreAllPaksLoaded());
    loader.UpdateLoadedState();
    // After an update that finds both packages in, the loader reports all loaded again.
    EXPECT_TRUE(loader.AreAllPaksLoaded());
    EXPECT_EQ(loader.FindEntry("a.pak")->m_loaded, PakLoader::kPak_Loaded);

    loader.RequestLoad("c.pak", false);
    // One new request, not yet seen loaded, makes the whole list count as not loaded.
    EXPECT_FALSE(loader.AreAllPaksLoaded());

    s_posts.clear();
    EXPECT_TRUE(loader.UnloadAll());
    // Emptying the list brings back the all-loaded answer seen after construction.
    EXPECT_TRUE(loader.AreAllPaksLoaded());
    EXPECT_EQ(loader.GetPakCount(), 0u);
    // In request order, each gone before UnloadAll returns.
    EXPECT_EQ(s_posts, (std::vector<PakPost>{UnloadPosted("a.pak"), UnloadPosted("b.pak"), UnloadPosted("c.pak")}));
    EXPECT_FALSE(Loaded("a.pak"));
    EXPECT_FALSE(Loaded("b.pak"));
    EXPECT_FALSE(Loaded("c.pak"));
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(PakLoaderTest, AWaitingRequestReturnsWithThePackageInTheTable)
{
    AssertRecorder asserts;
    PakLoader loader;
    // No poster is set here, so the request goes through the loader's own path and its real clock.
    // The wait ends with the package in the job's table.
    PakLoader::Entry* entry = loader.RequestLoad("c.pak", true);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_loaded, PakLoader::kPak_Loaded);
    EXPECT_TRUE(Loaded("c.pak"));
    EXPECT_TRUE(PakLoader::IsPakLoaded("c.pak"));
    EXPECT_TRUE(loader.AreAllPaksLoaded());

    // The registered loader is cleared when it goes.
    {
        // The inner scope ends this loader's life while it is still registered, which is what the
        // check after the scope needs.
        PakLoader global;
        PakLoader::SetGlobal(&global);
        EXPECT_EQ(PakLoader::GetGlobal(), &global);
    }
    EXPECT_EQ(PakLoader::GetGlobal(), nullptr);
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(PakLoaderTest, UnloadPakUnloadsListedAndUnlistedPackagesAndWaitsUntilTheyAreGone)
{
    AssertRecorder asserts;
    PakLoader loader;
    Record(loader);
    // The waiting load makes a.pak sit in both the loader's list and the job's table before the
    // unload.
    ASSERT_NE(loader.RequestLoad("a.pak", true), nullptr);
    ASSERT_EQ(FileSystemTest::Load("b.pak"), qmFileSystemJob::ePackageState_Loaded);
    s_posts.clear();

    EXPECT_TRUE(loader.UnloadPak("a.pak"));
    EXPECT_FALSE(Loaded("a.pak"));
    EXPECT_EQ(loader.GetPakCount(), 0u);
    // Never requested through the loader, but loaded: still unloaded.
    EXPECT_TRUE(loader.UnloadPak("b.pak"));
    EXPECT_FALSE(Loaded("b.pak"));
    // Neither listed nor loaded: nothing to post.
    EXPECT_TRUE(loader.UnloadPak("c.pak"));
    EXPECT_EQ(s_posts, (std::vector<PakPost>{UnloadPosted("a.pak"), UnloadPosted("b.pak")}));

    // A request whose load is still queued is unloaded behind it.
    s_posts.clear();
    // This load is not waited on, so it is still queued when UnloadPak posts the unload behind it.
    // The Sync lets the job handle both in that order.
    loader.RequestLoad("c.pak", false);
    EXPECT_TRUE(loader.UnloadPak("c.pak"));
    Sync();
    EXPECT_FALSE(Loaded("c.pak"));
    EXPECT_EQ(s_posts, (std::vector<PakPost>{LoadPosted("c.pak"), UnloadPosted("c.pak")}));
    // The entry goes with the unload, so nothing is left listed as waiting.
    EXPECT_TRUE(loader.AreAllPaksLoaded());
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(PakLoaderTest, NamesAreCutTo31CharactersAndTheCutNameIsTheOneHashedAndPosted)
{
    const std::string stem = "abcdefghijklmnopqrstuvwxyz0.pak";  // 31 characters
    ASSERT_EQ(stem.size(), 31u);
    WritePak(stem, {{"long:file.txt", "long"}});
    // Dropping the first character gives a 30-character name that needs no cutting.
    const std::string thirty = stem.substr(1);
    WritePak(thirty, {{"thirty:file.txt", "30"}});

    struct NameCase {
        std::string asked;
        std::string package;
        bool warned;
    };
    // Only names over 31 characters are cut and warned about. A 32-character name and a much
    // longer one both become the 31-character stem.
    const NameCase cases[] = {
        {thirty, thirty, false},
        {stem, stem, false},
        {stem + "x", stem, true},
        {stem + ".backup.of.the.long.one", stem, true},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.asked);
        AssertRecorder asserts;
        DebugOutputCapture output;
        PakLoader loader;
        Record(loader);
        s_posts.clear();
        PakLoader::Entry* entry = loader.RequestLoad(c.asked.c_str(), true);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->m_loaded, PakLoader::kPak_Loaded);  // loads instead of stalling
        EXPECT_EQ(std::string(entry->m_name), c.package);
        EXPECT_EQ(s_posts, (std::vector<PakPost>{LoadPosted(c.package.c_str())}));
        EXPECT_EQ(loader.FindEntry(c.package.c_str()), entry);
        // FindEntry also cuts the name it is given, so asking with the long name finds the entry
        // listed under the cut one.
        EXPECT_EQ(loader.FindEntry(c.asked.c_str()), entry);
        EXPECT_TRUE(PakLoader::IsPakLoaded(c.asked.c_str()));
        EXPECT_EQ(output.Text().find("PakLoader::RequestLoad(WARNING)") != std::string::npos, c.warned);

        // UnloadPak takes the long name as well, and it removes the package loaded under the cut
        // name.
        EXPECT_TRUE(loader.UnloadPak(c.asked.c_str()));
        EXPECT_FALSE(Loaded(c.package.c_str()));
        EXPECT_EQ(loader.GetPakCount(), 0u);
        EXPECT_EQ(asserts.Count(), 0u);
    }
}

TEST_F(PakLoaderTest, RequestsWithoutANameOrWithoutAJobAreRefused)
{
    DebugOutputCapture output;
    PakLoader loader;
    Record(loader);
    // A null name and an empty name are both refused before anything is posted.
    EXPECT_EQ(loader.RequestLoad(nullptr, false), nullptr);
    EXPECT_EQ(loader.RequestLoad("", true), nullptr);
    EXPECT_FALSE(loader.UnloadPak(nullptr));
    EXPECT_TRUE(s_posts.empty());
    EXPECT_NE(output.Text().find("PakLoader::RequestLoad(ERROR)"), std::string::npos);

    // Once the job is stopped, a well-formed request is refused with its own message, and no entry
    // is added.
    StopJob();
    AssertRecorder asserts;
    output.Clear();
    EXPECT_EQ(loader.RequestLoad("a.pak", true), nullptr);
    EXPECT_NE(output.Text().find("PakLoader::RequestLoad(ERROR) There is no file system job"), std::string::npos);
    EXPECT_TRUE(loader.AreAllPaksLoaded());
    EXPECT_TRUE(s_posts.empty());
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(PakLoaderTest, AMissingPackageIsReportedOnceAndDoesNotHoldTheOthers)
{
    DebugOutputCapture output;
    PakLoader loader;
    loader.RequestLoad("a.pak", false);
    loader.RequestLoad("missing.pak", false);
    Sync();
    loader.UpdateLoadedState();
    // A failed package counts as finished, so it does not hold up the all-loaded answer for a.pak.
    EXPECT_TRUE(loader.AreAllPaksLoaded());
    EXPECT_EQ(loader.FindEntry("missing.pak")->m_loaded, PakLoader::kPak_Failed);
    loader.UpdateLoadedState();
    const std::string text = output.Text();
    const std::string report = "PakLoader::UpdateLoadedState(ERROR) Package missing.pak could not be loaded";
    ASSERT_NE(text.find(report), std::string::npos);
    // The second update finds no later copy of the report, so a failure is reported only once.
    EXPECT_EQ(text.find(report, text.find(report) + 1), std::string::npos);

    // A waiting request for it ends at once, reported.
    output.Clear();
    PakLoader other;
    // On a loader of its own, a waiting request for a missing package ends with a Failed entry and
    // its own error, without waiting for the limit.
    PakLoader::Entry* entry = other.RequestLoad("missing2.pak", true);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_loaded, PakLoader::kPak_Failed);
    EXPECT_FALSE(PakLoader::IsPakLoaded("missing2.pak"));
    EXPECT_NE(output.Text().find("PakLoader::RequestLoad(ERROR) Package missing2.pak could not be loaded"),
              std::string::npos);
}

TEST_F(PakLoaderTest, The129thPackageIsReportedAndRefused)
{
    AssertRecorder asserts;
    DebugOutputCapture output;
    PakLoader loader;
    Record(loader);
    auto name = [](int i) {
        char text[16];
        std::snprintf(text, sizeof(text), "p%03d.pak", i);
        return std::string(text);
    };
    // The loop runs to 128 inclusive, so it writes 129 packages, p000.pak to p128.pak.
    for (int i = 0; i <= 128; ++i)
        WritePak(name(i), {{"p:" + std::to_string(i), "x"}});
    for (int i = 0; i < 128; ++i)
        ASSERT_NE(loader.RequestLoad(name(i).c_str(), false), nullptr) << i;
    EXPECT_EQ(loader.GetPakCount(), 128u);
    ASSERT_EQ(s_posts.size(), 128u);

    // The 129th request is refused, with no entry and no post.
    EXPECT_EQ(loader.RequestLoad(name(128).c_str(), false), nullptr);
    EXPECT_NE(output.Text().find("PakLoader::RequestLoad(ERROR) 128 packages are listed already; p128.pak is refused"),
              std::string::npos);
    EXPECT_EQ(s_posts.size(), 128u);  // nothing posted for it
    EXPECT_EQ(loader.GetPakCount(), 128u);
    // A listed package asked again with the list full is no new request.
    output.Clear();
    // Asking again for a package already listed finds its entry. It is neither refused nor posted
    // again.
    loader.RequestLoad(name(5).c_str(), false);
    EXPECT_EQ(output.Text().find("refused"), std::string::npos);
    EXPECT_EQ(s_posts.size(), 128u);

    // One place freed is one more package.
    EXPECT_TRUE(loader.UnloadPak(name(7).c_str()));
    PakLoader::Entry* late = loader.RequestLoad(name(128).c_str(), false);
    ASSERT_NE(late, nullptr);
    EXPECT_STREQ(late->m_name, "p128.pak");
    EXPECT_EQ(loader.GetPakCount(), 128u);

    // The Sync lets the job handle the queued loads before UnloadAll posts the unloads.
    Sync();
    EXPECT_TRUE(loader.UnloadAll());
    EXPECT_EQ(loader.GetPakCount(), 0u);
    // Every entry went back to the pool: the list takes 128 again.
    for (int i = 0; i < 128; ++i)
        ASSERT_NE(loader.RequestLoad(name(i).c_str(), false), nullptr) << i;
    // This lets the job handle the second round of loads before the test ends.
    Sync();
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(PakLoaderTest, AWaitingRequestGivesUpAtTheLimitWhenTheJobNeverAnswers)
{
    // The idle job never answers, so the load can only end when the wait limit is reached.
    UseIdleJob();

    AssertRecorder asserts;
    DebugOutputCapture output;
    PakLoader loader;
    loader.SetClock(&FakePakClock);
    loader.SetWaitLimitMs(1000);
    // Nothing sets s_syncAfterPost here. Each read adds 100 ms, so elapsed time reaches the 1000
    // ms limit on the tenth poll.
    s_pakClockStep = 100;
    PakLoader::Entry* entry = loader.RequestLoad("a.pak", true);
    ASSERT_NE(entry, nullptr);
    // After giving up, the entry stays listed as Waiting and keeps the all-loaded answer false.
    EXPECT_EQ(entry->m_loaded, PakLoader::kPak_Waiting);
    EXPECT_FALSE(loader.AreAllPaksLoaded());
    EXPECT_FALSE(PakLoader::IsPakLoaded("a.pak"));
    EXPECT_NE(output.Text().find("PakLoader::RequestLoad(ERROR) Waited 1000 ms for package a.pak to load; giving up"),
              std::string::npos);
    // The start and ten polls of 100 ms.
    EXPECT_EQ(s_pakClockReads, 11u);
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(PakLoaderTest, UnloadPakGivesUpAtTheLimitWhileAFileOfThePackageIsHeld)
{
    PakLoader loader;
    qmManagedFile* held = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadAllHoldingB(loader, &held));
    {
        AssertRecorder asserts;  // the job reports the held file
        DebugOutputCapture output;
        // The count is reset so that only the reads made by this unload are counted.
        s_pakClockReads = 0;
        EXPECT_FALSE(loader.UnloadPak("b.pak"));
        EXPECT_TRUE(Loaded("b.pak"));
        // The entry is dropped even though the package stays loaded.
        EXPECT_EQ(loader.FindEntry("b.pak"), nullptr);
        EXPECT_NE(
            output.Text().find("PakLoader::UnloadPak(ERROR) Waited 4000 ms for package b.pak to unload; giving up"),
            std::string::npos);
        // The start and four polls of 1000 ms.
        EXPECT_EQ(s_pakClockReads, 5u);
        // The job asserts on this condition while the file of b.pak is still held.
        EXPECT_TRUE(asserts.Saw("file->m_refCount == 1"));
    }
    // Once the hold is released, b.pak can go. It is no longer listed, but UnloadPak still unloads
    // a package that is loaded.
    qmFileSystemJob::ReleaseReference(held);
    AssertRecorder asserts;
    EXPECT_TRUE(loader.UnloadPak("b.pak"));
    EXPECT_FALSE(Loaded("b.pak"));
    EXPECT_TRUE(loader.UnloadAll());
    EXPECT_FALSE(Loaded("a.pak"));
    EXPECT_FALSE(Loaded("c.pak"));
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(PakLoaderTest, UnloadAllGivesUpOnceAndStillUnloadsThePackagesAfterTheStuckOne)
{
    PakLoader loader;
    qmManagedFile* held = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadAllHoldingB(loader, &held));
    {
        AssertRecorder asserts;
        DebugOutputCapture output;
        s_posts.clear();
        // UnloadAll reports failure because b.pak stayed. It still posts and waits for each
        // package in request order.
        EXPECT_FALSE(loader.UnloadAll());
        EXPECT_EQ(s_posts, (std::vector<PakPost>{UnloadPosted("a.pak"), UnloadPosted("b.pak"), UnloadPosted("c.pak")}));
        EXPECT_FALSE(Loaded("a.pak"));
        EXPECT_TRUE(Loaded("b.pak"));
        EXPECT_FALSE(Loaded("c.pak"));
        // The list is empty even though b.pak is still loaded, so the loader reports all loaded.
        EXPECT_TRUE(loader.AreAllPaksLoaded());
        EXPECT_EQ(loader.GetPakCount(), 0u);
        const std::string text = output.Text();
        EXPECT_NE(text.find("PakLoader::UnloadAll(ERROR) Waited 4000 ms for package b.pak to unload; giving up"),
                  std::string::npos);
        // Only the stuck package is reported. c.pak, unloaded after it, gets no message.
        EXPECT_EQ(text.find("c.pak"), std::string::npos);
    }
    qmFileSystemJob::ReleaseReference(held);
    // With the file released, the package that UnloadAll left behind unloads through UnloadPak,
    // though it is no longer listed.
    EXPECT_TRUE(loader.UnloadPak("b.pak"));
    EXPECT_FALSE(Loaded("b.pak"));
}
