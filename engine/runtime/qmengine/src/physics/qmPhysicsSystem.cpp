/*
 * Keeps a fixed table of up to eight physics-scene slots, each holding a scene, an optional scene
 * query and an optional particle system under one small id. CreatePhysicsScene fills a slot, the
 * getters check the id before reading it, and the per-frame calls walk slots 0 to m_numScenes-1,
 * skipping empty or inactive ones. Particle systems are reached only through a process-wide hook
 * table, so every call into them first checks the matching hook. DestroyAll frees each slot's
 * contents in a fixed order.
 */
#include "physics/qmPhysicsSystem.h"

#include <cstring>

#include "base/qmAssert.h"
#include "memory/qmMemory.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmSceneQuery.h"

namespace {

// One table for every qmPhysicsSystem in the process; all hooks start null, so particle calls are
// skipped until SetParticleHooks installs some.
qmPhysicsSystem::ParticleHooks s_particleHooks;

}  // namespace

void qmPhysicsSystem::SetParticleHooks(const ParticleHooks* hooks)
{
    // The table is copied, so the caller's struct need not outlive the call; null puts back
    // all-null hooks.
    s_particleHooks = hooks ? *hooks : ParticleHooks();
}

qmPhysicsSystem::qmPhysicsSystem() : m_numScenes(0)
{
    std::memset(m_used, 0, sizeof(m_used));
    std::memset(m_active, 0, sizeof(m_active));
    std::memset(m_scenes, 0, sizeof(m_scenes));
    std::memset(m_queries, 0, sizeof(m_queries));
    std::memset(m_particles, 0, sizeof(m_particles));
    std::memset(m_ownsParticles, 0, sizeof(m_ownsParticles));
}

u8 qmPhysicsSystem::CreatePhysicsScene(s32 particleA, s32 particleB, s32 particleC, bool withParticleSystem,
                                       bool withSceneQuery)
{
    // Takes the first slot below m_numScenes whose used flag is clear, else the one just past
    // them: with slots 0-2 used, index 3 is chosen and m_numScenes becomes 4.
    u32 nNextFreeIndex = m_numScenes;
    for (u32 i = 0; i < m_numScenes; ++i) {
        if (!m_used[i]) {
            nNextFreeIndex = i;
            break;
        }
    }
    QM_ASSERT_TEXT(nNextFreeIndex < MAX_NUM_PHYSICS_SCENES, "nNextFreeIndex < MAX_NUM_PHYSICS_SCENES", "%s",
                   "qmPhysicsSystem::CreatePhysicsScene(ERROR) Maximum number of Physics Scenes Reached");
    // Reached when all eight slots are used and the search yielded 8.
    if (nNextFreeIndex >= MAX_NUM_PHYSICS_SCENES)
        return kInvalidSceneId;
    qmPhysicsScene* scene = QM_NEW(g_physicsHeap) qmPhysicsScene(this);
    if (!scene)
        return kInvalidSceneId;
    const u8 id = static_cast<u8>(nNextFreeIndex);
    if (id >= m_numScenes)
        m_numScenes = id + 1;
    m_used[id] = 1;
    m_active[id] = 1;
    m_scenes[id] = scene;
    m_particles[id] = nullptr;
    m_ownsParticles[id] = 0;
    // The slot owns, and DestroyAll destroys, the particle system only when the create hook
    // returned one.
    if (withParticleSystem && s_particleHooks.create) {
        m_particles[id] = s_particleHooks.create(scene, particleA, particleB, particleC);
        m_ownsParticles[id] = m_particles[id] ? 1 : 0;
    }
    // Built on the engine heap, not the scene's physics heap; it holds the scene pointer.
    m_queries[id] = withSceneQuery ? QM_NEW(g_engineHeap) qmSceneQuery(scene) : nullptr;
    return id;
}

u8 qmPhysicsSystem::CreateFullPhysicsScene(s32 particleA, s32 particleB, s32 particleC)
{
    return CreatePhysicsScene(particleA, particleB, particleC, true, true);
}

bool qmPhysicsSystem::CheckId(u8 id, const char* message) const
{
    // The MAX_NUM_PHYSICS_SCENES bound keeps m_used indexed in range; message is a printf format
    // that receives id as %d.
    const bool exists = id < m_numScenes && id < MAX_NUM_PHYSICS_SCENES && m_used[id];
    QM_ASSERT_TEXT(exists, "nPhysicsSceneID < m_nNumPhysicsScenes && m_physicsSceneUsed[nPhysicsSceneID]", message,
                   static_cast<int>(id));
    return exists;
}

qmPhysicsScene* qmPhysicsSystem::GetPhysicsScene(u8 id) const
{
    if (!CheckId(id, "qmPhysicsSystem::GetPhysicsScene(ERROR) Physics Scene ID %d does not exist."))
        return nullptr;
    return m_scenes[id];
}

qmSceneQuery* qmPhysicsSystem::GetSceneQuery(u8 id) const
{
    if (!CheckId(id, "qmPhysicsSystem::GetSceneQuery(ERROR) Physics Scene ID %d does not exist."))
        return nullptr;
    return m_queries[id];
}

qmParticleSystem* qmPhysicsSystem::GetParticleSystem(u8 id) const
{
    if (!CheckId(id, "qmPhysicsSystem::GetParticleSystem(ERROR) Physics Scene ID %d does not exist."))
        return nullptr;
    return m_particles[id];
}

void qmPhysicsSystem::SetSceneActive(u8 id, bool active)
{
    if (id < m_numScenes && m_used[id])
        m_active[id] = active ? 1 : 0;
}

void qmPhysicsSystem::StepScenes(f32 t)
{
    // Checks only the active flag and scene pointer, so slots DestroyAll emptied are skipped;
    // EndStep runs even when the scene is disabled and did not step.
    for (u32 i = 0; i < m_numScenes; ++i) {
        if (!m_active[i] || !m_scenes[i])
            continue;
        if (m_scenes[i]->IsEnabled())
            m_scenes[i]->Step(t);
        if (m_queries[i])
            m_queries[i]->EndStep();
    }
}

void qmPhysicsSystem::UpdateParticleSystems(f32 t)
{
    for (u32 i = 0; i < m_numScenes; ++i) {
        if (!m_used[i] || !m_active[i] || !m_particles[i])
            continue;
        // Released managers are flushed before the update; each hook is tested separately since a
        // table may set only some.
        if (s_particleHooks.flushReleasedManagers)
            s_particleHooks.flushReleasedManagers(m_particles[i]);
        if (s_particleHooks.update)
            s_particleHooks.update(m_particles[i], t);
    }
}

void qmPhysicsSystem::ResetParticleSystems()
{
    for (u32 i = 0; i < m_numScenes; ++i)
        if (m_used[i] && m_particles[i] && s_particleHooks.flushReleasedManagers)
            s_particleHooks.flushReleasedManagers(m_particles[i]);
}

void qmPhysicsSystem::DestroyAll()
{
    // The query goes first because it holds the scene, then the particle system bound to the
    // scene, then the scene itself.
    for (u32 i = 0; i < m_numScenes; ++i) {
        if (!m_used[i])
            continue;
        QM_DELETE(m_queries[i]);
        m_queries[i] = nullptr;
        if (m_ownsParticles[i] && m_particles[i] && s_particleHooks.destroy)
            s_particleHooks.destroy(m_particles[i]);
        m_particles[i] = nullptr;
        QM_DELETE(m_scenes[i]);
        m_scenes[i] = nullptr;
    }
}
