// The model runtime over files from the model writer: a rigid prop and a
// skinned two-bone arm round trip, vertices in the engine's layouts, sections,
// extended data, textures, bindings, and two animations sampled and blended
// against hand-worked poses; every allocation goes through the hook.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "granny/granny.h"
#include "model/ModelSource.h"
#include "model/ModelWriter.h"

namespace granny_model_test {

using bvmodel::SourceBuilder;

std::vector<uint8_t> Write(const SourceBuilder& source) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(bvmodel::WriteModel(source.model, ".", bytes, error)) << error;
    return bytes;
}

granny_file* Read(const std::vector<uint8_t>& bytes) {
    return GrannyReadEntireFileFromMemory(static_cast<granny_int32>(bytes.size()), bytes.data());
}

float HalfAt(const uint8_t* p) {
    uint16_t h;
    std::memcpy(&h, p, 2);
    // Halves of the values used here (0, +-1, 0.5, 0.25) are exact.
    const int exponent = (h >> 10) & 31;
    const float mantissa = 1.0f + (h & 1023) / 1024.0f;
    float v = exponent == 0 ? 0.0f : std::ldexp(mantissa, exponent - 15);
    return (h & 0x8000) ? -v : v;
}

// A 1 x 1 x 1 crate on the ground: colour and second uv set per vertex, a raw
// texture with alpha and an S3TC one, extended data on mesh and material.
SourceBuilder Prop() {
    SourceBuilder source;
    std::vector<uint8_t> raw = {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 255, 100, 110, 120, 0};
    int rawTexture = source.AddTexture("decal.png", 2, 2, raw, "raw");
    std::vector<uint8_t> opaque(8 * 8 * 4, 255);
    int dxt = source.AddTexture("crate.png", 8, 8, opaque);
    int material = source.AddMaterial("crate", {{"Diffuse color", dxt}, {"Self-Illumination", rawTexture}});
    SourceBuilder::SetExtendedData(source.model.materials[material].extras,
                                   {{"typeName", tinygltf::Value(std::string("Standard"))}});
    int root = source.AddNode("crate", -1);
    SourceBuilder::Vertices v;
    std::vector<uint32_t> indices;
    bvmodel::AppendBox(v, indices, {0, 0.5f, 0}, {1, 1, 1});
    for (size_t i = 0; i < v.positions.size() / 3; ++i) {
        v.colors.insert(v.colors.end(), {255, 128, 0, 255});
        v.uv1.insert(v.uv1.end(), {0.25f, 0.5f});
    }
    std::vector<uint32_t> top(indices.begin(), indices.begin() + 18), bottom(indices.begin() + 18, indices.end());
    source.AddMesh("crate", root, v, {{top, material}, {bottom, -1}});
    tinygltf::Value::Object tracks;
    tinygltf::Value::Object track;
    track["type"] = tinygltf::Value(1);
    track["name"] = tinygltf::Value(std::string("active"));
    track["times"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(0.0), tinygltf::Value(0.5)});
    track["values"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(0), tinygltf::Value(1)});
    tracks["tracks"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(track)});
    SourceBuilder::SetExtendedData(
        source.model.meshes[0].extras,
        {{"MinPosition1", tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(-0.5), tinygltf::Value(0.0),
                                                                 tinygltf::Value(-0.5)})},
         {"qmProperties", tinygltf::Value(tracks)}});
    return source;
}

std::array<float, 4> AboutZ(float degrees) {
    float half = degrees * 3.14159265f / 360.0f;
    return {0, 0, std::sin(half), std::cos(half)};
}

// Bone "arm" at (1, 0, 0) under "shoulder"; the mesh's far end (x = 2)
// follows the arm, its near end (x = 0) the shoulder. "idle" turns the arm
// from 0 to 90 degrees about z in 1 s; "walk" lifts it from y 0 to 2 in 2 s.
SourceBuilder Arm(bool withAnimations = true) {
    SourceBuilder source;
    int root = source.AddNode("shoulder", -1);
    int arm = source.AddNode("arm", root, {1, 0, 0});
    SourceBuilder::Vertices v;
    v.positions = {0, 0, 0, 2, 0, 0, 2, 1, 0};
    v.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1};
    v.joints = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    v.weights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    source.AddMesh("sleeve", root, v, {{{0, 1, 2}, -1}}, {root, arm});
    if (withAnimations) {
        auto q0 = AboutZ(0), q90 = AboutZ(90);
        source.AddAnimation("idle", {{arm, "rotation", {0, 1}, {q0[0], q0[1], q0[2], q0[3], q90[0], q90[1], q90[2], q90[3]}}});
        source.AddAnimation("walk", {{arm, "translation", {0, 2}, {1, 0, 0, 1, 2, 0}}});
        SourceBuilder::SetExtendedData(source.model.animations[1].extras,
                                       {{"qmStartTime", tinygltf::Value(0.25)}});
    }
    return source;
}

// Where the composite of bone binding `binding` takes rest point p.
std::array<float, 3> Skin(const granny_real32* composite, std::array<float, 3> p) {
    std::array<float, 3> out;
    for (int k = 0; k < 3; ++k) {
        out[k] = p[0] * composite[0 * 4 + k] + p[1] * composite[1 * 4 + k] + p[2] * composite[2 * 4 + k] +
                 composite[12 + k];
    }
    return out;
}

struct Posed {
    granny_file* file = nullptr;
    granny_model_instance* instance = nullptr;
    granny_local_pose* local = nullptr;
    granny_world_pose* world = nullptr;
    granny_mesh_binding* binding = nullptr;
    granny_real32 composite[2][16];

    explicit Posed(const std::vector<uint8_t>& bytes) {
        file = Read(bytes);
        const granny_model* model = GrannyGetFileInfo(file)->Models[0];
        instance = GrannyInstantiateModel(model);
        local = GrannyNewLocalPose(100);
        world = GrannyNewWorldPoseNoComposite(model->Skeleton->BoneCount);
        binding = GrannyNewMeshBinding(model->MeshBindings[0].Mesh, model->Skeleton, model->Skeleton);
    }
    ~Posed() {
        GrannyFreeMeshBinding(binding);
        GrannyFreeWorldPose(world);
        GrannyFreeLocalPose(local);
        GrannyFreeModelInstance(instance);
        GrannyFreeFile(file);
    }
    const granny_animation* Animation(int i) { return GrannyGetFileInfo(file)->Animations[i]; }
    // Samples at model clock t and returns where the arm's end (2, 0, 0) goes.
    std::array<float, 3> End(float t) {
        GrannySetModelClock(instance, t);
        GrannySampleModelAnimationsAccelerated(instance, 2, nullptr, local, world);
        GrannyBuildIndexedCompositeBuffer(GrannyGetSourceSkeleton(instance), world,
                                          GrannyGetMeshBindingToBoneIndices(binding),
                                          GrannyGetMeshBindingBoneCount(binding), &composite[0][0]);
        return Skin(composite[1], {2, 0, 0});
    }
};

#define EXPECT_POINT(p, x, y, z)         \
    do {                                 \
        EXPECT_NEAR((p)[0], (x), 1e-4f); \
        EXPECT_NEAR((p)[1], (y), 1e-4f); \
        EXPECT_NEAR((p)[2], (z), 1e-4f); \
    } while (0)

TEST(GrannyModel, PropRoundTripsThroughTheWriter) {
    std::vector<uint8_t> bytes = Write(Prop());
    granny_file* file = Read(bytes);
    ASSERT_NE(file, nullptr);
    const granny_file_info* info = GrannyGetFileInfo(file);
    ASSERT_EQ(info->ModelCount, 1);
    ASSERT_EQ(info->TextureCount, 2);
    const granny_model* model = info->Models[0];
    EXPECT_STREQ(model->Name, "crate");
    ASSERT_EQ(model->MeshBindingCount, 1);
    const granny_mesh* mesh = model->MeshBindings[0].Mesh;
    EXPECT_STREQ(mesh->Name, "crate");
    EXPECT_TRUE(GrannyMeshIsRigid(mesh));
    EXPECT_EQ(GrannyGetMeshVertexCount(mesh), 24);

    // The rigid bone binding's box is the crate's.
    ASSERT_EQ(mesh->BoneBindingCount, 1);
    EXPECT_STREQ(mesh->BoneBindings[0].BoneName, "crate");
    EXPECT_POINT(mesh->BoneBindings[0].OBBMin, -0.5f, 0.0f, -0.5f);
    EXPECT_POINT(mesh->BoneBindings[0].OBBMax, 0.5f, 1.0f, 0.5f);

    // Two triangle groups; the second has no material.
    ASSERT_EQ(GrannyGetMeshTriangleGroupCount(mesh), 2);
    const granny_tri_material_group* groups = GrannyGetMeshTriangleGroups(mesh);
    EXPECT_EQ(groups[0].TriFirst, 0);
    EXPECT_EQ(groups[0].TriCount, 6);
    EXPECT_EQ(groups[1].TriFirst, 6);
    EXPECT_EQ(groups[1].TriCount, 6);
    ASSERT_EQ(mesh->MaterialBindingCount, 2);
    EXPECT_EQ(mesh->MaterialBindings[1].Material, nullptr);
    EXPECT_EQ(GrannyGetMeshBytesPerIndex(mesh), 2);
    ASSERT_EQ(GrannyGetMeshIndexCount(mesh), 36);
    const uint16_t* indices = static_cast<const uint16_t*>(GrannyGetMeshIndices(mesh));
    EXPECT_EQ(indices[2], 2);
    EXPECT_EQ(indices[35], 23);

    // Materials: maps by usage, each map's material holding its texture.
    const granny_material* material = mesh->MaterialBindings[0].Material;
    ASSERT_EQ(material->MapCount, 2);
    EXPECT_STREQ(material->Maps[0].Usage, "Diffuse color");
    EXPECT_STREQ(material->Maps[0].Material->Texture->SourceFileName, "crate.png");
    EXPECT_STREQ(material->Maps[1].Usage, "Self-Illumination");
    granny_variant typeName;
    ASSERT_TRUE(GrannyFindMatchingMember(material->ExtendedData.Type, material->ExtendedData.Object, "typeName",
                                         &typeName));
    EXPECT_STREQ(*static_cast<const char* const*>(typeName.Object), "Standard");

    // Extended data of the mesh: batch bounds and the packed property block.
    granny_variant member;
    ASSERT_TRUE(GrannyFindMatchingMember(mesh->ExtendedData.Type, mesh->ExtendedData.Object, "MinPosition1", &member));
    EXPECT_POINT(static_cast<const float*>(member.Object), -0.5f, 0.0f, -0.5f);
    EXPECT_FALSE(GrannyFindMatchingMember(mesh->ExtendedData.Type, mesh->ExtendedData.Object, "MaxPosition1", &member));
    ASSERT_TRUE(GrannyFindMatchingMember(mesh->ExtendedData.Type, mesh->ExtendedData.Object, "qmProperties", &member));
    const auto* block = static_cast<const granny_array_reference*>(member.Object);
    // count, "\1active\0\2" padded to 12, two times, length 2, two values padded.
    ASSERT_EQ(block->Count, 4 + 12 + 8 + 4 + 4);
    const auto* bytes8 = static_cast<const uint8_t*>(block->Array);
    EXPECT_EQ(bytes8[0], 1);
    EXPECT_EQ(bytes8[4], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes8 + 5), "active");
    EXPECT_EQ(bytes8[12], 2);
    EXPECT_EQ(bytes8[4 + 12 + 8], 2);
    EXPECT_EQ(bytes8[4 + 12 + 8 + 4 + 1], 1);

    GrannyFreeFile(file);
}

TEST(GrannyModel, VerticesArriveInTheCallersLayout) {
    std::vector<uint8_t> bytes = Write(Prop());
    granny_file* file = Read(bytes);
    ASSERT_NE(file, nullptr);
    const granny_mesh* mesh = GrannyGetFileInfo(file)->Models[0]->MeshBindings[0].Mesh;
    const granny_data_type_definition* type = GrannyGetMeshVertexType(mesh);
    EXPECT_EQ(GrannyGetVertexComponentIndex("DiffuseColor0", type), 2);
    EXPECT_GE(GrannyGetVertexComponentIndex("TextureCoordinates1", type), 0);
    EXPECT_EQ(GrannyGetVertexComponentIndex("Tangent", type), -1);
    EXPECT_EQ(GrannyGetVertexComponentIndex("BoneWeights", type), -1);

    // The engine's rigid layout with colour and two uv sets (48 bytes).
    const granny_data_type_definition layout[] = {
        {GrannyReal32Member, "Position", nullptr, 3},        {GrannyReal16Member, "Normal", nullptr, 4},
        {GrannyReal16Member, "Tangent", nullptr, 4},         {GrannyReal16Member, "Binormal", nullptr, 4},
        {GrannyUInt8Member, "DiffuseColor0", nullptr, 4},    {GrannyReal16Member, "TextureCoordinates0", nullptr, 2},
        {GrannyReal16Member, "TextureCoordinates1", nullptr, 2}, {GrannyEndMember, nullptr, nullptr, 0}};
    ASSERT_EQ(GrannyGetVertexTypeStride(layout), 48);
    std::vector<uint8_t> vertices(24 * 48, 0xCD);
    GrannyCopyMeshVertices(mesh, layout, vertices.data());
    // Vertex 0: first corner of the +x face, normal +x, uv (0, 1).
    float position[3];
    std::memcpy(position, vertices.data(), 12);
    EXPECT_POINT(position, 0.5f, 0.0f, -0.5f);
    EXPECT_EQ(HalfAt(&vertices[12]), 1.0f);
    EXPECT_EQ(HalfAt(&vertices[14]), 0.0f);
    EXPECT_EQ(HalfAt(&vertices[18]), 0.0f);  // fourth component
    EXPECT_EQ(HalfAt(&vertices[20]), 0.0f);  // no tangents: zeros
    EXPECT_EQ(vertices[36], 255);            // colour stays R, G, B, A
    EXPECT_EQ(vertices[37], 128);
    EXPECT_EQ(vertices[38], 0);
    EXPECT_EQ(vertices[39], 255);
    EXPECT_EQ(HalfAt(&vertices[40]), 0.0f);
    EXPECT_EQ(HalfAt(&vertices[42]), 1.0f);
    EXPECT_EQ(HalfAt(&vertices[44]), 0.25f);
    EXPECT_EQ(HalfAt(&vertices[46]), 0.5f);

    // Freed sections read as absent; the main section stays.
    GrannyFreeFileSection(file, GrannyStandardRigidVertexSection);
    GrannyFreeFileSection(file, GrannyStandardRigidIndexSection);
    std::vector<uint8_t> untouched(vertices.size(), 0xEE);
    GrannyCopyMeshVertices(mesh, layout, untouched.data());
    EXPECT_EQ(untouched[0], 0xEE);
    EXPECT_EQ(GrannyGetMeshIndices(mesh), nullptr);
    EXPECT_EQ(GrannyGetMeshTriangleGroupCount(mesh), 2);
    GrannyFreeFile(file);
}

TEST(GrannyModel, RigidMeshOnAChildNodeIsStoredInModelSpace) {
    // A lid 2 units up, turned 90 degrees about z, with a unit box centred 1
    // unit along its own x.
    SourceBuilder source;
    int base = source.AddNode("base", -1);
    int lid = source.AddNode("lid", base, {0, 2, 0}, AboutZ(90));
    SourceBuilder::Vertices v;
    std::vector<uint32_t> indices;
    bvmodel::AppendBox(v, indices, {1, 0, 0}, {1, 1, 1});
    source.AddMesh("lid", lid, v, {{indices, -1}});
    std::vector<uint8_t> bytes = Write(source);
    granny_file* file = Read(bytes);
    ASSERT_NE(file, nullptr);
    const granny_mesh* mesh = GrannyGetFileInfo(file)->Models[0]->MeshBindings[0].Mesh;
    ASSERT_EQ(mesh->BoneBindingCount, 1);
    EXPECT_STREQ(mesh->BoneBindings[0].BoneName, "lid");
    // The box in the lid's own space.
    EXPECT_POINT(mesh->BoneBindings[0].OBBMin, 0.5f, -0.5f, -0.5f);
    EXPECT_POINT(mesh->BoneBindings[0].OBBMax, 1.5f, 0.5f, 0.5f);
    // Vertex 0, (1.5, -0.5, -0.5) on the lid with normal +x: turned to
    // (0.5, 1.5) and raised by 2; the normal turns to +y.
    const granny_data_type_definition layout[] = {{GrannyReal32Member, "Position", nullptr, 3},
                                                  {GrannyReal32Member, "Normal", nullptr, 3},
                                                  {GrannyEndMember, nullptr, nullptr, 0}};
    std::vector<float> vertices(24 * 6);
    GrannyCopyMeshVertices(mesh, layout, vertices.data());
    EXPECT_POINT(&vertices[0], 0.5f, 3.5f, -0.5f);
    EXPECT_POINT(&vertices[3], 0.0f, 1.0f, 0.0f);
    GrannyFreeFile(file);
}

TEST(GrannyModel, TexturesKeepTheirEncodings) {
    std::vector<uint8_t> bytes = Write(Prop());
    granny_file* file = Read(bytes);
    ASSERT_NE(file, nullptr);
    const granny_file_info* info = GrannyGetFileInfo(file);
    const granny_texture* raw = info->Textures[0];
    EXPECT_EQ(raw->Encoding, GrannyRawTextureEncoding);
    EXPECT_EQ(raw->TextureType, GrannyColorMapTextureType);
    EXPECT_TRUE(GrannyTextureHasAlpha(raw));
    uint8_t bgra[2 * 2 * 4 + 4];
    std::memset(bgra, 0, sizeof(bgra));
    // A stride wider than the row leaves the gap alone.
    uint8_t wide[2 * 12];
    std::memset(wide, 0x77, sizeof(wide));
    ASSERT_TRUE(GrannyCopyTextureImage(raw, 0, 0, GrannyBGRA8888PixelFormat, 2, 2, 12, wide));
    const uint8_t firstRow[8] = {30, 20, 10, 255, 60, 50, 40, 128};
    EXPECT_EQ(std::memcmp(wide, firstRow, 8), 0);
    EXPECT_EQ(wide[8], 0x77);
    EXPECT_EQ(wide[12 + 7], 0);  // last pixel's alpha
    EXPECT_FALSE(GrannyCopyTextureImage(raw, 0, 0, GrannyBGRA8888PixelFormat, 4, 4, 16, bgra));

    const granny_texture* dxt = info->Textures[1];
    EXPECT_EQ(dxt->Encoding, GrannyS3TCTextureEncoding);
    EXPECT_EQ(dxt->SubFormat, GrannyS3TCSubFormatDXT1);
    EXPECT_FALSE(GrannyTextureHasAlpha(dxt));
    ASSERT_EQ(dxt->ImageCount, 1);
    ASSERT_EQ(dxt->Images[0].MIPLevelCount, 2);  // 8 x 8 and 4 x 4
    EXPECT_EQ(dxt->Images[0].MIPLevels[0].PixelByteCount, 4 * 8);
    EXPECT_EQ(dxt->Images[0].MIPLevels[0].Stride, 2 * 8);
    EXPECT_EQ(dxt->Images[0].MIPLevels[1].PixelByteCount, 8);
    EXPECT_FALSE(GrannyCopyTextureImage(dxt, 0, 0, GrannyBGRA8888PixelFormat, 8, 8, 32, bgra));

    GrannyFreeFileSection(file, GrannyStandardTextureSection);
    EXPECT_EQ(dxt->Images[0].MIPLevels[0].PixelBytes, nullptr);
    EXPECT_FALSE(GrannyCopyTextureImage(raw, 0, 0, GrannyBGRA8888PixelFormat, 2, 2, 8, bgra));
    GrannyFreeFile(file);
}

TEST(GrannyModel, SkinnedMeshBindsItsBones) {
    std::vector<uint8_t> bytes = Write(Arm());
    Posed posed(bytes);
    ASSERT_NE(posed.file, nullptr);
    const granny_file_info* info = GrannyGetFileInfo(posed.file);
    const granny_mesh* mesh = info->Models[0]->MeshBindings[0].Mesh;
    EXPECT_FALSE(GrannyMeshIsRigid(mesh));
    ASSERT_EQ(GrannyGetMeshBindingBoneCount(posed.binding), 2);
    EXPECT_EQ(GrannyGetMeshBindingToBoneIndices(posed.binding)[1], 1);
    EXPECT_EQ(GrannyGetMeshBindingToSkeleton(posed.binding), info->Models[0]->Skeleton);
    granny_int32 bone = -1;
    EXPECT_TRUE(GrannyFindBoneByName(info->Models[0]->Skeleton, "arm", &bone));
    EXPECT_EQ(bone, 1);
    EXPECT_FALSE(GrannyFindBoneByName(info->Models[0]->Skeleton, "leg", &bone));
    // The arm's box holds its two vertices in its own rest space.
    EXPECT_POINT(mesh->BoneBindings[1].OBBMin, 1.0f, 0.0f, 0.0f);
    EXPECT_POINT(mesh->BoneBindings[1].OBBMax, 1.0f, 1.0f, 0.0f);

    // The engine's skinned layout: weights and indices as bytes.
    const granny_data_type_definition layout[] = {{GrannyReal32Member, "Position", nullptr, 3},
                                                  {GrannyNormalUInt8Member, "BoneWeights", nullptr, 4},
                                                  {GrannyUInt8Member, "BoneIndices", nullptr, 4},
                                                  {GrannyEndMember, nullptr, nullptr, 0}};
    uint8_t vertices[3 * 20];
    GrannyCopyMeshVertices(mesh, layout, vertices);
    EXPECT_EQ(vertices[20 + 12], 255);
    EXPECT_EQ(vertices[20 + 16], 1);
    EXPECT_EQ(vertices[16], 0);

    // Animation table: names, durations, extended data.
    ASSERT_EQ(info->AnimationCount, 2);
    EXPECT_STREQ(info->Animations[0]->Name, "idle");
    EXPECT_FLOAT_EQ(info->Animations[0]->Duration, 1.0f);
    EXPECT_FLOAT_EQ(info->Animations[1]->Duration, 2.0f);
    granny_variant start;
    ASSERT_TRUE(GrannyFindMatchingMember(info->Animations[1]->ExtendedData.Type,
                                         info->Animations[1]->ExtendedData.Object, "qmStartTime", &start));
    EXPECT_FLOAT_EQ(*static_cast<const float*>(start.Object), 0.25f);

    // No control: the rest pose, every composite the identity.
    std::array<float, 3> end = posed.End(0.0f);
    EXPECT_POINT(end, 2.0f, 0.0f, 0.0f);
}

TEST(GrannyModel, SamplesAndBlendsTwoAnimations) {
    std::vector<uint8_t> bytes = Write(Arm());
    Posed posed(bytes);
    ASSERT_NE(posed.file, nullptr);
    granny_control* idle = GrannyPlayControlledAnimation(0.0f, posed.Animation(0), posed.instance);
    ASSERT_NE(idle, nullptr);

    // Half way, 45 degrees: the end at (1 + cos 45, sin 45).
    std::array<float, 3> end = posed.End(0.5f);
    EXPECT_POINT(end, 1.70711f, 0.70711f, 0.0f);
    EXPECT_FLOAT_EQ(GrannyGetControlRawLocalClock(idle), 0.5f);
    // The shoulder does not move: its vertex stays.
    EXPECT_POINT(Skin(posed.composite[0], {0, 0, 0}), 0.0f, 0.0f, 0.0f);

    // Blend with "walk" at clock 1: idle (one loop, ended) holds 90 degrees
    // at (1, 0, 0), walk
    // no turn at (1, 1, 0). Weights 0.25 and 0.75: position (1, 0.75, 0);
    // rotation normalise(0.25 q90 + 0.75 q0) = 2 atan(0.25 sin45 / (0.75 +
    // 0.25 cos45)) = 21.598 degrees; the end is the arm's origin plus
    // (cos, sin) of that.
    granny_control* walk = GrannyPlayControlledAnimation(0.5f, posed.Animation(1), posed.instance);
    GrannySetControlWeight(idle, 0.25f);
    GrannySetControlWeight(walk, 0.75f);
    end = posed.End(1.0f);
    EXPECT_FLOAT_EQ(GrannyGetControlRawLocalClock(walk), 0.5f);
    GrannySetControlRawLocalClock(walk, 1.0f);
    end = posed.End(1.0f);
    const float angle = 2.0f * std::atan(0.25f * 0.70710678f / (0.75f + 0.25f * 0.70710678f));
    EXPECT_NEAR(angle * 180.0f / 3.14159265f, 21.598f, 1e-3f);
    EXPECT_POINT(end, 1.0f + std::cos(angle), 0.75f + std::sin(angle), 0.0f);

    // The local pose holds the blended transform of the arm.
    const granny_transform* arm = GrannyGetLocalPoseTransform(posed.local, 1);
    EXPECT_NEAR(arm->Position[1], 0.75f, 1e-5f);

    // Weight 0 leaves walk out; freeing a control removes it.
    GrannySetControlWeight(walk, 0.0f);
    GrannySetControlWeight(idle, 1.0f);
    EXPECT_POINT(posed.End(1.0f), 1.0f, 1.0f, 0.0f);
    GrannyFreeControl(idle);
    GrannySetControlWeight(walk, 1.0f);
    EXPECT_POINT(posed.End(1.0f), 2.0f, 1.0f, 0.0f);
}

TEST(GrannyModel, ControlClocksLoopsAndSpeed) {
    std::vector<uint8_t> bytes = Write(Arm());
    Posed posed(bytes);
    ASSERT_NE(posed.file, nullptr);
    granny_control* idle = GrannyPlayControlledAnimation(1.0f, posed.Animation(0), posed.instance);
    EXPECT_FLOAT_EQ(GrannyGetControlCycleDuration(idle), 1.0f);
    EXPECT_EQ(GrannyGetControlLoopCount(idle), 1);

    // The clock counts from the start time, at the control's speed.
    GrannySetControlLoopCount(idle, 2);
    GrannySetControlSpeed(idle, 2.0f);
    GrannySetModelClock(posed.instance, 1.75f);
    EXPECT_FLOAT_EQ(GrannyGetControlRawLocalClock(idle), 1.5f);
    EXPECT_EQ(GrannyGetControlLoopIndex(idle), 1);
    EXPECT_FLOAT_EQ(GrannyGetControlDurationLeft(idle), 0.5f);
    // A clock that goes back advances nothing.
    GrannySetModelClock(posed.instance, 0.0f);
    EXPECT_FLOAT_EQ(GrannyGetControlRawLocalClock(idle), 1.5f);

    // Past its last loop it holds the last frame (90 degrees).
    GrannySetControlSpeed(idle, 1.0f);
    GrannySetModelClock(posed.instance, 1.0f);
    EXPECT_POINT(posed.End(1.0f), 1.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(GrannyGetControlDurationLeft(idle), -0.5f);
    EXPECT_EQ(GrannyGetControlLoopIndex(idle), 1);

    // Forever: wraps (clock 2.5 samples 0.5 s).
    GrannySetControlLoopCount(idle, 0);
    EXPECT_GT(GrannyGetControlDurationLeft(idle), 1e30f);
    EXPECT_POINT(posed.End(1.0f), 1.70711f, 0.70711f, 0.0f);
    // Loop index 0 keeps the phase in the cycle.
    GrannySetControlLoopIndex(idle, 0);
    EXPECT_FLOAT_EQ(GrannyGetControlRawLocalClock(idle), 0.5f);
    EXPECT_EQ(GrannyGetControlLoopIndex(idle), 0);
    // Freed with the instance (the fixture checks nothing leaks under ASan).
    GrannyFreeControlOnceUnused(idle);
}

TEST(GrannyModel, AnimatedModelWithoutAnimationsStaysValid) {
    std::vector<uint8_t> bytes = Write(Arm(false));
    Posed posed(bytes);
    ASSERT_NE(posed.file, nullptr);
    EXPECT_EQ(GrannyGetFileInfo(posed.file)->AnimationCount, 0);
    EXPECT_EQ(GrannyPlayControlledAnimation(0.0f, nullptr, posed.instance), nullptr);
    EXPECT_POINT(posed.End(3.0f), 2.0f, 0.0f, 0.0f);
}

TEST(GrannyModel, CompositeTransformAndOffset) {
    granny_transform t;
    std::memset(&t, 0, sizeof(t));
    t.Flags = GrannyHasPosition | GrannyHasOrientation | GrannyHasScaleShear;
    auto q = AboutZ(90);
    std::memcpy(t.Orientation, q.data(), 16);
    t.Position[0] = 5;
    t.ScaleShear[0][0] = t.ScaleShear[1][1] = t.ScaleShear[2][2] = 2;
    float m[16];
    GrannyBuildCompositeTransform4x4(&t, m);
    // (1, 0, 0): scaled to 2, turned to (0, 2), moved to (5, 2).
    EXPECT_POINT(Skin(m, {1, 0, 0}), 5.0f, 2.0f, 0.0f);
    EXPECT_FLOAT_EQ(m[12], 5.0f);
    EXPECT_FLOAT_EQ(m[15], 1.0f);

    // The sampling offset places the root: the arm's end moves with it.
    std::vector<uint8_t> bytes = Write(Arm());
    Posed posed(bytes);
    GrannySampleModelAnimationsAccelerated(posed.instance, 2, m, posed.local, posed.world);
    const float* arm = GrannyGetWorldPose4x4(posed.world, 1);
    // Arm origin (1, 0, 0) under the offset: (5, 2, 0).
    EXPECT_NEAR(arm[12], 5.0f, 1e-5f);
    EXPECT_NEAR(arm[13], 2.0f, 1e-5f);
    EXPECT_EQ(GrannyGetWorldPose4x4(posed.world, 2), nullptr);
    // An unknown bone index composes the identity.
    granny_int32 index = 7;
    float composite[16];
    GrannyBuildIndexedCompositeBuffer(GrannyGetSourceSkeleton(posed.instance), posed.world, &index, 1, composite);
    EXPECT_POINT(Skin(composite, {3, 4, 5}), 3.0f, 4.0f, 5.0f);
}

// Allocations through the hook, counted.
int g_live = 0;
int g_total = 0;
void* CountingAlloc(const char*, granny_int32, uintptr_t alignment, uintptr_t size) {
    ++g_live;
    ++g_total;
    void* p = nullptr;
    EXPECT_EQ(posix_memalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment, size), 0);
    return p;
}
void CountingFree(const char*, granny_int32, void* memory) {
    --g_live;
    std::free(memory);
}

TEST(GrannyModel, EveryAllocationGoesThroughTheHook) {
    std::vector<uint8_t> bytes = Write(Arm());
    g_live = g_total = 0;
    GrannySetAllocator(CountingAlloc, CountingFree);
    {
        Posed posed(bytes);
        granny_control* control = GrannyPlayControlledAnimation(0.0f, posed.Animation(0), posed.instance);
        GrannyFreeControlOnceUnused(control);
        posed.End(0.5f);
        EXPECT_GE(g_live, 6);  // file sections, instance, control, poses, binding
    }
    EXPECT_EQ(g_live, 0);
    EXPECT_GT(g_total, 0);
    // A refused file gives back what it took.
    std::vector<uint8_t> broken = bytes;
    broken.resize(broken.size() - 4);
    GrannySetLogCallback([](const char*, void*) {}, nullptr);
    EXPECT_EQ(Read(broken), nullptr);
    GrannySetLogCallback(nullptr, nullptr);
    EXPECT_EQ(g_live, 0);
    GrannySetAllocator(nullptr, nullptr);
}

}  // namespace granny_model_test
