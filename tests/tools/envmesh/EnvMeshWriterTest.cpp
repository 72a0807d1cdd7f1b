// The environment-mesh writer: glTF sources to meshes (flags from the
// attributes, node transforms, reversed winding, the shared material's
// textures), sources it refuses, halves, and bvenvmesh's files, inspector
// and exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "envmesh/EnvMeshSource.h"
#include "envmesh/EnvMeshWriter.h"
#include "model/ModelSource.h"
#include "support/TempDirectory.h"

// These are the environment entries posix_spawn passes on to the spawned tool.
extern char** environ;

namespace {

using bvmodel::SourceBuilder;

// Builds a square RGBA image of size × size pixels whose colour bytes are all 200 and whose alpha
// byte, every fourth byte from index 3, is alpha; Solid(8, 255) gives 256 bytes.
std::vector<uint8_t> Solid(int size, uint8_t alpha)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4, 200);
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = alpha;
    return rgba;
}

// One triangle; the arrays given by the flags.
SourceBuilder::Vertices Triangle(bool normals, bool uv0, bool uv1)
{
    SourceBuilder::Vertices v;
    // The vertices are (0,0,0), (1,0,0) and (0,1,0): their x extent of 0..1 gives the box checks
    // below, and the second vertex's x is the value read back after translation.
    v.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    if (normals)
        v.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    if (uv0)
        v.uv0 = {0, 0, 1, 0, 0, 1};
    if (uv1)
        v.uv1 = {0, 0, 1, 0, 0, 1};
    return v;
}

// Reads a float stored in host byte order at any offset; memcpy avoids an unaligned float load.
float ReadF32(const std::vector<uint8_t>& bytes, size_t at)
{
    float value;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

}  // namespace

TEST(EnvMeshWriter, EveryPrimitiveBecomesAMeshWithFlagsFromItsAttributes)
{
    SourceBuilder source;
    // A single 8 × 8 opaque texture sits behind a single material, so every mesh shares one
    // texture list.
    const int texture = source.AddTexture("stone.png", 8, 8, Solid(8, 255));
    const int material = source.AddMaterial("stone", {{"Diffuse color", texture}});
    const int root = source.AddNode("root", -1);
    // This node is a child of root translated by 10 along x, so the positions of any mesh on it
    // move by 10.
    const int moved = source.AddNode("moved", root, {10, 0, 0});
    source.AddMesh("lit", root, Triangle(true, true, false), {{{0, 1, 2}, material}});
    // Two primitives in one glTF mesh give two engine meshes, and this mesh has no normals.
    source.AddMesh("flat", moved, Triangle(false, true, false), {{{0, 1, 2}, material}, {{2, 1, 0}, material}});
    const int other = source.AddNode("other", root, {10, 0, 0});
    source.AddMesh("lightmapped", other, Triangle(true, true, true), {{{0, 1, 2}, material}});

    bvenvmesh::Model model;
    std::string error;
    ASSERT_TRUE(bvenvmesh::ConvertModel(source.model, ".", "test", model, error)) << error;
    // The four meshes come in this order: lit gives one, flat gives two, and lightmapped gives
    // one.
    ASSERT_EQ(model.meshes.size(), 4u);  // one mesh a primitive
    // The bit 0x20 is set in all four meshes, 0x04 only in the meshes with normals (lit and
    // lightmapped), and 0x40 only with the second texture coordinates.
    const uint32_t flags[] = {0x24, 0x20, 0x20, 0x64};
    for (size_t m = 0; m < 4; ++m)
        EXPECT_EQ(model.meshes[m].vertexFlags, flags[m]) << "mesh " << m;
    // The node's translation is applied; the winding is reversed.
    EXPECT_FLOAT_EQ(model.meshes[0].boxMin[0], 0.0f);
    // Mesh 1's triangle spans x 0..1 before the node's +10, so its box runs from 10 to 11.
    EXPECT_FLOAT_EQ(model.meshes[1].boxMin[0], 10.0f);
    EXPECT_FLOAT_EQ(model.meshes[1].boxMax[0], 11.0f);
    // Each triangle's second and third indices swap: {0,1,2} becomes {0,2,1}, and the second
    // primitive's {2,1,0} becomes {2,0,1}.
    EXPECT_EQ(model.meshes[0].indices, (std::vector<uint32_t>{0, 2, 1}));
    EXPECT_EQ(model.meshes[2].indices, (std::vector<uint32_t>{2, 0, 1}));
    // Vertex sizes of formats 8, 4 and 22; positions stay floats.
    EXPECT_EQ(model.meshes[0].vertices.size(), 3u * 24);
    EXPECT_EQ(model.meshes[1].vertices.size(), 3u * 20);
    EXPECT_EQ(model.meshes[3].vertices.size(), 3u * 28);
    // Offset 20 is the start of mesh 1's second vertex (stride 20). Its x of 1 + 10 = 11 shows
    // that positions come first in a vertex, as floats, already translated.
    EXPECT_FLOAT_EQ(ReadF32(model.meshes[1].vertices, 20), 11.0f);
    // The opaque base colour texture is the DXT1 diffuse texture.
    ASSERT_EQ(model.textures.size(), 1u);
    EXPECT_EQ(model.textures[0].channelId, bvenvmesh::kChannelDiffuse);
    EXPECT_TRUE(model.textures[0].dxt1);
    // An 8 × 8 image is 2 × 2 DXT1 blocks of 8 bytes each, so 32 bytes.
    EXPECT_EQ(model.textures[0].blocks.size(), 4u * 8);

    // The files place every mesh after the one before it.
    const std::vector<uint8_t> file = bvenvmesh::WriteModelFile(model);
    // These header fields are read in host byte order: the mesh count at byte 12, the vertex
    // area's offset at 20 and the index area's offset at 24.
    uint32_t vertexArea = 0, indexArea = 0, count = 0;
    std::memcpy(&count, &file[12], 4);
    std::memcpy(&vertexArea, &file[20], 4);
    std::memcpy(&indexArea, &file[24], 4);
    EXPECT_EQ(count, 4u);
    // Mesh 1's vertices directly follow mesh 0's three 24-byte vertices, so they start at
    // vertexArea + 72.
    EXPECT_EQ(std::memcmp(&file[vertexArea + 3 * 24], model.meshes[1].vertices.data(), 3 * 20), 0);
    uint32_t secondIndex = 0;
    // Indices are 4 bytes each, so mesh 1's first index follows mesh 0's three, at indexArea + 12.
    std::memcpy(&secondIndex, &file[indexArea + 4 * 3], 4);
    EXPECT_EQ(secondIndex, model.meshes[1].indices[0]);
}

TEST(EnvMeshWriter, MaterialsGiveTheDiffuseAndGlowTextures)
{
    // In each case, material says whether the primitive has one, texture chooses a base colour
    // texture over a red colour factor, alpha makes that texture's alpha 128 instead of 255, and
    // glow adds an emissive texture. The last two fields are the expected texture count and the
    // first texture's compression.
    const struct {
        const char* what;
        bool material, texture, alpha, glow;
        size_t textures;
        bool dxt1;
    } cases[] = {
        {"no material: white", false, false, false, false, 1, true},
        {"a colour factor only", true, false, false, false, 1, true},
        {"a texture with alpha", true, true, true, false, 1, false},
        {"diffuse and emissive", true, true, false, true, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SourceBuilder source;
        // An index of -1 leaves the primitive without a material, yet it still gets one diffuse
        // texture.
        int material = -1;
        if (c.material) {
            material = source.AddMaterial("m", {});
            if (c.texture) {
                const int t = source.AddTexture("d.png", 4, 4, Solid(4, c.alpha ? 128 : 255));
                // The texture is set on the glTF material directly, because AddMaterial was given
                // no channels.
                source.model.materials[material].pbrMetallicRoughness.baseColorTexture.index = t;
            } else {
                source.model.materials[material].pbrMetallicRoughness.baseColorFactor = {1.0, 0.0, 0.0, 1.0};
            }
            if (c.glow)
                source.model.materials[material].emissiveTexture.index =
                    source.AddTexture("g.png", 4, 4, Solid(4, 255));
        }
        const int root = source.AddNode("root", -1);
        source.AddMesh("m", root, Triangle(true, true, false), {{{0, 1, 2}, material}});
        bvenvmesh::Model model;
        std::string error;
        ASSERT_TRUE(bvenvmesh::ConvertModel(source.model, ".", "test", model, error)) << error;
        // The diffuse texture always comes first. A base colour texture with alpha 128 is stored
        // without DXT1, while an opaque texture or a plain colour factor is stored as DXT1.
        ASSERT_EQ(model.textures.size(), c.textures);
        EXPECT_EQ(model.textures[0].channelId, bvenvmesh::kChannelDiffuse);
        EXPECT_EQ(model.textures[0].dxt1, c.dxt1);
        if (c.glow) {
            // The emissive texture becomes a second texture, on the glow channel.
            EXPECT_EQ(model.textures[1].channelId, bvenvmesh::kChannelGlow);
        }
    }
}

TEST(EnvMeshWriter, SourcesTheEngineCannotDrawAreRefusedWithTheReason)
{
    // build sets up a source the converter refuses, and message is a fragment of the error it must
    // give; for the lightmap case that is the engine's own wording. The lambdas capture nothing,
    // so they convert to the function pointer.
    const struct {
        const char* what;
        void (*build)(SourceBuilder&);
        const char* message;
    } cases[] = {
        {"two materials",
         [](SourceBuilder& s) {
             const int a = s.AddMaterial("a", {}), b = s.AddMaterial("b", {});
             const int root = s.AddNode("root", -1);
             // This is one mesh whose two primitives name different materials.
             s.AddMesh("m", root, Triangle(true, true, false), {{{0, 1, 2}, a}, {{0, 1, 2}, b}});
         },
         "share one texture list"},
        {"lightmap and normals without texture coordinates",
         [](SourceBuilder& s) { s.AddMesh("m", s.AddNode("root", -1), Triangle(true, false, true), {{{0, 1, 2}, -1}}); },
         "Invalid vertex format in static mesh, lightmap with no uv."},
        {"no mesh", [](SourceBuilder& s) { s.AddNode("root", -1); }, "the scene holds no mesh"},
        {"an index past the vertices",
         [](SourceBuilder& s) { s.AddMesh("m", s.AddNode("root", -1), Triangle(true, true, false), {{{0, 1, 3}, -1}}); },
         "an index is past its 3 vertices"},
        {"a texture of 6 x 6",
         [](SourceBuilder& s) {
             const int m = s.AddMaterial("m", {});
             // A side of 6 is not a multiple of 4, the side of a DXT block.
             s.model.materials[m].pbrMetallicRoughness.baseColorTexture.index = s.AddTexture("t.png", 6, 6, Solid(6, 255));
             s.AddMesh("m", s.AddNode("root", -1), Triangle(true, true, false), {{{0, 1, 2}, m}});
         },
         "sides must be multiples of 4"},
        {"a node that is its own child",
         [](SourceBuilder& s) {
             const int root = s.AddNode("root", -1);
             s.AddMesh("m", root, Triangle(true, true, false), {{{0, 1, 2}, -1}});
             // Root lists itself as its own child, and conversion must end with an error naming
             // the cycle.
             s.model.nodes[root].children.push_back(root);
         },
         "cycle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SourceBuilder source;
        c.build(source);
        bvenvmesh::Model model;
        std::string error;
        EXPECT_FALSE(bvenvmesh::ConvertModel(source.model, ".", "test", model, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // A refused source must leave no meshes in the model.
        EXPECT_TRUE(model.meshes.empty());
    }
}

TEST(EnvMeshWriter, FloatsBecomeHalvesRoundedToNearest)
{
    // For 170 = 1.328125 × 2^7, the exponent bits are 7 + 15 = 22 (0x5800) and the mantissa is
    // 0.328125 × 1024 = 336 (0x150), giving 0x5950. 65504 is the largest finite half, and 1e9
    // overflows to infinity. 6.103515625e-5 is the smallest normal, 5.96e-8 the smallest
    // subnormal, and 1e-9 rounds to zero. 1 + 2^-11, halfway between 0x3C00 and 0x3C01, goes to
    // the even 0x3C00, and 1 + 3·2^-11 goes to the even 0x3C02.
    const struct {
        float value;
        uint16_t half;
    } cases[] = {{0.0f, 0x0000},          {-0.0f, 0x8000},      {1.0f, 0x3C00},      {-2.0f, 0xC000},
                 {0.5f, 0x3800},          {170.0f, 0x5950},     {65504.0f, 0x7BFF},  {1e9f, 0x7C00},
                 {6.103515625e-5f, 0x0400}, {5.9604645e-8f, 0x0001}, {1e-9f, 0x0000}, {1.00048828125f, 0x3C00},
                 {1.00146484375f, 0x3C02}, {INFINITY, 0x7C00}};
    for (const auto& c : cases)
        EXPECT_EQ(bvenvmesh::FloatToHalf(c.value), c.half) << c.value;
    // A NaN keeps an all-ones exponent and a nonzero mantissa, so it stays a NaN instead of
    // becoming infinity; its sign is not checked.
    EXPECT_EQ(bvenvmesh::FloatToHalf(NAN) & 0x7C00, 0x7C00);
    EXPECT_NE(bvenvmesh::FloatToHalf(NAN) & 0x03FF, 0);
}

// ---------------------------------------------------------------- the command

namespace {

// Runs bvenvmesh with args and waits for it, sending standard output to /dev/null and standard
// error to dir/stderr, whose text lands in err. Returns the exit status, or -1 when the tool
// cannot start or does not exit normally.
int RunBvenvmesh(const TempDirectory& dir, std::vector<std::string> args, std::string& err)
{
    const std::string errPath = dir / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv[0] is the tool's path, and since args is a copy, the caller's vector stays untouched.
    args.insert(args.begin(), BVENVMESH_PATH);
    std::vector<char*> argv;
    // These pointers point into args, which outlives the spawn.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, BVENVMESH_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    // Waiting first means the child has finished writing stderr before it is read.
    waitpid(pid, &status, 0);
    std::ifstream in(errPath);
    std::stringstream text;
    text << in.rdbuf();
    err = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Overwrites 4 bytes at at with value in host byte order; opening for both input and output keeps
// the rest of the file and its length.
void Patch(const std::string& path, size_t at, uint32_t value)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    file.write(reinterpret_cast<const char*>(&value), 4);
}

}  // namespace

TEST(EnvMeshWriter, TheCommandWritesTheDemoLevelAndItsInspectorRefusesWhatTheEngineRefuses)
{
    TempDirectory dir("bvenvmesh");
    ASSERT_TRUE(dir.Ok());
    std::string err;
    const std::string out = dir / "level";
    // out has no extension, and the tool writes out.ibf and out.qmmdl, both of which are listed
    // next.
    ASSERT_EQ(RunBvenvmesh(dir, {std::string(BV_ENVMESH_SOURCE_DIR) + "/level/level.gltf", out}, err), 0) << err;
    EXPECT_EQ(RunBvenvmesh(dir, {"--list", out + ".ibf", out + ".qmmdl"}, err), 0) << err;

    // The level's ground: its top at y = 0.62 over x -170..170, z -2.5..0.5.
    bvenvmesh::Model model;
    std::string error;
    // The same source is converted in this process to check the ground mesh's box.
    ASSERT_TRUE(bvenvmesh::ConvertFile(std::string(BV_ENVMESH_SOURCE_DIR) + "/level/level.gltf", "level", model, error))
        << error;
    ASSERT_GE(model.meshes.size(), 2u);
    const bvenvmesh::Mesh& ground = model.meshes[0];
    EXPECT_FLOAT_EQ(ground.boxMax[1], 0.62f);
    EXPECT_FLOAT_EQ(ground.boxMin[0], -170.0f);
    EXPECT_FLOAT_EQ(ground.boxMax[0], 170.0f);
    EXPECT_FLOAT_EQ(ground.boxMin[2], -2.5f);
    EXPECT_FLOAT_EQ(ground.boxMax[2], 0.5f);

    // Mesh 0 with normals and lightmap coordinates only: refused by the
    // engine's check, and so by the inspector, with the engine's words.
    Patch(out + ".qmmdl", 28 + 12, 0x44);
    // A file the check refuses gives status 1, and the message carries the engine check's name.
    EXPECT_EQ(RunBvenvmesh(dir, {"--list", out + ".qmmdl"}, err), 1);
    EXPECT_NE(err.find("qmEnvMeshFileMaster::CheckModel(ERROR)"), std::string::npos) << err;
    EXPECT_NE(err.find("Invalid vertex format in static mesh, lightmap with no uv."), std::string::npos) << err;
    // No diffuse texture.
    Patch(out + ".ibf", 16 + 4 + 4, 0x08000001);  // compression 1, channel 0x800
    // Only the damaged .ibf is listed, so the failure comes from the texture file alone.
    EXPECT_EQ(RunBvenvmesh(dir, {"--list", out + ".ibf"}, err), 1);
    EXPECT_NE(err.find("has no diffuse texture"), std::string::npos) << err;

    // A missing source also gives status 1, and the error names the file.
    EXPECT_EQ(RunBvenvmesh(dir, {dir / "missing.gltf", out}, err), 1);
    EXPECT_NE(err.find("missing.gltf"), std::string::npos) << err;
    // A single argument gives status 2, distinct from the 1 of a failed conversion or listing.
    EXPECT_EQ(RunBvenvmesh(dir, {"one"}, err), 2);
}
