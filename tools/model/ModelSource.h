// Builds glTF model sources in memory: nodes, accessors, meshes (rigid or
// skinned), skins, textures with RGBA pixels, materials with map usages and
// animations. The demo-data generator and the tests write their models with
// it; WriteModel (ModelWriter.h) turns the result into a model file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <tiny_gltf.h>

namespace bvmodel {

class SourceBuilder {
public:
    SourceBuilder();

    // A node under `parent` (-1: a root of the scene, i.e. a model).
    int AddNode(const std::string& name, int parent, std::array<float, 3> translation = {0, 0, 0},
                std::array<float, 4> rotation = {0, 0, 0, 1}, std::array<float, 3> scale = {1, 1, 1});

    // Accessors over their own buffer views.
    int AddFloats(const std::vector<float>& values, int width);
    int AddIndices(const std::vector<uint32_t>& indices);  // 16-bit when they fit
    int AddBytes(const std::vector<uint8_t>& values, int width, bool normalized);

    // A texture (image + texture) of RGBA8 pixels; encoding "S3TC" or "raw",
    // sub-format 0 for the writer's choice.
    int AddTexture(const std::string& name, int width, int height, const std::vector<uint8_t>& rgba,
                   const std::string& encoding = "S3TC", int subFormat = 0);
    // A material with maps of (usage, texture index).
    int AddMaterial(const std::string& name, const std::vector<std::pair<std::string, int>>& maps);

    struct Vertices {
        std::vector<float> positions;  // 3 a vertex
        std::vector<float> normals;    // 3 a vertex, optional
        std::vector<float> tangents;   // 4 a vertex, optional
        std::vector<float> uv0;        // 2 a vertex, optional
        std::vector<float> uv1;        // 2 a vertex, optional
        std::vector<uint8_t> colors;   // 4 a vertex (R, G, B, A), optional
        std::vector<uint8_t> joints;   // 4 a vertex, skinned only
        std::vector<float> weights;    // 4 a vertex, skinned only
    };
    struct Group {
        std::vector<uint32_t> indices;
        int material = -1;
    };
    // A mesh hung from `node`; skinned when `skinJoints` is not empty.
    int AddMesh(const std::string& name, int node, const Vertices& vertices, const std::vector<Group>& groups,
                const std::vector<int>& skinJoints = {});

    struct Channel {
        int node;
        std::string path;  // "translation", "rotation" or "scale"
        std::vector<float> times;
        std::vector<float> values;  // 3 or 4 a key
        bool step = false;
    };
    int AddAnimation(const std::string& name, const std::vector<Channel>& channels);

    // Sets extras.qmExtendedData of a mesh, material or animation.
    static void SetExtendedData(tinygltf::Value& extras, tinygltf::Value::Object data);

    tinygltf::Model model;

private:
    int AddView(const void* bytes, size_t size);
};

// An axis-aligned box of 24 vertices (normals and uvs per face), centred on
// `centre`; appended to `vertices`, its 36 indices to `indices`.
void AppendBox(SourceBuilder::Vertices& vertices, std::vector<uint32_t>& indices, std::array<float, 3> centre,
               std::array<float, 3> size);

}  // namespace bvmodel
