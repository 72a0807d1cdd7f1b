// The level environment hands its layout to the spawn controller: a level
// whose package holds "<env>:<env>.lvb" gets its spawn points at the origin
// once loaded, the entities near its camera appear on its first update and
// every spawn is logged; type ids the game's entity table cannot make are
// reported and spawn nothing; a level without a layout loads without a
// controller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desc/DescWriter.h"
#include "desc/LayoutWriter.h"
#include "framework/frSpawnController.h"
#include "framework/qmCameraBase.h"
#include "framework/qmEntity.h"
#include "framework/qmEntityFactory.h"
#include "game/EntityFactoryTable.h"
#include "game/geEnv.h"
#include "support/DebugOutputCapture.h"
#include "support/FileSystemTestFixture.h"

namespace {

// A "Global" environment takes its level files at once; its tile tree file
// claims a tree it does not hold, so it goes on without grooves.
class geEnvSpawnTest : public FileSystemTest {
protected:
    void TearDown() override
    {
        if (m_env) {
            m_env->SetFullTeardown(true);
            QM_DELETE(m_env);
        }
        FileSystemTest::TearDown();
    }

    void WriteTemplates()
    {
        std::vector<bvdesc::DescRecord> records;
        std::string error;
        ASSERT_TRUE(bvdesc::ParseDescText("entity frEntity\ntemplate Marker\n", records, error)) << error;
        std::vector<u8> templates;
        ASSERT_TRUE(bvdesc::BuildTemplateFile(records, templates, error)) << error;
        WritePak("autoload.pak",
                 {{frSpawnController::kTemplateFileName, std::string(templates.begin(), templates.end())}});
        ASSERT_EQ(Load("autoload.pak"), qmFileSystemJob::ePackageState_Loaded);
    }

    void WriteLevel(const char* layoutText, void (*damage)(std::vector<u8>&) = nullptr)
    {
        // One groove ("main", DXT1 tiles on 2048-pixel pages).
        std::vector<u8> set(28 + 52, 0);
        const u32 words[7] = {1, 0, 2048, 32, 64, 64, 2};
        memcpy(set.data(), words, sizeof(words));
        memcpy(&set[28], "main", 4);
        const u32 dxt1 = 4;
        memcpy(&set[28 + 44], &dxt1, 4);
        std::vector<std::pair<std::string, std::string>> files = {
            {"Global:Global.lgb", std::string(set.begin(), set.end())},
            {"Global:Global.lqb", std::string("\x01\0\0\0", 4)}};
        if (layoutText) {
            std::vector<u8> layout;
            std::string error;
            ASSERT_TRUE(bvdesc::BuildLayoutFile(layoutText, layout, error)) << error;
            if (damage)
                damage(layout);
            files.push_back({"Global:Global.lvb", std::string(layout.begin(), layout.end())});
        }
        WritePak("Global.pak", files);
        WriteFile("Global.ltb", {});
        ASSERT_EQ(Load("Global.pak"), qmFileSystemJob::ePackageState_Loaded);
    }

    bool LoadEnvironment()
    {
        m_camera.SetPosition(qmVec(0.0f, 0.0f, -35.0f));
        m_camera.m_forward = qmVec(0.0f, 0.0f, 1.0f);
        m_env = QM_NEW(g_engineHeap) geEnv(nullptr, "Global", "Global", "Global:Global");
        m_env->SetCamera(&m_camera);
        for (int frame = 0; frame < 2000 && !m_env->IsReady(); ++frame) {
            m_env->Poll();
            Sleep(1);
        }
        return m_env->IsReady();
    }

    qmCameraBase m_camera;
    geEnv* m_env = nullptr;
};

}  // namespace

TEST_F(geEnvSpawnTest, TheLayoutsEntitiesNearTheCameraSpawnAndAreLogged)
{
    ASSERT_NO_FATAL_FAILURE(WriteTemplates());
    ASSERT_NO_FATAL_FAILURE(WriteLevel("entity frEntity\nname near\nposition 3 0 0\n"
                                       "entity frEntity\nname far\nposition 500 0 0\n"));
    DebugOutputCapture output;
    ASSERT_TRUE(LoadEnvironment());
    frSpawnController* controller = frSpawnController::Get();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetEnvironment(), m_env);
    EXPECT_EQ(controller->GetSpawnPoints().GetSize(), 2u);
    m_env->Update(1.0f / 60.0f);
    qmEntity* root = m_env->GetRootEntity();
    ASSERT_EQ(root->GetChildCount(), 1u);
    EXPECT_STREQ(root->GetFirstChild()->GetName(), "near");
    EXPECT_NE(output.Text().find("geEnv: spawned \"near\" (type 4) at (3.00, 0.00, 0.00)"), std::string::npos)
        << output.Text();
    EXPECT_EQ(output.Text().find("\"far\""), std::string::npos);
}

TEST_F(geEnvSpawnTest, ARefusedLayoutIsReportedAndTheLevelGoesOnWithoutEntities)
{
    ASSERT_NO_FATAL_FAILURE(WriteTemplates());
    // The extra record table lies past the end of the file.
    ASSERT_NO_FATAL_FAILURE(WriteLevel("entity frEntity\nname near\n", [](std::vector<u8>& layout) {
        layout[frSpawnController::kLayout_ExtraCount] = 1;
        layout[frSpawnController::kLayout_ExtraTable + 2] = 0x7F;
    }));
    DebugOutputCapture output;
    ASSERT_TRUE(LoadEnvironment());
    ASSERT_NE(frSpawnController::Get(), nullptr);
    EXPECT_TRUE(frSpawnController::Get()->IsLayoutRefused());
    EXPECT_NE(output.Text().find("geEnv::Poll(ERROR) The layout Global:Global.lvb is unusable, the level \"Global\" "
                                 "goes on without its entities"),
              std::string::npos)
        << output.Text();
    m_env->Update(1.0f / 60.0f);
    EXPECT_EQ(m_env->GetRootEntity()->GetChildCount(), 0u);
}

// With the game's entity table installed, a record whose type id lies past
// the table or names a class without a creator yet is reported and spawns
// nothing; the records around it spawn.
TEST_F(geEnvSpawnTest, TypeIdsPastTheTableOrWithoutACreatorSpawnNothing)
{
    struct TableScope {
        TableScope() { InstallEntityFactoryTable(); }
        ~TableScope() { qmFactory::SetTable(nullptr, 0); }
    } table;
    ASSERT_NO_FATAL_FAILURE(WriteTemplates());
    ASSERT_NO_FATAL_FAILURE(WriteLevel("entity 148\nname wild\nposition 1 0 0\n"
                                       "entity 51\nname ambience\nposition 2 0 0\n"
                                       "entity frEntity\nname near\nposition 3 0 0\n"));
    DebugOutputCapture output;
    ASSERT_TRUE(LoadEnvironment());
    ASSERT_NE(frSpawnController::Get(), nullptr);
    EXPECT_EQ(frSpawnController::Get()->GetSpawnPoints().GetSize(), 3u);
    m_env->Update(1.0f / 60.0f);
    qmEntity* root = m_env->GetRootEntity();
    ASSERT_EQ(root->GetChildCount(), 1u);
    EXPECT_STREQ(root->GetFirstChild()->GetName(), "near");
    EXPECT_NE(output.Text().find("frSpawnController::CreateEntity(ERROR) Entity type 148 is outside 0..147"),
              std::string::npos)
        << output.Text();
    EXPECT_NE(output.Text().find("frSpawnController::CreateEntity(ERROR) Entity type 51 (AmbientSfxEntity) has no "
                                 "creator"),
              std::string::npos)
        << output.Text();
    // The template's class has its row: made through the game's table.
    qmEntity* marker = frSpawnController::Get()->SpawnEntityFromTemplate("Marker", nullptr);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->GetTypeId(), ENTITYTYPE_FRENTITY);
}

TEST_F(geEnvSpawnTest, ALevelWithoutALayoutLoadsWithoutASpawnController)
{
    ASSERT_NO_FATAL_FAILURE(WriteLevel(nullptr));
    ASSERT_TRUE(LoadEnvironment());
    EXPECT_EQ(frSpawnController::Get(), nullptr);
}
