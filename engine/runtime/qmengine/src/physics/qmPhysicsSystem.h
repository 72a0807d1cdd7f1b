// qmPhysicsSystem: the holder, embedded in every world, of up to eight physics
// scenes, each with an optional particle system and scene query. Worlds
// create scenes through it, address them by a small id (0, 1, ...; ids are
// never given back) and step them once a frame through Update.
//
// The particle system lies above physics in the layers: it installs a table
// of hooks (qmPhysicsSystem::SetParticleHooks) through which scenes create,
// update, flush and destroy their particle systems; with no hooks installed a
// scene asked for one gets none.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"

class qmParticleSystem;
class qmPhysicsScene;
class qmSceneQuery;

class qmPhysicsSystem {
public:
    enum { MAX_NUM_PHYSICS_SCENES = 8 };
    static constexpr u8 kInvalidSceneId = 0xFF;

    // What the particle system provides to the physics system.
    struct ParticleHooks {
        // A new particle system bound to the scene, with the three arguments.
        qmParticleSystem* (*create)(qmPhysicsScene* scene, s32 a, s32 b, s32 c) = nullptr;
        void (*update)(qmParticleSystem* particles, f32 t) = nullptr;
        // Deletes the managers released in the current frame.
        void (*flushReleasedManagers)(qmParticleSystem* particles) = nullptr;
        // Shuts it down and deletes it.
        void (*destroy)(qmParticleSystem* particles) = nullptr;
    };
    // Installs the hooks (null: none); process-wide.
    static void SetParticleHooks(const ParticleHooks* hooks);

    qmPhysicsSystem();
    // Nothing is destroyed here: the owner calls DestroyAll.
    ~qmPhysicsSystem() = default;
    qmPhysicsSystem(const qmPhysicsSystem&) = delete;
    qmPhysicsSystem& operator=(const qmPhysicsSystem&) = delete;

    // A new scene in the first free slot; kInvalidSceneId (reported) when all
    // eight are taken.
    u8 CreatePhysicsScene(s32 particleA, s32 particleB, s32 particleC, bool withParticleSystem, bool withSceneQuery);
    u8 CreateFullPhysicsScene(s32 particleA, s32 particleB, s32 particleC);

    // Null (reported) for an id that was never created.
    qmPhysicsScene* GetPhysicsScene(u8 id) const;
    qmSceneQuery* GetSceneQuery(u8 id) const;
    qmParticleSystem* GetParticleSystem(u8 id) const;
    u8 GetNumPhysicsScenes() const { return m_numScenes; }

    // Switches stepping of a slot on or off (an unknown id is ignored).
    void SetSceneActive(u8 id, bool active);

    void Update(f32 t) { StepScenes(t); }
    // Each active slot: its scene's Step when the scene is enabled, then its
    // scene query's EndStep.
    void StepScenes(f32 t);
    void UpdateParticleSystems(f32 t);
    void ResetParticleSystems();
    // Deletes every scene query, owned particle system and scene; the flags
    // stay, the system is not used again.
    void DestroyAll();

private:
    bool CheckId(u8 id, const char* message) const;

    u8 m_numScenes;
    u8 m_used[MAX_NUM_PHYSICS_SCENES];
    u8 m_active[MAX_NUM_PHYSICS_SCENES];
    qmPhysicsScene* m_scenes[MAX_NUM_PHYSICS_SCENES];
    qmSceneQuery* m_queries[MAX_NUM_PHYSICS_SCENES];
    qmParticleSystem* m_particles[MAX_NUM_PHYSICS_SCENES];
    u8 m_ownsParticles[MAX_NUM_PHYSICS_SCENES];
};

// Routes Bullet's allocations to the "Physics" heap; once at engine start.
void qmInstallPhysicsAllocator();
// The aligned allocation hook itself: size 0 is reported and gives null.
void* qmPhysicsAlignedAlloc(size_t size, int alignment);
void qmPhysicsFree(void* memory);
