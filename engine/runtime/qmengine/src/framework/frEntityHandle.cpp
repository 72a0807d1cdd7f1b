/*
 * Keeps each entity's singly linked list of watching handles: SetTarget pushes a handle at the
 * head, and Unlink walks the links to take it out. A list handle that loses its target also leaves
 * the outside list it sits in.
 */
#include "framework/frEntityHandle.h"

#include "framework/frEntity.h"

frEntityHandle::~frEntityHandle()
{
    Unlink();
}

void frEntityHandle::Unlink()
{
    if (m_pTarget) {
        // The loop walks pointers to links rather than handles, so taking out the head and taking
        // out an inner handle are the same step.
        for (frEntityHandle** link = &m_pTarget->m_handles; *link; link = &(*link)->m_pNext) {
            if (*link == this) {
                *link = m_pNext;
                break;
            }
        }
    }
    m_pNext = nullptr;
    m_pTarget = nullptr;
}

void frEntityHandle::SetTarget(frEntity* entity)
{
    Unlink();
    if (!entity || entity->m_dying)
        return;
    m_pTarget = entity;
    m_pNext = entity->m_handles;
    entity->m_handles = this;
}

frEntityListHandle::~frEntityListHandle()
{
    LeaveList();
}

void frEntityListHandle::LeaveList()
{
    if (qmList<frEntityListHandle>* list = m_node.GetList())
        list->Remove(&m_node);
}

void frEntityListHandle::OnTargetDestroyed()
{
    LeaveList();
    Unlink();
}
