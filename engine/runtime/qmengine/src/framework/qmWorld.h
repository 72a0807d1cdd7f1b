// qmWorld: the top-level object of a game state. A world owns the
// environments (and through them the entities) of whatever is on screen; the
// game flow creates one per state through the world factory table, updates
// it every frame once it reports ready, and deletes it at the next switch.
//
// Every world embeds its physics system: the scenes it creates there are
// stepped once a frame after the environments update, and destroyed after
// the environments (and with them every body) have gone.
//
// A world made with a description copies the first 64 bytes of it (the
// world part: for the engine's worlds an asset name) into itself.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "memory/qmMemory.h"
#include "physics/qmPhysicsSystem.h"

class qmEnvironment;
class qmGameFlow;
class qmWorld;

// World types: the index of a state's world in the world factory table (and
// the Lua constants of the same names).
enum qmGameStateType : u32 {
    GAMESTATETYPE_QMFLASHWORLD = 0,
    GAMESTATETYPE_QMDEVBOOTWORLD = 1,
    GAMESTATETYPE_GEWORLD = 2,
    GAMESTATETYPE_QMSTDWORLD = 3,
    GAMESTATETYPE_QMWORLD = 4,
    GAMESTATETYPE_QMCHIPEMULATORWORLD = 5,
    GAMESTATETYPE_MENUWORLD = 6,
    GAMESTATETYPE_QMQUITSCREEN = 7,
    GAMESTATETYPE_GALLERYWORLD = 8,
    GAMESTATETYPE_QMBLANKWORLD = 9,
    GAMESTATETYPE_ENVTESTWORLD = 10,
    GAMESTATETYPE_COUNT = 11,
    GAMESTATETYPE_INVALID = 12,
};

// One entry of the world factory table: makes a world of its type from a
// state's world description.
class qmWorldFactory {
public:
    virtual ~qmWorldFactory() {}
    // (world description, a value the engine passes as null, the game flow)
    // -> a new world from the engine heap, or null.
    virtual qmWorld* Create(const void* description, void* unused, qmGameFlow* gameFlow) const = 0;
    // Bytes of its description the world reads.
    virtual u32 GetDescSize() const = 0;
};

// The creator of one world class. A class whose description is longer than
// the world part declares its size as kDescSize.
template <typename T>
class qmWorldCreator : public qmWorldFactory {
public:
    qmWorld* Create(const void* description, void* unused, qmGameFlow* gameFlow) const override;
    u32 GetDescSize() const override;
};

class qmWorld {
public:
    static constexpr u32 kDescPartSize = 64;

    // All members empty; the description's world part is copied when a
    // description is given. The second argument is not used.
    qmWorld(const void* description, void* unused, qmGameFlow* gameFlow);
    // Deletes every environment, then every physics scene, and leaves the
    // game flow's list.
    virtual ~qmWorld();
    qmWorld(const qmWorld&) = delete;
    qmWorld& operator=(const qmWorld&) = delete;

    // Once, right after creation.
    virtual void Init();
    // Each frame while the world is not ready.
    virtual void UpdateLoading();
    // One frame of a ready world: every environment in list order with the
    // frame time, then the physics scenes step with it.
    virtual void Update();
    // False while the world's content loads.
    virtual bool IsReady();

    // Appends the environment (through its own node); the world owns it.
    void AddEnvironment(qmEnvironment* environment);
    // Copies the first 64 bytes of the description; a null description is
    // reported and leaves the world part zero.
    void PopulateDescMembers(const void* description);

    qmList<qmEnvironment>& GetEnvironments() { return m_environments; }
    qmEnvironment* GetFirstEnvironment() const { return m_environments.GetFront(); }
    qmListNode<qmWorld>& GetGameFlowNode() { return m_gameFlowNode; }
    qmGameFlow* GetGameFlow() const { return m_pGameFlow; }
    qmPhysicsSystem& GetPhysicsSystem() { return m_physicsSystem; }
    // The copied world part (zero when the world was made without a
    // description); for the engine's worlds an asset name.
    const u8* GetDescPart() const { return m_descPart; }
    const char* GetDescText() const { return reinterpret_cast<const char*>(m_descPart); }

    // The time step of a world frame: the foundation job's smoothed frame
    // time (the job installs itself as the source while it exists), or 1/60 s
    // with no source.
    typedef f32 (*FrameTimeSource)();
    static void SetFrameTimeSource(FrameTimeSource source);
    static f32 GetFrameTime();
    static constexpr f32 kDefaultFrameTime = 1.0f / 60.0f;

protected:
    qmList<qmEnvironment> m_environments;
    qmListNode<qmWorld> m_gameFlowNode;
    qmGameFlow* m_pGameFlow;
    qmPhysicsSystem m_physicsSystem;
    // Zero-terminated copy: one byte past the 64 of the description.
    u8 m_descPart[kDescPartSize + 1];
};

template <typename T>
qmWorld* qmWorldCreator<T>::Create(const void* description, void* unused, qmGameFlow* gameFlow) const
{
    return QM_NEW(g_engineHeap) T(description, unused, gameFlow);
}

template <typename T>
u32 qmWorldCreator<T>::GetDescSize() const
{
    if constexpr (requires { T::kDescSize; })
        return T::kDescSize;
    else
        return qmWorld::kDescPartSize;
}
