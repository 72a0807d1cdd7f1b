// qmParticleSystem: a world's particle system, created with its physics scene
// by qmPhysicsSystem (through the hooks InstallPhysicsHooks gives it). This
// is its least form: it is bound to its scene, keeps the three creation
// values, counts its updates and has no managers yet.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"

class qmPhysicsScene;

class qmParticleSystem {
public:
    qmParticleSystem(qmPhysicsScene* scene, s32 a, s32 b, s32 c);
    ~qmParticleSystem() = default;
    qmParticleSystem(const qmParticleSystem&) = delete;
    qmParticleSystem& operator=(const qmParticleSystem&) = delete;

    void Update(f32 t);
    // Deletes the managers released in the current frame.
    void FlushReleasedManagers();
    // Before it is deleted.
    void Shutdown();

    qmPhysicsScene* GetScene() const { return m_scene; }
    u32 GetUpdateCount() const { return m_updates; }
    bool IsShutDown() const { return m_shutDown != 0; }

    // Lets qmPhysicsSystem create, update, flush and delete particle systems
    // (once at engine start; again does no harm).
    static void InstallPhysicsHooks();

private:
    qmPhysicsScene* m_scene;
    s32 m_values[3];
    u32 m_updates;
    u8 m_shutDown;
};
