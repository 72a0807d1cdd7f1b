// GameMessage: a short-lived typed notice. It stands in one game world's
// GameMessageQueue for as long as the GameMessageHandler that owns it lives;
// readers poll the queue by type and never take messages out.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"

// The message types (also the scripts' integer constants). Values from
// GAME_MESSAGE_TYPE_EXTEND upward are free for game-specific messages.
enum GameMessageType : s32 {
    UNKNOWN = 0,
    RESET_LEVEL = 1,
    WARP_FINISHED = 2,
    MSG_PLAYER_STOOD_OR_POGOED_ON_WORLD = 3,
    MSG_SWIMMING = 4,
    MSG_BEAT_THUDD = 5,
    MSG_GOT_LEVEL_TREASURE = 6,
    MSG_KILLED_STATUE = 7,
    MSG_BEAT_GAME = 8,
    MSG_GOT_ART = 9,
    MSG_MET_VANTOR = 10,
    MSG_ENEMY_DEATH = 11,
    MSG_ENEMY_POGO_DEATH = 12,
    MSG_TOUCH_WORLD = 13,
    MSG_POGO_WORLD = 14,
    MSG_GOT_TUNSTALL_ITEM = 15,
    MSG_VERDWOOD_1 = 16,
    MSG_VERDWOOD_2 = 17,
    MSG_COLLECTED = 18,
    MSG_MAX_HEARTS = 19,
    GAME_MESSAGE_TYPE_EXTEND = 20,
};

class GameMessage {
public:
    explicit GameMessage(s32 type) : m_type(type), m_node(this) {}
    // A message still in a queue leaves it first (its node unlinks itself).
    virtual ~GameMessage() {}
    GameMessage(const GameMessage&) = delete;
    GameMessage& operator=(const GameMessage&) = delete;

    s32 GetType() const { return m_type; }
    qmListNode<GameMessage>& GetNode() { return m_node; }
    const qmListNode<GameMessage>& GetNode() const { return m_node; }

private:
    s32 m_type;
    qmListNode<GameMessage> m_node;  // its place in the queue's message list
};
