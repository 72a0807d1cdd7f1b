/*
 * Tests the shader-data registries, one per kind, which share entries keyed by name hash and count
 * references. GetByName loads the named file from a package and makes the device shader. A missing
 * or bad file still yields an entry, but with a report and no device shader. Find and GetByHash
 * only look up an existing entry. The fixture writes and loads a package of four files. TearDown
 * requires both registries to be empty, so each test must Release every reference it took.
 */
#include <gtest/gtest.h>

#include "ShaderTestSupport.h"
#include "base/qmHash.h"
#include "render/qmShaderData.h"
#include "support/AssertRecorder.h"

using namespace shadertest;

namespace {

u32 Hash(const char* name)
{
    // Uses the same seed as the registry, so these hashes match the entries' name hashes.
    return qmHash(name, std::strlen(name), QM_NAME_HASH_SEED);
}

class ShaderDataTest : public ShaderTest {
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        // broken.ps holds bytes that are not shader data, so creating its device shader fails.
        WritePak("shd.pak", {{"shd:a.vs", VertexBlock()},
                             {"shd:green.ps", PixelBlock(0, 1, 0)},
                             {"shd:blue.ps", PixelBlock(0, 0, 1)},
                             {"shd:broken.ps", "not shader data"}});
        ASSERT_EQ(Load("shd.pak"), qmFileSystemJob::ePackageState_Loaded);
    }
    void TearDown() override
    {
        // Non-zero counts here mean a test leaked a reference.
        EXPECT_EQ(qmShaderData::GetCount(qmShaderData::kKind_Vertex), 0u);
        EXPECT_EQ(qmShaderData::GetCount(qmShaderData::kKind_Pixel), 0u);
        ShaderTest::TearDown();
    }
};

}  // namespace

TEST_F(ShaderDataTest, RegistriesShareEntriesByNameHashPerKind)
{
    qmShaderData* vs = qmShaderData::GetByName(qmShaderData::kKind_Vertex, "shd:a.vs");
    ASSERT_NE(vs, nullptr);
    EXPECT_EQ(vs->GetKind(), qmShaderData::kKind_Vertex);
    EXPECT_EQ(vs->GetNameHash(), Hash("shd:a.vs"));
    EXPECT_TRUE(vs->HasDeviceShader());
    EXPECT_NE(vs->GetVertexShader(), nullptr);
    EXPECT_EQ(vs->GetPixelShader(), nullptr);
    EXPECT_EQ(vs->GetRefCount(), 1);

    // The same name again, by name or by hash: the same entry, one more reference.
    EXPECT_EQ(qmShaderData::GetByName(qmShaderData::kKind_Vertex, "shd:a.vs"), vs);
    EXPECT_EQ(qmShaderData::GetByHash(qmShaderData::kKind_Vertex, Hash("shd:a.vs")), vs);
    // Worked count: two GetByName calls and one GetByHash give 3. Find, on the next line, adds
    // none.
    EXPECT_EQ(vs->GetRefCount(), 3);
    EXPECT_EQ(qmShaderData::Find(qmShaderData::kKind_Vertex, Hash("shd:a.vs")), vs);
    EXPECT_EQ(vs->GetRefCount(), 3);
    // The pixel registry is another table.
    EXPECT_EQ(qmShaderData::Find(qmShaderData::kKind_Pixel, Hash("shd:a.vs")), nullptr);
    EXPECT_EQ(qmShaderData::GetCount(qmShaderData::kKind_Vertex), 1u);

    qmShaderData::Release(vs);
    qmShaderData::Release(vs);
    // After two of the three releases the entry survives. The third release removes it.
    EXPECT_EQ(qmShaderData::Find(qmShaderData::kKind_Vertex, Hash("shd:a.vs")), vs);
    qmShaderData::Release(vs);
    EXPECT_EQ(qmShaderData::Find(qmShaderData::kKind_Vertex, Hash("shd:a.vs")), nullptr);
    EXPECT_EQ(qmShaderData::GetCount(qmShaderData::kKind_Vertex), 0u);
    qmShaderData::Release(nullptr);

    // The package's files are free again once the shaders are made.
    Sync();
    // After Sync the shaders no longer hold the package's files.
    EXPECT_TRUE(qmFileSystemJob::IsPackageUnreferenced("shd.pak"));
}

TEST_F(ShaderDataTest, MissingAndBrokenShadersAreReportedAndStayWithoutDeviceShader)
{
    AssertRecorder rec;
    // A hash alone cannot make an entry.
    EXPECT_EQ(qmShaderData::GetByHash(qmShaderData::kKind_Pixel, Hash("shd:green.ps")), nullptr);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Reports()[0].expression, "0");
    EXPECT_EQ(qmShaderData::GetByName(qmShaderData::kKind_Pixel, nullptr), nullptr);

    rec.Clear();
    qmShaderData* missing = qmShaderData::GetByName(qmShaderData::kKind_Pixel, "shd:missing.ps");
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(rec.Saw("IsLoaded()"));
    EXPECT_FALSE(missing->HasDeviceShader());

    rec.Clear();
    qmShaderData* broken = qmShaderData::GetByName(qmShaderData::kKind_Pixel, "shd:broken.ps");
    ASSERT_NE(broken, nullptr);
    EXPECT_TRUE(rec.Saw("qmShader::CreateEffect(ERROR) : Could not create pixel shader\n"));
    EXPECT_FALSE(broken->HasDeviceShader());

    // Vertex shader data in the pixel registry does not make a pixel shader;
    // the vertex report names the shader.
    rec.Clear();
    qmShaderData* wrongKind = qmShaderData::GetByName(qmShaderData::kKind_Vertex, "shd:green.ps");
    EXPECT_TRUE(rec.Saw("qmShader::CreateEffect(ERROR) : Could not create vertex shader shd:green.ps\n"));
    EXPECT_FALSE(wrongKind->HasDeviceShader());

    qmShaderData::Release(missing);
    qmShaderData::Release(broken);
    qmShaderData::Release(wrongKind);
    Sync();
    EXPECT_TRUE(qmFileSystemJob::IsPackageUnreferenced("shd.pak"));
}

TEST_F(ShaderDataTest, SetShaderBindsBothStagesAndRecreatedCodeDraws)
{
    qmShaderProgram green = {qmShaderData::GetByName(qmShaderData::kKind_Vertex, "shd:a.vs"),
                             qmShaderData::GetByName(qmShaderData::kKind_Pixel, "shd:green.ps")};
    qmShaderProgram blue = {nullptr, qmShaderData::GetByName(qmShaderData::kKind_Pixel, "shd:blue.ps")};

    u32 middle = 0;
    device->SetShader(&green);
    EXPECT_EQ(device->GetCurrentShader(), &green);
    EXPECT_EQ(device->GetCurrentVertexShader(), green.m_vertexShader);
    EXPECT_EQ(device->GetCurrentPixelShader(), green.m_pixelShader);
    ASSERT_EQ(DrawQuad(&middle), D3D_OK);
    // The centre pixel is ARGB 0xFF00FF00, the green block's output.
    EXPECT_EQ(middle, 0xFF00FF00u);

    // A program without a vertex shader keeps the bound one; UnsetShader
    // changes nothing.
    device->SetShader(&blue);
    device->UnsetShader(&blue);
    EXPECT_EQ(device->GetCurrentShader(), &blue);
    EXPECT_EQ(device->GetCurrentVertexShader(), green.m_vertexShader);
    ASSERT_EQ(DrawQuad(&middle), D3D_OK);
    EXPECT_EQ(middle, 0xFF0000FFu);

    // New code for the green shader: the program object stays, the next bind
    // draws the new code. Bad data leaves the last good shader in place.
    IDirect3DPixelShader9* before = green.m_pixelShader->GetPixelShader();
    const std::string red = PixelBlock(1, 0, 0);
    {
        AssertRecorder rec;
        // A failed Recreate returns false and keeps the previous device shader.
        EXPECT_FALSE(green.m_pixelShader->Recreate("junk", 4, "shd/green.ps"));
        EXPECT_TRUE(rec.Saw("Could not create pixel shader"));
        EXPECT_EQ(green.m_pixelShader->GetPixelShader(), before);
    }
    EXPECT_TRUE(green.m_pixelShader->Recreate(red.data(), static_cast<u32>(red.size()), "shd/green.ps"));
    EXPECT_NE(green.m_pixelShader->GetPixelShader(), nullptr);
    // The program is bound again so the next draw uses the recreated code.
    device->SetShader(&green);
    ASSERT_EQ(DrawQuad(&middle), D3D_OK);
    EXPECT_EQ(middle, 0xFFFF0000u);

    // Shader data that goes away is no longer recorded as current.
    qmShaderData::Release(blue.m_pixelShader);
    qmShaderData::Release(green.m_pixelShader);
    EXPECT_EQ(device->GetCurrentPixelShader(), nullptr);
    EXPECT_EQ(device->GetCurrentVertexShader(), green.m_vertexShader);
    qmShaderData::Release(green.m_vertexShader);
    EXPECT_EQ(device->GetCurrentVertexShader(), nullptr);
    device->SetShader(nullptr);
}
