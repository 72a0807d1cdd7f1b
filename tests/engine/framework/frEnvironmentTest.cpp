/*
 * Exercises frEnvironment: how a full name splits into environment name, package name and tile
 * stream file, and player slots with their bounds reports. It also covers name search over the
 * entity tree, checkpoints through an optional checkpoint system, and the lifetime of the
 * process-wide spawn controller, static collision records and groove manager across environments
 * of one game state. HookedEnvironment logs the pack and unpack hooks and starts with full
 * teardown, while AssertRecorder captures the asserts each call reports. The file tests load a
 * package whose collision records are laid out byte by byte. The groove tests use
 * GrooveLevelTest's camera and a three-groove level to check camera hand-off and projection.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "GrooveLevelTest.h"
#include "files/qmFileManager.h"
#include "framework/frBgMesh.h"
#include "framework/frCheckpointSystem.h"
#include "framework/frEnvironment.h"
#include "framework/frSpawnController.h"
#include "render/qmGrooveManager.h"
#include "support/AssertRecorder.h"
#include "support/FileSystemTestFixture.h"

namespace {

// Fake pass pointers that are only compared, to see which passes the environment hands to the
// background meshes.
qmRenderPass* const kOpaque = reinterpret_cast<qmRenderPass*>(0x1000);
qmRenderPass* const kTranslucent = reinterpret_cast<qmRenderPass*>(0x2000);

// Logs the checkpoint hooks.
class HookedEnvironment : public frEnvironment {
public:
    // Full teardown is on, so the spawn controller and static collision records end with the
    // environment; tests that need them to outlive it switch it off.
    HookedEnvironment() : frEnvironment(kOpaque, kTranslucent, nullptr, nullptr) { SetFullTeardown(true); }
    void CheckpointPack(frCheckpointSystem* checkpoints) override { m_log.push_back(checkpoints ? "pack" : "pack null"); }
    void CheckpointUnpack(frCheckpointSystem* checkpoints) override
    {
        m_log.push_back(checkpoints ? "unpack" : "unpack null");
    }
    CallLog m_log;
};

}  // namespace

TEST(frEnvironmentTest, NamesAndTheFilesNamedAfterThem)
{
    // The forty characters before the colon exceed what the name fields hold.
    const std::string longFull = std::string(40, 'n') + ":x";
    // A pak override loses its .pak suffix and replaces the package, and an empty override is
    // ignored. A name override replaces the name, and also the package when there is no pak
    // override. The tile stream is the part after the colon plus .ltb.
    const struct {
        const char* full;
        const char* pakOverride;
        const char* nameOverride;
        std::string name, pak, tileStream;
    } cases[] = {
        {"forest:level1", nullptr, nullptr, "forest", "forest", "level1.ltb"},
        {"forest:level1", "forestpak.pak", nullptr, "forest", "forestpak", "level1.ltb"},
        {"forest:level1", "", "woods", "woods", "woods", "level1.ltb"},
        {"forest:level1", "forestpak", "woods", "woods", "forestpak", "level1.ltb"},
        // Without a colon: no name or package, the whole name names the tile stream.
        {"level1", nullptr, nullptr, "", "", "level1.ltb"},
        // A name part longer than the fields is cut to 31 characters.
        {longFull.c_str(), nullptr, nullptr, std::string(31, 'n'), std::string(31, 'n'), "x.ltb"},
    };
    for (const auto& c : cases) {
        // The globals are cleared first, so the pass checks below see what this environment set.
        frBgMesh::SetGlobals(nullptr, nullptr);
        HookedEnvironment env;
        AssertRecorder rec;
        env.SetNames(c.full, c.pakOverride, c.nameOverride);
        // Nothing is reported, even for the overlong name.
        EXPECT_EQ(rec.Count(), 0u) << c.full;
        EXPECT_STREQ(env.GetName(), c.name.c_str()) << c.full;
        EXPECT_STREQ(env.GetEnvPakName(), c.pak.c_str()) << c.full;
        EXPECT_STREQ(env.GetFullName(), c.full);
        qmString tileStream;
        env.GetTileStreamName(tileStream);
        EXPECT_STREQ(tileStream.CStr(), c.tileStream.c_str()) << c.full;
        // The environment's passes go to the background meshes.
        EXPECT_EQ(frBgMesh::GetOpaquePass(), kOpaque);
        EXPECT_EQ(frBgMesh::GetTranslucentPass(), kTranslucent);
    }
}

TEST(frEnvironmentTest, PackageOverrideTooLongIsReportedAndCut)
{
    HookedEnvironment env;
    AssertRecorder rec;
    const std::string pak(32, 'p');
    // After .pak is dropped, 32 characters remain; the length assert fires and 31 are kept.
    env.SetNames("forest:level1", (pak + ".pak").c_str(), nullptr);
    EXPECT_TRUE(rec.Saw("envPakLength < QM_ARRAY_SIZE( m_envPakName )"));
    EXPECT_EQ(std::string(env.GetEnvPakName()), std::string(31, 'p'));
}

TEST(frEnvironmentTest, PlayerSlots)
{
    HookedEnvironment env;
    qmEntity a(nullptr, &env), b(nullptr, &env);
    EXPECT_EQ(env.GetPlayerEntityCount(), 0u);
    // Every player flag starts true.
    for (u32 i = 0; i < frEnvironment::MAX_PLAYERS; ++i)
        EXPECT_TRUE(env.GetPlayerFlag(i));

    AssertRecorder rec;
    env.SetPlayerEntity(0, &a);
    env.SetPlayerEntity(3, &b);
    // Slots need not be filled in order: slots 0 and 3 give a count of 2.
    env.SetPlayerFlag(3, false);
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(env.GetPlayerEntityCount(), 2u);
    EXPECT_EQ(env.GetPlayerEntity(3), &b);
    EXPECT_FALSE(env.GetPlayerFlag(3));

    // A second entity for an occupied slot is refused; clearing it is not.
    env.SetPlayerEntity(0, &b);
    EXPECT_TRUE(rec.Saw("entity == NULL || m_playerEntity[ logicalPlayerIdx ] == NULL"));
    EXPECT_EQ(env.GetPlayerEntity(0), &a);
    rec.Clear();
    env.SetPlayerEntity(0, nullptr);
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(env.GetPlayerEntityCount(), 1u);

    // Index 4 and above: reported, nothing read or written.
    env.SetPlayerEntity(4, &a);
    env.SetPlayerFlag(7, false);
    EXPECT_EQ(env.GetPlayerEntity(4), nullptr);
    EXPECT_FALSE(env.GetPlayerFlag(4));
    EXPECT_EQ(rec.Count(), 4u);
    EXPECT_TRUE(rec.Saw("logicalPlayerIdx < MAX_PLAYERS"));
    EXPECT_EQ(env.GetPlayerEntityCount(), 1u);
}

TEST(frEnvironmentTest, FindEntityByNameSearchesTheTree)
{
    HookedEnvironment env;
    qmEntity* a = QM_NEW(s_miscHeap) qmEntity(env.GetRootEntity(), &env);
    env.GetRootEntity()->AddChild(a);
    qmEntity* deep = QM_NEW(s_miscHeap) qmEntity(a, &env);
    a->AddChild(deep);
    deep->WriteName("chest_01");
    // The search reaches a grandchild of the root, and an unknown or null name yields null.
    EXPECT_EQ(env.FindEntityByName("chest_01"), deep);
    EXPECT_EQ(env.FindEntityByName("chest_02"), nullptr);
    EXPECT_EQ(env.FindEntityByName(nullptr), nullptr);
}

TEST(frEnvironmentTest, CheckpointsGoThroughTheCheckpointSystem)
{
    HookedEnvironment env;
    // Without a system the calls do nothing.
    env.SaveCheckpoint();
    env.RestoreCheckpoint();
    env.ResetCheckpoint(true);
    EXPECT_TRUE(env.m_log.empty());

    // The controller is set up first, and the checkpoint system then refers to it.
    env.InitSpawnController(env.GetSpawnDataRef());
    env.InitCheckpointSystem();
    frCheckpointSystem* checkpoints = env.GetCheckpointSystem();
    ASSERT_NE(checkpoints, nullptr);
    EXPECT_EQ(checkpoints->GetOwner(), &env);
    EXPECT_EQ(checkpoints->GetSpawnController(), frSpawnController::Get());
    env.InitCheckpointSystem();  // kept, bound again
    EXPECT_EQ(env.GetCheckpointSystem(), checkpoints);

    env.SaveCheckpoint();
    env.RestoreCheckpoint();
    // Save runs the pack hook and restore the unpack hook, each given the system.
    const CallLog expected = {"pack", "unpack"};
    EXPECT_EQ(env.m_log, expected);
}

TEST(frEnvironmentTest, SpawnControllerLivesWhileTheGameStateDoes)
{
    frSpawnController* controller = nullptr;
    {
        // The game flow stays in its state: the controller outlives the environment.
        HookedEnvironment env;
        env.SetFullTeardown(false);
        env.InitSpawnController(env.GetSpawnDataRef());
        controller = frSpawnController::Get();
        ASSERT_NE(controller, nullptr);
        EXPECT_FALSE(controller->IsDisabled());
    }
    EXPECT_EQ(frSpawnController::Get(), controller);
    {
        // The next environment of the state re-targets the same controller.
        HookedEnvironment env;
        // The controller is disabled here, and the next init enables it again.
        controller->Disable();
        env.InitSpawnController(env.GetSpawnDataRef());
        EXPECT_EQ(frSpawnController::Get(), controller);
        EXPECT_FALSE(controller->IsDisabled());
    }
    // Full teardown takes the process-wide controller with the environment.
    EXPECT_EQ(frSpawnController::Get(), nullptr);
}

// ---------------------------------------------------------------- static collision

namespace {

// A static collision record set: one record per triangle list.
std::string StaticCollisionFile(const std::vector<std::pair<u32, std::vector<u32>>>& records, u32 vertexCount)
{
    // Layout: a 12-byte header with the record count at 4 and the record offset 12 at 8, then
    // 32-byte records. Each record holds collide-as at 16, a flag byte at 20 and its shape offset
    // at 24.
    std::vector<u8> out(12 + records.size() * 32, 0);
    auto put = [&](size_t at, u32 v) { memcpy(&out[at], &v, 4); };
    put(4, static_cast<u32>(records.size()));
    put(8, 12);
    for (size_t i = 0; i < records.size(); ++i) {
        const size_t record = 12 + i * 32;
        // Each shape is appended at the current end, so its offset is the size before growing. It
        // holds the vertex count at 4, the vertex offset 28 at 8, the triangle count at 20 and the
        // index offset at 24, followed by zeroed 12-byte vertices and 4-byte indices.
        const size_t shape = out.size();
        out.resize(shape + 28 + vertexCount * 12 + records[i].second.size() * 4, 0);
        put(record + 16, records[i].first);
        // The flag alternates with the record index: 0, 1, 0 and so on.
        out[record + 20] = static_cast<u8>(i % 2);
        put(record + 24, static_cast<u32>(shape));
        put(shape + 4, vertexCount);
        put(shape + 8, 28);
        // Triangles are the index count divided by 3.
        put(shape + 20, static_cast<u32>(records[i].second.size() / 3));
        put(shape + 24, 28 + vertexCount * 12);
        for (size_t k = 0; k < records[i].second.size(); ++k)
            put(shape + 28 + vertexCount * 12 + k * 4, records[i].second[k]);
    }
    return std::string(out.begin(), out.end());
}

struct CreatedCollision {
    u64 collideAs;
    u8 flag;
    u32 triangles;
};
std::vector<CreatedCollision> g_created;

// Reads the triangle count at offset 20 of the shape, records the call and returns a new entity
// under the root.
qmEntity* CreateCollision(qmEntity* root, qmPhysicsScene*, frEnvironment* env, const u8* shape, u8 flag, u64 collideAs)
{
    u32 triangles;
    memcpy(&triangles, shape + 20, 4);
    g_created.push_back({collideAs, flag, triangles});
    return QM_NEW(s_miscHeap) qmEntity(root, env);
}

class frEnvironmentFileTest : public FileSystemTest {};

}  // namespace

TEST_F(frEnvironmentFileTest, LevelDataBecomesTheStaticCollisionOfTheGameState)
{
    // good.col holds two records with one and two triangles over three vertices; bad.col refers to
    // vertex 3 of three.
    WritePak("level.pak", {{"level:good.col", StaticCollisionFile({{0x11, {0, 1, 2}}, {0x22, {0, 1, 2, 2, 1, 0}}}, 3)},
                           {"level:bad.col", StaticCollisionFile({{0x11, {0, 1, 3}}}, 3)}});
    ASSERT_EQ(Load("level.pak"), qmFileSystemJob::ePackageState_Loaded);
    frEnvironment::SetStaticCollisionCreator(CreateCollision);
    g_created.clear();
    {
        HookedEnvironment env;
        // Even with no level data, loading returns true and leaves no records.
        EXPECT_TRUE(env.LoadLevelData());  // no level data
        EXPECT_EQ(frEnvironment::GetStaticCollisionRecordCount(), 0u);

        qmFileManager::GetFile(&env.GetLevelDataRef(), "level:good.col");
        EXPECT_TRUE(env.LoadLevelData());
        EXPECT_EQ(frEnvironment::GetStaticCollisionRecordCount(), 2u);
        // The second record arrives as 0x22 with flag 1 (odd index) and 2 triangles from 6
        // indices; each record adds one child to the root.
        env.CreateStaticCollision(qmVec(1.0f, 2.0f, 3.0f));
        ASSERT_EQ(g_created.size(), 2u);
        EXPECT_EQ(g_created[1].collideAs, 0x22u);
        EXPECT_EQ(g_created[1].flag, 1u);
        EXPECT_EQ(g_created[1].triangles, 2u);
        ASSERT_EQ(env.GetRootEntity()->GetChildCount(), 2u);
        qmVec p;
        env.GetRootEntity()->GetFirstChild()->GetPosition(p);
        // Created entities are placed at the offset passed to CreateStaticCollision.
        ExpectVecNear(p, qmVec(1.0f, 2.0f, 3.0f), kFrameTolerance);
    }
    // The game state ended with the environment: the records went.
    EXPECT_EQ(frEnvironment::GetStaticCollisionRecordCount(), 0u);

    HookedEnvironment env;
    qmFileManager::GetFile(&env.GetLevelDataRef(), "level:bad.col");
    AssertRecorder rec;
    // The bad file still returns true, but the error is reported and no records are kept.
    EXPECT_TRUE(env.LoadLevelData());
    EXPECT_TRUE(rec.Saw("frEnvironment::LoadLevelData(ERROR)"));
    EXPECT_EQ(frEnvironment::GetStaticCollisionRecordCount(), 0u);
    // The creator is reset so later tests do not call into this file's function.
    frEnvironment::SetStaticCollisionCreator(nullptr);
}

// ---------------------------------------------------------------- grooves

namespace {

class CameraEnvironment : public frEnvironment {
public:
    // No render passes are given, only a camera, which each update hands to the groove view.
    explicit CameraEnvironment(qmCameraBase* camera) : frEnvironment(nullptr, nullptr, nullptr, camera) {}
};

class frEnvironmentGrooveTest : public GrooveLevelTest {
protected:
    void SetUp() override
    {
        GrooveLevelTest::SetUp();
        // If the base setup failed fatally, the level is not written.
        if (HasFatalFailure())
            return;
        // Three grooves, seen as indices 0, 1 and 2: play (0, 0, 0), far (0.5, 0.25, 10) and near
        // (-0.5, 0, -5).
        WriteLevel("forest", "forest1",
                   {{"play", 0.0f, 0.0f, 0.0f}, {"far", 0.5f, 0.25f, 10.0f}, {"near", -0.5f, 0.0f, -5.0f}});
    }
};

}  // namespace

TEST_F(frEnvironmentGrooveTest, EnvironmentCreatesResetsAndViewsTheGrooveManager)
{
    CameraEnvironment env(&m_camera);
    env.SetFullTeardown(true);
    env.SetNames("forest:forest1");
    EXPECT_FALSE(env.IsReady());  // no groove manager yet
    GiveGrooveFiles(env);
    env.CreateGrooveManager();
    // Once the manager exists, the environment's own groove set and tile tree refs are empty.
    EXPECT_TRUE(env.GetGrooveSetRef().IsNull());
    EXPECT_TRUE(env.GetTileTreeRef().IsNull());
    qmGrooveManager* grooves = frEnvironment::GetGrooveManager();
    ASSERT_NE(grooves, nullptr);
    // After Poll the environment is ready and the manager holds all three grooves.
    env.Poll();
    ASSERT_TRUE(env.IsReady());
    EXPECT_EQ(grooves->GetGrooveCount(), 3u);

    // Every update hands the camera to the groove view: eye, view direction, zoom twice.
    env.Update(1.0f / 60.0f);
    const qmGrooveManager::View& view = grooves->GetView();
    const f32 seen[8] = {view.x, view.y, view.z, view.e1, view.e2, view.e3, view.zoomX, view.zoomY};
    // The fixture camera gives eye (2, 3, -40), direction (0, 0.5, 1) and zoom 2 on both axes.
    const f32 expected[8] = {2.0f, 3.0f, -40.0f, 0.0f, 0.5f, 1.0f, 2.0f, 2.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(seen[i], expected[i]) << i;

    // A second environment of the same game state resets the same manager.
    grooves->SetOffset(1, qmVec(4.0f, 5.0f, 6.0f));
    {
        CameraEnvironment again(&m_camera);
        GiveGrooveFiles(again);
        again.SetNames("forest:forest1");
        again.CreateGrooveManager();
        // The second environment reuses the same manager, and its reset clears the offset set on
        // groove 1.
        EXPECT_EQ(frEnvironment::GetGrooveManager(), grooves);
        EXPECT_TRUE(again.GetGrooveSetRef().IsNull());
        ExpectVecNear(grooves->GetOffset(1), qmVec(), kFrameTolerance);
        // Full teardown is switched off so that this environment's end leaves the manager in place
        // for the outer one.
        again.SetFullTeardown(false);
    }
}

TEST_F(frEnvironmentGrooveTest, GrooveProjection)
{
    CameraEnvironment env(&m_camera);
    env.SetFullTeardown(true);
    env.SetNames("forest:forest1");
    qmVec p, k;
    // Without a groove manager nothing is projected.
    env.GrooveProject(p, k, 1, 4.0f, 5.0f, 6.0f);
    ExpectVecNear(p, qmVec(4.0f, 5.0f, 6.0f), kFrameTolerance);
    ExpectVecNear(k, qmVec(1.0f, 1.0f, 1.0f), kFrameTolerance);

    GiveGrooveFiles(env);
    env.CreateGrooveManager();
    ASSERT_TRUE(env.IsReady());
    qmGrooveManager* grooves = frEnvironment::GetGrooveManager();
    grooves->SetOffset(1, qmVec(1.0f, 2.0f, 0.0f));
    grooves->SetOffset(2, qmVec(-1.0f, 0.0f, 0.0f));

    // Eye (2, 3, -40), view (0, 0.5, 1), zoom 2: the view axis is at height
    // 3 - (-40 + 35) x 0.5 = 5.5 at depth -35.
    const f32 a = 5.5f;
    struct Case {
        s32 groove;
        qmVec position, scale;
    };
    // Scale factors from parallax and zoom 2: groove 1 gives 0.5 x 2 + 0.5 = 1.5 on x and 0.25 x 2
    // + 0.75 = 1.25 on y; groove 2 gives -0.5 + 1 + 0.5 / 2 = 0.75 on x.
    const f32 fx1 = 0.5f * 2.0f + 0.5f, fy1 = 0.25f * 2.0f + 0.75f;
    const f32 fx2 = -0.5f + 1.0f + 0.5f / 2.0f;
    // Worked out with offsets (1, 2, 0) and (-1, 0, 0), groove 1 lands at (8, 7.84375, 6) and
    // groove 2 at (2, 5, 6); z is never changed.
    const Case cases[] = {
        {1,
         qmVec((4.0f + 1.0f) * fx1 + 0.5f * 2.0f + (fx1 - 1.0f) * (0.5f * 2.0f - 2.0f),
               (5.0f + 2.0f) * fy1 + 0.25f * a + (fy1 - 1.0f) * (0.25f * a - a) - (fy1 - 1.0f) * 10.0f * 0.5f, 6.0f),
         qmVec(fx1, fy1, 1.0f)},
        // Negative parallax on x only; y keeps the factor 1.
        {2, qmVec((4.0f - 1.0f) * fx2 - 0.5f * 2.0f + (fx2 - 1.0f) * (-0.5f * 2.0f - 2.0f), 5.0f, 6.0f),
         qmVec(fx2, 1.0f, 1.0f)},
        // Parallax (0, 0), no groove, a groove past the count: unchanged.
        {0, qmVec(4.0f, 5.0f, 6.0f), qmVec(1.0f, 1.0f, 1.0f)},
        {-1, qmVec(4.0f, 5.0f, 6.0f), qmVec(1.0f, 1.0f, 1.0f)},
        {3, qmVec(4.0f, 5.0f, 6.0f), qmVec(1.0f, 1.0f, 1.0f)},
    };
    // No case reports, including the out-of-range grooves -1 and 3.
    AssertRecorder rec;
    for (const Case& c : cases) {
        env.GrooveProject(p, k, c.groove, 4.0f, 5.0f, 6.0f);
        ExpectVecNear(p, c.position, kFrameTolerance);
        ExpectVecNear(k, c.scale, kFrameTolerance);
    }
    EXPECT_EQ(rec.Count(), 0u);

    // A camera looking sideways has no projection.
    m_camera.m_forward = qmVec(1.0f, 0.0f, 0.0f);
    env.GrooveProject(p, k, 1, 4.0f, 5.0f, 6.0f);
    ExpectVecNear(p, qmVec(4.0f, 5.0f, 6.0f), kFrameTolerance);
}
