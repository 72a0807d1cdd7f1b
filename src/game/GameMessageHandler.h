// GameMessageHandler: the component that posts one GameMessage and keeps it
// in its queue for as long as the handler lives. It has no component type
// identity, so lookups by type never find it.
//
// Two kinds:
//   GameMessageHandler(type)      the current world's queue; removed at the
//                                 owner's next component update (what
//                                 geWorld::PostGameMessage adds to the game
//                                 environment's root entity);
//   GameMessageHandler(type, queue, lifetime, keepOneMoreUpdate)
//                                 counts the lifetime down in seconds; with
//                                 keepOneMoreUpdate it survives one update
//                                 and goes at the next.
// When its time is up the handler takes itself out of its owner and deletes
// itself (it must have been made with QM_NEW); its destructor takes the
// message out of the queue, unless the queue has been cleared meanwhile,
// and deletes it.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "game/GameMessageQueue.h"

class GameMessageHandler : public qmComponent {
public:
    // Posts to the queue of the current geWorld; without a world the message
    // is reported and stays unposted.
    explicit GameMessageHandler(s32 type);
    // Posts to the given queue (null: reported, unposted).
    GameMessageHandler(s32 type, GameMessageQueue* queue, f32 lifetime, bool keepOneMoreUpdate);
    ~GameMessageHandler() override;

    void Update(f32 seconds) override;

    GameMessage* GetMessage() const { return m_pMessage; }
    GameMessageQueue* GetQueue() const { return m_link.GetQueue(); }
    f32 GetLifetime() const { return m_lifetime; }
    bool IsKeptOneMoreUpdate() const { return m_keepOneMoreUpdate != 0; }
    bool IsRemovedAtFirstUpdate() const { return m_removeAtFirstUpdate != 0; }

private:
    void Post(s32 type, GameMessageQueue* queue);

    GameMessageHandlerLink m_link;
    GameMessage* m_pMessage;
    f32 m_lifetime;
    u8 m_keepOneMoreUpdate;
    u8 m_removeAtFirstUpdate;
};
