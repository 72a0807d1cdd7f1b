/*
 * Implements the environment's life. The constructor builds a root entity on the top heap and
 * names the allocation. Update wraps the component update, the entity tree update and the reaping
 * of dead entities in an identity frame of the foundation stack. Teardown clears components, shuts
 * down and deletes the root, and unlinks the environment from its world's list.
 */
#include "framework/qmEnvironment.h"

#include "framework/qmEntity.h"
#include "math/qmFoundationStack.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"

// The id stays -1 until SetId is called.
qmEnvironment::qmEnvironment() : m_id(-1), m_worldNode(this), m_pRootEntity(nullptr), m_numComponents(0)
{
    // If the allocation fails, the root stays null; FindEntityByTypeId, Update and DestroyRoot all
    // check for that.
    m_pRootEntity = QM_NEW_TOP qmEntity(nullptr, this, -1);
    if (m_pRootEntity)
        qmHeap::SetAllocName(m_pRootEntity, "Root Entity");
}

qmEnvironment::~qmEnvironment()
{
    DestroyRoot();
    // Components that the entities added on their way out.
    m_cells.Clear();
    m_numComponents = 0;
    // The list is null if the environment was never appended, and then there is nothing to unlink.
    if (qmList<qmEnvironment>* list = m_worldNode.GetList())
        list->Remove(&m_worldNode);
}

bool qmEnvironment::AddComponent(qmComponent* component, bool owned)
{
    return m_cells.Add(this, component, owned, m_numComponents);
}

bool qmEnvironment::RemoveComponent(qmComponent* component)
{
    return m_cells.Remove(component, m_numComponents);
}

qmComponent* qmEnvironment::FindComponent(qmComponentTypeId id, s32 subId)
{
    // A zero type id returns null without searching the cells.
    if (!id)
        return nullptr;
    return m_cells.Find(id, subId, qmComponentCells::kMatch_ExactType);
}

u32 qmEnvironment::FindComponents(qmComponent** out, u32 max, qmComponentTypeId id, s32 subId)
{
    if (!out || max == 0 || !id)
        return 0;
    return m_cells.FindAll(out, max, id, subId, qmComponentCells::kMatch_ExactType);
}

qmComponentContainer* qmEnvironment::FindChildById(s32, bool)
{
    return nullptr;
}

const qmComponentContainer* qmEnvironment::FindChildById(s32, bool) const
{
    return nullptr;
}

void qmEnvironment::Poll() {}

void qmEnvironment::Update(f32 seconds)
{
    // The Reset comes before the Push, so the stack holds only the identity frame while components
    // and entities update; the Pop below leaves it empty.
    qmFoundationStack::Reset();
    qmFoundationStack::Push(qmVec(0.0f, 0.0f, 0.0f), qmQuaternion(1.0f, 0.0f, 0.0f, 0.0f), qmVec(1.0f, 1.0f, 1.0f), 0);
    m_cells.UpdateAll(seconds);
    if (m_pRootEntity) {
        m_pRootEntity->Update(seconds);
        // Reaping runs after the whole tree has updated, so entities killed during this frame are
        // removed only at its end.
        m_pRootEntity->ReapDeadChildren();
    }
    qmFoundationStack::Pop();
}

bool qmEnvironment::IsReady()
{
    return true;
}

void qmEnvironment::Hook1(void*) {}

void qmEnvironment::Hook2(void*) {}

qmEntity* qmEnvironment::FindEntityByTypeId(s32 type)
{
    return m_pRootEntity ? m_pRootEntity->FindByTypeId(type) : nullptr;
}

void qmEnvironment::DestroyRoot()
{
    // Components are cleared before the root shuts down, so entity shutdown no longer sees them.
    m_cells.Clear();
    m_numComponents = 0;
    if (m_pRootEntity) {
        m_pRootEntity->Shutdown();
        QM_DELETE(m_pRootEntity);
        m_pRootEntity = nullptr;
    }
}
