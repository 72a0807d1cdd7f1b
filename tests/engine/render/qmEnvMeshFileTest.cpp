// The environment-mesh files: vertex flags to formats, the channel table,
// loading once per name, and damaged files refused whole.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EnvMeshTestFiles.h"
#include "render/qmEnvMeshFileMaster.h"
#include "render/qmIndexBuffer.h"
#include "render/qmVertexBufferBase.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

using namespace envmeshtest;

namespace {

// Vertex flags -> format: the engine's code table, written out by hand.
struct EnvFlagCase {
    u32 flags;
    s32 vertexId;  // -1: refused
    u32 stride;
};
const EnvFlagCase kEnvFlagCases[] = {
    {0x00, 0, 12},   // code 1: position
    {0x20, 4, 20},   // 3
    {0x40, 4, 20},   // 17: lightmap coordinates alone
    {0x04, 8, 24},   // 5
    {0x24, 8, 24},   // 7
    {0x08, 10, 40},  // 9
    {0x10, 10, 40},  // 9 through the other tangent bit
    {0x28, 10, 40},  // 11
    {0x0C, 10, 40},  // 13
    {0x3C, 10, 40},  // 15
    {0x60, 5, 28},   // 19
    {0x44, -1, 0},   // 21: refused
    {0x64, 22, 28},  // 23
    {0x48, 23, 44},  // 25
    {0x68, 23, 44},  // 27
    {0x4C, 23, 44},  // 29
    {0x7C, 23, 44},  // 31
    {0x83, 0, 12},   // bits outside the five change nothing
};

}  // namespace

// Runs each table row through GetVertexFormat. For refused rows only the return value is compared;
// the id and stride are checked just when the row expects acceptance.
TEST(qmEnvMeshFormat, VertexFlagsSelectTheFormatsOfTheCodeTable)
{
    for (const EnvFlagCase& c : kEnvFlagCases) {
        // Both outputs start at 99, so a format that is accepted without writing them shows up as
        // a mismatch rather than passing by chance.
        s32 id = 99;
        u32 stride = 99;
        const bool ok = qmEnvMeshFileMaster::GetVertexFormat(c.flags, &id, &stride);
        // The sign of the expected id decides whether true or false is wanted: a row holding -1,
        // like flags 0x44, must make the call return false.
        EXPECT_EQ(ok, c.vertexId >= 0) << "flags 0x" << std::hex << c.flags;
        if (c.vertexId >= 0) {
            EXPECT_EQ(id, c.vertexId) << "flags 0x" << std::hex << c.flags;
            EXPECT_EQ(stride, c.stride) << "flags 0x" << std::hex << c.flags;
        }
    }
}

// Compares the engine's decoder with the test writer's encoder over all 128 flag words from 0x00
// to 0x7F. Together the seven low bits cover every combination of the five format bits and of the
// two bits below them.
TEST(qmEnvMeshFormat, TheWriterEncodesEveryFlagCombinationAsTheLoaderReadsIt)
{
    for (u32 flags = 0; flags < 0x80; ++flags) {
        s32 engineId = -1, writerId = -1;
        u32 engineStride = 0, writerStride = 0;
        const bool engine = qmEnvMeshFileMaster::GetVertexFormat(flags, &engineId, &engineStride);
        const bool writer = bvenvmesh::VertexFormat(flags, &writerId, &writerStride);
        // ASSERT rather than EXPECT: once the two sides disagree on accepting a flag word,
        // comparing their ids and strides tells nothing, so the test stops at the first
        // disagreement.
        ASSERT_EQ(engine, writer) << "flags 0x" << std::hex << flags;
        if (engine) {
            EXPECT_EQ(engineId, writerId) << "flags 0x" << std::hex << flags;
            EXPECT_EQ(engineStride, writerStride) << "flags 0x" << std::hex << flags;
        }
    }
}

// Worked cases: channels 0x80 and 0x100 both land in slot 2. Every id not listed, including 0,
// negative ids and mixed bits such as 0x3 or 0x12345, falls to slot 7.
TEST(qmEnvMeshFormat, ChannelIdsMapToRenderObjectSlots)
{
    const struct {
        s32 channel;
        u32 slot;
    } cases[] = {{0x2, 0},     {0x800, 1},   {0x80, 2}, {0x100, 2},  {0x10000, 3}, {0x20000, 4},
                 {0x40000, 5}, {0x4000, 7},  {0x4, 7},  {0x8000, 7}, {-32768, 7},  {0x1, 7},
                 {0x3, 7},     {0x12345, 7}, {0, 7},    {-2, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(qmEnvMeshFileMaster::GetChannelSlot(c.channel), c.slot) << "channel 0x" << std::hex << c.channel;
}

// Four textures on one quad: channel 0x2 goes to slot 0 and 0x100 to slot 2. Channels 0x4000 and
// the sign-extended 0x8000 (-32768) both fall to slot 7.
TEST_F(EnvMeshTest, TexturesTakeTheSlotsOfTheirChannelsAndStoredIdsAreSigned)
{
    // Stored 16-bit ids: 0x8000 arrives as -32768, which no slot takes.
    PackModels({{"channels", Model({Quad(0x24, 0)}, {Texture(0x2), Texture(0x100), Texture(0x4000),
                                                       Texture(static_cast<int16_t>(0x8000))})}});
    // The model must be loaded under its name before CreateInstances can find it.
    qmEnvMeshManager::Load("envtest:channels");
    qmEnvMeshInstanceSet* set = qmEnvMeshManager::CreateInstances("envtest:channels", &m_pass);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->m_count, 1u);
    qmRenderObjectEnvMesh& object = set->m_objects[0]->GetRenderObject();
    // 0x5 sets bits 0 and 2, matching the two filled slots 0 and 2. Slot 1 stays empty because no
    // texture has channel 0x800.
    EXPECT_EQ(object.GetTextureFlags(), 0x5u);
    EXPECT_NE(object.GetSlotTexture(0), nullptr);
    EXPECT_EQ(object.GetSlotTexture(1), nullptr);
    ASSERT_NE(object.GetSlotTexture(2), nullptr);
    EXPECT_NE(object.GetSlotTexture(2), object.GetSlotTexture(0));
    EXPECT_EQ(set->m_objects[0]->GetTextureCount(), 4u);  // all held, two drawn
    qmEnvMeshManager::DestroyInstances(set);
}

// Loading one name twice returns the same value, equal to HashName of the name, and leaves a
// single entry. The text "texCount" must appear at most once, since find and rfind agree on zero
// or one occurrence, so the second call prints no second read.
TEST_F(EnvMeshTest, ANameIsReadOnceAndAnUnknownNameMakesNoInstances)
{
    PackModels({{"once", Model({Quad(0x24, 0)})}});
    DebugOutputCapture output;
    const u32 first = qmEnvMeshManager::Load("envtest:once");
    const u32 second = qmEnvMeshManager::Load("envtest:once");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, qmEnvMeshManager::HashName("envtest:once"));
    EXPECT_EQ(qmEnvMeshManager::GetEntryCount(), 1u);
    const std::string text = output.Text();
    EXPECT_EQ(text.find("texCount"), text.rfind("texCount")) << text;
    EXPECT_NE(text.find("model : 'testmodel'"), std::string::npos) << text;
    // A name that was never packed gives no instance set, whether or not a render pass is passed.
    EXPECT_EQ(qmEnvMeshManager::CreateInstances("envtest:never", &m_pass), nullptr);
    EXPECT_EQ(qmEnvMeshManager::CreateInstances("envtest:never"), nullptr);
}

TEST_F(EnvMeshTest, EveryMeshOfAModelGetsItsOwnRecordAndData)
{
    // Three meshes of different formats and sizes, one after the other.
    PackModels({{"three", Model({Quad(0x24, 0, 4), Quad(0x20, 5, 5), Quad(0x00, 10, 3)})}});
    const u32 hash = qmEnvMeshManager::Load("envtest:three");
    const qmEnvMeshFileMaster* master = qmEnvMeshManager::Find(hash);
    ASSERT_NE(master, nullptr);
    ASSERT_EQ(master->GetRecordCount(), 3u);
    const struct {
        u32 vertexId, stride, vertices, indices;
        f32 minX;
    } expected[] = {{8, 24, 4, 6, 0.0f}, {4, 20, 5, 9, 5.0f}, {0, 12, 3, 3, 10.0f}};
    // m counts the records as the list is walked, so each record is checked against the expected
    // row of the same position.
    u32 m = 0;
    for (auto* node = master->GetRecords().GetHead(); node; node = node->GetNext(), ++m) {
        const qmEnvMeshFileRecord* record = node->GetData();
        ASSERT_NE(record->m_vertexBuffer, nullptr);
        ASSERT_NE(record->m_indexBuffer, nullptr);
        EXPECT_EQ(record->m_vertexBuffer->m_object->GetVertexId(), expected[m].vertexId) << "mesh " << m;
        EXPECT_EQ(record->m_vertexBuffer->m_object->GetStride(), expected[m].stride) << "mesh " << m;
        EXPECT_EQ(record->m_vertexBuffer->m_object->GetCount(), expected[m].vertices) << "mesh " << m;
        EXPECT_EQ(record->m_indexBuffer->m_object->GetCount(), expected[m].indices) << "mesh " << m;
        EXPECT_FLOAT_EQ(record->m_boxMin[0], expected[m].minX) << "mesh " << m;
        EXPECT_STREQ(record->m_name, "testmodel");
        EXPECT_EQ(record->m_textureCount, 1u);
    }
    // The records share the model's textures.
    const qmEnvMeshFileRecord* head = master->GetRecords().GetHead()->GetData();
    const qmEnvMeshFileRecord* tail = master->GetRecords().GetTail()->GetData();
    EXPECT_EQ(head->m_textures[0], tail->m_textures[0]);
    // One texture is shared by the three records, and its m_count reads 3, one for each record.
    EXPECT_EQ(head->m_textures[0]->m_count, 3u);

    // The reader finds each mesh's data after the meshes before it.
    const std::string mdl = Mdl(Model({Quad(0x24, 0, 4), Quad(0x20, 5, 5), Quad(0x00, 10, 3)}));
    // Header words at byte offsets 20 and 24 give where the vertex and index areas begin. The
    // damage table below rewrites the same two offsets.
    const u32 vertexArea = GetU32(mdl, 20), indexArea = GetU32(mdl, 24);
    const qmEnvMeshFileMaster::MeshInfo third = qmEnvMeshFileMaster::GetMesh(mdl.data(), 2);
    // Worked: the third mesh's vertices come after 4 × 24 + 5 × 20 = 196 bytes, and its indices
    // after 4 × (6 + 9) = 60 bytes of the earlier meshes' 4-byte indices.
    EXPECT_EQ(third.vertexOffset, vertexArea + 4 * 24 + 5 * 20);
    EXPECT_EQ(third.indexOffset, indexArea + 4 * (6 + 9));
}

// ---------------------------------------------------------------- damaged files

namespace {

struct EnvDamage {
    const char* what;
    bool model;  // damage the .qmmdl, else the .ibf
    // Edits a fresh copy of the file's bytes in place; each entry gets its own copy.
    void (*apply)(std::string& bytes);
    // A piece of text that must appear in the debug output when the damaged pair is loaded.
    const char* report;
};

// The files damaged below: one texture, two meshes (4 and 5 vertices).
bvenvmesh::Model EnvDamageBase()
{
    // Both meshes use flags 0x24, a 24-byte stride, so mesh 0 holds 96 and mesh 1 holds 120 vertex
    // bytes, the figures the reports below quote.
    return Model({Quad(0x24, 0, 4), Quad(0x24, 3, 5)});
}

// Worked: "index past its mesh's vertices" skips mesh 0's six 4-byte indices plus two more, which
// reaches mesh 1's index 2. It sets that index to 5, equal to the mesh's 5 vertices. "lightmap
// with no uv" writes 0x44, the flag word the code table refuses.
const EnvDamage kEnvDamages[] = {
    {"ibf shorter than its header", false, [](std::string& b) { b.resize(10); }, "is shorter than its 16-byte header"},
    {"no textures", false, [](std::string& b) { PutU32(b, 12, 0); }, "lists 0 textures"},
    {"texture count past the limit", false, [](std::string& b) { PutU32(b, 12, 0xFFFFFFFFu); },
     "lists 4294967295 textures"},
    {"texture table past the end", false, [](std::string& b) { PutU32(b, 8, 0xFFFFFFF0u); },
     "runs past the end of the file"},
    {"width not whole blocks", false, [](std::string& b) { PutU16(b, kFirstTextureRecord + 8, 6); },
     "texture 0 has the unusable size 6 x 4"},
    {"negative height", false, [](std::string& b) { PutU16(b, kFirstTextureRecord + 10, 0x8000); },
     "texture 0 has the unusable size 4 x -32768"},
    {"pixels past the end", false, [](std::string& b) { PutU32(b, kFirstTextureRecord + 12, b.size() - 4); },
     "pixel bytes of texture 0"},
    {"no diffuse texture", false, [](std::string& b) { PutU16(b, kFirstTextureRecord + 6, 0x800); },
     "has no diffuse texture (channel 0x2)"},
    {"model shorter than its header", true, [](std::string& b) { b.resize(27); }, "is shorter than its 28-byte header"},
    {"no meshes", true, [](std::string& b) { PutU32(b, 12, 0); }, "holds 0 meshes"},
    {"mesh count past the limit", true, [](std::string& b) { PutU32(b, 12, 0x80000000u); }, "holds 2147483648 meshes"},
    {"mesh records past the end", true, [](std::string& b) { PutU32(b, 12, 4000); }, "mesh records run past the end"},
    {"name past the end", true, [](std::string& b) { PutU32(b, 16, b.size()); }, "model name at offset"},
    {"lightmap with no uv", true, [](std::string& b) { PutU32(b, MeshRecord(1) + 12, 0x44); },
     "Invalid vertex format in static mesh, lightmap with no uv."},
    {"no vertices", true, [](std::string& b) { PutU32(b, MeshRecord(0) + 24, 0); }, "mesh 0 has 0 vertices"},
    {"indices not whole triangles", true, [](std::string& b) { PutU32(b, MeshRecord(0) + 20, 5); },
     "whole triangles needed"},
    {"vertex area past the end", true, [](std::string& b) { PutU32(b, 20, b.size() - 8); }, "mesh 0: its 96 vertex bytes"},
    {"second mesh's indices past the end", true, [](std::string& b) { PutU32(b, MeshRecord(1) + 20, 3000); },
     "mesh 1: its 120 vertex bytes"},
    {"vertex count overflowing the data", true, [](std::string& b) { PutU32(b, MeshRecord(0) + 24, 0xFFFFFFFFu); },
     "run past the end of the file"},
    {"index past its mesh's vertices", true,
     [](std::string& b) { PutU32(b, GetU32(b, 24) + 4 * 6 + 4 * 2, 5); }, "mesh 1: index 2 is 5, past its 5 vertices"},
    {"box not finite", true,
     [](std::string& b) { PutF32(b, MeshRecord(1) + 52, std::numeric_limits<float>::quiet_NaN()); },
     "mesh 1 has an unusable bounding box"},
    {"box inside out", true, [](std::string& b) { PutF32(b, MeshRecord(0) + 44, 100.0f); },
     "mesh 0 has an unusable bounding box"},
};

}  // namespace

// Each entry's damaged pair and one intact pair are packed together. Each damaged load must print
// the check's name, its own report and the manager's error, raise no assert, make nothing and
// release no bytes.
TEST_F(EnvMeshTest, DamagedFilesAreRefusedWholeWithTheirReportsOnce)
{
    const bvenvmesh::Model base = EnvDamageBase();
    std::vector<std::tuple<std::string, std::string, std::string>> files;
    for (size_t i = 0; i < std::size(kEnvDamages); ++i) {
        std::string ibf = Ibf(base), mdl = Mdl(base);
        // The model flag picks which of the two copies is damaged; the other stays as written, so
        // exactly one file of each pair is broken.
        kEnvDamages[i].apply(kEnvDamages[i].model ? mdl : ibf);
        files.emplace_back("damaged" + std::to_string(i), ibf, mdl);
    }
    files.emplace_back("intact", Ibf(base), Mdl(base));
    ASSERT_NO_FATAL_FAILURE(PackFiles(files));

    for (size_t i = 0; i < std::size(kEnvDamages); ++i) {
        SCOPED_TRACE(kEnvDamages[i].what);
        const std::string name = "envtest:damaged" + std::to_string(i);
        // Taken before the load, so any bytes released while refusing the file would show as a
        // change.
        const u32 releasesBefore = ReleaseBytes();
        DebugOutputCapture output;
        AssertRecorder asserts;
        const u32 hash = qmEnvMeshManager::Load(name.c_str());
        const std::string text = output.Text();
        EXPECT_NE(text.find("qmEnvMeshFileMaster::Check"), std::string::npos) << text;
        EXPECT_NE(text.find(kEnvDamages[i].report), std::string::npos) << text;
        EXPECT_NE(text.find("qmEnvMeshManager::Load(ERROR)"), std::string::npos) << text;
        EXPECT_EQ(asserts.Count(), 0u);
        // Nothing was made from it.
        ASSERT_NE(qmEnvMeshManager::Find(hash), nullptr);
        EXPECT_EQ(qmEnvMeshManager::Find(hash)->GetRecordCount(), 0u);
        EXPECT_EQ(qmEnvMeshManager::CreateInstances(name.c_str(), &m_pass), nullptr);
        EXPECT_EQ(ReleaseBytes(), releasesBefore);
        // A second load neither reads nor reports again.
        output.Clear();
        qmEnvMeshManager::Load(name.c_str());
        EXPECT_EQ(output.Text(), "");
    }
    // The undamaged pair loads with both meshes.
    const u32 hash = qmEnvMeshManager::Load("envtest:intact");
    ASSERT_NE(qmEnvMeshManager::Find(hash), nullptr);
    EXPECT_EQ(qmEnvMeshManager::Find(hash)->GetRecordCount(), 2u);
}

TEST_F(EnvMeshTest, AMissingFileIsReportedAndLoadsNothing)
{
    const bvenvmesh::Model base = EnvDamageBase();
    // The first name has no ibf bytes and the second no model bytes, while the third name is never
    // packed at all.
    ASSERT_NO_FATAL_FAILURE(PackFiles({{"nolist", "", Mdl(base)}, {"nomodel", Ibf(base), ""}}));
    for (const char* name : {"envtest:nolist", "envtest:nomodel", "envtest:nothing"}) {
        SCOPED_TRACE(name);
        AssertRecorder asserts;
        DebugOutputCapture output;
        const u32 hash = qmEnvMeshManager::Load(name);
        // Unlike a damaged file, which loads with no assert, an absent file must raise both of
        // these asserts.
        EXPECT_TRUE(asserts.Saw("IsLoaded()"));
        EXPECT_TRUE(asserts.Saw("is not in a loaded package"));
        EXPECT_NE(output.Text().find("qmEnvMeshManager::Load(ERROR)"), std::string::npos);
        // Even for an absent file, Find returns an entry for the hash, and that entry holds no
        // records.
        EXPECT_EQ(qmEnvMeshManager::Find(hash)->GetRecordCount(), 0u);
        EXPECT_EQ(qmEnvMeshManager::CreateInstances(name, &m_pass), nullptr);
    }
}
