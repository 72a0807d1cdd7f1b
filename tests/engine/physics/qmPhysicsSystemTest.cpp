// qmPhysicsSystem: scene ids and their reports, scenes with and without a
// scene query or particle system, which slots are stepped, the teardown, and
// the allocation hooks routed to the Physics heap.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "physics/qmEntityQuerier.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmPhysicsSystem.h"
#include "physics/qmSceneQuery.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/PhysicsTestBodies.h"

namespace {

// Destroys the system's scenes on the way out.
struct SystemInTest {
    // Runs even when an ASSERT leaves the test early, so the scenes are always torn down.
    ~SystemInTest() { system.DestroyAll(); }
    qmPhysicsSystem system;
};

}  // namespace

TEST(qmPhysicsSystem, ScenesGetIdsFromZeroAndANinthIsReported)
{
    SystemInTest holder;
    qmPhysicsSystem& system = holder.system;
    EXPECT_EQ(system.GetNumPhysicsScenes(), 0u);
    for (u8 i = 0; i < qmPhysicsSystem::MAX_NUM_PHYSICS_SCENES; ++i) {
        // Ids are handed out in creation order, 0 through 7, whichever way the last flag
        // alternates.
        EXPECT_EQ(system.CreatePhysicsScene(0, 0, 0, false, i % 2 == 0), i);
        EXPECT_EQ(system.GetNumPhysicsScenes(), i + 1u);
    }
    for (u8 i = 0; i < qmPhysicsSystem::MAX_NUM_PHYSICS_SCENES; ++i) {
        ASSERT_NE(system.GetPhysicsScene(i), nullptr);
        EXPECT_EQ(system.GetPhysicsScene(i)->GetSystem(), &system);
        if (i > 0) {
            EXPECT_NE(system.GetPhysicsScene(i), system.GetPhysicsScene(i - 1));
        }
    }
    AssertRecorder recorder;
    // All eight slots are full, so the ninth creation gives kInvalidSceneId and raises exactly one
    // report, which carries both the condition and the message.
    EXPECT_EQ(system.CreateFullPhysicsScene(0, 0, 0), qmPhysicsSystem::kInvalidSceneId);
    EXPECT_EQ(recorder.Count(), 1u);
    EXPECT_TRUE(recorder.Saw("nNextFreeIndex < MAX_NUM_PHYSICS_SCENES"));
    EXPECT_TRUE(recorder.Saw("qmPhysicsSystem::CreatePhysicsScene(ERROR) Maximum number of Physics Scenes Reached"));
    // The failed creation leaves the count at eight.
    EXPECT_EQ(system.GetNumPhysicsScenes(), 8u);
    // The invalid id is refused everywhere, with a report and null.
    recorder.Clear();
    // kInvalidSceneId is looked up like any unknown id: one report, null result.
    EXPECT_EQ(system.GetPhysicsScene(qmPhysicsSystem::kInvalidSceneId), nullptr);
    EXPECT_EQ(recorder.Count(), 1u);
}

TEST(qmPhysicsSystem, AnUnknownIdIsReportedByEachAccessorAndGivesNull)
{
    SystemInTest holder;
    qmPhysicsSystem& system = holder.system;
    // Only id 0 exists, so m_nNumPhysicsScenes is 1 and every id below fails the first half of the
    // check, including 1.
    ASSERT_EQ(system.CreateFullPhysicsScene(1, 2, 3), 0u);
    AssertRecorder recorder;
    EXPECT_EQ(system.GetPhysicsScene(3), nullptr);
    EXPECT_EQ(system.GetSceneQuery(1), nullptr);
    EXPECT_EQ(system.GetParticleSystem(7), nullptr);
    const std::vector<AssertReport> reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 3u);
    // All three accessors share the same condition text; only the message names the accessor and
    // the id it refused.
    for (const AssertReport& report : reports)
        EXPECT_EQ(report.expression, "nPhysicsSceneID < m_nNumPhysicsScenes && m_physicsSceneUsed[nPhysicsSceneID]");
    EXPECT_EQ(reports[0].message, "qmPhysicsSystem::GetPhysicsScene(ERROR) Physics Scene ID 3 does not exist.");
    EXPECT_EQ(reports[1].message, "qmPhysicsSystem::GetSceneQuery(ERROR) Physics Scene ID 1 does not exist.");
    EXPECT_EQ(reports[2].message, "qmPhysicsSystem::GetParticleSystem(ERROR) Physics Scene ID 7 does not exist.");
    // The scene that exists answers without a report.
    recorder.Clear();
    EXPECT_NE(system.GetPhysicsScene(0), nullptr);
    EXPECT_NE(system.GetSceneQuery(0), nullptr);
    EXPECT_EQ(recorder.Count(), 0u);
}

TEST(qmPhysicsSystem, ASceneWithoutAQueryOrParticleHooksHasNone)
{
    SystemInTest holder;
    qmPhysicsSystem& system = holder.system;
    // The hooks are static and shared by every system, so they are cleared here in case another
    // test left some installed.
    qmPhysicsSystem::SetParticleHooks(nullptr);
    AssertRecorder recorder;
    const u8 plain = system.CreatePhysicsScene(0, 0, 0, false, false);
    const u8 full = system.CreateFullPhysicsScene(0, 0, 0);
    EXPECT_EQ(system.GetSceneQuery(plain), nullptr);
    EXPECT_EQ(system.GetParticleSystem(plain), nullptr);
    ASSERT_NE(system.GetSceneQuery(full), nullptr);
    EXPECT_EQ(system.GetSceneQuery(full)->GetScene(), system.GetPhysicsScene(full));
    // Even a full scene gets no particle system without create hooks.
    EXPECT_EQ(system.GetParticleSystem(full), nullptr) << "no particle hooks installed";
    // Creating a scene without a query or particle system is not an error.
    EXPECT_EQ(recorder.Count(), 0u);
}

namespace {

// Stands in for the particle layer: records every hook call.
struct ParticleHookLog {
    // Static so the plain function pointers in ParticleHooks can reach the log without any
    // captures.
    static inline std::vector<std::string> calls;
    static inline qmPhysicsScene* scene = nullptr;
    static qmParticleSystem* Create(qmPhysicsScene* s, s32 a, s32 b, s32 c)
    {
        scene = s;
        // Logged as "create a b c", so the expected list can check that the scene's three creation
        // arguments arrive unchanged.
        calls.push_back("create " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
        // Any distinct non-null address; never dereferenced by the system.
        return reinterpret_cast<qmParticleSystem*>(static_cast<std::uintptr_t>(0x1000 + a));
    }
    // std::to_string prints six decimals, so 0.5 is logged as "update 0.500000".
    static void Update(qmParticleSystem*, f32 t) { calls.push_back("update " + std::to_string(t)); }
    static void Flush(qmParticleSystem*) { calls.push_back("flush"); }
    static void Destroy(qmParticleSystem*) { calls.push_back("destroy"); }
};

}  // namespace

TEST(qmPhysicsSystem, ParticleSystemsComeFromTheInstalledHooks)
{
    qmPhysicsSystem::ParticleHooks hooks;
    hooks.create = &ParticleHookLog::Create;
    hooks.update = &ParticleHookLog::Update;
    hooks.flushReleasedManagers = &ParticleHookLog::Flush;
    hooks.destroy = &ParticleHookLog::Destroy;
    // Installed before the system exists and removed after it is gone, and the log is emptied, so
    // only this block's calls are compared.
    qmPhysicsSystem::SetParticleHooks(&hooks);
    ParticleHookLog::calls.clear();
    {
        // A plain system with an explicit DestroyAll, so the destroy hook call lands inside the
        // block and before the comparison.
        qmPhysicsSystem system;
        const u8 with = system.CreateFullPhysicsScene(4, 5, 6);
        const u8 without = system.CreatePhysicsScene(7, 8, 9, false, true);
        EXPECT_EQ(ParticleHookLog::scene, system.GetPhysicsScene(with));
        EXPECT_NE(system.GetParticleSystem(with), nullptr);
        EXPECT_EQ(system.GetParticleSystem(without), nullptr);
        system.UpdateParticleSystems(0.5f);
        system.ResetParticleSystems();
        system.SetSceneActive(with, false);
        system.UpdateParticleSystems(0.5f);  // inactive: not updated
        system.DestroyAll();
    }
    qmPhysicsSystem::SetParticleHooks(nullptr);
    // Only the full scene's particle system shows up: one create, one destroy. The second update
    // adds no "update" entry because its slot was made inactive.
    const std::vector<std::string> expected = {"create 4 5 6", "flush", "update 0.500000", "flush", "destroy"};
    EXPECT_EQ(ParticleHookLog::calls, expected);
}

TEST(qmPhysicsSystem, OnlyActiveEnabledScenesStepButADisabledOneStillEndsItsQueryStep)
{
    SystemInTest holder;
    qmPhysicsSystem& system = holder.system;
    // Three full scenes, so each has a scene query to mark.
    const u8 ids[3] = {system.CreateFullPhysicsScene(0, 0, 0), system.CreateFullPhysicsScene(0, 0, 0),
                       system.CreateFullPhysicsScene(0, 0, 0)};
    PhysicsBodyPtr bodies[3];
    for (int i = 0; i < 3; ++i) {
        // A dynamic sphere 10 units up; after two 1/60 s updates only a stepped scene will have
        // lowered it.
        bodies[i].reset(system.GetPhysicsScene(ids[i])->CreateSphereBody(nullptr, 0.5f, true));
        bodies[i]->SetPosition(qmVec(0.0f, 10.0f, 0.0f));
    }
    // 0 steps; 1 is disabled (its scene is not stepped); 2's slot is inactive.
    system.GetPhysicsScene(ids[1])->SetEnabled(false);
    system.SetSceneActive(ids[2], false);
    // (A body's motion state trails it by a step.)
    system.Update(1.0f / 60.0f);
    // Mark each query as having run this step.
    qmEntityQuerier querier;
    qmQueryRecord record;
    record.type = qmQueryRecord::kType_Sphere;
    record.mask = qmCollisionMask(1, 1);
    for (u8 id : ids)
        system.GetSceneQuery(id)->RunSphereQuery(&querier, record);
    system.Update(1.0f / 60.0f);
    qmVec position;
    bodies[0]->GetPosition(position);
    EXPECT_LT(position.y, 10.0f) << "enabled and active: stepped";
    bodies[1]->GetPosition(position);
    EXPECT_EQ(position.y, 10.0f) << "disabled: not stepped";
    bodies[2]->GetPosition(position);
    EXPECT_EQ(position.y, 10.0f) << "inactive: not stepped";
    EXPECT_FALSE(system.GetSceneQuery(ids[0])->WasQueriedThisStep());
    EXPECT_FALSE(system.GetSceneQuery(ids[1])->WasQueriedThisStep()) << "the disabled scene's query step ended";
    EXPECT_TRUE(system.GetSceneQuery(ids[1])->WasQueried());
    EXPECT_TRUE(system.GetSceneQuery(ids[2])->WasQueriedThisStep()) << "an inactive slot is skipped whole";
    // The bodies are released while their scenes still exist; the holder's DestroyAll runs
    // afterwards.
    for (PhysicsBodyPtr& body : bodies)
        body.reset();
}

TEST(qmPhysicsSystem, TheAllocationHookRefusesSizeZeroAndAlignsTheRest)
{
    DebugOutputCapture output;
    // A zero-byte request returns null and writes a "Bad Alloc" line instead of allocating.
    EXPECT_EQ(qmPhysicsAlignedAlloc(0, 16), nullptr);
    const std::string text = output.Text();
    // rfind with start position 0 only matches at the front, so this checks the prefix of the
    // output.
    EXPECT_EQ(text.rfind("Bad Alloc src\\qmPhysicsAllocator ", 0), 0u) << text;
    EXPECT_EQ(text.back(), '\n');
    for (int alignment : {16, 64, 128}) {
        void* block = qmPhysicsAlignedAlloc(100, alignment);
        ASSERT_NE(block, nullptr) << alignment;
        // The address must be a multiple of each requested alignment: 16, 64 and 128.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u) << alignment;
        // Blocks from qmPhysicsAlignedAlloc are given back through qmPhysicsFree.
        qmPhysicsFree(block);
    }
}
