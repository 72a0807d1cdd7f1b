// qmEntity: the engine's base game object. A node in a tree of entities owned
// by an environment, with a name, an id, a transform (orientation, position,
// scale), components and an optional main component: the physics body that
// then carries the entity's position and orientation.
//
// Every frame the environment updates its root entity, which updates its
// components and then its children, depth first, each child composing its
// transform with its parent's on the foundation stack. Entities are killed by
// setting a dead flag and are deleted by their parent after the whole tree
// has updated (ReapDeadChildren); no entity is deleted while its tree runs.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "component/qmComponentContainer.h"
#include "containers/qmList.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"
#include "network/qmNetObject.h"
#include "physics/qmPhysicsComponent.h"
#include "physics/qmPhysicsContact.h"

class qmEnvironment;
class frEntity;

class qmEntity : public qmComponentContainer {
public:
    // How the transform combines with the parent's (the low seven bits are
    // the foundation stack's composition flags).
    enum TransformFlags {
        kTransform_InheritPosition = 0x01,
        kTransform_InheritRotation = 0x02,
        kTransform_InheritScale = 0x04,
        kTransform_NoScalePosition = 0x08,
        kTransform_NoRotatePosition = 0x10,
        kTransform_NoComposeScale = 0x20,
        kTransform_NoComposeRotation = 0x40,
        // World-space queries and the body follow treat the entity as a
        // child of its parent.
        kTransform_Attached = 0x80,
    };

    enum { kNameSize = 32 };

    // The parent is stored, not linked: the creator calls AddChild.
    qmEntity(qmEntity* parent, qmEnvironment* environment, s32 id = -1);
    // The constructor of every entity factory: takes the description's
    // qmEntity part (position, scale, orientation, name) when desc is set.
    qmEntity(const void* desc, qmEntity* parent, qmEnvironment* environment);
    // A remote replica: adopts the network layer's replica under
    // construction as an owned component.
    qmEntity(qmNetReplicaTag, qmEntity* parent, qmEnvironment* environment);
    // Deletes the owned main component, the owned components and every child.
    ~qmEntity() override;
    qmEntity(const qmEntity&) = delete;
    qmEntity& operator=(const qmEntity&) = delete;

    // ------------------------------------------------------------ container
    bool AddComponent(qmComponent* component, bool owned) override;
    bool RemoveComponent(qmComponent* component) override;
    // The main component first, then the cells in order; a derived component
    // is found by the identity of any of its bases.
    qmComponent* FindComponent(qmComponentTypeId id, s32 subId = -1) override;
    u32 FindComponents(qmComponent** out, u32 max, qmComponentTypeId id, s32 subId = -1) override;
    // The first direct child with that id; none found and recursive: each
    // child in order is asked the same, first answer wins.
    qmEntity* FindChildById(s32 id, bool recursive) override;
    const qmEntity* FindChildById(s32 id, bool recursive) const override;

    // Puts the component in front of every other (updated first).
    bool InsertComponentFront(qmComponent* component, bool owned);

    // The typed lookups (null entity, none, or a failed type test: null).
    template <typename T>
    static T* GetComponent(qmEntity* entity, s32 subId = -1)
    {
        return qmGetComponent<T>(entity, subId);
    }
    template <typename T>
    static u32 GetComponents(T** out, u32 max, qmEntity* entity, s32 subId = -1);

    // ------------------------------------------------------------ life
    // Called just before the parent deletes the entity.
    virtual void Shutdown();
    // Body follow, components, then children (see the class comment).
    virtual void Update(f32 seconds);
    // Deletes dead descendants, deepest first, after the tree has updated.
    virtual void ReapDeadChildren();
    // Pushes the entity's world transform and updates the main component,
    // then every component in cell order.
    virtual void UpdateComponents(f32 seconds);
    // The main rigid body reports each contact here after OnCollision.
    virtual void OnBodyContact(const qmPhysicsContact& contact);
    // Hands the contact to the entity's physics actor character, if any.
    virtual void OnCollision(qmEntity* other, const qmPhysicsContact& contact);
    // Names longer than 31 characters are reported and cut to 31.
    virtual void WriteName(const char* name);
    virtual void NetUnpack(qmNetObject* netObject);
    virtual void NetPack(qmNetObject* netObject);
    // Calls OnKill, then marks the entity dead; the parent deletes it at its
    // next reaping.
    virtual void Kill(int reason = 0);
    virtual void OnKill();

    bool IsDead() const { return m_dead != 0; }
    // The gameplay entity this is, or null (a plain qmEntity).
    virtual frEntity* AsFrEntity() { return nullptr; }

    // Copies the description's qmEntity part (bytes 0-71).
    void PopulateDescMembers(const void* desc);

    // ------------------------------------------------------------ tree
    // Appends the child. Refused (reported) for null, for the entity itself
    // or one of its ancestors, and for a child still in another list.
    void AddChild(qmEntity* child);
    // Unlinks the child; destroy: Shutdown and delete it (while the tree is
    // updating or reaping the child is only marked dead and reaped after).
    // Otherwise the child's parent becomes null.
    void RemoveChild(qmEntity* child, bool destroy);
    // This entity or its first descendant (depth first) with that type id.
    qmEntity* FindByTypeId(s32 type);
    qmEntity* FindByNameHash(u32 hash);
    bool HasName(const char* name) const;

    qmEntity* GetParent() const { return m_pParent; }
    qmEnvironment* GetEnvironment() const { return m_pEnvironment; }
    u32 GetChildCount() const { return m_children.GetSize(); }
    // The first child, and the next sibling (null at the end).
    qmEntity* GetFirstChild() const { return m_children.GetFront(); }
    qmEntity* GetNextSibling() const;

    s32 GetId() const { return m_id; }
    void SetId(s32 id) { m_id = id; }
    s32 GetTypeId() const { return m_typeId; }
    void SetTypeId(s32 type) { m_typeId = type; }
    const char* GetName() const { return m_name; }
    u32 GetNameHash() const { return m_nameHash; }

    // ------------------------------------------------------------ main component
    // Makes an initialised physics component the main component (a second
    // one is added as an ordinary component). The entity's stored position
    // moves to the body and becomes an offset from it.
    bool Dock(qmPhysicsComponent* component, bool owned);
    // The main component: undocked, its position folded back into the
    // stored position. Any other component: RemoveComponent.
    bool Undock(qmComponent* component);
    qmPhysicsComponent* GetMainComponent() const { return m_mainComponent; }
    bool IsMainOwned() const { return m_mainOwned != 0; }
    u32 GetNumComponents() const { return m_numComponents; }
    const qmComponentCells& GetCells() const { return m_cells; }

    // ------------------------------------------------------------ collision masks
    // The main component's masks; reported and unchanged without one.
    void SetCollideAsAndWith(u64 collideAs, u64 collideWith);
    void SetCollideAs(u64 mask);
    void SetCollideWith(u64 mask);
    // Nothing without a main component.
    void AddCollideAs(u64 mask);
    void AddCollideWith(u64 mask);
    void RemoveCollideAs(u64 mask);
    void RemoveCollideWith(u64 mask);
    // 0 without a main component.
    u64 GetCollideAs() const;
    u64 GetCollideWith() const;

    // ------------------------------------------------------------ transform
    // The body's position when docked (the stored offset not added), else
    // the stored position.
    void GetPosition(qmVec& out) const;
    void GetLocalPosition(qmVec& out) const { out = m_position; }
    void GetOrientation(qmQuaternion& out) const;
    void GetLocalOrientation(qmQuaternion& out) const { out = m_orientation; }
    void GetScale(qmVec& out) const { out = m_scale; }
    u32 GetTransformFlags() const { return m_transformFlags; }
    void SetTransformFlags(u32 flags) { m_transformFlags = flags; }
    const qmVec& GetRequestedPosition() const { return m_requestedPosition; }
    bool IsTransformSet() const { return m_transformSet != 0; }
    bool IsInUpdate() const { return m_inUpdate != 0; }

    // Every setter marks the transform as set and, while the components
    // update, replaces the top of the foundation stack with the new world
    // transform.
    void SetPosition(const qmVec& position);
    // x and y go to the body (z 0) and z stays as the offset when docked.
    void SetPlanePosition(const qmVec& position);
    void SetLocalPosition(const qmVec& position);
    // Docked: the body moves by delta x the seconds of its next update.
    void Translate(const qmVec& delta);
    void SetScale(const qmVec& scale);
    void SetOrientation(const qmQuaternion& orientation);

    // ------------------------------------------------------------ world space
    // "Parent chain": a parent and the attached flag.
    void GetWorldTransformFull(qmVec& position, qmQuaternion& orientation, qmVec& scale, bool includeBody) const;
    // As above with the body, using the parent whenever the entity has one
    // and any transform flag.
    void GetWorldTransform(qmVec& position, qmQuaternion& orientation, qmVec& scale) const;
    void GetWorldPositionOnly(qmVec& out) const;
    void LocalToWorldPoint(qmVec& out, const qmVec& point) const;
    void GetWorldPosition(qmVec& out, bool includeOffset) const;
    void WorldToLocalPoint(qmVec& out, const qmVec& point) const;
    void LocalToWorldRotation(qmQuaternion& out, const qmQuaternion& q) const;
    void WorldToLocalRotation(qmQuaternion& out, const qmQuaternion& q) const;

protected:
    // The frame the components and children are updated under: stored
    // values, composed with the body when docked.
    void ComputeUpdateTransform(qmVec& position, qmQuaternion& orientation, qmVec& scale) const;
    // Pushes the given frame with the transform flags and updates the main
    // component (main) and/or the listed components (listed) with the
    // in-update flag set. Setters called meanwhile do not replace the frame.
    void UpdateComponentsInFrame(f32 seconds, const qmVec& position, const qmQuaternion& orientation,
                                 const qmVec& scale, bool main, bool listed);

private:
    void InitDefaults(qmEntity* parent, qmEnvironment* environment);
    void GetLocalPart(qmVec& position, qmQuaternion& orientation, bool includeBody) const;
    bool HasParentChain() const;
    void OnTransformSet();
    bool HasBodyMoved() const;
    // This entity or an ancestor is updating or reaping its children.
    bool IsTreeBusy() const;
    bool IsAncestorOrSelf(const qmEntity* entity) const;
    void DeleteChild(qmEntity* child);

    s32 m_id;
    qmListNode<qmEntity> m_siblingNode;
    qmEntity* m_pParent;
    qmList<qmEntity> m_children;
    qmPhysicsComponent* m_mainComponent;
    u8 m_mainOwned;
    qmComponentCells m_cells;
    u32 m_numComponents;
    qmEnvironment* m_pEnvironment;
    char m_name[kNameSize];
    qmQuaternion m_orientation;
    qmVec m_position;
    qmVec m_scale;
    u32 m_transformFlags;
    s32 m_typeId;
    u32 m_nameHash;
    qmVec m_requestedPosition;
    qmVec m_lastBodyPosition;
    qmQuaternion m_lastBodyOrientation;
    u8 m_transformSet;
    u8 m_inUpdate;
    u8 m_dead;
    // Set while Update or ReapDeadChildren walks the children.
    u8 m_busy;
    // Foundation stack depth after the components' frame was pushed (0:
    // nothing pushed), so a setter replaces only that frame.
    s32 m_updateStackDepth;
};

template <typename T>
u32 qmEntity::GetComponents(T** out, u32 max, qmEntity* entity, s32 subId)
{
    if (!entity || !out || max == 0)
        return 0;
    const qmComponentTypeId id = T::GetStaticTypeId();
    u32 count = 0;
    auto take = [&](qmComponent* component) {
        if (qmComponentCells::Matches(component, id, subId, qmComponentCells::kMatch_IsType))
            out[count++] = static_cast<T*>(component);
        return count == max;
    };
    if (!take(entity->m_mainComponent))
        entity->m_cells.ForEach(take);
    return count;
}
