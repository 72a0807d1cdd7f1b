// qmControllerManager: the box characters of one physics scene in 16
// priority lists, driven in fixed passes around each scene step. The
// pre-pass (before the world step) runs each pass over every list, 0 to 15,
// head to tail, before the next pass starts: integrate and reset, push probe,
// push propagation, horizontal push moves, vertical push moves, own moves.
// The post-pass (after the contact dispatch) hands every component its
// controller's contact flags.
//
// Embedded in qmPhysicsScene; nodes on the "Engine" heap. Game thread only.
#pragma once

#include "base/qmTypes.h"

class qmBoxCharacterComponent;

#define QM_CONTROLLER_MANAGER_LIST_COUNT 16

class qmControllerManager {
public:
    struct Node {
        u32 list;
        qmBoxCharacterComponent* component;
        Node* previous;
        Node* next;
    };
    struct List {
        Node* head = nullptr;
        Node* tail = nullptr;
        u32 count = 0;
    };

    qmControllerManager() = default;
    // Frees the nodes left (the components are not touched).
    ~qmControllerManager();
    qmControllerManager(const qmControllerManager&) = delete;
    qmControllerManager& operator=(const qmControllerManager&) = delete;

    // Appends the component to the priority's list. A priority above 15 is
    // reported ("priority < QM_CONTROLLER_MANAGER_LIST_COUNT") and nothing
    // added.
    void Add(qmBoxCharacterComponent* component, u32 priority);
    // Unlinks and frees the first node of the component in that list (the
    // same report for a priority above 15).
    void Remove(qmBoxCharacterComponent* component, u32 priority);

    void PrePass();
    void PostPass();

    const List& GetList(u32 priority) const { return m_lists[priority < QM_CONTROLLER_MANAGER_LIST_COUNT ? priority : 0]; }
    u32 GetCount() const;

private:
    List m_lists[QM_CONTROLLER_MANAGER_LIST_COUNT];
};
