// frEntityHandle: a watching reference to an frEntity. The target keeps a
// singly linked list of the handles that watch it (newest at the head) and,
// when it is destroyed, tells each of them through OnTargetDestroyed, the
// oldest link first. A handle never points at a destroyed entity: before
// OnTargetDestroyed is called the handle has left the list and its target is
// null, so the callback may delete the handle or give it a new target. A
// dying entity accepts no new handles.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"

class frEntity;

class frEntityHandle {
public:
    frEntityHandle() : m_pNext(nullptr), m_pTarget(nullptr) {}
    // Leaves the target's list.
    virtual ~frEntityHandle();
    frEntityHandle(const frEntityHandle&) = delete;
    frEntityHandle& operator=(const frEntityHandle&) = delete;

    // Called while the target is being destroyed, after the handle has left
    // the target's list.
    virtual void OnTargetDestroyed() {}

    // Leaves the old target's list; a non-null entity becomes the target and
    // the handle goes to the head of its list (an entity being destroyed
    // leaves the handle without target).
    void SetTarget(frEntity* entity);
    void Clear() { SetTarget(nullptr); }
    frEntity* GetTarget() const { return m_pTarget; }
    frEntityHandle* GetNext() const { return m_pNext; }

protected:
    // Leaves the target's list; target and next become null.
    void Unlink();

private:
    friend class frEntity;

    frEntityHandle* m_pNext;
    frEntity* m_pTarget;
};

// A handle that is also an element of a list kept by someone else (the
// riding handle of an frEntity); the target's destruction takes it out of
// that list too.
class frEntityListHandle : public frEntityHandle {
public:
    frEntityListHandle() : m_node(this) {}
    ~frEntityListHandle() override;

    void OnTargetDestroyed() override;

    qmListNode<frEntityListHandle>& GetNode() { return m_node; }
    // Leaves the list it is in, if any.
    void LeaveList();

private:
    qmListNode<frEntityListHandle> m_node;
};
