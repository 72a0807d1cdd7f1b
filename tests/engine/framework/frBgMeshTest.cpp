/*
 * Tests the background mesh: how a description's mesh name becomes a model name under the
 * environment's level prefix, exact-name lookup in a list that deleted meshes leave, the light
 * mask and tint taken from the description, creation through the factory, and parking meshes into
 * one group per groove. A parked mesh re-runs its update only when its groove's offset changes.
 * BgDesc builds the zeroed descriptions and CountingBgMesh counts updates. The groove fixture
 * writes a two-groove level, builds an environment with a groove manager, and destroys the groove
 * groups before tearing that environment down.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "FrameworkTestSupport.h"
#include "GrooveLevelTest.h"
#include "framework/frBgMesh.h"
#include "framework/frEnvironment.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEntityFactory.h"
#include "render/qmGrooveManager.h"
#include "support/AssertRecorder.h"

namespace {

// These pointers are only distinct values to compare against; the meshes in these tests load no
// model.
qmRenderPass* const kBgOpaque = reinterpret_cast<qmRenderPass*>(0x1000);
qmRenderPass* const kBgTranslucent = reinterpret_cast<qmRenderPass*>(0x2000);

// The memset leaves every field this helper does not set at zero: light flags, tint and alpha
// switch. Copying at most size - 1 bytes over that zeroed buffer keeps both names terminated. The
// defaults (static, scroll 0) give a still mesh that parks; a non-zero scrollX keeps it in the
// tree, as the last test shows.
frBgMeshDesc BgDesc(const char* mesh, s32 groove, u8 isStatic = 1, f32 scrollX = 0.0f)
{
    frBgMeshDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.base.entity.scale[0] = desc.base.entity.scale[1] = desc.base.entity.scale[2] = 1.0f;
    desc.base.entity.orientation[0] = 1.0f;
    std::strncpy(desc.base.entity.name, "bg", sizeof(desc.base.entity.name) - 1);
    desc.base.radius = -1.0f;
    desc.base.grooveIndex = groove;
    desc.isStatic = isStatic;
    desc.depthOfField = 1.0f;
    desc.scrollVelocity[0] = scrollX;
    std::strncpy(desc.meshName, mesh, sizeof(desc.meshName) - 1);
    return desc;
}

// Counts the tree updates the mesh gets.
class CountingBgMesh : public frBgMesh {
public:
    CountingBgMesh(const void* desc, qmEntity* parent, qmEnvironment* environment)
        : frBgMesh(desc, parent, environment)
    {
    }
    void Update(f32 seconds) override
    {
        ++m_updates;
        frBgMesh::Update(seconds);
    }
    int m_updates = 0;
};

}  // namespace

TEST(frBgMeshTest, ModelNamesLightsAndFindByName)
{
    FoundationFrame frame;
    AssertRecorder modelsMissing;
    frEnvironment env(kBgOpaque, kBgTranslucent, nullptr, nullptr);
    env.SetFullTeardown(true);
    env.SetNames("forest:level1");
    // The static opaque pass is the one handed to this environment's constructor.
    ASSERT_EQ(frBgMesh::GetOpaquePass(), kBgOpaque);

    struct Case {
        const char* mesh;
        const char* model;
    };
    // Under the level "forest:level1", a bare name gets the "forest:" prefix and ".gr2". A name
    // that already has a colon is used as given, with or without an extension. Letter case is
    // kept.
    const Case cases[] = {
        {"rock", "forest:rock.gr2"},
        {"other:tree.gr2", "other:tree.gr2"},
        {"other:tree", "other:tree"},
        {"Rock", "forest:Rock.gr2"},
    };
    std::unique_ptr<frBgMesh> meshes[4];
    for (int i = 0; i < 4; ++i) {
        const frBgMeshDesc desc = BgDesc(cases[i].mesh, -1);
        meshes[i].reset(new frBgMesh(&desc, nullptr, &env));
        EXPECT_STREQ(meshes[i]->GetModelName(), cases[i].model);
        // All four meshes report id 1, so the id does not number the instances.
        EXPECT_EQ(meshes[i]->GetId(), 1);
    }
    // Exact comparison of the mesh name: case matters.
    EXPECT_EQ(frBgMesh::FindByName("rock"), meshes[0].get());
    EXPECT_EQ(frBgMesh::FindByName("Rock"), meshes[3].get());
    EXPECT_EQ(frBgMesh::FindByName("other:tree"), meshes[2].get());
    EXPECT_EQ(frBgMesh::FindByName("tree"), nullptr);
    EXPECT_EQ(frBgMesh::FindByName(nullptr), nullptr);
    {
        const frBgMeshDesc desc = BgDesc("rock", -1);
        std::unique_ptr<frBgMesh> second(new frBgMesh(&desc, nullptr, &env));
        frBgMesh* found[4] = {};
        // Matches come back in creation order, and the return value is the count written. With
        // room for only one, the count is capped at 1.
        EXPECT_EQ(frBgMesh::FindAllByName("rock", found, 4), 2u);
        EXPECT_EQ(found[0], meshes[0].get());
        EXPECT_EQ(found[1], second.get());
        EXPECT_EQ(frBgMesh::FindAllByName("rock", found, 1), 1u);
    }
    // Deleted meshes leave the list.
    meshes[0].reset();
    EXPECT_EQ(frBgMesh::FindByName("rock"), nullptr);

    // Light flags (any non-zero byte) and the tint's alpha switch.
    frBgMeshDesc lit = BgDesc("lit", -1);
    lit.groupFlags[0] = 1;
    // Flags at indices 0 and 2 set bits 0 and 2: 1 + 4 = 5.
    lit.groupFlags[2] = 7;
    // The switch makes alpha 1 even though the memset left tint[3] at 0.
    lit.tintAlphaOn = 1;
    lit.tint[0] = 0.5f;
    frBgMesh litMesh(&lit, nullptr, &env);
    EXPECT_EQ(litMesh.GetLightMask(), 5u);
    EXPECT_FLOAT_EQ(litMesh.GetTint()[0], 0.5f);
    EXPECT_FLOAT_EQ(litMesh.GetTint()[3], 1.0f);

    // The factory builds background meshes from their type id.
    const frBgMeshDesc byType = BgDesc("made", -1);
    qmEntity* made = qmFactory::Create(ENTITYTYPE_FRBGMESH, &byType, nullptr, &env);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(frBgMesh::FindByName("made"), made);
    QM_DELETE(made);
}

TEST(frBgMeshTest, MeshBeforeThePassesIsReported)
{
    FoundationFrame frame;
    // This clears the static passes that the previous test's environment set, so the constructor's
    // pass check fires. With no environment the prefix is empty, giving ":rock.gr2".
    frBgMesh::SetGlobals(nullptr, nullptr);
    AssertRecorder rec;
    const frBgMeshDesc desc = BgDesc("rock", -1);
    frBgMesh mesh(&desc, nullptr, nullptr);
    EXPECT_TRUE(rec.Saw("s_pOpaquePass != NULL"));
    EXPECT_STREQ(mesh.GetModelName(), ":rock.gr2");
}

// Grooves: 0 "play", 1 "far" with parallax.
class frBgMeshGrooveTest : public GrooveLevelTest {
protected:
    void SetUp() override
    {
        GrooveLevelTest::SetUp();
        if (HasFatalFailure())
            return;
        WriteLevel("hills", "hills1", {{"play", 0.0f, 0.0f, 0.0f}, {"far", 0.5f, 0.25f, 10.0f}});
        // The groove manager draws in real passes: none here. The meshes
        // load no model, so any pass will do for them.
        m_env.reset(new frEnvironment(nullptr, nullptr, nullptr, &m_camera));
        m_env->SetFullTeardown(true);
        m_env->SetNames("hills:hills1");
        // The environment was built with null passes. Setting the statics afterwards lets mesh
        // construction pass its check.
        frBgMesh::SetGlobals(kBgOpaque, kBgTranslucent);
        GiveGrooveFiles(*m_env);
        m_env->CreateGrooveManager();
        ASSERT_TRUE(m_env->IsReady());
    }
    void TearDown() override
    {
        // Runs before the environment is reset, while the groove manager still exists. It also
        // deletes the parked meshes, as the first groove test shows.
        if (frEnvironment::GetGrooveManager())
            frBgMesh::DestroyGrooveGroups(frEnvironment::GetGrooveManager());
        m_env.reset();
        GrooveLevelTest::TearDown();
    }
    CountingBgMesh* Spawn(const frBgMeshDesc& desc)
    {
        qmEntity* root = m_env->GetRootEntity();
        // Attached under the root; parking later detaches it.
        CountingBgMesh* mesh = QM_NEW(g_engineHeap) CountingBgMesh(&desc, root, m_env.get());
        root->AddChild(mesh);
        return mesh;
    }

    std::unique_ptr<frEnvironment> m_env;
};

TEST_F(frBgMeshGrooveTest, ParkedMeshFollowsItsGrooveOnlyWhenTheOffsetChanges)
{
    FoundationFrame frame;
    AssertRecorder modelsMissing;
    qmGrooveManager* grooves = frEnvironment::GetGrooveManager();
    qmEntity* root = m_env->GetRootEntity();
    CountingBgMesh* rock = Spawn(BgDesc("rock", 1));
    CountingBgMesh* cliff = Spawn(BgDesc("cliff", 1));
    CountingBgMesh* hut = Spawn(BgDesc("hut", 0));
    // Placed with two frames, then the mesh leaves the component list.
    EXPECT_EQ(rock->m_updates, 0);  // counted only once the derived part exists
    EXPECT_FALSE(rock->IsMeshDocked());

    // Rock and cliff share groove 1 and hut uses groove 0, which makes two groups.
    rock->Park();
    cliff->Park();
    hut->Park();
    EXPECT_TRUE(rock->IsParked());
    EXPECT_FALSE(rock->IsInTree());
    EXPECT_EQ(rock->GetParent(), nullptr);
    EXPECT_EQ(root->GetChildCount(), 0u);
    EXPECT_EQ(frBgMesh::GetGrooveGroupCount(), 2u);  // one group a groove
    // Parking twice changes nothing.
    rock->Park();
    EXPECT_EQ(frBgMesh::GetGrooveGroupCount(), 2u);

    struct Step {
        s32 groove;
        qmVec offset;
        int rockUpdates, hutUpdates;
    };
    // The update counts are cumulative. Each change to a groove's offset updates every parked mesh
    // in that groove's group once; an unchanged offset updates none.
    const Step steps[] = {
        {1, qmVec(0.0f, 0.0f, 0.0f), 0, 0},  // unchanged: nothing
        {1, qmVec(2.0f, 0.0f, 0.0f), 1, 0},
        {1, qmVec(2.0f, 0.0f, 0.0f), 1, 0},  // the same again: nothing
        {1, qmVec(2.0f, 0.0f, 0.5f), 2, 0},  // any coordinate counts
        {0, qmVec(0.0f, 1.0f, 0.0f), 2, 1},
    };
    for (const Step& s : steps) {
        grooves->SetOffset(static_cast<u32>(s.groove), s.offset);
        frBgMesh::UpdateGrooveOffsets();
        EXPECT_EQ(rock->m_updates, s.rockUpdates);
        EXPECT_EQ(cliff->m_updates, s.rockUpdates);
        EXPECT_EQ(hut->m_updates, s.hutUpdates);
        EXPECT_FALSE(rock->IsMeshDocked());
    }

    // Docked again: back under the root; the last mesh of a groove frees it.
    hut->EnsureDocked();
    EXPECT_EQ(hut->GetParent(), root);
    EXPECT_TRUE(hut->IsInTree());
    EXPECT_FALSE(hut->IsParked());
    EXPECT_EQ(frBgMesh::GetGrooveGroupCount(), 1u);
    if (hut->GetMesh()) {
        EXPECT_TRUE(hut->IsMeshDocked());
    }
    grooves->SetOffset(0, qmVec(5.0f, 1.0f, 0.0f));
    frBgMesh::UpdateGrooveOffsets();
    // A docked mesh belongs to no group, so a new offset on groove 0 leaves its count at 1.
    EXPECT_EQ(hut->m_updates, 1);

    // The groove manager's groups go with their parked meshes.
    frBgMesh::DestroyGrooveGroups(grooves);
    EXPECT_EQ(frBgMesh::GetGrooveGroupCount(), 0u);
    EXPECT_EQ(frBgMesh::FindByName("rock"), nullptr);
    EXPECT_EQ(frBgMesh::FindByName("cliff"), nullptr);
    EXPECT_EQ(frBgMesh::FindByName("hut"), hut);
}

TEST_F(frBgMeshGrooveTest, MovingMeshesStayInTheTreeAndUngroovedOnesAreReported)
{
    FoundationFrame frame;
    AssertRecorder rec;
    qmEntity* root = m_env->GetRootEntity();
    // A scrolling static mesh keeps its mesh docked: parking leaves it be.
    CountingBgMesh* river = Spawn(BgDesc("river", 1, 1, 0.5f));
    // Scroll velocity 0.5 makes Park leave this static mesh in the tree.
    river->Park();
    EXPECT_TRUE(river->IsInTree());
    EXPECT_FALSE(river->IsParked());
    EXPECT_EQ(river->GetParent(), root);

    rec.Clear();
    CountingBgMesh* lost = Spawn(BgDesc("lost", -1));
    // Groove -1 fails the groove check; the mesh stays in the tree and no group is made.
    lost->Park();
    EXPECT_TRUE(rec.Saw("GetGrooveIndex() != -1"));
    EXPECT_TRUE(lost->IsInTree());
    EXPECT_EQ(frBgMesh::GetGrooveGroupCount(), 0u);
}
