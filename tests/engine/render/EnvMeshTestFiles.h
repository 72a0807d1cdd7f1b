// Environment-mesh files for the loader tests, written with the writer
// (tools/envmesh), and a fixture that packs them into "envtest.pak" (the
// mesh "envtest:NAME" is "envtest:NAME.ibf" and "envtest:NAME.qmmdl") on a
// render device with the light manager running (no light jobs).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ShaderTestSupport.h"
#include "envmesh/EnvMeshWriter.h"
#include "render/qmCamera.h"
#include "render/qmEnvMeshManager.h"
#include "render/qmLightManager.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderReleaseCommands.h"

namespace envmeshtest {

// A 4 x 4 DXT1 texture (any block bytes are a valid image).
inline bvenvmesh::Texture Texture(int32_t channel, uint8_t fill = 0x11)
{
    bvenvmesh::Texture t;
    t.channelId = channel;
    t.width = t.height = 4;
    t.dxt1 = true;
    t.blocks.assign(8, fill);
    return t;
}

// A quad of `corners` vertices fanned into triangles, from x to x + 1, with
// every array the flags name.
inline bvenvmesh::Mesh Quad(uint32_t flags, float x, uint32_t corners = 4)
{
    bvenvmesh::Vertices v;
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < corners; ++i) {
        const float px = x + (i == 1 || i == 2 ? 1.0f : 0.0f) + 0.01f * i;
        const float py = (i >= 2 ? 1.0f : 0.0f);
        v.positions.insert(v.positions.end(), {px, py, 0.0f});
        v.normals.insert(v.normals.end(), {0.0f, 0.0f, -1.0f});
        v.tangents.insert(v.tangents.end(), {1.0f, 0.0f, 0.0f, 1.0f});
        v.uv0.insert(v.uv0.end(), {px, py});
        v.uv1.insert(v.uv1.end(), {0.5f, 0.5f});
        if (i >= 2)
            indices.insert(indices.end(), {0, i - 1, i});
    }
    bvenvmesh::Mesh mesh;
    std::string error;
    EXPECT_TRUE(bvenvmesh::MakeMesh(flags, v, indices, mesh, &error)) << error;
    return mesh;
}

inline bvenvmesh::Model Model(std::vector<bvenvmesh::Mesh> meshes,
                              std::vector<bvenvmesh::Texture> textures = {Texture(0x2)})
{
    bvenvmesh::Model model;
    model.name = "testmodel";
    model.meshes = std::move(meshes);
    model.textures = std::move(textures);
    return model;
}

inline std::string Str(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

inline std::string Ibf(const bvenvmesh::Model& model)
{
    return Str(bvenvmesh::WriteTextureList(model));
}

inline std::string Mdl(const bvenvmesh::Model& model)
{
    return Str(bvenvmesh::WriteModelFile(model));
}

inline void PutU32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

inline void PutU16(std::string& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<char>(value);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

inline void PutF32(std::string& bytes, size_t at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutU32(bytes, at, bits);
}

inline uint32_t GetU32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

// Offsets of the written layout.
constexpr size_t kFirstTextureRecord = 16 + 4;  // one texture: T = 16, then N words
constexpr size_t kMeshRecord = 28;
inline size_t MeshRecord(size_t mesh) { return kMeshRecord + 100 * mesh; }

}  // namespace envmeshtest

// A render device, the file system job and the light manager; files go into
// "envtest.pak".
class EnvMeshTest : public ShaderTest {
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        if (HasFatalFailure())
            return;
        qmLightManager::Init(&m_lightPass, 0);
        m_pass.SetCamera(&m_camera);
    }
    void TearDown() override
    {
        qmEnvMeshManager::UnloadAll();
        qmLightManager::Shutdown();
        RunReleaseList();
        ShaderTest::TearDown();
    }

    // Writes and loads the package; files are (mesh name, .ibf, .qmmdl);
    // an empty text leaves that file out.
    void PackFiles(const std::vector<std::tuple<std::string, std::string, std::string>>& files)
    {
        std::vector<std::pair<std::string, std::string>> assets;
        for (const auto& [name, ibf, mdl] : files) {
            if (!ibf.empty())
                assets.push_back({"envtest:" + name + ".ibf", ibf});
            if (!mdl.empty())
                assets.push_back({"envtest:" + name + ".qmmdl", mdl});
        }
        WritePak("envtest.pak", assets);
        ASSERT_EQ(Load("envtest.pak"), qmFileSystemJob::ePackageState_Loaded);
    }
    void PackModels(const std::vector<std::pair<std::string, bvenvmesh::Model>>& models)
    {
        std::vector<std::tuple<std::string, std::string, std::string>> files;
        for (const auto& [name, model] : models)
            files.emplace_back(name, envmeshtest::Ibf(model), envmeshtest::Mdl(model));
        PackFiles(files);
    }

    static u32 ReleaseBytes() { return qmRenderReleaseCommands::GetCurrentList().GetBytesWritten(); }

    qmRenderPass m_lightPass;
    qmRenderPass m_pass;
    qmCamera m_camera;
    u32 words[16384];
    qmRenderCommandList list{words, sizeof(words)};
};
