// Model files for the mesh component tests, written with the model tools, and
// a fixture that packs them into "models.pak" (assets "models:NAME.gr2") on a
// render device with the mesh manager and the light manager running:
//   crates    three rigid boxes (three meshes), DXT1 texture
//   glass     one rigid box whose only material has a DXT5 texture
//   mixed     one rigid mesh of two groups: DXT1 and DXT5
//   runner    a skinned box two units up a three-bone chain, following
//             bone 1 (one unit up), with the animations "run.gr2",
//             "runfast.gr2", "run" and "walk.gr2" (1 s each, turning bone 1
//             about z by 0 .. 90 degrees), and a property mesh "props"
//             whose track "step" is 7 from 0.25 s and 9 from 0.5 s
//   still     the runner's body without animations
//   giant     a skinned mesh bound to 52 bones
// Crates(true) and Runner(true, true) are the same with a flat normal map
// (tangent-frame vertex formats).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "ShaderTestSupport.h"
#include "model/ModelSource.h"
#include "model/ModelWriter.h"
#include "render/qmLightManager.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderObjectGAnimMesh.h"
#include "render/qmMeshManager.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderShared.h"

namespace meshtest {

using bvmodel::SourceBuilder;

inline std::vector<uint8_t> Pixels(int size, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = a;
    }
    return rgba;
}

inline std::string Write(SourceBuilder& source)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(bvmodel::WriteModel(source.model, ".", bytes, error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

// White boxes: an opaque (DXT1) or translucent (DXT5) white material.
inline int WhiteMaterial(SourceBuilder& source, const char* name, bool translucent)
{
    const int texture = source.AddTexture(std::string(name) + ".png", 8, 8,
                                          Pixels(8, 255, 255, 255, translucent ? 128 : 255), "S3TC",
                                          translucent ? 3 : 1);
    return source.AddMaterial(name, {{"Diffuse color", texture}});
}

// White with a flat normal map (tangent-frame vertices, lit per pixel).
inline int NormalMappedMaterial(SourceBuilder& source, const char* name)
{
    const int texture = source.AddTexture(std::string(name) + ".png", 8, 8, Pixels(8, 255, 255, 255, 255), "S3TC", 1);
    const int normals =
        source.AddTexture(std::string(name) + "_normal.png", 8, 8, Pixels(8, 128, 128, 255, 255), "S3TC", 1);
    return source.AddMaterial(name, {{"Diffuse color", texture}, {"Normal map", normals}});
}

inline std::string Crates(bool normalMapped = false)
{
    SourceBuilder source;
    const int material = normalMapped ? NormalMappedMaterial(source, "crate") : WhiteMaterial(source, "crate", false);
    const int root = source.AddNode("crates", -1);
    for (int i = 0; i < 3; ++i) {
        const int node = i == 0 ? root : source.AddNode("crate" + std::to_string(i), root, {2.0f * i, 0, 0});
        SourceBuilder::Vertices vertices;
        std::vector<uint32_t> indices;
        bvmodel::AppendBox(vertices, indices, {0, 0, 0}, {1, 1, 1});
        source.AddMesh("crate" + std::to_string(i), node, vertices, {{indices, material}});
    }
    return Write(source);
}

inline std::string Glass(bool mixed)
{
    SourceBuilder source;
    const int clear = WhiteMaterial(source, "glass", true);
    const int root = source.AddNode("glass", -1);
    SourceBuilder::Vertices vertices;
    std::vector<uint32_t> indices;
    bvmodel::AppendBox(vertices, indices, {0, 0, 0}, {1, 1, 1});
    if (!mixed) {
        source.AddMesh("glass", root, vertices, {{indices, clear}});
    } else {
        const int solid = WhiteMaterial(source, "solid", false);
        const std::vector<uint32_t> first(indices.begin(), indices.begin() + 18);
        const std::vector<uint32_t> second(indices.begin() + 18, indices.end());
        source.AddMesh("mixed", root, vertices, {{first, solid}, {second, clear}});
    }
    return Write(source);
}

// A chain of bones from "root", one unit apart upwards (every bone of the
// chain is a joint of the skin).
inline int Chain(SourceBuilder& source, int bones, std::vector<int>& joints)
{
    const int root = source.AddNode("root", -1);
    int parent = root;
    joints.push_back(root);
    for (int i = 1; i < bones; ++i) {
        parent = source.AddNode("bone" + std::to_string(i), parent, {0, 1, 0});
        joints.push_back(parent);
    }
    return root;
}

// A box 0.5 units a side two units up (at bone 2 of the chain), whose
// vertices follow bone `bound`.
inline void SkinnedBox(SourceBuilder& source, int root, const std::vector<int>& joints, int bound,
                       bool normalMapped = false)
{
    const int material = normalMapped ? NormalMappedMaterial(source, "body") : WhiteMaterial(source, "body", false);
    SourceBuilder::Vertices vertices;
    std::vector<uint32_t> indices;
    bvmodel::AppendBox(vertices, indices, {0, 2, 0}, {0.5f, 0.5f, 0.5f});
    const size_t count = vertices.positions.size() / 3;
    for (size_t v = 0; v < count; ++v) {
        vertices.joints.insert(vertices.joints.end(), {static_cast<uint8_t>(bound), 0, 0, 0});
        vertices.weights.insert(vertices.weights.end(), {1.0f, 0.0f, 0.0f, 0.0f});
    }
    source.AddMesh("body", root, vertices, {{indices, material}}, joints);
}

inline std::vector<float> TurnAboutZ(float degrees)
{
    const float half = degrees * 3.14159265f / 360.0f;
    return {0, 0, 0, 1, 0, 0, std::sin(half), std::cos(half)};
}

inline std::string Runner(bool animated, bool normalMapped = false)
{
    SourceBuilder source;
    std::vector<int> joints;
    const int root = Chain(source, 3, joints);
    SkinnedBox(source, root, joints, 1, normalMapped);
    if (animated) {
        // A property mesh: the track "step" is 7 from 0.25 s and 9 from 0.5 s.
        SourceBuilder::Vertices vertices;
        std::vector<uint32_t> indices;
        bvmodel::AppendBox(vertices, indices, {0, 0, 0}, {0.1f, 0.1f, 0.1f});
        const int holder = source.AddNode("propsholder", root);
        const int mesh = source.AddMesh("props", holder, vertices, {{indices, -1}});
        tinygltf::Value::Object track;
        track["type"] = tinygltf::Value(1);
        track["name"] = tinygltf::Value(std::string("step"));
        track["times"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(0.25), tinygltf::Value(0.5)});
        track["values"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(7), tinygltf::Value(9)});
        tinygltf::Value::Object block;
        block["tracks"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(track)});
        tinygltf::Value::Object data;
        data["qmProperties"] = tinygltf::Value(block);
        SourceBuilder::SetExtendedData(source.model.meshes[mesh].extras, data);
    }
    if (animated) {
        for (const char* name : {"run.gr2", "runfast.gr2", "run", "walk.gr2"})
            source.AddAnimation(name, {{joints[1], "rotation", {0, 1}, TurnAboutZ(90)}});
    }
    return Write(source);
}

inline std::string Giant()
{
    SourceBuilder source;
    std::vector<int> joints;
    const int root = Chain(source, 52, joints);
    SkinnedBox(source, root, joints, 51);
    source.AddAnimation("stand.gr2", {{joints[1], "rotation", {0, 1}, TurnAboutZ(0)}});
    return Write(source);
}

// The commands of a list, walked by their sizes (pixel and vertex constant
// commands carry four words a register).
struct PackedCommand {
    u32 type;
    u32 operand;
    u32 second;
};

inline std::vector<PackedCommand> Commands(const qmRenderCommandList& list)
{
    static const u8 kWords[kRenderCommand_Count] = {1, 4, 5, 3, 3, 3, 3, 3, 3, 3, 7, 1, 4, 3, 2, 2, 4, 4, 2, 2,
                                                    2, 2, 2, 3, 2, 5, 2, 2, 7, 4, 5, 1, 3, 1, 5, 2, 2, 5, 7, 5,
                                                    5, 3, 1, 2, 3, 3};
    std::vector<PackedCommand> out;
    const u32* p = list.GetStart();
    const u32* end = list.GetWritePosition();
    while (p < end && p[0] < kRenderCommand_Count) {
        u32 words = kWords[p[0]];
        if (p[0] == kRenderCommand_SetPixelShaderConstantF || p[0] == kRenderCommand_SetVertexShaderConstantF)
            words = 3 + 4 * p[2];
        out.push_back({p[0], words > 1 ? p[1] : 0, words > 2 ? p[2] : 0});
        p += words;
    }
    return out;
}

inline u32 CountOf(const std::vector<PackedCommand>& commands, u32 type)
{
    u32 n = 0;
    for (const PackedCommand& c : commands)
        n += c.type == type ? 1 : 0;
    return n;
}

}  // namespace meshtest

// The models in "models.pak", a render device, the mesh manager (no job
// pool: loads run at once) and the light manager without light jobs.
class MeshTest : public ShaderTest {
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        if (HasFatalFailure())
            return;
        WritePak("models.pak", {{"models:crates.gr2", meshtest::Crates()},
                                {"models:glass.gr2", meshtest::Glass(false)},
                                {"models:mixed.gr2", meshtest::Glass(true)},
                                {"models:runner.gr2", meshtest::Runner(true)},
                                {"models:still.gr2", meshtest::Runner(false)},
                                {"models:giant.gr2", meshtest::Giant()}});
        ASSERT_EQ(Load("models.pak"), qmFileSystemJob::ePackageState_Loaded);
        qmMeshManager::Init();
        qmLightManager::Init(&m_lightPass, 0);
    }
    void TearDown() override
    {
        qmLightManager::Shutdown();
        qmMeshManager::Shutdown();
        RunReleaseList();  // the models' buffers and textures
        ShaderTest::TearDown();
    }

    // Packs the object and each of its batch objects into the list, as the
    // passes would; the commands written.
    std::vector<meshtest::PackedCommand> PackAll(qmRenderObjectGAnimMesh* object, qmRenderPass* pass)
    {
        list.Reset(true);
        object->Pack(pass, list);
        for (u32 i = 0; i < object->GetBatchCount(); ++i)
            object->GetBatchObject(i)->Pack(pass, list);
        return meshtest::Commands(list);
    }

    qmRenderPass m_lightPass;
    u32 words[16384];
    qmRenderCommandList list{words, sizeof(words)};
};
