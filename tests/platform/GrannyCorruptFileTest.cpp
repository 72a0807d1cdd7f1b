// A table of damaged model files: each is a good file from the writer with
// one thing broken (an accessor, buffer view, index, joint, parent link,
// reference or extra), and each must be refused whole with a message naming
// the fault, never read out of bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "granny/granny.h"
#include "model/ModelSource.h"
#include "model/ModelWriter.h"
#include "support/SkinnedArmSource.h"

namespace granny_corrupt_test {

using bvmodel::SourceBuilder;

// A skinned arm with a raw texture, a material, a property block and an animation.
std::vector<uint8_t> GoodFile() {
    // Builds the source: a skinned arm rooted at "shoulder"; one property track "active" with a
    // single key at time 0.5 and value 1, stored as qmProperties in the mesh extras; and an "idle"
    // rotation animation with keys at times 0 and 1.
    SourceBuilder source;
    const int arm = bvtest::AddSkinnedArm(source, "shoulder", 4, "raw");
    tinygltf::Value::Object track;
    track["type"] = tinygltf::Value(0);
    track["name"] = tinygltf::Value(std::string("active"));
    track["times"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(0.5)});
    track["values"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(1)});
    tinygltf::Value::Object tracks;
    tracks["tracks"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(track)});
    SourceBuilder::SetExtendedData(source.model.meshes[0].extras, {{"qmProperties", tinygltf::Value(tracks)}});
    source.AddAnimation("idle", {{arm, "rotation", {0, 1}, {0, 0, 0, 1, 0, 0, 0.70710678f, 0.70710678f}}});
    std::vector<uint8_t> bytes;
    std::string error;
    // A failed write marks the test failed and shows the writer's error, but the bytes are
    // returned either way.
    EXPECT_TRUE(bvmodel::WriteModel(source.model, ".", bytes, error)) << error;
    return bytes;
}

// Image loader that accepts every image without decoding it, so parsing does not fail on the raw
// texture.
bool KeepUndecoded(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                   void*) {
    return true;
}

// Reads GLB bytes into a tinygltf model. A load failure is reported as a test failure rather than
// thrown.
tinygltf::Model Parse(const std::vector<uint8_t>& bytes) {
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(KeepUndecoded, nullptr);
    tinygltf::Model model;
    std::string err, warn;
    EXPECT_TRUE(loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), static_cast<unsigned>(bytes.size())))
        << err;
    return model;
}

// Writes the model back as binary GLB without pretty-printing, so the damaged model reaches the
// reader in the same container form.
std::vector<uint8_t> Serialize(tinygltf::Model& model) {
    tinygltf::TinyGLTF writer;
    std::ostringstream out;
    writer.WriteGltfSceneToStream(&model, out, false, true);
    const std::string s = out.str();
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Bytes of accessor `index`'s first element inside the buffer.
unsigned char* First(tinygltf::Model& model, int index) {
    // Assumes every accessor lives in buffer 0. The first element starts at the view's offset plus
    // the accessor's own offset.
    const tinygltf::Accessor& a = model.accessors[index];
    const tinygltf::BufferView& v = model.bufferViews[a.bufferView];
    return model.buffers[0].data.data() + v.byteOffset + a.byteOffset;
}

// at() throws if the first primitive has no attribute of that name.
int Attribute(const tinygltf::Model& model, const char* name) {
    return model.meshes[0].primitives[0].attributes.at(name);
}

// Capture keeps only the latest log message, so each case clears g_error before reading a file.
std::string g_error;
void Capture(const char* message, void*) { g_error = message; }

// One table row: a label, a change made to the parsed good model, and text the refusal message
// must contain.
struct Damage {
    const char* name;
    std::function<void(tinygltf::Model&)> damage;
    const char* expected;  // part of the refusal
};

// For each row: parse the good file, apply one damage, serialize it again and read it. The read
// must return null, and the log must carry both the read's error prefix and the row's expected
// text.
TEST(GrannyCorruptFile, EveryDamagedFileIsRefusedWhole) {
    const std::vector<uint8_t> good = GoodFile();
    const std::vector<Damage> table = {
        {"accessor runs past its view",
         [](tinygltf::Model& m) { m.accessors[Attribute(m, "POSITION")].count = 1000; }, "runs past buffer view"},
        {"accessor on a missing view", [](tinygltf::Model& m) { m.accessors[Attribute(m, "POSITION")].bufferView = 99; },
         "buffer view 99, which does not exist"},
        {"view runs past the buffer", [](tinygltf::Model& m) { m.bufferViews[0].byteLength = 1 << 20; },
         "runs past the buffer"},
        {"index past the vertices",
         [](tinygltf::Model& m) {
             // With 3 vertices, valid indices are 0 to 2, so writing 3 as the first index goes one
             // past the end.
             uint16_t big = 3;
             std::memcpy(First(m, m.meshes[0].primitives[0].indices), &big, 2);
         },
         "index 3 is past its 3 vertices"},
        {"index accessor of floats",
         [](tinygltf::Model& m) {
             m.accessors[m.meshes[0].primitives[0].indices].componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
         },
         "not a scalar of unsigned integers"},
        {"joint past the skin", [](tinygltf::Model& m) { First(m, Attribute(m, "JOINTS_0"))[0] = 2; },
         "names joint 2 of a skin with 2 joints"},
        {"negative weight",
         [](tinygltf::Model& m) {
             float w = -1.0f;
             std::memcpy(First(m, Attribute(m, "WEIGHTS_0")), &w, 4);
         },
         "negative weight"},
        {"child that does not exist", [](tinygltf::Model& m) { m.nodes[1].children.push_back(50); },
         "child 50, which does not exist"},
        {"parent links in a cycle", [](tinygltf::Model& m) { m.nodes[1].children.push_back(0); }, "cycle"},
        {"node with two parents",
         [](tinygltf::Model& m) {
             // The new node 2 is listed as a child of both node 0 and node 1.
             m.nodes.emplace_back();
             m.nodes.back().name = "elbow";
             m.nodes[0].children.push_back(2);
             m.nodes[1].children.push_back(2);
         },
         "more than one parent"},
        {"node that is its own child", [](tinygltf::Model& m) { m.nodes[1].children.push_back(1); },
         "more than one parent"},
        {"joint outside the model",
         [](tinygltf::Model& m) {
             // The stray node is added as a separate scene root outside the arm, then used as the
             // skin's second joint.
             m.nodes.emplace_back();
             m.nodes.back().name = "stray";
             m.scenes[0].nodes.push_back(2);
             m.skins[0].joints[1] = 2;
         },
         "is not a bone of model"},
        {"scene lists a missing node", [](tinygltf::Model& m) { m.scenes[0].nodes.push_back(9); },
         "node 9, which does not exist"},
        {"two bones of one name", [](tinygltf::Model& m) { m.nodes[1].name = "shoulder"; }, "two bones named"},
        {"mesh used twice", [](tinygltf::Model& m) { m.nodes[1].mesh = 0; }, "is used by nodes"},
        {"mesh that does not exist", [](tinygltf::Model& m) { m.nodes[1].mesh = 4; }, "mesh 4, which does not exist"},
        {"skin that does not exist", [](tinygltf::Model& m) { m.nodes[0].skin = 3; }, "skin 3"},
        {"material that does not exist", [](tinygltf::Model& m) { m.meshes[0].primitives[0].material = 7; },
         "material 7, which does not exist"},
        {"lines instead of triangles", [](tinygltf::Model& m) { m.meshes[0].primitives[0].mode = 1; }, "mode 1"},
        {"animation of a missing node", [](tinygltf::Model& m) { m.animations[0].channels[0].target_node = 40; },
         "node 40, which does not exist"},
        {"animation of a missing sampler", [](tinygltf::Model& m) { m.animations[0].channels[0].sampler = 5; },
         "sampler 5"},
        {"zero rotation key",
         [](tinygltf::Model& m) {
             // 16 bytes are the four floats of the first rotation key, so it becomes an all-zero
             // quaternion.
             std::memset(First(m, m.animations[0].samplers[0].output), 0, 16);
         },
         "zero quaternion"},
        {"key times that fall",
         [](tinygltf::Model& m) {
             float late = 5.0f;
             // The first key time becomes 5 while the second stays at 1, so the times fall.
             std::memcpy(First(m, m.animations[0].samplers[0].input), &late, 4);
         },
         "do not rise"},
        {"texture larger than its bytes",
         [](tinygltf::Model& m) {
             // A width of 64 needs more bytes than the raw image stores.
             m.images[0].extras.Get<tinygltf::Value::Object>()["width"] = tinygltf::Value(64);
         },
         "runs past"},
        {"S3TC texture of odd size",
         [](tinygltf::Model& m) {
             // Relabels the image as S3TC with a width of 6, which is not a multiple of 4.
             auto& extras = m.images[0].extras.Get<tinygltf::Value::Object>();
             extras["qmEncoding"] = tinygltf::Value(std::string("S3TC"));
             extras["qmSubFormat"] = tinygltf::Value(1);
             extras["width"] = tinygltf::Value(6);
         },
         "multiples of 4"},
        {"texture with an unknown encoding",
         [](tinygltf::Model& m) {
             m.images[0].extras.Get<tinygltf::Value::Object>()["qmEncoding"] = tinygltf::Value(std::string("PNG"));
         },
         "encoding"},
        {"material map of a missing texture",
         [](tinygltf::Model& m) {
             auto& maps = m.materials[0].extras.Get<tinygltf::Value::Object>()["qmMaps"];
             maps.Get<tinygltf::Value::Array>()[0].Get<tinygltf::Value::Object>()["texture"] = tinygltf::Value(6);
         },
         "texture 6, which does not exist"},
        {"property block claims more tracks",
         [](tinygltf::Model& m) {
             // The property block's first 4 bytes hold its track count. GoodFile writes one track,
             // so 3 claims two tracks that are not there.
             auto& data = m.meshes[0].extras.Get<tinygltf::Value::Object>()["qmExtendedData"];
             int view = data.Get("qmProperties").Get("bufferView").Get<int>();
             uint32_t tracks = 3;
             std::memcpy(m.buffers[0].data.data() + m.bufferViews[view].byteOffset, &tracks, 4);
         },
         "qmProperties"},
        {"property block key count past its end",
         [](tinygltf::Model& m) {
             auto& data = m.meshes[0].extras.Get<tinygltf::Value::Object>()["qmExtendedData"];
             int view = data.Get("qmProperties").Get("bufferView").Get<int>();
             // Track header: type, "active\0", key count at offset 4 + 8.
             m.buffers[0].data[m.bufferViews[view].byteOffset + 12] = 200;
         },
         "key times run past the block"},
        {"not a model file", [](tinygltf::Model& m) { m.asset.extras = tinygltf::Value(); }, "version 1"},
    };
    // Capture is installed only around the loop and removed afterwards, so later reads do not
    // write to g_error.
    GrannySetLogCallback(Capture, nullptr);
    for (const Damage& row : table) {
        SCOPED_TRACE(row.name);
        // Each row parses the good bytes afresh, so one row's damage never carries into the next.
        tinygltf::Model model = Parse(good);
        row.damage(model);
        std::vector<uint8_t> bytes = Serialize(model);
        g_error.clear();
        granny_file* file = GrannyReadEntireFileFromMemory(static_cast<granny_int32>(bytes.size()), bytes.data());
        EXPECT_EQ(file, nullptr);
        GrannyFreeFile(file);
        EXPECT_NE(g_error.find("GrannyReadEntireFileFromMemory(ERROR) : "), std::string::npos) << g_error;
        EXPECT_NE(g_error.find(row.expected), std::string::npos) << g_error;
    }
    GrannySetLogCallback(nullptr, nullptr);

    // The untouched file, through the same parse and write, still reads.
    tinygltf::Model model = Parse(good);
    std::vector<uint8_t> bytes = Serialize(model);
    granny_file* file = GrannyReadEntireFileFromMemory(static_cast<granny_int32>(bytes.size()), bytes.data());
    EXPECT_NE(file, nullptr);
    GrannyFreeFile(file);
}

// Damages the GLB container bytes directly, with no parse step. Only the "(ERROR)" marker is
// checked, since these messages differ per fault.
TEST(GrannyCorruptFile, DamagedContainersAreRefused) {
    const std::vector<uint8_t> good = GoodFile();
    // GLB layout: a 12-byte header; the JSON chunk length at offset 12 and its data from offset
    // 20; the binary chunk header right after the JSON data.
    const std::vector<std::pair<const char*, std::function<void(std::vector<uint8_t>&)>>> table = {
        {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 8); }},
        {"header only", [](std::vector<uint8_t>& b) { b.resize(12); }},
        {"wrong magic", [](std::vector<uint8_t>& b) { b[0] = 'x'; }},
        {"JSON chunk past the end", [](std::vector<uint8_t>& b) { b[13] = 0x7F; }},
        {"binary chunk of the wrong length",
         [](std::vector<uint8_t>& b) {
             uint32_t json;
             std::memcpy(&json, &b[12], 4);
             // 20 + json is the first byte of the binary chunk's length field. Flipping bit 0x40
             // changes that length by 64.
             b[20 + json] ^= 0x40;
         }},
        {"garbage JSON", [](std::vector<uint8_t>& b) { std::memset(&b[20], '{', 16); }},
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
    };
    GrannySetLogCallback(Capture, nullptr);
    for (const auto& [name, damage] : table) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = good;
        damage(bytes);
        g_error.clear();
        granny_file* file = GrannyReadEntireFileFromMemory(static_cast<granny_int32>(bytes.size()), bytes.data());
        EXPECT_EQ(file, nullptr);
        GrannyFreeFile(file);
        EXPECT_NE(g_error.find("(ERROR)"), std::string::npos);
    }
    GrannySetLogCallback(nullptr, nullptr);
}

}  // namespace granny_corrupt_test
