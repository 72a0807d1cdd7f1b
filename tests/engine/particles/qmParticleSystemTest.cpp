// The least particle system as the physics system sees it: created with a
// scene through the installed hooks, updated with the frame time, deleted
// with the scenes.
#include <gtest/gtest.h>

#include "particles/qmParticleSystem.h"
#include "physics/qmPhysicsSystem.h"

TEST(qmParticleSystem, ScenesGetOneThroughTheInstalledHooks)
{
    qmParticleSystem::InstallPhysicsHooks();
    qmPhysicsSystem system;
    const u8 full = system.CreateFullPhysicsScene(1, 2, 3);
    const u8 plain = system.CreatePhysicsScene(1, 2, 3, false, false);
    qmParticleSystem* particles = system.GetParticleSystem(full);
    ASSERT_NE(particles, nullptr);
    EXPECT_EQ(particles->GetScene(), system.GetPhysicsScene(full));
    EXPECT_EQ(system.GetParticleSystem(plain), nullptr);
    system.UpdateParticleSystems(1.0f / 60.0f);
    system.UpdateParticleSystems(1.0f / 60.0f);
    EXPECT_EQ(particles->GetUpdateCount(), 2u);
    system.ResetParticleSystems();
    EXPECT_EQ(particles->GetUpdateCount(), 2u) << "a reset only flushes";
    // Shut down and deleted here (the sanitizer build finds a leak or a
    // double delete).
    system.DestroyAll();
    qmPhysicsSystem::SetParticleHooks(nullptr);
}
