// GameMessageQueue: the messages posted in one game world, and the chain of
// the handlers registered with it. The queue owns neither: a message is
// owned by its GameMessageHandler, which takes it out of the queue when it
// goes. Clearing the queue (also its destructor) unlinks every message and
// then every handler, so handlers that outlive the queue see that it is
// gone and only delete their message.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "game/GameMessage.h"

class GameMessageQueue;

// A handler's registration with a queue: the queue (null once unlinked) and
// the next registration in that queue's chain (newest first).
class GameMessageHandlerLink {
public:
    GameMessageHandlerLink() : m_pQueue(nullptr), m_pNext(nullptr) {}
    virtual ~GameMessageHandlerLink() { Unlink(); }
    GameMessageHandlerLink(const GameMessageHandlerLink&) = delete;
    GameMessageHandlerLink& operator=(const GameMessageHandlerLink&) = delete;

    // Leaves the queue's chain; a link in no chain is left alone.
    void Unlink();
    GameMessageQueue* GetQueue() const { return m_pQueue; }
    GameMessageHandlerLink* GetNext() const { return m_pNext; }

private:
    friend class GameMessageQueue;
    GameMessageQueue* m_pQueue;
    GameMessageHandlerLink* m_pNext;
};

class GameMessageQueue {
public:
    GameMessageQueue() : m_pLinks(nullptr) {}
    virtual ~GameMessageQueue() { Clear(); }
    GameMessageQueue(const GameMessageQueue&) = delete;
    GameMessageQueue& operator=(const GameMessageQueue&) = delete;

    // Appends the message; a null message is reported ("pMessage") and a
    // message already in a queue is reported and left where it is.
    void Post(GameMessage* pMessage);
    // True when a message of that type is in the list.
    bool HasMessage(s32 type) const;
    // Takes the message out of the list; false when it is not in it.
    bool Remove(GameMessage* pMessage);
    // Unlinks every message (nothing is deleted), then every handler link,
    // oldest registration first.
    void Clear();

    // Puts the link at the head of the chain, after it has left any chain
    // it was in.
    void Register(GameMessageHandlerLink* link);

    u32 GetMessageCount() const { return m_messages.GetSize(); }
    u32 GetLinkCount() const;
    const qmList<GameMessage>& GetMessages() const { return m_messages; }

private:
    friend class GameMessageHandlerLink;
    void UnlinkHandler(GameMessageHandlerLink* link);

    GameMessageHandlerLink* m_pLinks;  // the newest registration
    qmList<GameMessage> m_messages;
};
