// The model writer: the demo sources write and list, sources breaking a rule
// are refused with a message naming it, the property-track block and the mip
// chains have their hand-worked layouts, and bvmodel's exit status tells.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "granny/granny.h"
#include "model/ModelSource.h"
#include "model/ModelWriter.h"
#include "support/SkinnedArmSource.h"
#include "support/TempDirectory.h"

// The process environment, handed unchanged to each bvmodel child spawned below.
extern char** environ;

namespace {

using bvmodel::SourceBuilder;

// Writes a source file to model bytes, then lists those bytes. The EXPECTs let the test go on
// after a failure, so the text may come back empty and the caller's find checks then fail as well.
std::string Listing(const std::string& source) {
    std::vector<uint8_t> bytes;
    std::string error, text;
    EXPECT_TRUE(bvmodel::WriteModelFromFile(source, bytes, error)) << error;
    EXPECT_TRUE(bvmodel::ListModel(bytes, text, error)) << error;
    return text;
}

// Each find looks for one whole listing line, so a change to any count, name, format or duration
// in that line fails the check.
TEST(ModelWriter, DemoModelsWriteAndList) {
    const std::string prop = Listing(std::string(BV_MODEL_SOURCE_DIR) + "/prop/prop.gltf");
    EXPECT_NE(prop.find("texture 0 \"prop_diffuse.png\" 64x64 S3TC DXT1 levels 5"), std::string::npos) << prop;
    EXPECT_NE(prop.find("mesh \"crate\" rigid vertices 24 indices 36 groups 1 materials 1 bones 1"),
              std::string::npos)
        << prop;
    const std::string character = Listing(std::string(BV_MODEL_SOURCE_DIR) + "/character/character.gltf");
    EXPECT_NE(character.find("model 0 \"character\" bones 8 meshes 1"), std::string::npos) << character;
    EXPECT_NE(character.find("mesh \"body\" skinned"), std::string::npos) << character;
    EXPECT_NE(character.find("animation 0 \"idle\" duration 2.000"), std::string::npos) << character;
    EXPECT_NE(character.find("animation 1 \"walk\" duration 1.000"), std::string::npos) << character;
}

// A small skinned source every refusal below starts from.
SourceBuilder Good() {
    // One skinned arm under a node named "root", with an S3TC texture, plus a "wave" animation.
    // That animation moves the arm's translation over two keys at times 0 and 1, with six numbers,
    // three for each key.
    SourceBuilder source;
    const int arm = bvtest::AddSkinnedArm(source, "root", 8, "S3TC");
    source.AddAnimation("wave", {{arm, "translation", {0, 1}, {1, 0, 0, 1, 1, 0}}});
    return source;
}

// Wraps doubles as a glTF array value, so a test can hand a bounds field the wrong count of
// numbers.
tinygltf::Value Numbers(std::initializer_list<double> values) {
    tinygltf::Value::Array array;
    for (double v : values) array.emplace_back(v);
    return tinygltf::Value(array);
}

// Builds a qmProperties block with one track of `keys` times and `values` one-byte values. The two
// counts are separate so a test can make them disagree, for example 3 keys with 2 values.
tinygltf::Value Tracks(int keys, int values) {
    tinygltf::Value::Object track;
    track["type"] = tinygltf::Value(1);
    track["name"] = tinygltf::Value(std::string("t"));
    tinygltf::Value::Array times, bytes;
    for (int k = 0; k < keys; ++k) times.emplace_back(double(k));
    for (int k = 0; k < values; ++k) bytes.emplace_back(1);
    track["times"] = tinygltf::Value(times);
    track["values"] = tinygltf::Value(bytes);
    tinygltf::Value::Object block;
    block["tracks"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(track)});
    return tinygltf::Value(block);
}

// Writes one key into the first image's extras object. The rows below that use it rely on Good's
// texture already carrying that object.
void SetImageExtra(SourceBuilder& s, const char* key, tinygltf::Value value) {
    s.model.images[0].extras.Get<tinygltf::Value::Object>()[key] = value;
}

TEST(ModelWriter, RefusesSourcesThatBreakARule) {
    struct Row {
        const char* name;
        std::function<void(SourceBuilder&)> change;
        const char* expected;
    };
    // Each row changes a fresh Good() source in one way, and gives a phrase the writer's error
    // message has to contain.
    const std::vector<Row> table = {
        {"unknown map usage",
         [](SourceBuilder& s) { s.AddMaterial("glow", {{"Glow map", 0}}); }, "unknown usage \"Glow map\""},
        {"map naming a texture and a material",
         [](SourceBuilder& s) {
             // The first map entry already names a texture; adding "material" makes it name both.
             auto& maps = s.model.materials[0].extras.Get<tinygltf::Value::Object>()["qmMaps"];
             maps.Get<tinygltf::Value::Array>()[0].Get<tinygltf::Value::Object>()["material"] = tinygltf::Value(0);
         },
         "must name a texture or a material"},
        {"S3TC side not a multiple of 4",
         [](SourceBuilder& s) { s.AddTexture("odd.png", 6, 6, std::vector<uint8_t>(6 * 6 * 4, 255)); },
         "multiples of 4"},
        {"unknown S3TC sub-format", [](SourceBuilder& s) { SetImageExtra(s, "qmSubFormat", tinygltf::Value(2)); },
         "qmSubFormat must be 1"},
        {"unknown encoding",
         [](SourceBuilder& s) { SetImageExtra(s, "qmEncoding", tinygltf::Value(std::string("png"))); },
         "qmEncoding must be"},
        {"texture without pixels", [](SourceBuilder& s) { s.model.images[0].image.clear(); },
         "neither pixels nor a PNG uri"},
        {"animation bounds not one point",
         [](SourceBuilder& s) {
             // Only MinPosition is given, as three numbers, so the animation's bounds are not one
             // point.
             SourceBuilder::SetExtendedData(s.model.animations[0].extras, {{"MinPosition", Numbers({0, 0, 0})}});
         },
         "one point"},
        {"batch bounds of two numbers",
         [](SourceBuilder& s) {
             SourceBuilder::SetExtendedData(s.model.meshes[0].extras, {{"MaxPosition0", Numbers({0, 0})}});
         },
         "must be 3 numbers"},
        {"start time that is text",
         [](SourceBuilder& s) {
             SourceBuilder::SetExtendedData(s.model.animations[0].extras,
                                            {{"qmStartTime", tinygltf::Value(std::string("soon"))}});
         },
         "must be a number"},
        {"type name that is a number",
         [](SourceBuilder& s) {
             SourceBuilder::SetExtendedData(s.model.materials[0].extras, {{"typeName", tinygltf::Value(3)}});
         },
         "must be text"},
        {"property track of 256 keys",
         [](SourceBuilder& s) {
             // 256 times and 256 values: the counts agree, so only the key limit of 255 can cause
             // the refusal.
             SourceBuilder::SetExtendedData(s.model.meshes[0].extras, {{"qmProperties", Tracks(256, 256)}});
         },
         "more than 255 keys"},
        {"property track short of values",
         [](SourceBuilder& s) {
             SourceBuilder::SetExtendedData(s.model.meshes[0].extras, {{"qmProperties", Tracks(3, 2)}});
         },
         "one value a key"},
        {"property tracks on a material",
         [](SourceBuilder& s) {
             SourceBuilder::SetExtendedData(s.model.materials[0].extras, {{"qmProperties", Tracks(1, 1)}});
         },
         "only meshes"},
        {"node given as a matrix",
         [](SourceBuilder& s) {
             // Translation is cleared so that node 1 carries only the column-major matrix, whose
             // last column is the translation (1, 0, 0).
             s.model.nodes[1].translation.clear();
             s.model.nodes[1].matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
         },
         "gives a matrix"},
        {"inverse bind matrices off the rest pose",
         [](SourceBuilder& s) {
             // Two 4x4 identities: elements 0, 5, 10 and 15 are those with e % 5 == 0, the
             // diagonal. The message expects joint 1 to fail against its rest pose.
             std::vector<float> identities;
             for (int j = 0; j < 2; ++j)
                 for (int e = 0; e < 16; ++e) identities.push_back(e % 5 == 0 ? 1.0f : 0.0f);
             s.model.skins[0].inverseBindMatrices = s.AddFloats(identities, 16);
         },
         "inverse bind matrix of joint 1 does not match the rest pose"},
        {"joint outside the skin (the runtime's own check)",
         [](SourceBuilder& s) {
             // Overwrites the first byte of the mesh's joint data with 5, past the two joints of
             // the skin.
             int joints = s.model.meshes[0].primitives[0].attributes.at("JOINTS_0");
             const tinygltf::BufferView& view = s.model.bufferViews[s.model.accessors[joints].bufferView];
             s.model.buffers[0].data[view.byteOffset] = 5;
         },
         "names joint 5 of a skin with 2 joints"},
    };
    // A refusal has to leave `out` empty as well as return false, so no partial model comes out.
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        SourceBuilder source = Good();
        row.change(source);
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(bvmodel::WriteModel(source.model, ".", out, error));
        EXPECT_TRUE(out.empty());
        EXPECT_NE(error.find(row.expected), std::string::npos) << error;
    }
    std::vector<uint8_t> out;
    std::string error;
    // The unchanged Good() source is written successfully, so each refusal above comes from its
    // row's change alone.
    EXPECT_TRUE(bvmodel::WriteModel(Good().model, ".", out, error)) << error;
}

TEST(ModelWriter, PropertyTrackBlockLayout) {
    bvmodel::PropertyTrack track;
    track.type = 7;
    track.name = "ab";
    track.times = {0.5f, 1.0f};
    track.values = {3, 4};
    std::vector<uint8_t> block;
    std::string error;
    // Layout check: the 4-byte count, then type, name and NUL, then the key count, padded to 4. In
    // this case 1 + 2 + 1 + 1 = 5 bytes, padded to 8. Then two 4-byte times, W, and the two value
    // bytes padded to 4: 4 + 8 + 8 + 4 + 4 = 28 bytes.
    ASSERT_TRUE(bvmodel::PackPropertyTracks({track}, block, error)) << error;
    // count | type 'a' 'b' NUL | K pad pad pad | 0.5 | 1.0 | W | 3 4 pad pad
    const uint8_t expected[] = {1, 0, 0, 0, 7, 'a', 'b', 0, 2, 0, 0, 0, 0x00, 0x00, 0x00, 0x3F,
                                0x00, 0x00, 0x80, 0x3F, 2, 0, 0, 0, 3, 4, 0, 0};
    ASSERT_EQ(block.size(), sizeof(expected));
    EXPECT_EQ(std::memcmp(block.data(), expected, sizeof(expected)), 0);

    // Six name bytes: type, name, NUL and count take 9 bytes, padded to 12.
    track.name = "abcdef";
    ASSERT_TRUE(bvmodel::PackPropertyTracks({track}, block, error));
    EXPECT_EQ(block[4 + 8], 2);  // key count right after the name
    // 4 for the count, 12 for the padded header, 8 for two floats, 4 for W, and 4 for the two
    // values with their padding.
    EXPECT_EQ(block.size(), 4u + 12 + 8 + 4 + 4);
}

TEST(ModelWriter, MipChainsStopAtFourPixels) {
    struct Row {
        int width, height;
        const char* encoding;
        int subFormat;
        std::vector<int> levelBytes;
    };
    // The S3TC byte counts assume 4x4 blocks: 8 bytes each for sub-format 1 and 16 for sub-format
    // 3. For example, 32x32 gives 8x8 blocks times 8, which is 512, then 128, 32 and 8 down to
    // 4x4; 2x2 would be next and is not written. Raw 3x5 keeps its single level at 4 bytes a
    // pixel.
    const std::vector<Row> table = {
        {16, 8, "S3TC", 3, {4 * 2 * 16, 2 * 1 * 16}},  // 16x8, 8x4; 4x2 is too small
        {4, 4, "S3TC", 1, {8}},
        {32, 32, "S3TC", 1, {64 * 8, 16 * 8, 4 * 8, 8}},
        {3, 5, "raw", 0, {3 * 5 * 4}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        SourceBuilder source;
        source.AddNode("root", -1);
        // Every pixel is 255, so only size, encoding and sub-format decide the chain.
        source.AddTexture("t.png", row.width, row.height, std::vector<uint8_t>(row.width * row.height * 4, 255),
                          row.encoding, row.subFormat);
        std::vector<uint8_t> out;
        std::string error;
        ASSERT_TRUE(bvmodel::WriteModel(source.model, ".", out, error)) << error;
        // Reads the written bytes back with the runtime, so the checks see the levels as the
        // runtime parses them.
        granny_file* file = GrannyReadEntireFileFromMemory(static_cast<granny_int32>(out.size()), out.data());
        ASSERT_NE(file, nullptr);
        const granny_texture_image& image = GrannyGetFileInfo(file)->Textures[0]->Images[0];
        ASSERT_EQ(image.MIPLevelCount, static_cast<int>(row.levelBytes.size()));
        for (size_t l = 0; l < row.levelBytes.size(); ++l) {
            EXPECT_EQ(image.MIPLevels[l].PixelByteCount, row.levelBytes[l]) << "level " << l;
        }
        GrannyFreeFile(file);
    }
}

// Runs bvmodel with the given arguments. Its stdout is discarded and its stderr is captured
// through a file in `dir`. Returns the exit status, or -1 if the spawn failed or the child did not
// exit normally.
int RunBvmodel(const TempDirectory& dir, std::vector<std::string> args, std::string& err) {
    const std::string errPath = dir.Path() + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to /dev/null, so only the stderr file is kept.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // args is a copy, so putting the program path in as argv[0] leaves the caller's vector
    // unchanged.
    args.insert(args.begin(), BVMODEL_PATH);
    std::vector<char*> argv;
    // The pointers are only valid while `args` is alive and unchanged, which holds until
    // posix_spawn returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, BVMODEL_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    // The child has to finish before its stderr file is read; otherwise the text could be cut
    // short.
    waitpid(pid, &status, 0);
    std::ifstream in(errPath);
    std::stringstream text;
    text << in.rdbuf();
    err = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ModelWriter, CommandExitStatusTellsFailure) {
    TempDirectory dir("bvmodel");
    ASSERT_TRUE(dir.Ok());
    std::string err;
    const std::string out = dir.Path() + "/prop.gr2";
    // Writes the prop model; the next run lists that same output file.
    EXPECT_EQ(RunBvmodel(dir, {std::string(BV_MODEL_SOURCE_DIR) + "/prop/prop.gltf", out}, err), 0) << err;
    EXPECT_EQ(RunBvmodel(dir, {"--list", out}, err), 0) << err;

    // A file the runtime refuses: the runtime's message, status 1.
    const std::string junk = dir.Path() + "/junk.gr2";
    // Text bytes that are no model file; listing them has to report the runtime reader's own
    // error.
    std::ofstream(junk) << "glTF but not really";
    EXPECT_EQ(RunBvmodel(dir, {"--list", junk}, err), 1);
    EXPECT_NE(err.find("GrannyReadEntireFileFromMemory(ERROR)"), std::string::npos) << err;
    // A missing source file fails with status 1, the same as a bad file; with no arguments at all
    // the status is 2.
    EXPECT_EQ(RunBvmodel(dir, {dir.Path() + "/missing.gltf", out + ".2"}, err), 1);
    EXPECT_EQ(RunBvmodel(dir, {}, err), 2);
}

}  // namespace
