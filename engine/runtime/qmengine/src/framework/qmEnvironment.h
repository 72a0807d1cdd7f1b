// qmEnvironment: the container a world keeps for one set of entities. It
// holds components of its own and a root entity whose subtree is the
// environment's entities; every frame it updates its components, then the
// whole entity tree under an identity frame of the foundation stack, and
// reaps the entities killed meanwhile.
//
// Component lookups on an environment match the exact type only: a component
// of a class derived from the wanted one is not found.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponentContainer.h"
#include "containers/qmList.h"

class frEnvironment;
class qmEntity;

class qmEnvironment : public qmComponentContainer {
public:
    // The root entity (no parent, this environment, id -1) is made from the
    // heap on top of the heap stack.
    qmEnvironment();
    // Clears the components, shuts down and deletes the root entity (and so
    // every entity), clears the components added meanwhile and leaves the
    // world's list.
    ~qmEnvironment() override;
    qmEnvironment(const qmEnvironment&) = delete;
    qmEnvironment& operator=(const qmEnvironment&) = delete;

    // ------------------------------------------------------------ container
    bool AddComponent(qmComponent* component, bool owned) override;
    bool RemoveComponent(qmComponent* component) override;
    // Exact type match (no base classes), then the sub-identity rule.
    qmComponent* FindComponent(qmComponentTypeId id, s32 subId = -1) override;
    u32 FindComponents(qmComponent** out, u32 max, qmComponentTypeId id, s32 subId = -1) override;
    // Environments have no child containers: null.
    qmComponentContainer* FindChildById(s32 id, bool recursive) override;
    const qmComponentContainer* FindChildById(s32 id, bool recursive) const override;

    // ------------------------------------------------------------ life
    // Polled by the world while it waits for the environment; nothing here.
    virtual void Poll();
    // Identity frame on an emptied foundation stack, every component in cell
    // order, the root entity's tree, reaping of dead entities, pop.
    virtual void Update(f32 seconds);
    virtual bool IsReady();
    // Hooks for derived environments; nothing here.
    virtual void Hook1(void* arg);
    virtual void Hook2(void* arg);
    // The gameplay form of this environment, or null for a plain one.
    virtual const frEnvironment* AsFrEnvironment() const { return nullptr; }

    // The root entity's FindByTypeId (null without a root).
    qmEntity* FindEntityByTypeId(s32 type);
    // Clears the components, then shuts down and deletes the root entity
    // (and its tree); the root becomes null.
    void DestroyRoot();
    qmEntity* GetRootEntity() const { return m_pRootEntity; }

    s32 GetId() const { return m_id; }
    void SetId(s32 id) { m_id = id; }
    u32 GetNumComponents() const { return m_numComponents; }
    const qmComponentCells& GetCells() const { return m_cells; }

    // The node that links the environment into its world's list; the world
    // appends it (qmWorld::AddEnvironment) and the destructor unlinks it.
    qmListNode<qmEnvironment>& GetWorldNode() { return m_worldNode; }

protected:
    s32 m_id;
    qmListNode<qmEnvironment> m_worldNode;
    qmEntity* m_pRootEntity;
    qmComponentCells m_cells;
    u32 m_numComponents;
};
