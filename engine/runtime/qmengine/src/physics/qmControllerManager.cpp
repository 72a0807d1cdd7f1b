/*
 * Keeps box character components in 16 per-priority, doubly linked lists of heap nodes and walks
 * them in fixed passes. Add appends to the tail of the list for its priority, and Remove unlinks
 * the first matching node. PrePass and PostPass call the component hooks so that each pass
 * finishes over every list, lowest priority first, before the next pass begins.
 */
#include "physics/qmControllerManager.h"

#include "base/qmAssert.h"
#include "memory/qmMemory.h"
#include "physics/qmBoxCharacterComponent.h"

qmControllerManager::~qmControllerManager()
{
    for (List& list : m_lists) {
        while (Node* node = list.head) {
            list.head = node->next;
            // Only the nodes are freed; the components they point to are left alone.
            QM_DELETE(node);
        }
        list.tail = nullptr;
        list.count = 0;
    }
}

void qmControllerManager::Add(qmBoxCharacterComponent* component, u32 priority)
{
    QM_ASSERT_TEXT(priority < QM_CONTROLLER_MANAGER_LIST_COUNT, "priority < QM_CONTROLLER_MANAGER_LIST_COUNT", "%s",
                   "qmControllerManager::Add(ERROR) the priority is above 15\n");
    // The priority is checked again after the assert, so a value of 16 or more never indexes past
    // m_lists where the assert does not stop execution. A null component is dropped without a
    // report.
    if (priority >= QM_CONTROLLER_MANAGER_LIST_COUNT || !component)
        return;
    Node* node = QM_NEW(g_engineHeap) Node{priority, component, nullptr, nullptr};
    // A failed allocation returns quietly and leaves the list unchanged.
    if (!node)
        return;
    List& list = m_lists[priority];
    // Appending at the tail keeps insertion order within a priority, and the passes follow that
    // order.
    node->previous = list.tail;
    if (list.tail)
        list.tail->next = node;
    else
        list.head = node;
    list.tail = node;
    ++list.count;
}

void qmControllerManager::Remove(qmBoxCharacterComponent* component, u32 priority)
{
    QM_ASSERT_TEXT(priority < QM_CONTROLLER_MANAGER_LIST_COUNT, "priority < QM_CONTROLLER_MANAGER_LIST_COUNT", "%s",
                   "qmControllerManager::Remove(ERROR) the priority is above 15\n");
    if (priority >= QM_CONTROLLER_MANAGER_LIST_COUNT)
        return;
    List& list = m_lists[priority];
    // Only the first node for the component is removed, so a component added twice stays listed
    // once. A component that is not found changes nothing.
    for (Node* node = list.head; node; node = node->next) {
        if (node->component != component)
            continue;
        if (node->previous)
            node->previous->next = node->next;
        else
            list.head = node->next;
        if (node->next)
            node->next->previous = node->previous;
        else
            list.tail = node->previous;
        --list.count;
        QM_DELETE(node);
        return;
    }
}

u32 qmControllerManager::GetCount() const
{
    u32 count = 0;
    // Sums the per-list counts kept by Add and Remove instead of walking the nodes.
    for (const List& list : m_lists)
        count += list.count;
    return count;
}

namespace {

// Runs f on every component, lists 0 to 15, head to tail.
template <typename F>
void ForEachController(qmControllerManager::List* lists, F f)
{
    for (u32 l = 0; l < QM_CONTROLLER_MANAGER_LIST_COUNT; ++l)
        for (qmControllerManager::Node* node = lists[l].head; node; node = node->next)
            if (node->component)
                f(node->component);
}

}  // namespace

void qmControllerManager::PrePass()
{
    // Each call runs its lambda over every component before the next call starts. All components
    // integrate and reset before any of them probes, and every push move ends before any
    // component's own move (pass 0).
    ForEachController(m_lists, [](qmBoxCharacterComponent* c) {
        c->IntegrateVelocity();
        c->ResetControllerStep();
    });
    ForEachController(m_lists, [](qmBoxCharacterComponent* c) { c->ProbePushes(); });
    ForEachController(m_lists, [](qmBoxCharacterComponent* c) { c->PropagatePushes(); });
    ForEachController(m_lists, [](qmBoxCharacterComponent* c) { c->MovePass(1); });
    ForEachController(m_lists, [](qmBoxCharacterComponent* c) { c->MovePass(2); });
    ForEachController(m_lists, [](qmBoxCharacterComponent* c) { c->MovePass(0); });
}

void qmControllerManager::PostPass()
{
    // Runs after the step, so the flags reflect that step's moves.
    ForEachController(m_lists, [](qmBoxCharacterComponent* c) { c->TakeContacts(); });
}
