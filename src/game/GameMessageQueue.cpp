/*
 * Keeps two intrusive chains and allocates for neither. Messages sit in a qmList through each
 * message's own node. Handler links form a singly linked list through m_pNext, newest at m_pLinks,
 * which changes only in Register, UnlinkHandler and Clear.
 */
#include "game/GameMessageQueue.h"

#include "base/qmAssert.h"

void GameMessageHandlerLink::Unlink()
{
    if (m_pQueue)
        m_pQueue->UnlinkHandler(this);
    m_pQueue = nullptr;
    m_pNext = nullptr;
}

void GameMessageQueue::Post(GameMessage* pMessage)
{
    QM_ASSERT(pMessage);
    if (!pMessage)
        return;
    m_messages.PushBack(&pMessage->GetNode());
}

bool GameMessageQueue::HasMessage(s32 type) const
{
    for (const qmListNode<GameMessage>* node = m_messages.GetHead(); node; node = node->GetNext())
        if (node->GetData() && node->GetData()->GetType() == type)
            return true;
    return false;
}

bool GameMessageQueue::Remove(GameMessage* pMessage)
{
    // The node's list must be this queue's, so a message posted elsewhere is refused rather than
    // unlinked from the wrong list.
    if (!pMessage || pMessage->GetNode().GetList() != &m_messages)
        return false;
    m_messages.Remove(&pMessage->GetNode());
    return true;
}

void GameMessageQueue::Clear()
{
    m_messages.RemoveAll();
    // The chain runs newest first: turn it round so that the oldest
    // registration is unlinked first.
    GameMessageHandlerLink* oldestFirst = nullptr;
    while (GameMessageHandlerLink* link = m_pLinks) {
        m_pLinks = link->m_pNext;
        link->m_pNext = oldestFirst;
        oldestFirst = link;
    }
    while (GameMessageHandlerLink* link = oldestFirst) {
        oldestFirst = link->m_pNext;
        // Only the link's fields are reset; the handler keeps running and later sees a null queue.
        link->m_pQueue = nullptr;
        link->m_pNext = nullptr;
    }
}

void GameMessageQueue::Register(GameMessageHandlerLink* link)
{
    if (!link)
        return;
    // Leaving any earlier chain first keeps a link in at most one chain; registering twice with
    // the same queue moves it to the head.
    link->Unlink();
    link->m_pQueue = this;
    link->m_pNext = m_pLinks;
    m_pLinks = link;
}

u32 GameMessageQueue::GetLinkCount() const
{
    u32 count = 0;
    for (const GameMessageHandlerLink* link = m_pLinks; link; link = link->m_pNext)
        ++count;
    return count;
}

void GameMessageQueue::UnlinkHandler(GameMessageHandlerLink* link)
{
    // Walks the addresses of the next pointers, so removing the head needs no special case.
    for (GameMessageHandlerLink** at = &m_pLinks; *at; at = &(*at)->m_pNext)
        if (*at == link) {
            *at = link->m_pNext;
            return;
        }
}
