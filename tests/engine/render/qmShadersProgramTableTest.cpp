// The program table: the list "_qmshaders:initstrings.bin" and loading every
// program of the built shader package.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ShaderTestSupport.h"
#include "render/qmShaders.h"
#include "support/AssertRecorder.h"

using namespace shadertest;

namespace {

// Raw bytes of a program list.
typedef std::vector<u8> Bytes8;

// Appends one record: a length byte counting the name plus its NUL, the name, then the NUL. For
// example, "p:0.vs" becomes 7, the six characters and 0, eight bytes in all.
void PutName(Bytes8* list, const std::string& name)
{
    list->push_back(static_cast<u8>(name.size() + 1));
    list->insert(list->end(), name.begin(), name.end());
    list->push_back(0);
}

// A list naming "p:<i>.vs" and "p:<i>.ps" for every program.
Bytes8 GoodList()
{
    Bytes8 list;
    // Records alternate vertex then pixel for each program, starting with program 0, which is the
    // order ReadProgramList fills names in.
    for (u32 i = 0; i < qmShaders::kProgramCount; ++i) {
        PutName(&list, "p:" + std::to_string(i) + ".vs");
        PutName(&list, "p:" + std::to_string(i) + ".ps");
    }
    return list;
}

}  // namespace

// ReadProgramList must take exactly kProgramCount vertex-and-pixel record pairs that fill the
// whole buffer. Every damaged form below is refused with an ERROR assert.
TEST(qmShadersProgramList, ReadsExactlyOneRecordPerProgram)
{
    const Bytes8 good = GoodList();
    std::vector<qmShaders::ProgramNames> names(qmShaders::kProgramCount);
    ASSERT_TRUE(qmShaders::ReadProgramList(good.data(), static_cast<u32>(good.size()), names.data()));
    EXPECT_STREQ(names[0].m_vertexShader, "p:0.vs");
    EXPECT_STREQ(names[0].m_pixelShader, "p:0.ps");
    // Index 4332 is the last program, whose pixel record ends the list; lastPixel below relies on
    // this.
    EXPECT_STREQ(names[4332].m_pixelShader, "p:4332.ps");

    // Offset of the last record's pixel name length byte.
    const size_t lastPixel = good.size() - (std::string("p:4332.ps").size() + 2);
    struct Case {
        const char* what;
        std::function<void(Bytes8&)> damage;
    };
    const Case cases[] = {
        {"empty", [](Bytes8& b) { b.clear(); }},
        {"cut inside the last name", [](Bytes8& b) { b.resize(b.size() - 3); }},
        {"cut after the last vertex name", [&](Bytes8& b) { b.resize(lastPixel); }},
        {"one program missing", [&](Bytes8& b) {
             Bytes8 shorter;
             for (u32 i = 0; i + 1 < qmShaders::kProgramCount; ++i) {
                 PutName(&shorter, "p:" + std::to_string(i) + ".vs");
                 PutName(&shorter, "p:" + std::to_string(i) + ".ps");
             }
             b = shorter;
         }},
        {"bytes after the last program", [](Bytes8& b) { b.push_back(0); }},
        {"a program too many", [](Bytes8& b) {
             PutName(&b, "p:x.vs");
             PutName(&b, "p:x.ps");
         }},
        {"length past the end", [&](Bytes8& b) { b[lastPixel] = 200; }},
        {"length zero", [](Bytes8& b) { b[0] = 0; }},
        {"empty name", [](Bytes8& b) {
             // Length 1 with the six characters "p:0.vs" erased leaves the bytes 1 and 0: a name
             // made only of its terminator.
             b[0] = 1;
             b.erase(b.begin() + 1, b.begin() + 7);
         }},
        {"name not terminated at its length", [](Bytes8& b) { b[0] = 6; }},
        {"zero inside a name", [](Bytes8& b) { b[3] = 0; }},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy of the good list.
        Bytes8 bad = good;
        c.damage(bad);
        AssertRecorder rec;
        EXPECT_FALSE(qmShaders::ReadProgramList(bad.data(), static_cast<u32>(bad.size()), names.data())) << c.what;
        EXPECT_TRUE(rec.Saw("qmShaders::ReadProgramList(ERROR)")) << c.what;
    }
    AssertRecorder rec;
    EXPECT_FALSE(qmShaders::ReadProgramList(nullptr, 0, names.data()));
    // LoadProgramList fails on a list one byte short, and program 0 is still without a vertex
    // shader afterwards.
    EXPECT_FALSE(qmShaders::LoadProgramList(good.data(), static_cast<u32>(good.size() - 1)));
    EXPECT_EQ(qmShaders::GetProgram(0)->m_vertexShader, nullptr);
}

namespace {

// TearDown checks that ReleaseAll leaves no vertex or pixel shader counted, so every shader the
// table made is released again.
class ProgramTableTest : public ShaderTest {
protected:
    void TearDown() override
    {
        qmShaders::ReleaseAll();
        EXPECT_EQ(qmShaderData::GetCount(qmShaderData::kKind_Vertex), 0u);
        EXPECT_EQ(qmShaderData::GetCount(qmShaderData::kKind_Pixel), 0u);
        ShaderTest::TearDown();
    }
};

}  // namespace

TEST_F(ProgramTableTest, EveryProgramOfTheBuiltPackageLinksAndDraws)
{
    // BV_SHADER_PAK is the built package, copied to "_qmshaders.pak" in the working folder, the
    // name LoadPrograms reports when it cannot load.
    std::filesystem::copy_file(BV_SHADER_PAK, "_qmshaders.pak");
    {
        AssertRecorder rec;
        // A full load must raise no assert at all.
        qmShaders::LoadPrograms();
        EXPECT_EQ(rec.Count(), 0u);
    }
    EXPECT_TRUE(qmShaders::IsInitialized());
    EXPECT_FALSE(qmShaders::HasFailed());
    // The package goes once the shaders are made.
    EXPECT_EQ(qmFileSystemJob::GetPackageState(qmShaders::kPackagePath, true), qmFileSystemJob::ePackageState_NotLoaded);
    EXPECT_GT(qmShaderData::GetCount(qmShaderData::kKind_Vertex), 0u);

    // Every program (so every index a selector returns) has both shaders,
    // and every distinct pair links and draws.
    std::set<std::pair<const qmShaderData*, const qmShaderData*>> pairs;
    for (u32 i = 0; i < qmShaders::kProgramCount; ++i) {
        const qmShaderProgram* program = qmShaders::GetProgram(static_cast<s32>(i));
        ASSERT_TRUE(program->m_vertexShader && program->m_vertexShader->HasDeviceShader()) << "program " << i;
        ASSERT_TRUE(program->m_pixelShader && program->m_pixelShader->HasDeviceShader()) << "program " << i;
        if (!pairs.insert({program->m_vertexShader, program->m_pixelShader}).second)
            continue;
        device->SetShader(program);
        EXPECT_EQ(DrawQuad(), D3D_OK) << "program " << i;
    }
    // Programs whose features their sources use get shaders of their own;
    // programs that differ only in features a stage ignores share it.
    EXPECT_NE(qmShaders::GetProgram(4)->m_pixelShader, qmShaders::GetProgram(5)->m_pixelShader);
    EXPECT_EQ(qmShaders::GetProgram(4)->m_vertexShader, qmShaders::GetProgram(5)->m_vertexShader);
    EXPECT_EQ(qmShaders::GetProgram(5)->m_pixelShader, qmShaders::GetProgram(12)->m_pixelShader);
    EXPECT_NE(qmShaders::GetProgram(4187)->m_pixelShader, qmShaders::GetProgram(4188)->m_pixelShader);
    // For every selector, mask 0 selects the first program of its range.
    for (s32 s = 0; s < qmShaders::kSelector_Count; ++s) {
        const qmShaders::SelectorInfo& info = qmShaders::GetSelectorInfo(static_cast<qmShaders::Selector>(s));
        const s32 first = qmShaders::SelectProgramIndex(static_cast<qmShaders::Selector>(s), 0);
        EXPECT_EQ(first, static_cast<s32>(info.m_firstProgram)) << info.m_name;
    }

    // Built-ins draw what their users expect: the fill colour in c0 over
    // everything (4186), the vertex colour (4).
    u32 middle = 0;
    const f32 green[4] = {0, 1, 0, 1};
    // Program 4186 draws the fill colour from pixel constant c0, set here to opaque green.
    d3d->SetPixelShaderConstantF(0, green, 1);
    device->SetShader(qmShaders::GetProgram(4186));
    ASSERT_EQ(DrawQuad(&middle), D3D_OK);
    EXPECT_EQ(middle, 0xFF00FF00u);
    // Program 4 draws the vertex colour, which comes out red (0xFFFF0000) for this quad.
    device->SetShader(qmShaders::GetProgram(4));
    ASSERT_EQ(DrawQuad(&middle), D3D_OK);
    EXPECT_EQ(middle, 0xFFFF0000u);

    // Loading twice is refused and changes nothing.
    const qmShaderData* before = qmShaders::GetProgram(5)->m_pixelShader;
    {
        AssertRecorder rec;
        // A second LoadPrograms trips the "!s_bInitialized" assert and keeps the shaders already
        // made.
        qmShaders::LoadPrograms();
        EXPECT_TRUE(rec.Saw("!s_bInitialized"));
    }
    EXPECT_EQ(qmShaders::GetProgram(5)->m_pixelShader, before);

    // ReleaseAll clears both the initialised flag and the programs' shader pointers.
    qmShaders::ReleaseAll();
    EXPECT_FALSE(qmShaders::IsInitialized());
    EXPECT_EQ(qmShaders::GetProgram(5)->m_pixelShader, nullptr);
}

// No package is copied here, so the load fails. The table still counts as initialised but is
// marked failed, and its programs have no shaders.
TEST_F(ProgramTableTest, AMissingPackageIsReportedAsAFailure)
{
    AssertRecorder rec;
    qmShaders::LoadPrograms();
    EXPECT_TRUE(rec.Saw("qmShaders::LoadPrograms(ERROR) Could not load _qmshaders.pak"));
    EXPECT_TRUE(qmShaders::IsInitialized());
    EXPECT_TRUE(qmShaders::HasFailed());
    EXPECT_EQ(qmShaders::GetProgram(0)->m_vertexShader, nullptr);
    // Programs without shaders leave the device on its own program.
    device->SetShader(qmShaders::GetProgram(0));
    u32 middle = 0;
    EXPECT_EQ(DrawQuad(&middle), D3D_OK);
    EXPECT_EQ(middle, 0xFFFF0000u);
}
