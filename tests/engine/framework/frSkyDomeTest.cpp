// The sky dome over real model files: layers made in description order
// (empty names skipped), their unit scale from the union of the render
// objects' boxes, the layers centred on the "Opaque" pass's camera and
// scaled to the middle of its depth range, turning at their rates; the
// render objects leaving the pass with the dome; and the reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "framework/frSkyDome.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEntityFactory.h"
#include "memory/qmHeapStack.h"
#include "render/qmCamera.h"
#include "render/qmLightManager.h"
#include "render/qmMeshManager.h"
#include "render/qmRenderObjectGAnimMesh.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "render/qmStaticMesh.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/FileSystemTestFixture.h"
#include "support/RenderTestWindow.h"

namespace {

// A model file (binary glTF with the model version the runtime asks for) of
// boxes without materials, one a node, each node under the first:
// {min x, min y, min z, max x, max y, max z} per box.
std::string BoxesModel(const std::vector<std::vector<float>>& boxes)
{
    std::string bin;
    auto put = [&](const void* p, size_t n) { bin.append(static_cast<const char*>(p), n); };
    const u16 kBoxIndices[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    std::string nodes, meshes, accessors, views;
    for (size_t b = 0; b < boxes.size(); ++b) {
        const std::vector<float>& box = boxes[b];
        const size_t positions = bin.size();
        for (int corner = 0; corner < 8; ++corner) {
            const float p[3] = {box[(corner & 4) ? 3 : 0], box[(corner & 2) ? 4 : 1], box[(corner & 1) ? 5 : 2]};
            put(p, sizeof(p));
        }
        const size_t indices = bin.size();
        put(kBoxIndices, sizeof(kBoxIndices));
        const std::string i = std::to_string(b);
        const std::string sep = b ? "," : "";
        nodes += sep + "{\"name\":\"box" + i + "\",\"mesh\":" + i +
                 (b == 0 && boxes.size() > 1 ? ",\"children\":[" : "");
        if (b == 0 && boxes.size() > 1) {
            for (size_t c = 1; c < boxes.size(); ++c)
                nodes += (c > 1 ? "," : "") + std::to_string(c);
            nodes += "]";
        }
        nodes += "}";
        meshes += sep + "{\"name\":\"box" + i + "\",\"primitives\":[{\"attributes\":{\"POSITION\":" +
                  std::to_string(2 * b) + "},\"indices\":" + std::to_string(2 * b + 1) + "}]}";
        char minMax[160];
        std::snprintf(minMax, sizeof(minMax), "\"min\":[%g,%g,%g],\"max\":[%g,%g,%g]", box[0], box[1], box[2], box[3],
                      box[4], box[5]);
        accessors += sep + "{\"bufferView\":" + std::to_string(2 * b) +
                     ",\"componentType\":5126,\"count\":8,\"type\":\"VEC3\"," + minMax + "},{\"bufferView\":" +
                     std::to_string(2 * b + 1) + ",\"componentType\":5123,\"count\":36,\"type\":\"SCALAR\"}";
        views += sep + "{\"buffer\":0,\"byteOffset\":" + std::to_string(positions) + ",\"byteLength\":96}," +
                 "{\"buffer\":0,\"byteOffset\":" + std::to_string(indices) + ",\"byteLength\":72}";
    }
    std::string json = "{\"asset\":{\"version\":\"2.0\",\"extras\":{\"qmModelVersion\":1}},\"scene\":0,"
                       "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" +
                       nodes + "],\"meshes\":[" + meshes + "],\"accessors\":[" + accessors + "],\"bufferViews\":[" +
                       views + "],\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + "}]}";
    while (json.size() % 4)
        json += ' ';
    while (bin.size() % 4)
        bin += '\0';
    std::string glb;
    auto word = [&](u32 v) { glb.append(reinterpret_cast<const char*>(&v), 4); };
    word(0x46546C67u);  // "glTF"
    word(2);
    word(static_cast<u32>(12 + 8 + json.size() + 8 + bin.size()));
    word(static_cast<u32>(json.size()));
    word(0x4E4F534Au);  // "JSON"
    glb += json;
    word(static_cast<u32>(bin.size()));
    word(0x004E4942u);  // "BIN"
    glb += bin;
    return glb;
}

frSkyDomeDesc DomeDesc()
{
    frSkyDomeDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.base.entity.scale[0] = desc.base.entity.scale[1] = desc.base.entity.scale[2] = 1.0f;
    desc.base.entity.orientation[0] = 1.0f;
    std::strncpy(desc.base.entity.name, "sky", sizeof(desc.base.entity.name) - 1);
    desc.base.radius = 1.0f;
    desc.base.grooveIndex = -1;
    return desc;
}

void SetDomeLayer(frSkyDomeDesc& desc, u32 k, const char* name, f32 r0 = 0.0f, f32 r1 = 0.0f, f32 r2 = 0.0f)
{
    std::strncpy(desc.layerNames[k], name, sizeof(desc.layerNames[k]) - 1);
    desc.rates[k][0] = r0;
    desc.rates[k][1] = r1;
    desc.rates[k][2] = r2;
}

// "skytest.pak": "wide" is one box 4 units across x (half extent 2);
// "halves" two boxes of 2 units side by side, 4 across together; "flat" a
// box of no width along x.
class SkyDomeTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenRenderDevice(m_window, m_device));
        WritePak("skytest.pak", {{"skytest:wide.gr2", BoxesModel({{-2, -1, -1, 2, 1, 1}})},
                                 {"skytest:halves.gr2", BoxesModel({{-3, 0, 0, -1, 1, 1}, {-1, 0, 0, 1, 3, 1}})},
                                 {"skytest:flat.gr2", BoxesModel({{1, -1, -1, 1, 1, 1}})}});
        ASSERT_EQ(Load("skytest.pak"), qmFileSystemJob::ePackageState_Loaded);
        qmMeshManager::Init();
        qmLightManager::Init(&m_lightPass, 0);
        m_opaque = qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque);
        ASSERT_NE(m_opaque, nullptr);
        m_savedCamera = m_opaque->GetCamera();
        m_objectsBefore = m_opaque->GetNumRenderObjects();
        // Near 1 and far 2001: the layers' x half extent becomes 1001.
        m_camera.m_position = qmVec(3.0f, 4.0f, -5.0f);
        m_camera.m_near = 1.0f;
        m_camera.m_far = 2001.0f;
    }
    void TearDown() override
    {
        if (m_opaque)
            m_opaque->SetCamera(m_savedCamera);
        qmLightManager::Shutdown();
        qmMeshManager::Shutdown();
        RunReleaseList();
        m_device.reset();
        FileSystemTest::TearDown();
    }

    RenderTestWindow m_window;
    std::unique_ptr<qmRenderDevice> m_device;
    qmRenderPass m_lightPass;
    qmRenderPass* m_opaque = nullptr;
    qmCamera* m_savedCamera = nullptr;
    u32 m_objectsBefore = 0;
    qmCamera m_camera;
    FoundationFrame m_frame;
};

}  // namespace

TEST_F(SkyDomeTest, LayersInDescriptionOrderScaledByTheirBoxesInTheOpaquePass)
{
    frSkyDomeDesc desc = DomeDesc();
    SetDomeLayer(desc, 0, "skytest:wide.gr2");
    SetDomeLayer(desc, 2, "skytest:halves.gr2", 0.5f, 0.25f, 0.125f);
    SetDomeLayer(desc, 3, "skytest:wide.gr2", 1.0f);
    qmEntity* made = qmFactory::Create(ENTITYTYPE_FRSKYDOME, &desc, nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    frSkyDome* dome = static_cast<frSkyDome*>(made);
    EXPECT_EQ(dome->GetTypeId(), ENTITYTYPE_FRSKYDOME);
    EXPECT_FALSE(dome->GetDespawnWhenOffscreen());

    // The empty layer 1 is skipped: three layers, from k = 0, 2 and 3.
    ASSERT_EQ(dome->GetLayerCount(), 3u);
    EXPECT_EQ(dome->GetLayer(3), nullptr);
    EXPECT_STREQ(dome->GetLayerName(2), "skytest:halves.gr2");
    const frSkyDome::Layer* halves = dome->GetLayer(1);
    EXPECT_FLOAT_EQ(halves->rates[0], 0.5f);
    EXPECT_FLOAT_EQ(halves->rates[1], 0.25f);
    EXPECT_FLOAT_EQ(halves->rates[2], 0.125f);
    EXPECT_FLOAT_EQ(dome->GetLayer(2)->rates[0], 1.0f);
    // Half extents along x: 2 for the one box, and 2 for the two boxes
    // together (each alone is 1).
    EXPECT_FLOAT_EQ(dome->GetLayer(0)->unitScale, 0.5f);
    ASSERT_EQ(halves->mesh->GetRenderObjectCount(), 2u);
    EXPECT_FLOAT_EQ(halves->unitScale, 0.5f);

    // Each mesh is an owned component, hidden, with component flags 0; its
    // render objects sit in the "Opaque" pass itself.
    u32 objects = 0;
    for (u32 i = 0; i < dome->GetLayerCount(); ++i) {
        qmStaticMesh* mesh = dome->GetLayer(i)->mesh;
        EXPECT_EQ(mesh->GetOwner(), dome);
        EXPECT_FALSE(mesh->IsVisible());
        EXPECT_EQ(mesh->GetFlags(), 0);
        for (u32 o = 0; o < mesh->GetRenderObjectCount(); ++o, ++objects)
            EXPECT_TRUE(m_opaque->IsMember(mesh->GetRenderObject(o)));
    }
    EXPECT_EQ(objects, 4u);
    EXPECT_EQ(m_opaque->GetNumRenderObjects(), m_objectsBefore + 4);

    // The dome goes: so do its objects from the pass.
    QM_DELETE(made);
    EXPECT_EQ(m_opaque->GetNumRenderObjects(), m_objectsBefore);
}

TEST_F(SkyDomeTest, LayersStayCentredOnTheCameraAtTheMiddleOfItsDepthRange)
{
    frSkyDomeDesc desc = DomeDesc();
    SetDomeLayer(desc, 1, "skytest:wide.gr2");
    frSkyDome dome(&desc, nullptr, nullptr);
    ASSERT_EQ(dome.GetLayerCount(), 1u);
    qmStaticMesh* mesh = dome.GetLayer(0)->mesh;
    qmRenderObjectGAnimMesh* object = mesh->GetFirstRenderObject();
    ASSERT_NE(object, nullptr);

    // x half extent 2 under near 1 and far 2001: scale 0.5 x 1001 = 500.5.
    m_opaque->SetCamera(&m_camera);
    struct Step {
        qmVec eye;
        f32 nearZ, farZ, scale;
    };
    const Step steps[] = {
        {{3, 4, -5}, 1, 2001, 500.5f},
        {{-40, 2, 7}, 1, 2001, 500.5f},
        {{0, 0, 0}, 10, 30, 10.0f},  // 0.5 x 20
        {{120, -3, 8}, 0.5f, 99.5f, 25.0f},
    };
    for (const Step& s : steps) {
        m_camera.m_position = s.eye;
        m_camera.m_near = s.nearZ;
        m_camera.m_far = s.farZ;
        dome.Update(1.0f / 60.0f);
        ExpectVecNear(mesh->m_position, s.eye, 0.0f);
        ExpectVecNear(mesh->m_scale, qmVec(s.scale, s.scale, s.scale), 1e-4f);
        // The entity's update placed the render object there, unrotated.
        const qmMatrix44& world = object->GetWorldMatrix();
        EXPECT_NEAR(world.m[3], s.eye.x, 1e-4f);
        EXPECT_NEAR(world.m[7], s.eye.y, 1e-4f);
        EXPECT_NEAR(world.m[11], s.eye.z, 1e-4f);
        EXPECT_NEAR(world.m[0], s.scale, 1e-3f);
        EXPECT_NEAR(world.m[5], s.scale, 1e-3f);
        EXPECT_NEAR(world.m[10], s.scale, 1e-3f);
    }
    // Rates (0, 0, 0): never turned.
    ExpectQuatNear(mesh->m_rotation, qmQuaternion(), 0.0f);
}

TEST_F(SkyDomeTest, EachRateTurnsItsOwnAxisAndTurnsAccumulate)
{
    m_opaque->SetCamera(&m_camera);
    // r0 turns about y, r1 about z, r2 about x: half-angle quaternions of
    // 0.4 radians after two updates of 0.5 s at 0.4 a second.
    const f32 c = std::cos(0.2f), s = std::sin(0.2f);
    struct Case {
        f32 r0, r1, r2;
        qmQuaternion expected;  // w, x, y, z
    };
    const Case cases[] = {
        {0.4f, 0, 0, qmQuaternion(c, 0, s, 0)},
        {0, 0.4f, 0, qmQuaternion(c, 0, 0, s)},
        {0, 0, 0.4f, qmQuaternion(c, s, 0, 0)},
        {-0.4f, 0, 0, qmQuaternion(c, 0, -s, 0)},
    };
    for (const Case& k : cases) {
        frSkyDomeDesc desc = DomeDesc();
        SetDomeLayer(desc, 0, "skytest:wide.gr2", k.r0, k.r1, k.r2);
        frSkyDome dome(&desc, nullptr, nullptr);
        ASSERT_EQ(dome.GetLayerCount(), 1u);
        dome.Update(0.5f);
        dome.Update(0.5f);
        ExpectQuatNear(dome.GetLayer(0)->mesh->m_rotation, k.expected, 1e-5f);
    }
}

TEST_F(SkyDomeTest, BadLayersAndDescriptionsAreReported)
{
    m_opaque->SetCamera(&m_camera);
    DebugOutputCapture out;
    {
        // A model with no width along x: kept, reported, not scaled up.
        frSkyDomeDesc desc = DomeDesc();
        SetDomeLayer(desc, 0, "skytest:flat.gr2");
        frSkyDome dome(&desc, nullptr, nullptr);
        ASSERT_EQ(dome.GetLayerCount(), 1u);
        EXPECT_FLOAT_EQ(dome.GetLayer(0)->unitScale, 0.0f);
        EXPECT_NE(out.Text().find("frSkyDome::Setup(ERROR) \"sky\": layer 0 (\"skytest:flat.gr2\") has no width"),
                  std::string::npos)
            << out.Text();
        dome.Update(0.1f);
        ExpectVecNear(dome.GetLayer(0)->mesh->m_scale, qmVec(), 0.0f);
    }
    {
        // A model that is not there: reported by the mesh manager, a layer
        // without render objects.
        AssertRecorder rec;
        out.Clear();
        frSkyDomeDesc desc = DomeDesc();
        SetDomeLayer(desc, 0, "skytest:missing.gr2");
        SetDomeLayer(desc, 1, "skytest:wide.gr2");
        frSkyDome dome(&desc, nullptr, nullptr);
        ASSERT_EQ(dome.GetLayerCount(), 2u);
        EXPECT_EQ(dome.GetLayer(0)->mesh->GetRenderObjectCount(), 0u);
        EXPECT_NE(out.Text().find("skytest:missing.gr2"), std::string::npos) << out.Text();
        EXPECT_EQ(m_opaque->GetNumRenderObjects(), m_objectsBefore + 1);
        dome.Update(0.1f);
        EXPECT_FLOAT_EQ(dome.GetLayer(1)->mesh->m_scale.x, 500.5f);
    }
    {
        // Names that fill their field are cut at 63 characters.
        frSkyDomeDesc desc = DomeDesc();
        std::memset(desc.layerNames[2], 'q', sizeof(desc.layerNames[2]));
        AssertRecorder rec;
        frSkyDome dome(&desc, nullptr, nullptr);
        EXPECT_EQ(std::strlen(dome.GetLayerName(2)), 63u);
    }
    {
        // No description, no layers: only the entity update runs.
        AssertRecorder rec;
        frSkyDome dome(nullptr, nullptr, nullptr);
        EXPECT_TRUE(rec.Saw("frSkyDome::PopulateDescMembers() Null description used"));
        EXPECT_EQ(dome.GetLayerCount(), 0u);
        dome.Update(0.1f);
        EXPECT_EQ(m_opaque->GetNumRenderObjects(), m_objectsBefore);
    }
    {
        // An empty heap stack fails the check and the layer is not made.
        qmHeapStack stack;
        stack.Pop();
        AssertRecorder rec;
        out.Clear();
        frSkyDomeDesc desc = DomeDesc();
        SetDomeLayer(desc, 0, "skytest:wide.gr2");
        frSkyDome dome(&desc, nullptr, nullptr);
        EXPECT_TRUE(rec.Saw("m_stackPos > 0"));
        EXPECT_EQ(dome.GetLayerCount(), 0u);
        EXPECT_NE(out.Text().find("frSkyDome::Setup(ERROR) \"sky\": no heap for layer 0"), std::string::npos)
            << out.Text();
    }
}
