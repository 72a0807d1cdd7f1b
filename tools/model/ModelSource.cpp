// In-memory glTF sources for the demo data and the tests.
#include "model/ModelSource.h"

#include <cstring>

namespace bvmodel {

// AddView relies on buffer 0 existing, and AddNode relies on scene 0 existing for roots, so both
// are created here and scene 0 is made the default.
SourceBuilder::SourceBuilder() {
    model.buffers.emplace_back();
    model.scenes.emplace_back();
    model.defaultScene = 0;
    model.asset.version = "2.0";
}

// Each view starts on a 4-byte boundary: zero bytes pad the shared buffer first. For example, a
// buffer holding 6 bytes gets 2 zero bytes and the new view starts at offset 8. The return value
// is the new view's index.
int SourceBuilder::AddView(const void* bytes, size_t size) {
    std::vector<unsigned char>& data = model.buffers[0].data;
    while (data.size() % 4 != 0) {
        data.push_back(0);
    }
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = data.size();
    view.byteLength = size;
    const auto* p = static_cast<const unsigned char*>(bytes);
    data.insert(data.end(), p, p + size);
    model.bufferViews.push_back(view);
    return static_cast<int>(model.bufferViews.size() - 1);
}

// Maps a component count to a glTF accessor type. Any width other than 1 to 4 becomes MAT4.
static int TypeOfWidth(int width) {
    switch (width) {
        case 1: return TINYGLTF_TYPE_SCALAR;
        case 2: return TINYGLTF_TYPE_VEC2;
        case 3: return TINYGLTF_TYPE_VEC3;
        case 4: return TINYGLTF_TYPE_VEC4;
        default: return TINYGLTF_TYPE_MAT4;
    }
}

// The count is values.size() / width, rounded down: 9 floats at width 3 give 3 elements. Each call
// stores its own copy of the data in a new view.
int SourceBuilder::AddFloats(const std::vector<float>& values, int width) {
    tinygltf::Accessor accessor;
    accessor.bufferView = AddView(values.data(), values.size() * sizeof(float));
    accessor.byteOffset = 0;
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.count = values.size() / width;
    accessor.type = TypeOfWidth(width);
    model.accessors.push_back(accessor);
    return static_cast<int>(model.accessors.size() - 1);
}

int SourceBuilder::AddIndices(const std::vector<uint32_t>& indices) {
    tinygltf::Accessor accessor;
    // 16-bit indices are used only if every index is at most 0xFFFF. An empty list also counts as
    // fitting.
    bool shorts = true;
    for (uint32_t i : indices) {
        shorts = shorts && i <= 0xFFFF;
    }
    if (shorts) {
        // Narrowing to uint16_t keeps every value, because each was checked above.
        std::vector<uint16_t> small(indices.begin(), indices.end());
        accessor.bufferView = AddView(small.data(), small.size() * 2);
        accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    } else {
        accessor.bufferView = AddView(indices.data(), indices.size() * 4);
        accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    }
    accessor.byteOffset = 0;
    accessor.count = indices.size();
    accessor.type = TINYGLTF_TYPE_SCALAR;
    model.accessors.push_back(accessor);
    return static_cast<int>(model.accessors.size() - 1);
}

// Like AddFloats, but with one byte per component. When normalized is set, readers map 0..255 onto
// 0..1.
int SourceBuilder::AddBytes(const std::vector<uint8_t>& values, int width, bool normalized) {
    tinygltf::Accessor accessor;
    accessor.bufferView = AddView(values.data(), values.size());
    accessor.byteOffset = 0;
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    accessor.normalized = normalized;
    accessor.count = values.size() / width;
    accessor.type = TypeOfWidth(width);
    model.accessors.push_back(accessor);
    return static_cast<int>(model.accessors.size() - 1);
}

// Values equal to the defaults (no translation, identity rotation, unit scale) are left unwritten,
// so their arrays stay empty. A negative parent makes the node a root of scene 0. Any other parent
// must already be a node index.
int SourceBuilder::AddNode(const std::string& name, int parent, std::array<float, 3> translation,
                           std::array<float, 4> rotation, std::array<float, 3> scale) {
    tinygltf::Node node;
    node.name = name;
    if (translation != std::array<float, 3>{0, 0, 0}) node.translation.assign(translation.begin(), translation.end());
    if (rotation != std::array<float, 4>{0, 0, 0, 1}) node.rotation.assign(rotation.begin(), rotation.end());
    if (scale != std::array<float, 3>{1, 1, 1}) node.scale.assign(scale.begin(), scale.end());
    model.nodes.push_back(node);
    int index = static_cast<int>(model.nodes.size() - 1);
    if (parent < 0) {
        model.scenes[0].nodes.push_back(index);
    } else {
        model.nodes[parent].children.push_back(index);
    }
    return index;
}

// Stores the pixels as RGBA8 and records the encoding in extras. A subFormat of 0 is not recorded,
// so the writer picks DXT1 for fully opaque pixels and DXT5 otherwise.
int SourceBuilder::AddTexture(const std::string& name, int width, int height, const std::vector<uint8_t>& rgba,
                              const std::string& encoding, int subFormat) {
    tinygltf::Image image;
    image.name = name;
    image.width = width;
    image.height = height;
    image.component = 4;
    image.bits = 8;
    image.image = rgba;
    tinygltf::Value::Object extras;
    extras["qmEncoding"] = tinygltf::Value(encoding);
    if (subFormat) extras["qmSubFormat"] = tinygltf::Value(subFormat);
    image.extras = tinygltf::Value(std::move(extras));
    model.images.push_back(image);
    tinygltf::Texture texture;
    texture.source = static_cast<int>(model.images.size() - 1);
    model.textures.push_back(texture);
    return static_cast<int>(model.textures.size() - 1);
}

// Each map becomes a {usage, texture} entry in extras.qmMaps, in the given order. The first
// "Diffuse color" map also becomes the base-colour texture, because later ones find the index
// already set.
int SourceBuilder::AddMaterial(const std::string& name, const std::vector<std::pair<std::string, int>>& maps) {
    tinygltf::Material material;
    material.name = name;
    tinygltf::Value::Array list;
    for (const auto& [usage, texture] : maps) {
        tinygltf::Value::Object map;
        map["usage"] = tinygltf::Value(usage);
        map["texture"] = tinygltf::Value(texture);
        list.emplace_back(std::move(map));
        if (usage == "Diffuse color" && material.pbrMetallicRoughness.baseColorTexture.index < 0) {
            material.pbrMetallicRoughness.baseColorTexture.index = texture;
        }
    }
    tinygltf::Value::Object extras;
    extras["qmMaps"] = tinygltf::Value(std::move(list));
    material.extras = tinygltf::Value(std::move(extras));
    model.materials.push_back(material);
    return static_cast<int>(model.materials.size() - 1);
}

// One attribute set is built once and shared by every primitive. Each group becomes its own
// triangle primitive with its own index accessor and material. node must be an existing node; it
// receives the mesh and, when skinned, the new skin.
int SourceBuilder::AddMesh(const std::string& name, int node, const Vertices& v, const std::vector<Group>& groups,
                           const std::vector<int>& skinJoints) {
    std::map<std::string, int> attributes;
    // POSITION is always written, even when positions is empty.
    attributes["POSITION"] = AddFloats(v.positions, 3);
    if (!v.normals.empty()) attributes["NORMAL"] = AddFloats(v.normals, 3);
    if (!v.tangents.empty()) attributes["TANGENT"] = AddFloats(v.tangents, 4);
    if (!v.uv0.empty()) attributes["TEXCOORD_0"] = AddFloats(v.uv0, 2);
    if (!v.uv1.empty()) attributes["TEXCOORD_1"] = AddFloats(v.uv1, 2);
    if (!v.colors.empty()) attributes["COLOR_0"] = AddBytes(v.colors, 4, true);
    // Joints and weights are written only for skinned meshes, taken from vertices.joints and
    // vertices.weights.
    if (!skinJoints.empty()) {
        attributes["JOINTS_0"] = AddBytes(v.joints, 4, false);
        attributes["WEIGHTS_0"] = AddFloats(v.weights, 4);
    }
    tinygltf::Mesh mesh;
    mesh.name = name;
    for (const Group& group : groups) {
        tinygltf::Primitive primitive;
        primitive.attributes = attributes;
        primitive.indices = AddIndices(group.indices);
        primitive.material = group.material;
        primitive.mode = TINYGLTF_MODE_TRIANGLES;
        mesh.primitives.push_back(primitive);
    }
    model.meshes.push_back(mesh);
    const int index = static_cast<int>(model.meshes.size() - 1);
    model.nodes[node].mesh = index;
    if (!skinJoints.empty()) {
        tinygltf::Skin skin;
        skin.joints = skinJoints;
        model.skins.push_back(skin);
        model.nodes[node].skin = static_cast<int>(model.skins.size() - 1);
    }
    return index;
}

// Each channel gets its own sampler, and the channel points to that sampler by index. Values take
// 4 floats per key for "rotation" and 3 for any other path, so a rotation with 2 keys needs 8
// values.
int SourceBuilder::AddAnimation(const std::string& name, const std::vector<Channel>& channels) {
    tinygltf::Animation animation;
    animation.name = name;
    for (const Channel& channel : channels) {
        tinygltf::AnimationSampler sampler;
        sampler.input = AddFloats(channel.times, 1);
        sampler.output = AddFloats(channel.values, channel.path == "rotation" ? 4 : 3);
        // Without step, keys are interpolated linearly.
        sampler.interpolation = channel.step ? "STEP" : "LINEAR";
        animation.samplers.push_back(sampler);
        tinygltf::AnimationChannel out;
        out.sampler = static_cast<int>(animation.samplers.size() - 1);
        out.target_node = channel.node;
        out.target_path = channel.path;
        animation.channels.push_back(out);
    }
    model.animations.push_back(animation);
    return static_cast<int>(model.animations.size() - 1);
}

// Other keys already in an object-valued extras are kept, and qmExtendedData is replaced. Extras
// that are not an object are discarded.
void SourceBuilder::SetExtendedData(tinygltf::Value& extras, tinygltf::Value::Object data) {
    tinygltf::Value::Object object;
    if (extras.IsObject()) {
        object = extras.Get<tinygltf::Value::Object>();
    }
    object["qmExtendedData"] = tinygltf::Value(std::move(data));
    extras = tinygltf::Value(std::move(object));
}

void AppendBox(SourceBuilder::Vertices& v, std::vector<uint32_t>& indices, std::array<float, 3> c,
               std::array<float, 3> size) {
    // Each face: normal axis, sign; the face's corners in counter-clockwise
    // order seen from outside.
    static const float kFaces[6][4][3] = {
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},     {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},     {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},     {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
    };
    // Row f is the outward normal of face f in kFaces.
    static const float kNormals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Each face gets the same uv at its k-th corner.
    static const float kUv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    for (int f = 0; f < 6; ++f) {
        // The first vertex index of this face is the vertex count before it is appended.
        uint32_t base = static_cast<uint32_t>(v.positions.size() / 3);
        for (int k = 0; k < 4; ++k) {
            for (int a = 0; a < 3; ++a) {
                // Corners are ±1 on each axis, so a box of size 2 centred at the origin spans
                // -1..1.
                v.positions.push_back(c[a] + kFaces[f][k][a] * size[a] * 0.5f);
                v.normals.push_back(kNormals[f][a]);
            }
            v.uv0.push_back(kUv[k][0]);
            v.uv0.push_back(kUv[k][1]);
        }
        // Two triangles, 0-1-2 and 0-2-3, split the quad while keeping its corner order.
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) {
            indices.push_back(base + i);
        }
    }
}

}  // namespace bvmodel
