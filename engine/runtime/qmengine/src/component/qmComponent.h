// qmComponent: the base of every behaviour an entity or an environment
// carries beyond its transform. A component belongs to one container at a
// time (its owner), which updates it once per frame and, when it holds it as
// owned, deletes it.
//
// Components are found again by a type identity that needs no run-time type
// information: the address of a one-byte static private to each class. A
// class declares its identity with QM_COMPONENT_TYPE, naming its direct base:
//
//   class qmFooComponent : public qmComponent {
//       QM_COMPONENT_TYPE(qmComponent)
//   public:
//       ...
//   };
//
// IsType(id) then holds for the class's own identity and for that of every
// base up the chain; the bare qmComponent has no identity (null), and null
// never matches.
#pragma once

#include <cstddef>

#include "base/qmTypes.h"

class qmComponentContainer;

// Opaque, non-null per component class; null is the base's identity.
typedef const void* qmComponentTypeId;

// Declares the component type identity of the class it is placed in. Leaves
// the class body in public access.
#define QM_COMPONENT_TYPE(Base)                                                              \
public:                                                                                      \
    static qmComponentTypeId GetStaticTypeId() { return &s_qmComponentTypeByte; }           \
    static bool IsTypeInChain(qmComponentTypeId id)                                          \
    {                                                                                        \
        return id == &s_qmComponentTypeByte || Base::IsTypeInChain(id);                      \
    }                                                                                        \
    qmComponentTypeId GetTypeId() const override { return GetStaticTypeId(); }              \
    bool IsType(qmComponentTypeId id) const override { return id != nullptr && IsTypeInChain(id); } \
                                                                                             \
private:                                                                                     \
    static inline u8 s_qmComponentTypeByte = 0;                                              \
                                                                                             \
public:

class qmComponent {
public:
    enum { kDefaultFlags = 7 };

    qmComponent();
    // A component made for one owner; it may only be added to that owner.
    explicit qmComponent(qmComponentContainer* owner);
    // Neither leaves the container nor deletes anything: remove a docked
    // component before deleting it.
    virtual ~qmComponent();
    qmComponent(const qmComponent&) = delete;
    qmComponent& operator=(const qmComponent&) = delete;

    virtual void Update(f32 seconds);
    // Null: the base has no identity.
    virtual qmComponentTypeId GetTypeId() const;
    // True when id is non-null and equals GetTypeId().
    virtual bool IsType(qmComponentTypeId id) const;
    // Tells several components of one type apart; -1 = no sub-identity.
    virtual s32 GetSubId() const;
    virtual void SetFlags(s32 flags);
    // Called after the owner has been set.
    virtual void OnDock();
    // Called before the owner is cleared.
    virtual void OnUndock();

    qmComponentContainer* GetOwner() const { return m_pOwner; }
    // Set by the container when the component is added or docked.
    void SetOwner(qmComponentContainer* owner) { m_pOwner = owner; }
    s32 GetFlags() const { return m_flags; }

    // The chain test of the base (no identity of its own).
    static qmComponentTypeId GetStaticTypeId() { return nullptr; }
    static bool IsTypeInChain(qmComponentTypeId) { return false; }

    // The first T held by the owner of component (null component, no owner
    // or no such component: null). Defined with the container interface.
    template <typename T>
    static T* FindSiblingComponent(const qmComponent* component, s32 subId = -1);

private:
    qmComponentContainer* m_pOwner;
    s32 m_flags;
};
