/*
 * Hands qmPhysicsSystem four free functions through which it creates, updates, flushes and
 * destroys particle systems; the system itself only counts updates and records shutdown.
 */
#include "particles/qmParticleSystem.h"

#include "memory/qmMemory.h"
#include "physics/qmPhysicsSystem.h"

namespace {

qmParticleSystem* CreateForScene(qmPhysicsScene* scene, s32 a, s32 b, s32 c)
{
    // Allocated on the physics heap with QM_NEW, so DestroySystem releases it with QM_DELETE.
    return QM_NEW(g_physicsHeap) qmParticleSystem(scene, a, b, c);
}

void UpdateSystem(qmParticleSystem* particles, f32 t) { particles->Update(t); }

void FlushSystem(qmParticleSystem* particles) { particles->FlushReleasedManagers(); }

void DestroySystem(qmParticleSystem* particles)
{
    // Shutdown is called before the delete, the order the header asks for.
    particles->Shutdown();
    QM_DELETE(particles);
}

}  // namespace

qmParticleSystem::qmParticleSystem(qmPhysicsScene* scene, s32 a, s32 b, s32 c)
    : m_scene(scene), m_values{a, b, c}, m_updates(0), m_shutDown(0)
{
}

void qmParticleSystem::Update(f32) { ++m_updates; }

void qmParticleSystem::FlushReleasedManagers() {}

void qmParticleSystem::Shutdown() { m_shutDown = 1; }

void qmParticleSystem::InstallPhysicsHooks()
{
    qmPhysicsSystem::ParticleHooks hooks;
    hooks.create = &CreateForScene;
    hooks.update = &UpdateSystem;
    hooks.flushReleasedManagers = &FlushSystem;
    hooks.destroy = &DestroySystem;
    qmPhysicsSystem::SetParticleHooks(&hooks);
}
