// Game messages: a message stands in its queue exactly as long as its
// handler lives on an entity, counted in the entity's component updates or
// in seconds; readers only poll; a queue cleared (or gone) under live
// handlers leaves them safe. The handlers live on the root entity of a bare
// environment, whose update is the root's component update.
#include <gtest/gtest.h>

#include <memory>

#include "framework/qmEntity.h"
#include "framework/qmEnvironment.h"
#include "game/GameMessageHandler.h"
#include "game/GameMessageQueue.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

namespace {

class GameMessageTest : public testing::Test {
protected:
    void SetUp() override { qmMemory::Init(); }

    // A handler of the second kind, owned by the environment's root.
    GameMessageHandler* AddHandler(s32 type, GameMessageQueue* queue, f32 lifetime, bool keep)
    {
        GameMessageHandler* handler = QM_NEW(g_engineHeap) GameMessageHandler(type, queue, lifetime, keep);
        EXPECT_NE(handler, nullptr);
        EXPECT_TRUE(m_env->GetRootEntity()->AddComponent(handler, true));
        return handler;
    }
    u32 HandlerCount() const { return m_env->GetRootEntity()->GetNumComponents(); }

    std::unique_ptr<qmEnvironment> m_env = std::make_unique<qmEnvironment>();
};

TEST_F(GameMessageTest, AMessageStandsUntilItsHandlersTimeIsUp)
{
    // Frames of 0.25 s (exact in binary). The count is the number of root
    // updates after which the message is still there; it is gone after one
    // more.
    struct Case {
        f32 lifetime;
        bool keepOneMoreUpdate;
        int updatesSeen;
    };
    const Case cases[] = {
        {0.0f, false, 0},  // gone at the first update
        {0.0f, true, 1},  // the player's reset: this frame and the next
        {0.5f, false, 1},  // 0.25 left after one update, 0 after two
        {0.6f, false, 2},  // 0.35, 0.1, then clamped to 0
        {0.5f, true, 1},  // keeping one more update sets the lifetime to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lifetime " << c.lifetime << ", keep " << c.keepOneMoreUpdate);
        GameMessageQueue queue;
        AddHandler(RESET_LEVEL, &queue, c.lifetime, c.keepOneMoreUpdate);
        EXPECT_TRUE(queue.HasMessage(RESET_LEVEL));  // seen on the frame it is posted
        for (int update = 1; update <= c.updatesSeen; ++update) {
            m_env->Update(0.25f);
            EXPECT_TRUE(queue.HasMessage(RESET_LEVEL)) << "after update " << update;
        }
        m_env->Update(0.25f);
        EXPECT_FALSE(queue.HasMessage(RESET_LEVEL));
        EXPECT_EQ(queue.GetMessageCount(), 0u);
        EXPECT_EQ(queue.GetLinkCount(), 0u);
        EXPECT_EQ(HandlerCount(), 0u);  // the handler took itself out of the root
        m_env->Update(0.25f);  // and nothing of it is touched again
    }
}

TEST_F(GameMessageTest, ReadersPollByTypeWhileAnyMessageOfItStands)
{
    GameMessageQueue queue;
    EXPECT_FALSE(queue.HasMessage(UNKNOWN));  // an empty queue has nothing
    GameMessageHandler* shortOne = AddHandler(MSG_ENEMY_DEATH, &queue, 0.25f, false);
    GameMessageHandler* longOne = AddHandler(MSG_ENEMY_DEATH, &queue, 1.0f, false);
    AddHandler(GAME_MESSAGE_TYPE_EXTEND + 1, &queue, 1.0f, false);
    EXPECT_EQ(queue.GetMessageCount(), 3u);
    EXPECT_EQ(queue.GetMessages().GetFront(), shortOne->GetMessage());  // posted at the tail, in order
    EXPECT_EQ(queue.GetMessages().GetBack()->GetType(), GAME_MESSAGE_TYPE_EXTEND + 1);
    EXPECT_TRUE(queue.HasMessage(MSG_ENEMY_DEATH));
    EXPECT_TRUE(queue.HasMessage(21));
    EXPECT_FALSE(queue.HasMessage(MSG_ENEMY_POGO_DEATH));
    EXPECT_FALSE(queue.HasMessage(GAME_MESSAGE_TYPE_EXTEND));

    // Polling takes nothing out.
    EXPECT_TRUE(queue.HasMessage(MSG_ENEMY_DEATH));
    EXPECT_EQ(queue.GetMessageCount(), 3u);

    m_env->Update(0.25f);  // the first of the two goes; the other still stands
    EXPECT_EQ(queue.GetMessageCount(), 2u);
    EXPECT_TRUE(queue.HasMessage(MSG_ENEMY_DEATH));
    EXPECT_EQ(queue.GetMessages().GetFront(), longOne->GetMessage());
    for (int i = 0; i < 3; ++i)
        m_env->Update(0.25f);
    EXPECT_FALSE(queue.HasMessage(MSG_ENEMY_DEATH));
    EXPECT_FALSE(queue.HasMessage(21));
    EXPECT_EQ(HandlerCount(), 0u);
}

TEST_F(GameMessageTest, AQueueClearedOrGoneUnderLiveHandlersLeavesThemSafe)
{
    auto queue = std::make_unique<GameMessageQueue>();
    GameMessageHandler* first = AddHandler(WARP_FINISHED, queue.get(), 0.5f, false);
    GameMessageHandler* second = AddHandler(MSG_COLLECTED, queue.get(), 1.0f, false);
    EXPECT_EQ(queue->GetLinkCount(), 2u);

    // Cleared: the messages leave the list but stay with their handlers,
    // and every handler sees its queue gone.
    queue->Clear();
    EXPECT_EQ(queue->GetMessageCount(), 0u);
    EXPECT_EQ(queue->GetLinkCount(), 0u);
    EXPECT_FALSE(queue->HasMessage(WARP_FINISHED));
    EXPECT_EQ(first->GetQueue(), nullptr);
    EXPECT_EQ(second->GetQueue(), nullptr);
    ASSERT_NE(first->GetMessage(), nullptr);
    EXPECT_EQ(first->GetMessage()->GetType(), WARP_FINISHED);
    EXPECT_FALSE(first->GetMessage()->GetNode().IsLinked());

    // A handler made after the clearing registers with the queue as usual.
    AddHandler(MSG_SWIMMING, queue.get(), 0.25f, false);
    EXPECT_TRUE(queue->HasMessage(MSG_SWIMMING));

    // The queue itself goes (as with its world) while all three live; they
    // then go in their own time without touching it (the sanitizer watches).
    queue.reset();
    for (int i = 0; i < 4; ++i)
        m_env->Update(0.25f);
    EXPECT_EQ(HandlerCount(), 0u);
}

TEST_F(GameMessageTest, HandlersLeftOnAnEntityThatGoesTakeTheirMessagesOut)
{
    // The entity (here the environment with its root) goes first: its owned
    // handlers are deleted and their messages leave the queue that stays.
    GameMessageQueue queue;
    AddHandler(MSG_TOUCH_WORLD, &queue, 5.0f, false);
    AddHandler(MSG_POGO_WORLD, &queue, 0.0f, true);
    EXPECT_EQ(queue.GetMessageCount(), 2u);
    m_env.reset();
    EXPECT_EQ(queue.GetMessageCount(), 0u);
    EXPECT_EQ(queue.GetLinkCount(), 0u);
    EXPECT_FALSE(queue.HasMessage(MSG_TOUCH_WORLD));
}

TEST_F(GameMessageTest, BadArgumentsAreReportedAndChangeNothing)
{
    AssertRecorder rec;
    GameMessageQueue queue;
    queue.Post(nullptr);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Reports()[0].expression, "pMessage");
    EXPECT_EQ(queue.GetMessageCount(), 0u);

    // Removing a message that is not in the queue (or null) answers false.
    GameMessage loose(MSG_GOT_ART);
    EXPECT_FALSE(queue.Remove(&loose));
    EXPECT_FALSE(queue.Remove(nullptr));
    GameMessageQueue other;
    other.Post(&loose);
    EXPECT_FALSE(queue.Remove(&loose));
    EXPECT_TRUE(other.HasMessage(MSG_GOT_ART));
    // Posting it to a second queue is refused: it stays in the first.
    rec.Clear();
    queue.Post(&loose);
    EXPECT_EQ(rec.Count(), 1u);
    EXPECT_EQ(queue.GetMessageCount(), 0u);
    EXPECT_TRUE(other.Remove(&loose));
    EXPECT_FALSE(other.HasMessage(MSG_GOT_ART));

    // No world, no queue: the first kind of handler reports and posts nothing.
    DebugOutputCapture output;
    GameMessageHandler orphan(MSG_BEAT_GAME);
    EXPECT_EQ(orphan.GetMessage(), nullptr);
    EXPECT_EQ(orphan.GetQueue(), nullptr);
    EXPECT_NE(output.Text().find("GameMessageHandler::GameMessageHandler(ERROR)"), std::string::npos) << output.Text();
}

}  // namespace
