// The engine text table "_engine:enginetext.ltb".
#include <gtest/gtest.h>

#include "files/qmFileHandle.h"
#include "files/qmFileManager.h"
#include "files/qmFileRef.h"
#include "ltb/LtbWriter.h"
#include "support/AssertRecorder.h"
#include "support/FileSystemTestFixture.h"
#include "text/qmEngineText.h"

namespace {

// Builds a table with the tools' LTB writer: two regions, and two string ids with one text per
// region. It returns the bytes as a string, the form WritePak takes for a package entry.
std::string EngineTable()
{
    bvtools::LtbTable table;
    table.regions = {"English", "French"};
    table.AddId("LOADING", {"Loading", "Chargement"});
    table.AddId("PAUSED", {"Paused", "Pause"});
    const std::vector<uint8_t> bytes = bvtools::BuildLtb(table);
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(FileSystemTest, EngineTextAnswersInTheCurrentRegion)
{
    // Until a table is loaded, a lookup answers with the not-available text instead of a table
    // entry.
    EXPECT_STREQ(qmEngineText::GetText("LOADING"), "System Loc Not Available!");
    WritePak("autoload.pak", {{"_engine:enginetext.ltb", EngineTable()}});
    ASSERT_EQ(Load("autoload.pak"), qmFileSystemJob::ePackageState_Loaded);

    // Load finds the table through the file manager, so the package holding it must already be
    // loaded for Load to succeed.
    EXPECT_TRUE(qmEngineText::Load());
    ASSERT_TRUE(qmEngineText::IsLoaded());
    EXPECT_STREQ(qmEngineText::GetRegion(), "English");
    EXPECT_STREQ(qmEngineText::GetText("LOADING"), "Loading");
    // SetRegion changes which region later lookups read. An unknown name is accepted, but lookups
    // then answer with the region-not-found text rather than falling back to another region.
    qmEngineText::SetRegion("French");
    EXPECT_STREQ(qmEngineText::GetText("PAUSED"), "Pause");
    EXPECT_STREQ(qmEngineText::GetText("MISSING"), "<String ID not found>");
    qmEngineText::SetRegion("Klingon");
    EXPECT_STREQ(qmEngineText::GetText("PAUSED"), "<Region ID not found>");
    qmEngineText::SetRegion("English");

    // Loading again keeps one reference.
    qmEngineText::Load();
    // A second Load while loaded takes no further file reference; the count stays 1, so one
    // Release drops it.
    EXPECT_EQ(qmFileManager::Find("_engine:enginetext.ltb")->m_refCount, 1);
    qmEngineText::Release();
    EXPECT_FALSE(qmEngineText::IsLoaded());
    EXPECT_STREQ(qmEngineText::GetText("LOADING"), "System Loc Not Available!");
    // The package's reference state is checked only after Sync, so the released reference is
    // counted.
    Sync();
    EXPECT_TRUE(qmFileSystemJob::IsPackageUnreferenced("autoload.pak"));
}

TEST_F(FileSystemTest, EngineTextWithoutAUsableTableIsNotAvailable)
{
    // The recorder collects reports instead of letting them stop the test; the missing-file report
    // carries the file's name.
    AssertRecorder rec;
    EXPECT_FALSE(qmEngineText::Load());  // no package holds it
    EXPECT_TRUE(rec.Saw("_engine:enginetext.ltb"));
    EXPECT_STREQ(qmEngineText::GetText("LOADING"), "System Loc Not Available!");

    std::string broken = EngineTable();
    // Offset 8 is the header's text count. Relocation rejects the damaged value, and the failed
    // Load leaves the engine text unloaded.
    broken[8] = '\x7f';  // text count far past the image
    WritePak("autoload.pak", {{"_engine:enginetext.ltb", broken}});
    ASSERT_EQ(Load("autoload.pak"), qmFileSystemJob::ePackageState_Loaded);
    // The earlier missing-file report is cleared so that only the relocation report is looked for.
    rec.Clear();
    EXPECT_FALSE(qmEngineText::Load());
    EXPECT_TRUE(rec.Saw("qmLtbFormat::Relocate(ERROR)"));
    EXPECT_FALSE(qmEngineText::IsLoaded());
    EXPECT_STREQ(qmEngineText::GetText("LOADING"), "System Loc Not Available!");
}

// The movies' table in global.pak is checked once at start-up: a sound table
// passes (and is relocated for its later reader), a missing or damaged one is
// reported once and fails; no reference is kept either way.
TEST_F(FileSystemTest, LocalizationTableIsCheckedOnceGlobalIsLoaded)
{
    {
        AssertRecorder rec;
        // A missing localization table raises exactly one report, which names the file.
        EXPECT_FALSE(qmEngineText::CheckLocalizationTable());  // no package holds it
        EXPECT_TRUE(rec.Saw("global:localization.ltb"));
        EXPECT_EQ(rec.Count(), 1u);
    }

    WritePak("global.pak", {{"global:localization.ltb", EngineTable()}});
    ASSERT_EQ(Load("global.pak"), qmFileSystemJob::ePackageState_Loaded);
    {
        AssertRecorder rec;
        EXPECT_TRUE(qmEngineText::CheckLocalizationTable());
        EXPECT_EQ(rec.Count(), 0u);
        qmFileRef ref;
        qmFileManager::GetFile(&ref, "global:localization.ltb");
        ASSERT_TRUE(ref.IsLoaded());
        // Byte 0 of the image is the relocation flag. The check leaves it at 1 in the file's data,
        // so the later reader gets a table already relocated.
        EXPECT_EQ(ref.GetData()[0], 1);  // relocated
        // The test's own reference is dropped here; the check itself keeps none, so the package
        // can become unreferenced.
        ref.Release();
    }
    Sync();
    EXPECT_TRUE(qmFileSystemJob::IsPackageUnreferenced("global.pak"));
    // global.pak is unloaded before it is rewritten, so that the next Load reads the damaged copy.
    ASSERT_TRUE(qmFileSystemJob::RequestUnloadPak("global.pak"));
    Sync();
    ASSERT_FALSE(qmFileSystemJob::IsPackageLoaded("global.pak"));

    std::string broken = EngineTable();
    // Offset 4 is the string-id count. Raising it to 3 while only two ids have entries yields
    // exactly the one report checked below.
    broken[4] = 3;  // three string ids, two named
    WritePak("global.pak", {{"global:localization.ltb", broken}});
    ASSERT_EQ(Load("global.pak"), qmFileSystemJob::ePackageState_Loaded);
    AssertRecorder rec;
    EXPECT_FALSE(qmEngineText::CheckLocalizationTable());
    EXPECT_TRUE(rec.Saw("qmLtbFormat::Relocate(ERROR) String table is corrupt: 2 string-id entries for 3 string ids"));
    EXPECT_EQ(rec.Count(), 1u);
    Sync();
    EXPECT_TRUE(qmFileSystemJob::IsPackageUnreferenced("global.pak"));
}

#ifdef BV_BUILT_DATA_DIR
// The demo packages the build makes hold what start-up reads.
TEST_F(FileSystemTest, DemoDataServesTheStartUp)
{
    // The fixture's job is stopped and a new one started after the built packages are copied in,
    // since the new job requests them when it is constructed.
    StopJob();
    for (const char* pak : {"autoload.pak", "global.pak", "_fonts.pak"})
        std::filesystem::copy_file(std::filesystem::path(BV_BUILT_DATA_DIR) / pak, pak);
    m_job = QM_NEW(g_engineHeap) qmFileSystemJob();  // requests autoload.pak, global.pak and _fonts.pak
    m_job->AddRef();
    // The job runs on its own thread while the test waits for each package to reach the loaded
    // state.
    m_thread = std::thread([job = m_job] { job->Run(); });
    for (const char* pak : {"autoload.pak", "global.pak", "_fonts.pak"})
        EXPECT_EQ(WaitForPackage(pak), qmFileSystemJob::ePackageState_Loaded) << pak;

    AssertRecorder rec;
    qmEngineText::Load();
    ASSERT_TRUE(qmEngineText::IsLoaded());
    EXPECT_STREQ(qmEngineText::GetText("SYSTEM_LOADING"), "Loading...");
    qmEngineText::SetRegion("German");
    EXPECT_STREQ(qmEngineText::GetText("SYSTEM_PAUSED"), "Pausiert");
    qmEngineText::SetRegion("English");
    qmEngineText::Release();
    EXPECT_TRUE(qmEngineText::CheckLocalizationTable());
    // Loading, switching regions and checking the localization table on the built data raise no
    // reports at all.
    EXPECT_EQ(rec.Count(), 0u);
}
#endif

}  // namespace
