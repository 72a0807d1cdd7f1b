// Test doubles shared by the framework suites: a physics body that keeps a
// world position and converts it like a real body, a three-level component
// chain, components that log their calls, and an entity that logs its
// shutdown and deletion.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/qmEntity.h"
#include "math/qmFoundationStack.h"
#include "memory/qmMemory.h"
#include "physics/qmPhysicsComponent.h"
#include "support/MathExpect.h"

typedef std::vector<std::string> CallLog;

// A body with a world position. Like the real bodies, its position and
// orientation are read and written in the parent's space when the owner is
// attached. AddVelocity moves it by velocity x seconds at its next Update.
class FakeBody : public qmPhysicsComponent {
public:
    explicit FakeBody(const qmVec& world = qmVec(), bool initialized = true)
        : m_world(world), m_initialized(initialized)
    {
    }

    bool HasBody() const override { return m_initialized; }
    void GetOrientation(qmQuaternion& out) const override
    {
        if (const qmEntity* owner = Owner())
            owner->WorldToLocalRotation(out, m_orientation);
        else
            out = m_orientation;
    }
    void GetPosition(qmVec& out) const override
    {
        if (const qmEntity* owner = Owner())
            owner->WorldToLocalPoint(out, m_world);
        else
            out = m_world;
    }
    void SetPosition(const qmVec& position) override
    {
        if (const qmEntity* owner = Owner())
            owner->LocalToWorldPoint(m_world, position);
        else
            m_world = position;
    }
    void SetOrientation(const qmQuaternion& orientation) override
    {
        if (const qmEntity* owner = Owner())
            owner->LocalToWorldRotation(m_orientation, orientation);
        else
            m_orientation = orientation;
    }
    void AddVelocity(const qmVec& velocity) override { m_pending += velocity; }
    void Update(f32 seconds) override
    {
        ++m_updates;
        if (m_pending != qmVec()) {
            qmVec position;
            GetPosition(position);
            SetPosition(position + m_pending * seconds);
            m_pending = qmVec();
        }
    }
    void Pause() override {}
    void Resume() override {}
    bool IsPaused() const override { return false; }
    void StoreVelocity() override {}
    void SetCollisionMask(const qmCollisionMask& mask) override
    {
        m_mask = mask;
        ++m_maskWrites;
    }
    const qmCollisionMask* GetCollisionMask() const override { return &m_mask; }
    u64 GetCollideAs() const override { return m_mask.GetCollideAs(); }
    u64 GetCollideWith() const override { return m_mask.GetCollideWith(); }

    const qmEntity* Owner() const { return static_cast<const qmEntity*>(GetOwner()); }

    qmVec m_world;
    qmQuaternion m_orientation;
    qmVec m_pending;
    qmCollisionMask m_mask;
    bool m_initialized;
    int m_updates = 0;
    int m_maskWrites = 0;
};

// Logs its updates, docks and deletion under a name; optionally runs an
// action during its update.
class LogComponent : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    LogComponent(CallLog* log, const std::string& name, s32 subId = -1) : m_log(log), m_name(name), m_subId(subId) {}
    ~LogComponent() override
    {
        if (m_log)
            m_log->push_back("~" + m_name);
    }
    s32 GetSubId() const override { return m_subId; }
    void Update(f32) override
    {
        if (m_log)
            m_log->push_back(m_name);
        if (m_onUpdate)
            m_onUpdate(this);
    }
    void OnDock() override
    {
        m_ownerAtDock = GetOwner();
        if (m_log)
            m_log->push_back("dock " + m_name);
    }
    void OnUndock() override
    {
        m_ownerAtUndock = GetOwner();
        if (m_log)
            m_log->push_back("undock " + m_name);
    }

    CallLog* m_log;
    std::string m_name;
    s32 m_subId;
    void (*m_onUpdate)(LogComponent*) = nullptr;
    void* m_user = nullptr;
    qmComponentContainer* m_ownerAtDock = nullptr;
    qmComponentContainer* m_ownerAtUndock = nullptr;
};

// A three-level chain below LogComponent.
class MidComponent : public LogComponent {
    QM_COMPONENT_TYPE(LogComponent)

public:
    using LogComponent::LogComponent;
};

class LeafComponent : public MidComponent {
    QM_COMPONENT_TYPE(MidComponent)

public:
    using MidComponent::MidComponent;
};

// An entity that logs its component pass, shutdown and deletion.
class LogEntity : public qmEntity {
public:
    LogEntity(CallLog* log, const std::string& name, qmEntity* parent = nullptr)
        : qmEntity(parent, nullptr, -1), m_log(log), m_label(name)
    {
        if (parent)
            parent->AddChild(this);
    }
    ~LogEntity() override { m_log->push_back("delete " + m_label); }
    void Shutdown() override { m_log->push_back("shutdown " + m_label); }
    void UpdateComponents(f32 seconds) override
    {
        m_log->push_back("components " + m_label);
        qmEntity::UpdateComponents(seconds);
    }

    CallLog* m_log;
    std::string m_label;
};

// Made on the engine's heap, as the engine's own components and entities are.
inline LogComponent* NewLog(CallLog* log, const std::string& name, s32 subId = -1)
{
    return QM_NEW(s_miscHeap) LogComponent(log, name, subId);
}

inline LogEntity* NewEntity(CallLog* log, const std::string& name, qmEntity* parent)
{
    return QM_NEW(s_miscHeap) LogEntity(log, name, parent);
}

// Every entity suite starts from the environment's frame: the stack reset to
// one identity frame.
class FoundationFrame {
public:
    FoundationFrame()
    {
        qmFoundationStack::Reset();
        qmFoundationStack::Push(qmVec(), qmQuaternion(), qmVec(1.0f, 1.0f, 1.0f), 0);
    }
    ~FoundationFrame() { qmFoundationStack::Reset(); }
};

// Frames composed down the entity tree are compared this loosely.
constexpr float kFrameTolerance = 1e-4f;
