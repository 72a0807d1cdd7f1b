/*
 * Tests the mesh manager's shared resources, its preload and load-job flow, vertex and texture
 * formats, material limits, animation tables, the Granny allocator's size routing and the
 * property-track parser. Most tests build a model in memory with SourceBuilder, write it to bytes
 * with WriteModel, mount those bytes in a pak under "meshtest:", and then ask qmMeshManager for a
 * static or animated resource by asset name. The fixture opens a render device and installs the
 * engine allocator for Granny before each test. On teardown it shuts the manager down, drops the
 * job pool and runs the release list, and only then checks that no static mesh, anim mesh or
 * texture is left. StartWithPool creates a JobTestPool of 2 before Init and requires that Init
 * then yields a load job; the other fixture tests call Init with no pool.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/qmConsole.h"
#include "granny/granny.h"
#include "memory/qmEngineHeaps.h"
#include "memory/qmHeap.h"
#include "model/ModelSource.h"
#include "model/ModelWriter.h"
#include "render/qmIndexBuffer.h"
#include "render/qmMeshLoadJob.h"
#include "render/qmMeshManager.h"
#include "render/qmTexture.h"
#include "render/qmVertexBufferBase.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/FileSystemTestFixture.h"
#include "support/JobTestPool.h"
#include "support/RenderTestWindow.h"

namespace {

using bvmodel::SourceBuilder;

std::vector<uint8_t> ManagerTestPixels(int width, int height, uint8_t alpha)
{
    // Every byte starts at 200, so each RGBA texel is grey; the loop then overwrites every fourth
    // byte, the alpha, with the given value. For 8 x 8 that is 256 bytes, with alpha at indices 3,
    // 7, ..., 255.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 200);
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = alpha;
    return rgba;
}

// One model (a root node) with a box mesh under it per entry of meshNames;
// each mesh has `groups` triangle groups, each with its own material with a
// diffuse texture.
SourceBuilder ManagerTestModel(const std::vector<std::string>& meshNames, int groups = 1)
{
    SourceBuilder source;
    // A parent of -1 makes this the model's root node.
    const int root = source.AddNode("root", -1);
    // One texture is shared by every material of the model; "S3TC" with sub-format 1 is the case
    // the texture test below expects to load as QM_DXT1.
    const int texture = source.AddTexture("crate.png", 8, 8, ManagerTestPixels(8, 8, 255), "S3TC", 1);
    for (size_t m = 0; m < meshNames.size(); ++m) {
        // Mesh m's node sits at x = 3m under the root, so the meshes do not overlap.
        const int node = source.AddNode(meshNames[m] + "_node", root, {static_cast<float>(m) * 3.0f, 0.0f, 0.0f});
        SourceBuilder::Vertices vertices;
        std::vector<SourceBuilder::Group> list;
        // All groups of a mesh append to the same vertex list, each box shifted one unit further
        // along x; one box gives 24 vertices and 36 indices (12 triangles), as the tests below
        // check.
        for (int g = 0; g < groups; ++g) {
            SourceBuilder::Group group;
            bvmodel::AppendBox(vertices, group.indices, {static_cast<float>(g), 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
            // Material names are unique per mesh and group, e.g. "crate_mat0", so 33 groups give
            // 33 distinct materials.
            group.material = source.AddMaterial(meshNames[m] + "_mat" + std::to_string(g), {{"Diffuse color", texture}});
            list.push_back(group);
        }
        source.AddMesh(meshNames[m], node, vertices, list);
    }
    return source;
}

std::string ManagerTestBytes(const SourceBuilder& source)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // A failed write is only a non-fatal EXPECT, so the test goes on with whatever bytes came back
    // and fails later on the load.
    EXPECT_TRUE(bvmodel::WriteModel(source.model, "", bytes, error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

// A data folder with a render device, the model runtime on the engine's
// allocator and the mesh manager (with its load job when a pool runs).
class MeshManagerTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        // A failed device open returns from SetUp here, before Granny's allocator is installed.
        ASSERT_NO_FATAL_FAILURE(OpenRenderDevice(m_window, m_device));
        // From here Granny allocates through the engine allocator; TearDown undoes it by passing
        // null to GrannySetAllocator.
        qmGrannyInstallAllocator();
    }
    void TearDown() override
    {
        // The manager is shut down before the pool is destroyed and the release list runs, and the
        // counts are checked only after both, so resources still held by preloads or deferred
        // releases are counted out before the checks.
        qmMeshManager::Shutdown();
        m_pool.reset();
        RunReleaseList();
        EXPECT_EQ(qmMeshManager::GetNumStaticMeshes(), 0u);
        EXPECT_EQ(qmMeshManager::GetNumAnimMeshes(), 0u);
        EXPECT_EQ(qmMeshManager::GetNumTextures(), 0u);
        GrannySetAllocator(nullptr, nullptr);
        // The device goes after every resource and Granny's allocator are gone.
        m_device.reset();
        FileSystemTest::TearDown();
    }
    // Mounts "meshtest.pak" with the given (asset, bytes) files.
    void Mount(const std::vector<std::pair<std::string, std::string>>& files)
    {
        WritePak("meshtest.pak", files);
        ASSERT_EQ(Load("meshtest.pak"), qmFileSystemJob::ePackageState_Loaded);
    }
    void StartWithPool()
    {
        // The pool must exist before Init, which the next assert checks by requiring a load job.
        m_pool = std::make_unique<JobTestPool>(2);
        qmMeshManager::Init();
        ASSERT_NE(qmMeshManager::GetLoadJob(), nullptr);
    }

    RenderTestWindow m_window;
    std::unique_ptr<qmRenderDevice> m_device;
    std::unique_ptr<JobTestPool> m_pool;
};

// Two lookups of one name give one object with two references; releasing one keeps it, releasing
// the other frees both the mesh and its texture.
TEST_F(MeshManagerTest, OneResourceANameSharedByReference)
{
    Mount({{"meshtest:prop.gr2", ManagerTestBytes(ManagerTestModel({"crate"}))}});
    qmMeshManager::Init();
    qmMeshManager::StaticMesh* a = qmMeshManager::GetStaticMesh("meshtest:prop.gr2", false);
    qmMeshManager::StaticMesh* b = qmMeshManager::GetStaticMesh("meshtest:prop.gr2", false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_TRUE(a->IsReady());
    ASSERT_EQ(a->GetNumMeshes(), 1u);
    const qmMeshManager::StaticMesh::Mesh* mesh = a->GetMesh(0);
    ASSERT_EQ(mesh->GetNumBatches(), 1u);
    // One box group: 12 triangles in one batch with one material.
    EXPECT_EQ(mesh->GetBatch(0)->m_primitiveCount, 12u);
    EXPECT_EQ(mesh->GetBatch(0)->m_materialCount, 1u);
    ASSERT_NE(mesh->GetBatch(0)->m_materials[0].m_diffuse, nullptr);
    // The S3TC sub-format 1 image keeps its blocks as DXT1.
    EXPECT_EQ(mesh->GetBatch(0)->m_materials[0].m_diffuse->GetPixelFormat(), static_cast<u32>(QM_DXT1));
    // Same id as the plain case (no colour, no second UV set, no specular map) in the
    // vertex-format test below.
    EXPECT_EQ(mesh->m_vertexBuffer->GetVertexId(), 8u);
    EXPECT_EQ(mesh->m_indexBuffer->GetCount(), 36u);
    // The texture is counted once although the resource holds it through its material.
    EXPECT_EQ(qmMeshManager::GetNumTextures(), 1u);

    qmMeshManager::Release(b);
    EXPECT_EQ(qmMeshManager::GetNumStaticMeshes(), 1u);
    qmMeshManager::Release(a);
    EXPECT_EQ(qmMeshManager::GetNumStaticMeshes(), 0u);
    EXPECT_EQ(qmMeshManager::GetNumTextures(), 0u);
}

// "meshtest:m11931.gr2" and "meshtest:m64947.gr2" share the name hash 0xc5919bbd.
TEST_F(MeshManagerTest, ANameWithAnothersHashIsRefusedNotGivenTheOther)
{
    const std::string model = ManagerTestBytes(ManagerTestModel({"crate"}));
    Mount({{"meshtest:m11931.gr2", model}});
    qmMeshManager::Init();
    qmMeshManager::StaticMesh* first = qmMeshManager::GetStaticMesh("meshtest:m11931.gr2", false);
    ASSERT_NE(first, nullptr);
    qmMeshManager::AnimMesh* firstAnim = qmMeshManager::GetAnimMesh("meshtest:m11931.gr2", nullptr, 0, false);
    ASSERT_NE(firstAnim, nullptr);
    {
        DebugOutputCapture output;
        // The second name is not mounted; only its hash matches the first's, and both lookups
        // return null rather than handing back the first name's resources.
        EXPECT_EQ(qmMeshManager::GetStaticMesh("meshtest:m64947.gr2", false), nullptr);
        EXPECT_EQ(qmMeshManager::GetAnimMesh("meshtest:m64947.gr2", nullptr, 0, false), nullptr);
        EXPECT_NE(output.Text().find("qmMeshManager::GetStaticMesh(ERROR) \"meshtest:m64947.gr2\""), std::string::npos)
            << output.Text();
        EXPECT_NE(output.Text().find("qmMeshManager::GetAnimMesh(ERROR)"), std::string::npos);
    }
    // Each count is still 1: the refused lookups added no reference to the first name's resources.
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(firstAnim->GetRefCount(), 1);
    qmMeshManager::Release(first);
    qmMeshManager::Release(firstAnim);
}

// A preload only records a name; the same name twice is kept once, and resources are created only
// when preloads are resolved.
TEST_F(MeshManagerTest, PreloadsResolveOnceAndFinishOnTheGameThread)
{
    const std::string model = ManagerTestBytes(ManagerTestModel({"crate"}));
    Mount({{"meshtest:a.gr2", model}, {"meshtest:b.gr2", model}, {"other:c.gr2", model}});
    StartWithPool();
    qmMeshLoadJob* job = qmMeshManager::GetLoadJob();
    // Paused, the job leaves resolved resources in kLoadState_Created, so the waiting state can be
    // seen.
    job->SetPaused(true);

    qmMeshManager::PreloadStaticMesh("meshtest:a.gr2", true);
    qmMeshManager::PreloadStaticMesh("meshtest:a.gr2", true);
    qmMeshManager::PreloadAnimMesh("meshtest:b.gr2", true, false, nullptr, 0, nullptr);
    // Its "other:" prefix keeps it out of the package resolve below; it gets its resource from the
    // later ResolvePreloads.
    qmMeshManager::PreloadAnimMesh("other:c.gr2", false, true, nullptr, 0, nullptr);
    EXPECT_EQ(qmMeshManager::GetNumStaticPreloads(), 1u);
    EXPECT_EQ(qmMeshManager::GetNumAnimPreloads(), 2u);
    // Entries without resources are not finished.
    EXPECT_FALSE(qmMeshManager::FinishPendingLoads());

    // Only the two "meshtest:" entries get resources here.
    qmMeshManager::ResolvePreloadsForPackage("meshtest:");
    qmMeshManager::StaticMesh* a = qmMeshManager::FindStaticPreload("meshtest:a.gr2")->m_resource;
    qmMeshManager::AnimMesh* b = qmMeshManager::FindAnimPreload("meshtest:b.gr2")->m_resource;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetLoadState(), qmMeshManager::kLoadState_Created);
    // The paused job parses nothing: still waiting.
    EXPECT_FALSE(qmMeshManager::ArePackageMeshesReady("meshtest:"));
    EXPECT_FALSE(qmMeshManager::FinishPendingLoads());

    job->SetPaused(false);
    // Parsing now runs on the pool's threads while this thread polls; the loop does not end until
    // both "meshtest:" resources are loaded.
    while (!qmMeshManager::ArePackageMeshesReady("meshtest:"))
        std::this_thread::yield();
    EXPECT_TRUE(a->IsReady());
    EXPECT_TRUE(b->IsReady());
    EXPECT_EQ(a->GetNumMeshes(), 1u);

    // Resolving again changes nothing; the rest resolves (synchronously) and
    // finishes.
    qmMeshManager::ResolvePreloads();
    EXPECT_EQ(qmMeshManager::FindStaticPreload("meshtest:a.gr2")->m_resource, a);
    // The only reference is the preload's; resolving again added none.
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_TRUE(qmMeshManager::FinishPendingLoads());

    // A resource a component still holds outlives its preload.
    qmMeshManager::AddRef(a);
    // The static preload and the anim preload of "meshtest:b.gr2" are removed, freeing b (one anim
    // mesh remains, the one for "other:c.gr2"); a drops from 2 references to 1.
    qmMeshManager::ClearLevelPreloads();
    EXPECT_EQ(qmMeshManager::GetNumStaticPreloads(), 0u);
    ASSERT_EQ(qmMeshManager::GetNumAnimPreloads(), 1u);
    EXPECT_NE(qmMeshManager::FindAnimPreload("other:c.gr2"), nullptr);
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(qmMeshManager::GetNumAnimMeshes(), 1u);
    // Frees a; the preload still kept for "other:c.gr2" is left for TearDown's Shutdown, which
    // must free it for the zero counts there.
    qmMeshManager::Release(a);
}

// Three loads queued behind a paused job must all be set up when the job is told to quit.
TEST_F(MeshManagerTest, SetUpsQueuedBeforeQuitAllRun)
{
    const std::string model = ManagerTestBytes(ManagerTestModel({"crate"}));
    Mount({{"meshtest:a.gr2", model}, {"meshtest:b.gr2", model}, {"meshtest:c.gr2", model}});
    StartWithPool();
    qmMeshLoadJob* job = qmMeshManager::GetLoadJob();
    // The test holds its own reference so the job pointer stays usable through Quit and
    // WaitUntilDone; it is dropped at the end.
    job->AddRef();
    job->SetPaused(true);
    std::vector<qmMeshManager::StaticMesh*> meshes;
    for (const char* name : {"meshtest:a.gr2", "meshtest:b.gr2", "meshtest:c.gr2"})
        meshes.push_back(qmMeshManager::GetStaticMesh(name, true));
    job->Quit();  // clears the pause too
    job->WaitUntilDone();
    for (qmMeshManager::StaticMesh* mesh : meshes) {
        // Each resource reached Grannyfied, so the job ran every setup queued before Quit; nothing
        // in this test calls the game-thread finishing step.
        EXPECT_EQ(mesh->GetLoadState(), qmMeshManager::kLoadState_Grannyfied);
        qmMeshManager::Release(mesh);
    }
    job->Release();
}

// Runs a job by itself on the test thread, without the fixture or a pool: a message of a type the
// job does not accept is posted, and Run reports it and returns.
TEST(MeshLoadJobTest, AnUnknownMessageIsReportedAndEndsTheJob)
{
    qmMemory::Init();
    qmMeshLoadJob* job = QM_NEW(g_engineHeap) qmMeshLoadJob();
    job->AddRef();
    class Stray : public qmMessage {
    public:
        // Neither the setup type nor the quit type that the reported condition names.
        Stray() : qmMessage(99, 50) {}
    };
    job->Post(QM_NEW(g_engineHeap) Stray());
    AssertRecorder recorder;
    // Run is called directly, so the report and the job's end happen on this thread before the
    // checks.
    job->Run();
    EXPECT_TRUE(recorder.Saw("msgType == qmMessageType::MODEL_SETUP || msgType == qmMessageType::MODELSETUP_QUIT"));
    job->Release();
}

// Of the five mesh names below, only "Body" keeps a record; "Bone01", "bip01 spine", "BONE_x" and
// "Bipod" are all dropped.
TEST_F(MeshManagerTest, BoneAndBipedMeshesGetNoRecord)
{
    Mount({{"meshtest:rig.gr2", ManagerTestBytes(ManagerTestModel({"Bone01", "bip01 spine", "BONE_x", "Bipod", "Body"}))}});
    qmMeshManager::Init();
    qmMeshManager::AnimMesh* rig = qmMeshManager::GetAnimMesh("meshtest:rig.gr2", nullptr, 0, false);
    ASSERT_NE(rig, nullptr);
    ASSERT_TRUE(rig->IsReady());
    // All five meshes belong to one model, so there is one model record.
    ASSERT_EQ(rig->GetNumModels(), 1u);
    const qmList<qmMeshManager::AnimMesh::Mesh>& meshes = rig->GetModel(0)->m_meshes;
    ASSERT_EQ(meshes.GetSize(), 1u);
    EXPECT_STREQ(meshes.GetHead()->GetData()->m_grannyMesh->Name, "Body");
    // No animations: still ready, with an empty table.
    EXPECT_EQ(rig->GetAnimCount(), 0u);
    // An unknown name gives -1.
    EXPECT_EQ(rig->FindAnim("idle"), -1);
    qmMeshManager::Release(rig);
}

// 33 triangle groups, each with its own material binding: the static mesh
// stops at the batch count, the animated one at the material table; neither
// builds a record, both resources stay usable.
TEST_F(MeshManagerTest, MoreThan32MaterialBindingsAreRefused)
{
    // "wide" has 33 groups, one over the 32-binding limit; "ok" has 2 and shows the normal layout.
    Mount({{"meshtest:wide.gr2", ManagerTestBytes(ManagerTestModel({"wide"}, 33))},
           {"meshtest:ok.gr2", ManagerTestBytes(ManagerTestModel({"ok"}, 2))}});
    qmMeshManager::Init();
    {
        AssertRecorder recorder;
        qmMeshManager::StaticMesh* wide = qmMeshManager::GetStaticMesh("meshtest:wide.gr2", false);
        ASSERT_NE(wide, nullptr);
        EXPECT_TRUE(wide->IsReady());
        // Ready but with no mesh records: the mesh was refused, not the resource.
        EXPECT_EQ(wide->GetNumMeshes(), 0u);
        ASSERT_GE(recorder.Count(), 1u);
        // Only the first report is checked; more may follow it.
        EXPECT_EQ(recorder.Reports()[0].expression, "numBatches <= kMaxMaterialsPerMesh");
        EXPECT_EQ(recorder.Reports()[0].message, "StaticMesh::Mesh has more then 32 batches");
        qmMeshManager::Release(wide);
    }
    {
        AssertRecorder recorder;
        qmMeshManager::AnimMesh* wide = qmMeshManager::GetAnimMesh("meshtest:wide.gr2", nullptr, 0, false);
        ASSERT_NE(wide, nullptr);
        EXPECT_TRUE(wide->IsReady());
        ASSERT_EQ(wide->GetNumModels(), 1u);
        EXPECT_EQ(wide->GetModel(0)->m_meshes.GetSize(), 0u);
        // The anim path reports through a different check than the static one.
        EXPECT_TRUE(recorder.Saw("material bindings")) << recorder.Count();
        qmMeshManager::Release(wide);
    }
    qmMeshManager::AnimMesh* ok = qmMeshManager::GetAnimMesh("meshtest:ok.gr2", nullptr, 0, false);
    ASSERT_EQ(ok->GetModel(0)->m_meshes.GetSize(), 1u);
    const qmMeshManager::AnimMesh::Mesh* mesh = ok->GetModel(0)->m_meshes.GetHead()->GetData();
    ASSERT_EQ(mesh->GetNumBatches(), 2u);
    // The second batch starts after the first box's 36 indices.
    EXPECT_EQ(mesh->GetBatch(1)->m_startIndex, 36u);
    qmMeshManager::Release(ok);
}

// The vertex layout follows the mesh's components and its maps; colours
// reach the buffer in the device's B, G, R, A order.
TEST_F(MeshManagerTest, VertexFormatsFollowComponentsAndMaps)
{
    // Each case picks which optional components the box gets and the vertex id and colour byte
    // offset expected from them; an offset of 0 means no colour to check.
    struct Case {
        bool colour;
        bool uv1;
        bool specular;
        u32 id;
        u32 colourOffset;  // 0: none
    };
    // The eight cases are every combination of the three flags.
    const Case cases[] = {{false, false, false, 8, 0}, {true, false, false, 9, 20},  {false, false, true, 10, 0},
                          {true, false, true, 11, 36}, {false, true, false, 22, 0},  {false, true, true, 23, 0},
                          {true, true, false, 24, 20}, {true, true, true, 25, 36}};
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SourceBuilder source;
        const int root = source.AddNode("root", -1);
        const int texture = source.AddTexture("t.png", 4, 4, ManagerTestPixels(4, 4, 255), "S3TC", 1);
        std::vector<std::pair<std::string, int>> maps = {{"Diffuse color", texture}};
        // The specular map reuses the diffuse texture; only its presence matters.
        if (c.specular)
            maps.push_back({"Specular Color", texture});
        SourceBuilder::Vertices vertices;
        SourceBuilder::Group group;
        bvmodel::AppendBox(vertices, group.indices, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
        group.material = source.AddMaterial("m", maps);
        // Positions are three floats per vertex, so a box gives 24.
        const size_t count = vertices.positions.size() / 3;
        if (c.colour)
            for (size_t v = 0; v < count; ++v)
                vertices.colors.insert(vertices.colors.end(), {10, 20, 30, 40});
        if (c.uv1)
            vertices.uv1.assign(count * 2, 0.5f);
        source.AddMesh("box", source.AddNode("box", root), vertices, {group});
        files.push_back({"meshtest:f" + std::to_string(i) + ".gr2", ManagerTestBytes(source)});
    }
    Mount(files);
    qmMeshManager::Init();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        qmMeshManager::StaticMesh* mesh = qmMeshManager::GetStaticMesh(files[i].first.c_str(), false);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetNumMeshes(), 1u);
        qmVertexBufferBase* buffer = mesh->GetMesh(0)->m_vertexBuffer;
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->GetVertexId(), c.id) << i;
        EXPECT_EQ(buffer->GetCount(), 24u);
        if (c.colourOffset) {
            const u8* vertex = static_cast<const u8*>(buffer->Lock(0));
            ASSERT_NE(vertex, nullptr);
            // Vertex 5 is read, though every vertex has the same colour: stride x 5 plus the
            // case's colour offset.
            const u8* colour = vertex + buffer->GetStride() * 5 + c.colourOffset;
            // With 10, 20, 30, 40 written, the bytes read back are 30, 20, 10, 40.
            EXPECT_EQ(colour[0], 30) << i;
            EXPECT_EQ(colour[1], 20) << i;
            EXPECT_EQ(colour[2], 10) << i;
            EXPECT_EQ(colour[3], 40) << i;
            buffer->Unlock();
        }
        qmMeshManager::Release(mesh);
    }
}

// DXT blocks stay DXT; other images become 32-bit colour, with a warning.
TEST_F(MeshManagerTest, TexturesKeepTheirBlocksOrBecome32BitColour)
{
    // Each case sets the image's encoding, its sub-format (0: not written), the alpha of every
    // texel, the pixel format expected and whether the raw-RGBA warning is expected.
    struct Case {
        const char* encoding;
        int subFormat;
        u8 alpha;
        u32 format;
        bool warned;
    };
    // The raw case with alpha 255 gives QM_XRGB, with alpha 100 QM_ARGB; sub-format 3 gives
    // QM_DXT5.
    const Case cases[] = {{"S3TC", 1, 255, QM_DXT1, false},
                          {"S3TC", 3, 255, QM_DXT5, false},
                          {"raw", 0, 255, QM_XRGB, true},
                          {"raw", 0, 100, QM_ARGB, true}};
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SourceBuilder source = ManagerTestModel({"crate"});
        // The model's one image, shared by its one material.
        tinygltf::Image& image = source.model.images[0];
        image.name = "tex" + std::to_string(i) + ".png";
        image.image = ManagerTestPixels(8, 8, cases[i].alpha);
        tinygltf::Value::Object extras;
        extras["qmEncoding"] = tinygltf::Value(std::string(cases[i].encoding));
        if (cases[i].subFormat)
            extras["qmSubFormat"] = tinygltf::Value(cases[i].subFormat);
        image.extras = tinygltf::Value(std::move(extras));
        files.push_back({"meshtest:t" + std::to_string(i) + ".gr2", ManagerTestBytes(source)});
    }
    Mount(files);
    qmMeshManager::Init();
    for (size_t i = 0; i < std::size(cases); ++i) {
        DebugOutputCapture output;
        // The console is closed before each load, so IsOpen afterwards shows whether this load's
        // warning opened it.
        qmConsole::SetOpen(false);
        qmMeshManager::StaticMesh* mesh = qmMeshManager::GetStaticMesh(files[i].first.c_str(), false);
        ASSERT_NE(mesh, nullptr);
        const qmTexture* texture = mesh->GetMesh(0)->GetBatch(0)->m_materials[0].m_diffuse;
        ASSERT_NE(texture, nullptr) << i;
        EXPECT_EQ(texture->GetPixelFormat(), cases[i].format) << i;
        EXPECT_TRUE(texture->IsReady());
        EXPECT_EQ(texture->GetWidth(), 8u);
        // The warning names the image, here "tex<i>.png".
        const std::string warning = "Loading granny texture as raw RGBA! 'tex" + std::to_string(i) + ".png'";
        EXPECT_EQ(output.Text().find(warning) != std::string::npos, cases[i].warned) << output.Text();
        EXPECT_EQ(qmConsole::IsOpen(), cases[i].warned);
        qmMeshManager::Release(mesh);
    }
    // Leaves the console closed for later tests.
    qmConsole::SetOpen(false);
}

// A file that is missing or is no model file is reported and loads as an
// empty resource, synchronously or through the load job.
TEST_F(MeshManagerTest, MissingAndDamagedFilesLoadEmpty)
{
    // "junk" holds text that is no model file; "missing" is never mounted.
    Mount({{"meshtest:junk.gr2", "not a model"}});
    StartWithPool();
    for (const char* name : {"meshtest:junk.gr2", "meshtest:missing.gr2"}) {
        for (bool async : {false, true}) {
            AssertRecorder recorder;
            // Each name is tried once loaded here and once through the job.
            qmMeshManager::PreloadStaticMesh(name, async);
            qmMeshManager::PreloadAnimMesh(name, async, false, nullptr, 0, nullptr);
            qmMeshManager::ResolvePreloads();
            // Async loads finish only after the job parses them, so this polls until every pending
            // load is done.
            while (!qmMeshManager::FinishPendingLoads())
                std::this_thread::yield();
            const qmMeshManager::StaticMesh* mesh = qmMeshManager::FindStaticPreload(name)->m_resource;
            const qmMeshManager::AnimMesh* anim = qmMeshManager::FindAnimPreload(name)->m_resource;
            ASSERT_NE(mesh, nullptr);
            ASSERT_NE(anim, nullptr);
            EXPECT_EQ(mesh->GetNumMeshes(), 0u) << name;
            EXPECT_EQ(anim->GetNumModels(), 0u) << name;
            EXPECT_EQ(anim->GetAnimCount(), 0u) << name;
            // Both paths report the empty resource through the same check.
            EXPECT_TRUE(recorder.Saw("it is shown empty")) << name << " " << async;
            // Without clearing, the next round's preload of the same name would merge with this
            // entry and load nothing new.
            qmMeshManager::ClearLevelPreloads();
        }
    }
}

// Extra animation files come first in the table, then the model's own; a
// name matches up to its first ".".
TEST_F(MeshManagerTest, AnimationTableJoinsExtraFilesAndMatchesNamesUpToTheDot)
{
    // Each animation drives node 0's translation with two keys, at times 0 and 1; a non-zero start
    // is written as "qmStartTime" in its extended data.
    auto withAnimations = [](std::vector<std::pair<std::string, float>> animations) {
        SourceBuilder source = ManagerTestModel({"Body"});
        for (const auto& [name, start] : animations) {
            SourceBuilder::Channel channel{0, "translation", {0.0f, 1.0f}, {0, 0, 0, 1, 0, 0}};
            const int index = source.AddAnimation(name, {channel});
            if (start != 0.0f)
                SourceBuilder::SetExtendedData(source.model.animations[index].extras,
                                               {{"qmStartTime", tinygltf::Value(static_cast<double>(start))}});
        }
        return ManagerTestBytes(source);
    };
    // hero.gr2 has "idle" (starting at 0.25) and "walk.cycle"; dance.gr2 has only "dance".
    Mount({{"meshtest:hero.gr2", withAnimations({{"idle", 0.25f}, {"walk.cycle", 0.0f}})},
           {"meshtest:dance.gr2", withAnimations({{"dance", 0.0f}})}});
    qmMeshManager::Init();
    // A missing file first, then dance.gr2; the missing one is reported and skipped.
    static const char* const kExtra[] = {"meshtest:missing.gr2", "meshtest:dance.gr2"};
    qmMeshManager::AnimMesh* hero;
    {
        AssertRecorder recorder;
        DebugOutputCapture output;
        hero = qmMeshManager::GetAnimMesh("meshtest:hero.gr2", kExtra, 2, false);
        EXPECT_NE(output.Text().find("qmMeshManager::AnimMesh::Init(ERROR) : Animation meshtest:missing.gr2 could "
                                     "not be loaded"),
                  std::string::npos);
    }
    ASSERT_NE(hero, nullptr);
    ASSERT_TRUE(hero->IsReady());
    // Three entries: "dance" from the extra file, then the model's "idle" and "walk.cycle".
    ASSERT_EQ(hero->GetAnimCount(), 3u);
    EXPECT_EQ(hero->FindAnim("dance"), 0);
    EXPECT_EQ(hero->FindAnim("idle"), 1);
    // "walk" and "walk.other" both match "walk.cycle", since only the part before the first "." is
    // compared.
    EXPECT_EQ(hero->FindAnim("walk"), 2);
    EXPECT_EQ(hero->FindAnim("walk.other"), 2);
    EXPECT_EQ(hero->FindAnim("run"), -1);
    EXPECT_EQ(hero->GetAnim(1)->m_startTime, 0.25f);
    EXPECT_EQ(hero->GetAnim(2)->m_startTime, 0.0f);
    EXPECT_STREQ(hero->GetAnim(2)->m_animation->Name, "walk.cycle");
    EXPECT_EQ(qmMeshManager::GetNumAnimations(), 1u);  // the missing file is not kept
    qmMeshManager::Release(hero);
    // Releasing hero drops the last reference to dance.gr2's animation file.
    EXPECT_EQ(qmMeshManager::GetNumAnimations(), 0u);
}

// A composite material: "Mat. 1" and "Mat. 2" become the batch's two
// layers, "Mat. 3" the resource's overlay texture.
TEST_F(MeshManagerTest, CompositeMaterialsGiveTwoLayersAndTheOverlay)
{
    SourceBuilder source;
    const int root = source.AddNode("root", -1);
    const int texA = source.AddTexture("a.png", 4, 4, ManagerTestPixels(4, 4, 255), "S3TC", 1);
    const int texB = source.AddTexture("b.png", 4, 4, ManagerTestPixels(4, 4, 255), "S3TC", 1);
    const int texC = source.AddTexture("c.png", 4, 4, ManagerTestPixels(4, 4, 255), "S3TC", 1);
    const int layer1 = source.AddMaterial("layer1", {{"Diffuse color", texA}});
    const int layer2 = source.AddMaterial("layer2", {{"Diffuse color", texB}, {"Normal map", texC}});
    const int overlay = source.AddMaterial("overlay", {{"Diffuse color", texC}});
    // The composite has no maps of its own; its "qmMaps" extras list the three materials by usage.
    const int composite = source.AddMaterial("composite", {});
    tinygltf::Value::Array maps;
    for (const auto& [usage, material] : {std::pair<std::string, int>{"Mat. 1", layer1}, {"Mat. 2", layer2},
                                         {"Mat. 3", overlay}}) {
        tinygltf::Value::Object map;
        map["usage"] = tinygltf::Value(usage);
        map["material"] = tinygltf::Value(material);
        maps.emplace_back(std::move(map));
    }
    tinygltf::Value::Object extras;
    extras["qmMaps"] = tinygltf::Value(std::move(maps));
    source.model.materials[composite].extras = tinygltf::Value(std::move(extras));
    // "typeName" is written after the extras above are assigned.
    SourceBuilder::SetExtendedData(source.model.materials[composite].extras,
                                   {{"typeName", tinygltf::Value(std::string("composite"))}});
    SourceBuilder::Vertices vertices;
    SourceBuilder::Group group;
    bvmodel::AppendBox(vertices, group.indices, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
    group.material = composite;
    source.AddMesh("box", source.AddNode("box", root), vertices, {group});
    Mount({{"meshtest:layered.gr2", ManagerTestBytes(source)}});
    qmMeshManager::Init();

    qmMeshManager::StaticMesh* mesh = qmMeshManager::GetStaticMesh("meshtest:layered.gr2", false);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetNumMeshes(), 1u);
    const qmMeshBatch* batch = mesh->GetMesh(0)->GetBatch(0);
    // Two layers from "Mat. 1" and "Mat. 2"; the overlay does not add a layer.
    ASSERT_EQ(batch->m_materialCount, 2u);
    ASSERT_NE(batch->m_materials[0].m_diffuse, nullptr);
    ASSERT_NE(batch->m_materials[1].m_diffuse, nullptr);
    EXPECT_STREQ(batch->m_materials[0].m_diffuse->GetDebugName(), "a.png");
    EXPECT_STREQ(batch->m_materials[1].m_diffuse->GetDebugName(), "b.png");
    // The second layer's normal map marks its texture and asks for tangent frames.
    ASSERT_NE(batch->m_materials[1].m_normalMap, nullptr);
    EXPECT_TRUE(batch->m_materials[1].m_normalMap->GetFlags() & qmTexture::kFlag_NormalMap);
    // Same id the vertex-format test expects for its specular-map case; the second layer's normal
    // map alone leads to it here.
    EXPECT_EQ(mesh->GetMesh(0)->m_vertexBuffer->GetVertexId(), 10u);
    ASSERT_NE(mesh->GetOverlayTexture(), nullptr);
    // The overlay is "Mat. 3"'s diffuse texture.
    EXPECT_STREQ(mesh->GetOverlayTexture()->GetDebugName(), "c.png");
    qmMeshManager::Release(mesh);
}

// Each size goes to the smallest slab that holds it, or to the Granny heap.
TEST(GrannyAllocatorTest, BlocksAreRoutedBySize)
{
    // Sets memory up without the fixture, so only the allocator is under test.
    qmMemory::Init();
    qmGrannyInstallAllocator();
    struct Case {
        uintptr_t size;
        qmSlabAllocatorBase* slab;
    };
    // 128 is the largest size for s_granny128 and 129 the smallest for s_granny256; from 257 up
    // blocks come from the heap.
    const Case cases[] = {{1, qmEngineHeaps::s_granny128},   {128, qmEngineHeaps::s_granny128},
                          {129, qmEngineHeaps::s_granny256}, {256, qmEngineHeaps::s_granny256},
                          {257, nullptr},                    {4096, nullptr}};
    for (const Case& c : cases) {
        // Live counts are taken before each allocation so the free can be shown to give its slab
        // block back.
        const u32 live128 = qmEngineHeaps::s_granny128->GetLiveCount();
        const u32 live256 = qmEngineHeaps::s_granny256->GetLiveCount();
        // Alignment 16, which the next check requires of every path.
        void* block = qmGrannyAlloc("test", 1, 16, c.size);
        ASSERT_NE(block, nullptr) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_EQ(qmEngineHeaps::s_granny128->IsInHeap(block), c.slab == qmEngineHeaps::s_granny128) << c.size;
        EXPECT_EQ(qmEngineHeaps::s_granny256->IsInHeap(block), c.slab == qmEngineHeaps::s_granny256) << c.size;
        EXPECT_EQ(qmHeap::IsHeapBlock(block), c.slab == nullptr) << c.size;
        // Writing all of the requested size shows the block really holds it.
        std::memset(block, 0xAB, c.size);
        qmGrannyFree("test", 1, block);
        EXPECT_EQ(qmEngineHeaps::s_granny128->GetLiveCount(), live128) << c.size;
        EXPECT_EQ(qmEngineHeaps::s_granny256->GetLiveCount(), live256) << c.size;
    }
    // A heap of the caller's choosing takes the large blocks.
    qmGrannySetHeap(g_engineHeap);
    void* block = qmGrannyAlloc("test", 1, 16, 1000);
    EXPECT_EQ(qmHeap::GetOwner(block), g_engineHeap);
    qmGrannyFree("test", 1, block);
    // Restores the default heap and Granny's allocator for later tests.
    qmGrannySetHeap(qmGrannyGetDefaultHeap());
    GrannySetAllocator(nullptr, nullptr);
}

// Property blocks are read within their size: the writer's block reads back
// field by field; every cut of it is refused.
TEST(MeshPropertyTracksTest, BlocksAreReadWithinTheirSize)
{
    qmMemory::Init();
    // Two tracks: "muzzle" with two key times and 3 value bytes, and "x" with no key times and one
    // value byte.
    std::vector<bvmodel::PropertyTrack> source(2);
    source[0].type = 3;
    source[0].name = "muzzle";
    source[0].times = {0.0f, 0.5f};
    source[0].values = {1, 2, 3};
    source[1].type = 9;
    source[1].name = "x";
    source[1].values = {7};
    std::vector<uint8_t> packed;
    std::string error;
    ASSERT_TRUE(bvmodel::PackPropertyTracks(source, packed, error)) << error;
    // A 4-byte-aligned copy with room to spare; the assert below stops the test if the packed
    // block does not fit.
    alignas(4) uint8_t block[256];
    ASSERT_LE(packed.size(), sizeof(block));
    std::memcpy(block, packed.data(), packed.size());

    u32 count = 0;
    qmMeshPropertyTrack* tracks =
        qmMeshManager::ParsePropertyTracks(block, static_cast<u32>(packed.size()), &count, "mesh");
    ASSERT_NE(tracks, nullptr);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(tracks[0].m_type, 3);
    EXPECT_STREQ(tracks[0].m_name, "muzzle");
    ASSERT_EQ(tracks[0].m_numKeys, 2);
    EXPECT_EQ(tracks[0].m_keyTimes[1], 0.5f);
    ASSERT_EQ(tracks[0].m_valueBytes, 3u);
    EXPECT_EQ(tracks[0].m_values[2], 3);
    EXPECT_STREQ(tracks[1].m_name, "x");
    // A track without key times still reads its values.
    EXPECT_EQ(tracks[1].m_numKeys, 0);
    EXPECT_EQ(tracks[1].m_values[0], 7);
    // The parsed tracks come back as one allocation freed with QM_FREE.
    QM_FREE(tracks);

    // Every shorter size ends inside a field the tracks need.
    for (u32 size = 0; size + 3 < packed.size(); ++size) {
        AssertRecorder recorder;
        EXPECT_EQ(qmMeshManager::ParsePropertyTracks(block, size, &count, "mesh"), nullptr) << size;
        // On refusal count is reset to 0, not left at the last success's 2.
        EXPECT_EQ(count, 0u);
        EXPECT_TRUE(recorder.Saw("ParsePropertyTracks(ERROR)")) << size;
    }
    // A count beyond what the block holds.
    block[0] = 200;
    AssertRecorder recorder;
    // The full size is passed, so only the count makes the block too short.
    EXPECT_EQ(qmMeshManager::ParsePropertyTracks(block, static_cast<u32>(packed.size()), &count, "mesh"), nullptr);
}

}  // namespace
