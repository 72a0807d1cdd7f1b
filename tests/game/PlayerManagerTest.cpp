// The player manager spawns the player from the template
// "PellwickAsUsedInGame" through the spawn controller: placed from a layout
// description or made by code at a position, it initialises the player with
// itself as owner and puts it where it stands; a template of another class
// is refused, and a console start position wins once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "files/qmFileRef.h"
#include "framework/frSpawnController.h"
#include "framework/qmEntityFactory.h"
#include "game/EntityFactoryTable.h"
#include "game/Player.h"
#include "game/PlayerManager.h"
#include "support/DebugOutputCapture.h"
#include "support/PlayerTestWorld.h"
#include "desc/DescWriter.h"

namespace {

const char* const kPlayerTemplate =
    "entity Player\ntemplate PellwickAsUsedInGame\nname PellwickInstance\nradius -1\nplayer_value 7\n";

// The game's entity table and a spawn controller holding the templates of
// the text, over a ground and environment.
class PlayerManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallEntityFactoryTable();
        // The environment's controller, without a level or a loaded template
        // file (reported): the templates come from memory.
        AssertRecorder quiet;
        qmFileRef noLevel;
        m_controller = std::make_unique<frSpawnController>(m_world.environment, noLevel, 0);
    }
    void TearDown() override
    {
        Player::SetStartPosition(qmVec(0.0f, 0.0f, 0.0f));
        m_controller.reset();
        qmFactory::SetTable(nullptr, 0);
    }

    void UseTemplates(const char* text)
    {
        std::vector<bvdesc::DescRecord> records;
        std::string error;
        ASSERT_TRUE(bvdesc::ParseDescText(text, records, error)) << error;
        ASSERT_TRUE(bvdesc::BuildTemplateFile(records, m_templates, error)) << error;
        ASSERT_TRUE(m_controller->SetTemplateData(m_templates.data(), static_cast<u32>(m_templates.size())));
    }
    static std::vector<u8> Description(const char* text)
    {
        std::vector<bvdesc::DescRecord> records;
        std::string error;
        EXPECT_TRUE(bvdesc::ParseDescText(text, records, error)) << error;
        return records.empty() ? std::vector<u8>() : records[0].bytes;
    }
    static qmVec At(const qmEntity* entity)
    {
        qmVec position;
        entity->GetPosition(position);
        return position;
    }

    PlayerTestWorld m_world;
    std::unique_ptr<frSpawnController> m_controller;
    std::vector<u8> m_templates;
};

TEST_F(PlayerManagerTest, APlacedManagerSpawnsTheTemplatesPlayerWhereItStands)
{
    ASSERT_NO_FATAL_FAILURE(UseTemplates(kPlayerTemplate));
    const std::vector<u8> desc = Description("entity PlayerManager\nname manager\nposition 4 1.5 0\n");
    ASSERT_FALSE(desc.empty());
    DebugOutputCapture output;
    qmEntity* root = m_world.environment->GetRootEntity();
    PlayerManager* manager = QM_NEW(g_engineHeap) PlayerManager(desc.data(), root, m_world.environment);
    root->AddChild(manager);

    Player* player = manager->GetPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetTypeId(), ENTITYTYPE_PLAYER);
    EXPECT_STREQ(player->GetName(), "PellwickInstance");
    EXPECT_EQ(player->GetPlayerDescValue(), 7u);
    EXPECT_EQ(player->GetOwner(), manager);
    EXPECT_EQ(player->GetParent(), root);
    EXPECT_EQ(m_world.environment->GetPlayerEntity(0), player);
    EXPECT_TRUE(player->GetCombatTarget().GetCameraFollow());
    EXPECT_EQ(At(player).x, 4.0f);
    EXPECT_EQ(At(player).y, 1.5f);
    EXPECT_NE(output.Text().find("PlayerManager: spawned the player \"PellwickInstance\""), std::string::npos)
        << output.Text();
}

// Made by code: the player stands exactly at the position, the camera does
// not follow it yet, and the manager joins the root and never despawns.
// A console start position moves the player there instead, once.
TEST_F(PlayerManagerTest, AManagerMadeByCodeJoinsTheRootAndAStartPositionWinsOnce)
{
    ASSERT_NO_FATAL_FAILURE(UseTemplates(kPlayerTemplate));
    qmEntity* root = m_world.environment->GetRootEntity();
    PlayerManager* manager = QM_NEW(g_engineHeap) PlayerManager(root, m_world.environment, 2.0f, 1.0f, 0.0f);
    EXPECT_EQ(manager->GetParent(), root);
    EXPECT_FALSE(manager->GetDespawnWhenOffscreen());
    Player* first = manager->GetPlayer();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->GetCombatTarget().GetCameraFollow());
    EXPECT_EQ(At(first).x, 2.0f);
    EXPECT_EQ(At(first).y, 1.0f);
    EXPECT_TRUE(first->IsRoomSnapped());

    Player::SetStartPosition(qmVec(9.0f, 3.0f, 0.0f));
    PlayerManager* second = QM_NEW(g_engineHeap) PlayerManager(root, m_world.environment, -2.0f, 1.0f, 0.0f);
    ASSERT_NE(second->GetPlayer(), nullptr);
    EXPECT_EQ(At(second->GetPlayer()).x, 9.0f);
    EXPECT_EQ(At(second->GetPlayer()).y, 3.0f);
    EXPECT_FALSE(second->GetPlayer()->IsRoomSnapped());  // the next update snaps the camera to the room
    EXPECT_EQ(Player::GetStartPosition().x, 0.0f);
    // The environment's player slot stays with the first player.
    EXPECT_EQ(m_world.environment->GetPlayerEntity(0), first);
}

TEST_F(PlayerManagerTest, ATemplateOfAnotherClassIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(UseTemplates("entity frEntity\ntemplate PellwickAsUsedInGame\nname imposter\n"));
    DebugOutputCapture output;
    qmEntity* root = m_world.environment->GetRootEntity();
    PlayerManager* manager = QM_NEW(g_engineHeap) PlayerManager(root, m_world.environment, 0.0f, 1.0f, 0.0f);
    EXPECT_EQ(manager->GetPlayer(), nullptr);
    EXPECT_EQ(m_world.environment->GetPlayerEntity(0), nullptr);
    EXPECT_NE(output.Text().find("PlayerManager(ERROR) The template \"PellwickAsUsedInGame\" made an entity of "
                                 "type 4, not a Player"),
              std::string::npos)
        << output.Text();
}

}  // namespace
