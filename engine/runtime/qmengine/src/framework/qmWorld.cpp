/*
 * Base world: it copies a fixed prefix of its description, owns a list of environments and a
 * physics system, and links itself into a game-flow list through its own node. Update advances
 * animations, then each environment in list order, then physics, all with one frame time. That
 * time comes from a global source that may be set, or from a default when none is. The destructor
 * deletes the environments, destroys the physics objects and unlinks the node.
 */
#include "framework/qmWorld.h"

#include <atomic>
#include <cstring>

#include "base/qmAssert.h"
#include "framework/qmEnvironment.h"
#include "render/qmAnim.h"
#include "render/qmPerfHud.h"

qmWorld::qmWorld(const void* description, void*, qmGameFlow* gameFlow) : m_gameFlowNode(this), m_pGameFlow(gameFlow)
{
    // Without a description the part stays all zeros.
    std::memset(m_descPart, 0, sizeof(m_descPart));
    if (description)
        PopulateDescMembers(description);
}

qmWorld::~qmWorld()
{
    // Each environment leaves the list through its own node as it goes.
    while (qmListNode<qmEnvironment>* node = m_environments.GetHead()) {
        qmEnvironment* environment = node->GetData();
        m_environments.Remove(node);
        QM_DELETE(environment);
    }
    m_physicsSystem.DestroyAll();
    // Unlinking keeps the holding list from keeping a node inside a destroyed world.
    if (qmList<qmWorld>* list = m_gameFlowNode.GetList())
        list->Remove(&m_gameFlowNode);
}

void qmWorld::Init() {}

void qmWorld::UpdateLoading() {}

void qmWorld::Update()
{
    const f32 seconds = GetFrameTime();
    // Frames whose images arrived become drawable before anything updates.
    qmAnim::Update();
    for (qmListNode<qmEnvironment>* node = m_environments.GetHead(); node; node = node->GetNext())
        if (qmEnvironment* environment = node->GetData())
            environment->Update(seconds);
    // The marker lasts to the end of the function, so it spans only the physics update.
    qmPerfHudScopedMarker marker("bullet");
    m_physicsSystem.Update(seconds);
}

bool qmWorld::IsReady() { return true; }

void qmWorld::AddEnvironment(qmEnvironment* environment)
{
    QM_ASSERT(environment);
    if (!environment)
        return;
    // The environment's own node is linked, and the destructor later deletes every linked
    // environment.
    m_environments.PushBack(&environment->GetWorldNode());
}

void qmWorld::PopulateDescMembers(const void* description)
{
    QM_ASSERT_TEXT(description != nullptr, "description != NULL",
                   "qmWorld::PopulateDescMembers() Null description used, you will need to handle this in your "
                   "construtor");
    if (!description)
        return;
    std::memcpy(m_descPart, description, kDescPartSize);
    // The byte after the copied prefix is set to 0, so the part always ends in a terminator.
    m_descPart[kDescPartSize] = 0;
}

namespace {

// Atomic, so the source may be set from one thread while another reads it without a data race.
std::atomic<qmWorld::FrameTimeSource> s_frameTimeSource{nullptr};

}  // namespace

void qmWorld::SetFrameTimeSource(FrameTimeSource source) { s_frameTimeSource.store(source); }

f32 qmWorld::GetFrameTime()
{
    if (FrameTimeSource source = s_frameTimeSource.load())
        return source();
    return kDefaultFrameTime;
}
