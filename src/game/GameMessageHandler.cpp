/*
 * Posts one GameMessage into a queue and holds it there until the handler goes. Both constructors
 * end in Post, which registers the handler's link before it allocates the message. Update decides
 * when the handler detaches from its owner and deletes itself. The destructor then takes the
 * message out of the queue the link still names, or only deletes it if that queue was cleared
 * first.
 */
#include "game/GameMessageHandler.h"

#include "base/qmSystem.h"
#include "component/qmComponentContainer.h"
#include "game/geWorld.h"
#include "memory/qmMemory.h"

GameMessageHandler::GameMessageHandler(s32 type)
    : m_pMessage(nullptr), m_lifetime(0.0f), m_keepOneMoreUpdate(0), m_removeAtFirstUpdate(1)
{
    geWorld* world = geWorld::GetSingleton();
    Post(type, world ? &world->GetGameMessageQueue() : nullptr);
}

GameMessageHandler::GameMessageHandler(s32 type, GameMessageQueue* queue, f32 lifetime, bool keepOneMoreUpdate)
    : m_pMessage(nullptr),
      m_lifetime(lifetime),
      m_keepOneMoreUpdate(keepOneMoreUpdate ? 1 : 0),
      m_removeAtFirstUpdate(0)
{
    Post(type, queue);
}

void GameMessageHandler::Post(s32 type, GameMessageQueue* queue)
{
    if (!queue) {
        qmSystem::DebugPrint("GameMessageHandler::GameMessageHandler(ERROR) There is no game message queue; message "
                             "type %d is not posted\n",
                             type);
        return;
    }
    // The link is registered even if the allocation below fails, so GetQueue still names the
    // queue.
    queue->Register(&m_link);
    m_pMessage = QM_NEW_TOP GameMessage(type);
    if (m_pMessage)
        queue->Post(m_pMessage);
}

GameMessageHandler::~GameMessageHandler()
{
    if (m_pMessage) {
        if (GameMessageQueue* queue = m_link.GetQueue())
            queue->Remove(m_pMessage);
        QM_DELETE(m_pMessage);
        m_pMessage = nullptr;
    }
    m_link.Unlink();
}

void GameMessageHandler::Update(f32 seconds)
{
    if (!m_removeAtFirstUpdate) {
        // Zeroing the lifetime here makes the next update fall through to removal.
        if (m_keepOneMoreUpdate) {
            // The message survives this update.
            m_lifetime = 0.0f;
            m_keepOneMoreUpdate = 0;
            return;
        }
        if (m_lifetime > 0.0f) {
            // Example: with 0.5 s left, a 0.3 s update leaves 0.2. A second 0.3 s update goes to
            // -0.1, which is clamped to 0, and the handler is removed in that same call.
            m_lifetime -= seconds;
            if (m_lifetime < 0.0f)
                m_lifetime = 0.0f;
        }
        if (m_lifetime != 0.0f)
            return;
    }
    if (qmComponentContainer* owner = GetOwner())
        owner->RemoveComponent(this);
    GameMessageHandler* self = this;
    QM_DELETE(self);
}
