// Environment mesh objects: shared buffers and their release, instance sets
// of multi-mesh models, and the render object's packing and drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "EnvMeshTestFiles.h"
#include "MeshTestModels.h"
#include "d3d9/D3D9Types.h"
#include "render/qmEnvMeshFileMaster.h"
#include "render/qmIndexBuffer.h"
#include "render/qmPostProcessUber.h"
#include "render/qmRenderLight.h"
#include "render/qmRenderPasses.h"
#include "render/qmRenderShared.h"
#include "render/qmRenderStateBlock.h"
#include "render/qmShaders.h"
#include "render/qmVertexBufferBase.h"
#include "support/AssertRecorder.h"

using namespace envmeshtest;

// Two instance sets made from one loaded record share a single vertex buffer holder. Its m_count
// goes up by one for the record and one for each object. Deferred releases are queued only when
// the last holder of the count lets go.
TEST_F(EnvMeshTest, ObjectsOfOneRecordShareItsBuffersUntilTheLastLetsGo)
{
    PackModels({{"shared", Model({Quad(0x24, 0)})}});
    qmEnvMeshManager::Load("envtest:shared");
    qmEnvMeshInstanceSet* first = qmEnvMeshManager::CreateInstances("envtest:shared", &m_pass);
    qmEnvMeshInstanceSet* second = qmEnvMeshManager::CreateInstances("envtest:shared", &m_pass);
    ASSERT_TRUE(first && second);
    qmEnvMesh* a = first->m_objects[0];
    qmEnvMesh* b = second->m_objects[0];
    // Asserted rather than expected: the count checks below read the holder through either object,
    // which only means something if both hold the same one.
    ASSERT_EQ(a->GetVertexBufferHolder(), b->GetVertexBufferHolder());
    EXPECT_EQ(a->GetRenderObject().GetVertexBuffer(), b->GetRenderObject().GetVertexBuffer());
    EXPECT_EQ(a->GetRenderObject().GetIndexBuffer(), b->GetRenderObject().GetIndexBuffer());
    EXPECT_EQ(a->GetVertexBufferHolder()->m_count, 3u);  // the record and two objects
    EXPECT_TRUE(m_pass.IsMember(&a->GetRenderObject()));

    // The record lets go first; the objects keep the buffers.
    auto releases = [] {
        // Each deferred release appears as one callback command in the current release list.
        // Counting them before and after therefore measures how many resources this test queued.
        return meshtest::CountOf(meshtest::Commands(qmRenderReleaseCommands::GetCurrentList()), kRenderCommand_Callback);
    };
    // Both baselines are taken before Unload, so releases queued earlier by the fixture do not
    // count.
    const u32 start = ReleaseBytes();
    const u32 callbacks = releases();
    // Unload removes the manager entry but drops only the record's reference. The count goes from
    // 3 to 2, and no release bytes are written.
    qmEnvMeshManager::Unload("envtest:shared");
    EXPECT_EQ(qmEnvMeshManager::GetEntryCount(), 0u);
    EXPECT_EQ(ReleaseBytes(), start);
    // The holder is read through b because b's object still keeps it alive; the record no longer
    // holds it.
    qmEnvMeshVertexBufferHolder* holder = b->GetVertexBufferHolder();
    EXPECT_EQ(holder->m_count, 2u);

    // Destroying the first set drops the count from 2 to 1. The second set still holds the
    // buffers, so nothing is queued.
    qmEnvMeshManager::DestroyInstances(first);
    EXPECT_EQ(ReleaseBytes(), start);  // nothing released yet
    EXPECT_EQ(holder->m_count, 1u);

    qmEnvMeshManager::DestroyInstances(second);
    // Vertex buffer, index buffer and texture: three deferred releases.
    EXPECT_GT(ReleaseBytes(), start);
    // The comparison is against the earlier callback count, so exactly the three releases of the
    // last holder are added.
    EXPECT_EQ(releases(), callbacks + 3);
    // Runs the queued release callbacks, so nothing from this test is left pending when the
    // fixture tears down.
    RunReleaseList();
}

// Each mesh of a three-mesh model becomes its own object. Each object is a pass member, has bounds
// offset by its mesh, and packs exactly one draw from its own buffers.
TEST_F(EnvMeshTest, AMultiMeshModelMakesOneObjectAMeshAndEachDraws)
{
    // The expected vertex counts 4, 5 and 3 below follow the third Quad arguments. Each triangle
    // count is two less: 2, 3 and 1.
    PackModels({{"three", Model({Quad(0x24, 0, 4), Quad(0x20, 5, 5), Quad(0x00, 10, 3)})}});
    qmEnvMeshManager::Load("envtest:three");
    qmEnvMeshInstanceSet* set = qmEnvMeshManager::CreateInstances("envtest:three", &m_pass);
    ASSERT_NE(set, nullptr);
    // One object per mesh, in the order the meshes were given.
    ASSERT_EQ(set->m_count, 3u);
    const u32 vertices[] = {4, 5, 3};
    const u32 triangles[] = {2, 3, 1};
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        qmRenderObjectEnvMesh& object = set->m_objects[i]->GetRenderObject();
        EXPECT_TRUE(m_pass.IsMember(&object));
        // The centres follow the second Quad arguments 0, 5 and 10 plus the same 0.51. For
        // example, i = 2 gives 10.51.
        EXPECT_NEAR(object.GetLocalBounds().m_centre.x, 5.0f * i + 0.51f, 1e-4f);
        // The list is reset before each pack, so the command scan and the write-position
        // arithmetic see only this object's commands.
        list.Reset(true);
        object.Pack(&m_pass, list);
        ASSERT_EQ(meshtest::CountOf(meshtest::Commands(list), kRenderCommand_DrawIndexedPrimitive), 1u);
        // The draw is the command before the last (cull mode 1): its type,
        // vertex count, start index and triangle count.
        const u32* draw = list.GetWritePosition() - 2 - 5;
        ASSERT_EQ(draw[0], static_cast<u32>(kRenderCommand_DrawIndexedPrimitive));
        EXPECT_EQ(draw[1], static_cast<u32>(D3DPT_TRIANGLELIST));
        EXPECT_EQ(draw[2], vertices[i]);
        EXPECT_EQ(draw[3], 0u);
        EXPECT_EQ(draw[4], triangles[i]);
        // The cache keeps the last stream and index sources bound, which proves the draw used this
        // object's buffers and not another mesh's.
        EXPECT_EQ(list.GetCache().streamSource, object.GetVertexBuffer());
        EXPECT_EQ(list.GetCache().indexSource, object.GetIndexBuffer());
    }
    qmEnvMeshManager::DestroyInstances(set);
}

// ---------------------------------------------------------------- packing

class EnvMeshPackTest : public EnvMeshTest {
protected:
    // Shared resources are created here because packing binds the shared black texture for a slot
    // the model lacks (checked in the first pack test).
    void SetUp() override
    {
        EnvMeshTest::SetUp();
        // A fatal failure in the base set-up stops here, so no shared resources or packages are
        // made on a broken fixture.
        if (HasFatalFailure())
            return;
        qmRenderShared::CreateSharedResources();
        // "plain" has one mesh and no extra textures. "glow" adds textures in three channels for
        // the slot test.
        PackModels({{"plain", Model({Quad(0x24, 0)})},
                    {"glow", Model({Quad(0x24, 0)}, {Texture(0x2), Texture(0x800, 0x22), Texture(0x80, 0x33)})}});
    }
    void TearDown() override
    {
        // The instance set goes before the shared resources and the base fixture it was built on.
        TearDownSet();
        qmRenderShared::ReleaseSharedResources();
        EnvMeshTest::TearDown();
    }

    // Loads the record and keeps the set in m_set, so TearDown destroys it even when a test
    // returns early.
    qmRenderObjectEnvMesh& Make(const char* name)
    {
        qmEnvMeshManager::Load(name);
        m_set = qmEnvMeshManager::CreateInstances(name, &m_pass);
        EXPECT_NE(m_set, nullptr);
        return m_set->m_objects[0]->GetRenderObject();
    }
    void TearDownSet()
    {
        qmEnvMeshManager::DestroyInstances(m_set);
        // Clearing m_set lets a test call this itself without TearDown handing the same set to
        // DestroyInstances a second time.
        m_set = nullptr;
    }

    qmEnvMeshInstanceSet* m_set = nullptr;
};

TEST_F(EnvMeshPackTest, PackWritesTheVariantConstantsSamplersAndOneDraw)
{
    qmRenderObjectEnvMesh& object = Make("envtest:plain");
    qmPostProcessUber* post = qmPostProcessUber::GetInstance();
    const f32 oldNear = post->GetDepthOfFieldNear(), oldFocus = post->GetDepthOfFieldFocus(),
              oldFar = post->GetDepthOfFieldFar();
    // Known depth-of-field inputs of near 1, focus 2 and far 4. The expected c24 values below are
    // written in terms of them.
    post->SetDepthOfField(1.0f, 2.0f, 4.0f);

    // Without a pass (and so a camera) only the marker is written.
    list.Reset(true);
    // Without a pass there is no camera to build constants from, so only the begin and end markers
    // are written.
    object.Pack(nullptr, list);
    std::vector<meshtest::PackedCommand> commands = meshtest::Commands(list);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].type, kRenderCommand_BeginMarker);
    EXPECT_EQ(commands[1].type, kRenderCommand_EndMarker);

    const struct {
        u32 flags;
        s32 program;
    } variants[] = {{0, 4322}, {qmRenderObjectEnvMesh::kFlag_DepthOfField, 4327}};
    for (const auto& v : variants) {
        SCOPED_TRACE(v.flags);
        object.SetFlagsWord(v.flags);
        list.Reset(true);
        object.Pack(&m_pass, list);
        commands = meshtest::Commands(list);
        const qmRenderCommandList::Cache& cache = list.GetCache();
        EXPECT_EQ(cache.shader, qmShaders::GetProgram(v.program));
        // World-view is the identity here; c24 only with the flag.
        EXPECT_FLOAT_EQ(cache.vertexConstants[0], 1.0f);
        // Constants are four floats per register. Index 4 * 8 + 5 is register 9's second
        // component, and 4 * 24 below is the start of register 24.
        EXPECT_FLOAT_EQ(cache.vertexConstants[4 * 8 + 5], 1.0f);
        const f32* dof = &cache.vertexConstants[4 * 24];
        if (v.flags) {
            EXPECT_FLOAT_EQ(dof[0], 1.0f - 4.0f);
            EXPECT_FLOAT_EQ(dof[1], 16.0f - 4.0f);
            EXPECT_FLOAT_EQ(dof[2], 4.0f);
        }
        // One 25-register vertex constant block; ambient and the (default)
        // light colour in the pixel constants.
        u32 vertexBlocks = 0;
        // A single upload from register 0 with 25 registers covers c0 to c24. The depth-of-field
        // register therefore goes in the same block as the matrices.
        for (const meshtest::PackedCommand& c : commands)
            if (c.type == kRenderCommand_SetVertexShaderConstantF) {
                ++vertexBlocks;
                EXPECT_EQ(c.operand, 0u);
                EXPECT_EQ(c.second, 25u);
            }
        EXPECT_EQ(vertexBlocks, 1u);
        EXPECT_FLOAT_EQ(cache.pixelConstants[0], qmLightManager::GetGlobalAmbient()[0]);
        // The diffuse texture, the shared black texture for the missing glow.
        EXPECT_EQ(cache.textures[0], object.GetSlotTexture(0));
        EXPECT_EQ(cache.textures[1], qmRenderShared::GetBlackTexture());
        // Cull mode 2 for the draw, 1 after it.
        EXPECT_EQ(cache.cullMode, static_cast<s32>(D3DCULL_NONE));
        // Walks the commands in order: a cull mode of D3DCULL_CW (2) must come before the draw
        // command.
        bool cullBeforeDraw = false;
        for (const meshtest::PackedCommand& c : commands) {
            if (c.type == kRenderCommand_SetCullMode && c.operand == D3DCULL_CW)
                cullBeforeDraw = true;
            if (c.type == kRenderCommand_DrawIndexedPrimitive) {
                EXPECT_TRUE(cullBeforeDraw);
            }
        }
        EXPECT_EQ(meshtest::CountOf(commands, kRenderCommand_DrawIndexedPrimitive), 1u);
    }
    // The post-process object is a singleton, so its old values are put back for later tests.
    post->SetDepthOfField(oldNear, oldFocus, oldFar);
    TearDownSet();
}

TEST_F(EnvMeshPackTest, SlotsOneAndTwoBindTheirTexturesAndAMeshWithoutDiffuseIsNeverDrawn)
{
    qmRenderObjectEnvMesh& object = Make("envtest:glow");
    list.Reset(true);
    object.Pack(&m_pass, list);
    EXPECT_EQ(list.GetCache().textures[1], object.GetSlotTexture(1));
    EXPECT_EQ(list.GetCache().textures[2], object.GetSlotTexture(2));
    // Slot 1 must hold a real texture, or the match at slot 1 above could be met by the black
    // fallback.
    EXPECT_NE(object.GetSlotTexture(1), qmRenderShared::GetBlackTexture());

    // Taking the diffuse texture away: reported once, no draw.
    object.SetChannelTexture(0x2, nullptr);
    // The recorder is made after the diffuse texture is removed, so it counts only what packing
    // reports.
    AssertRecorder asserts;
    // Two packs show that neither draws, while the assertion fires only on the first.
    for (int i = 0; i < 2; ++i) {
        list.Reset(true);
        object.Pack(&m_pass, list);
        EXPECT_EQ(meshtest::CountOf(meshtest::Commands(list), kRenderCommand_DrawIndexedPrimitive), 0u);
    }
    EXPECT_EQ(asserts.Count(), 1u);
    EXPECT_TRUE(asserts.Saw("m_textureFlags & 1"));
    TearDownSet();
}

// ---------------------------------------------------------------- drawing

class EnvMeshDrawTest : public EnvMeshTest {
protected:
    void SetUp() override
    {
        EnvMeshTest::SetUp();
        if (HasFatalFailure())
            return;
        std::filesystem::copy_file(BV_SHADER_PAK, "_qmshaders.pak");
        qmShaders::LoadPrograms();
        ASSERT_FALSE(qmShaders::HasFailed());
        qmRenderShared::CreateSharedResources();
        m_camera.m_projection = qmCamera::PerspectiveFov(1.0f, 1.0f, 1.0f, 100.0f);
        m_camera.UpdateViewProjection();
        // The Opaque pass's states: no blending.
        qmRenderStateBlock opaque;
        opaque.m_blendEnable = 0;
        opaque.m_depthWrite = 1;
        m_pass.SetStateBlock(opaque);
    }
    void TearDown() override
    {
        qmRenderShared::ReleaseSharedResources();
        qmShaders::ReleaseAll();
        EnvMeshTest::TearDown();
    }

    // A square of one colour filling the view at z = 5 (counter-clockwise on
    // screen).
    static bvenvmesh::Model Wall(u32 colour)
    {
        bvenvmesh::Vertices v;
        v.positions = {-10, -10, 5, 10, -10, 5, 10, 10, 5, -10, 10, 5};
        v.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
        v.uv0 = {0, 0, 1, 0, 1, 1, 0, 1};
        bvenvmesh::Mesh mesh;
        std::string error;
        EXPECT_TRUE(bvenvmesh::MakeMesh(0x24, v, {0, 1, 2, 0, 2, 3}, mesh, &error)) << error;
        bvenvmesh::Texture texture = Texture(0x2);
        // The whole texture is one solid DXT1 block colour, so the centre pixel should come out as
        // that colour whatever the texture coordinates are.
        qmRenderShared::MakeSolidDXT1Block(colour, texture.blocks.data());
        return Model({mesh}, {texture});
    }

    D3DCOLOR DrawCentre()
    {
        // One whole frame: the active-object list is cleared and the pass culls. Lights update,
        // then the packed list runs between BeginScene and EndScene. The back buffer is read
        // before Present.
        qmRenderPasses::ResetActiveObjects();
        m_pass.Cull();
        qmLightManager::Update(0.0f);
        list.Reset(true);
        m_pass.Pack(list);
        device->BeginScene();
        d3d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColour, 1.0f, 0);
        list.Execute();
        device->EndScene();
        const std::vector<D3DCOLOR> pixels = ReadSurface(d3d, device->GetBackBufferSurface());
        device->Present();
        const u32 w = device->GetBackBufferWidth(), h = device->GetBackBufferHeight();
        // Row h / 2, column w / 2. On a 640 x 480 buffer, for example, that is index 240 * 640 +
        // 320.
        return pixels[(h / 2) * w + w / 2];
    }
};

TEST_F(EnvMeshDrawTest, AHeadlessFrameDrawsTheTexturedMeshInBothVariants)
{
    ASSERT_NO_FATAL_FAILURE(PackModels({{"wall", Wall(0xFFFF0000u)}}));
    qmEnvMeshManager::Load("envtest:wall");
    qmEnvMeshInstanceSet* set = qmEnvMeshManager::CreateInstances("envtest:wall", &m_pass);
    ASSERT_NE(set, nullptr);
    // Flags word 1 is the second shader variant. Both variants must show the red wall.
    for (u32 flags : {0u, 1u}) {
        SCOPED_TRACE(flags);
        set->m_objects[0]->GetRenderObject().SetFlagsWord(flags);
        const D3DCOLOR centre = DrawCentre();
        // DXT1 and lighting leave some slack, so red must be at least 0xF0 and green and blue at
        // most 0x10.
        EXPECT_GE((centre >> 16) & 0xFF, 0xF0u) << std::hex << centre;
        EXPECT_LE((centre >> 8) & 0xFF, 0x10u) << std::hex << centre;
        EXPECT_LE(centre & 0xFF, 0x10u) << std::hex << centre;
    }
    qmEnvMeshManager::DestroyInstances(set);
}

TEST_F(EnvMeshDrawTest, APointLightAddsItsColourWhereItReaches)
{
    // A white wall under a dim ambient; a blue point light one unit in front
    // of its middle with a reach of 3 lights it by 1 - 1/3 there.
    ASSERT_NO_FATAL_FAILURE(PackModels({{"white", Wall(0xFFFFFFFFu)}}));
    m_lightPass.SetCamera(&m_camera);
    qmEnvMeshManager::Load("envtest:white");
    qmEnvMeshInstanceSet* set = qmEnvMeshManager::CreateInstances("envtest:white", &m_pass);
    ASSERT_NE(set, nullptr);
    qmRenderObjectEnvMesh& object = set->m_objects[0]->GetRenderObject();
    // A tint of 0.2 gives 0.2 * 255 = 51 in each channel with no light, which is the expected red
    // and blue below.
    object.GetLightReceiver().SetTint(0.2f, 0.2f, 0.2f, 1.0f);

    D3DCOLOR centre = DrawCentre();
    EXPECT_EQ(object.GetLightReceiver().GetLightCount(), 0u);
    EXPECT_NEAR(static_cast<int>((centre >> 16) & 0xFF), 51, 12) << std::hex << centre;
    EXPECT_NEAR(static_cast<int>(centre & 0xFF), 51, 12) << std::hex << centre;

    {
        qmRenderLight light;
        // The light sits at z = 4 and the wall at z = 5, one unit apart, with reach 3. That gives
        // 1 - 1/3 = 2/3, and blue becomes about 51 + 170 = 221.
        light.SetPointLight(qmVec(0.0f, 0.0f, 4.0f), 0.0f, 0.0f, 1.0f, 3.0f);
        light.Enable();
        centre = DrawCentre();
        EXPECT_EQ(object.GetLightReceiver().GetLightCount(), 1u);
        // With one light reaching the receiver, the pack switches to another program.
        EXPECT_EQ(list.GetCache().shader, qmShaders::GetProgram(4330));
        EXPECT_NEAR(static_cast<int>((centre >> 16) & 0xFF), 51, 12) << std::hex << centre;
        EXPECT_NEAR(static_cast<int>(centre & 0xFF), 221, 16) << std::hex << centre;
        // Disabled before the light goes out of scope, so later frames do not see it.
        light.Disable();
    }
    qmEnvMeshManager::DestroyInstances(set);
}
