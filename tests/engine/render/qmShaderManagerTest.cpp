/*
 * Tests qmShaderManager's shader hot reload: which relative paths it accepts and how they become
 * package asset names, then the polling cycle. A manager is initialised and then fed elapsed
 * seconds through Update. When a check finds that the modification time of "shaderupdate.mtime"
 * has changed, it reads "shaderupdate.sub" and queues work on the game command list. That work
 * stays pending until the list is executed. The fixture loads a package holding "upd:a.vs" and a
 * green "upd:fill.ps", so a reload from "upd/fill.ps" shows up as a changed draw colour.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ShaderTestSupport.h"
#include "render/qmRenderCommandList.h"
#include "render/qmShaderManager.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

using namespace shadertest;

TEST(qmShaderManagerPaths, OnlyPlainRelativePathsAreRead)
{
    // Built at the length limit, so the case with one more "x" (256 characters) checks the
    // boundary in both IsReloadPathAllowed and MakeAssetName.
    const std::string longest = "a/" + std::string(253, 'x');  // 255 characters
    // Accepted paths are relative and use single forward slashes between components. They may
    // contain no "." or ".." component, no empty component, no backslash and no colon. Only
    // printable ASCII bytes are allowed, so a control byte, DEL and the UTF-8 bytes of "é" are all
    // refused.
    const struct {
        std::string path;
        bool allowed;
    } cases[] = {
        {"_qmshaders/basic.ps", true},
        {"package/folder/file.vs", true},
        {"loose.ps", true},
        {"with space/a-b_c.1.ps", true},
        {longest, true},
        {longest + "x", false},
        {"", false},
        {"/etc/passwd", false},
        {"../data.ps", false},
        {"..", false},
        {".", false},
        {"_qmshaders/../../outside.ps", false},
        {"a/./b.ps", false},
        {"a/..", false},
        {"a//b.ps", false},
        {"a/b/", false},
        {"a\\..\\b.ps", false},
        {"C:/x.ps", false},
        {"_qmshaders:basic.ps", false},
        {"a/\x01" "b.ps", false},
        {"a/\xC3\xA9.ps", false},
        {"a/b\x7F.ps", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qmShaderManager::IsReloadPathAllowed(c.path.c_str()), c.allowed) << '"' << c.path << '"';
    // A null pointer is refused rather than read.
    EXPECT_FALSE(qmShaderManager::IsReloadPathAllowed(nullptr));

    // The 255-character path still fits in kAssetNameSize bytes, so the buffer covers the longest
    // accepted path.
    char name[qmShaderManager::kAssetNameSize];
    // Only the first slash becomes a colon, naming the package before it: "a/b/c.ps" gives
    // "a:b/c.ps", and a path with no slash is kept as it is.
    ASSERT_TRUE(qmShaderManager::MakeAssetName("_qmshaders/basic.ps", name, sizeof(name)));
    EXPECT_STREQ(name, "_qmshaders:basic.ps");
    ASSERT_TRUE(qmShaderManager::MakeAssetName("a/b/c.ps", name, sizeof(name)));
    EXPECT_STREQ(name, "a:b/c.ps");
    ASSERT_TRUE(qmShaderManager::MakeAssetName("loose.ps", name, sizeof(name)));
    EXPECT_STREQ(name, "loose.ps");
    EXPECT_TRUE(qmShaderManager::MakeAssetName(longest.c_str(), name, sizeof(name)));
    EXPECT_FALSE(qmShaderManager::MakeAssetName((longest + "x").c_str(), name, sizeof(name)));
}

namespace {

// Sets both the access and modification times of a file to the given whole second; flags 0 makes
// utimensat follow a symlink. Tests move the time stamp this way instead of waiting for the clock.
void Touch(const char* path, time_t seconds)
{
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0) << path;
}

// shaderupdate.sub: the count, then the paths.
std::string UpdateList(u32 count, const std::vector<std::string>& paths)
{
    std::string list(reinterpret_cast<const char*>(&count), 4);
    for (const std::string& path : paths)
        list += path + '\0';
    return list;
}

// Gives each test one program whose shaders come from "upd.pak", plus an "upd" folder for
// replacement sources and a time stamp file set to second 1000000.
class ShaderManagerTest : public ShaderTest {
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        // Clears any commands left on the game list, so Execute and GetBytesWritten see only what
        // this test queues.
        qmRenderCommandList::GetGameList().Reset(true);
        WritePak("upd.pak", {{"upd:a.vs", VertexBlock()}, {"upd:fill.ps", PixelBlock(0, 1, 0)}});
        ASSERT_EQ(Load("upd.pak"), qmFileSystemJob::ePackageState_Loaded);
        // Looked up by the asset name MakeAssetName gives "upd/fill.ps", which is how a reload of
        // that file finds this shader.
        program.m_vertexShader = qmShaderData::GetByName(qmShaderData::kKind_Vertex, "upd:a.vs");
        program.m_pixelShader = qmShaderData::GetByName(qmShaderData::kKind_Pixel, "upd:fill.ps");
        std::filesystem::create_directories("upd");
        Write("shaderupdate.mtime", "1");
        Touch("shaderupdate.mtime", 1000000);
    }
    void TearDown() override
    {
        // Drops queued commands first, then releases the two shaders looked up by name in SetUp.
        qmRenderCommandList::GetGameList().Reset(true);
        qmShaderData::Release(program.m_vertexShader);
        qmShaderData::Release(program.m_pixelShader);
        ShaderTest::TearDown();
    }
    static void Write(const std::string& path, const std::string& bytes) { WriteFile(path, Bytes(bytes)); }
    // Sets the program on the device, draws a quad and returns its middle pixel, for example
    // 0xFF00FF00 for the package's pixel shader.
    u32 DrawProgram()
    {
        device->SetShader(&program);
        u32 middle = 0;
        EXPECT_EQ(DrawQuad(&middle), D3D_OK);
        return middle;
    }

    qmShaderProgram program = {nullptr, nullptr};
};

}  // namespace

TEST_F(ShaderManagerTest, AChangedTimeStampReloadsTheListedShaders)
{
    DebugOutputCapture output;
    qmShaderManager manager;
    // The files are written after Init with the time stamp still at 1000000.
    manager.Init();
    Write("upd/fill.ps", PixelBlock(0, 0, 1));
    Write("upd/other.ps", PixelBlock(1, 1, 1));
    Write("outside.ps", PixelBlock(1, 1, 1));
    Write("shaderupdate.sub", UpdateList(2, {"upd/fill.ps"}));

    // A new list without a new time stamp is never read.
    manager.Update(3.0f);
    // Each 3 s update reaches a check, and both checks find the stamp unchanged.
    manager.Update(3.0f);
    EXPECT_FALSE(manager.IsUpdatePending());

    // The countdown restarted at 3 s after the last check: the change is seen
    // at the next check, together with a second change made before it.
    Touch("shaderupdate.mtime", 1000100);
    manager.Update(1.0f);
    EXPECT_FALSE(manager.IsUpdatePending());
    Write("upd/fill.ps", PixelBlock(1, 0, 0));
    Write("shaderupdate.sub", UpdateList(5, {"upd/fill.ps", "upd/other.ps", "../outside.ps", "/etc/passwd"}));
    Touch("shaderupdate.mtime", 1000200);
    // 1 s plus 2 s completes the countdown. The check sees stamp 1000200, reads the second list,
    // and refuses and logs the two paths that leave the folder.
    manager.Update(2.0f);
    ASSERT_TRUE(manager.IsUpdatePending());
    EXPECT_NE(output.Text().find("Refused shader path \"../outside.ps\""), std::string::npos);
    EXPECT_NE(output.Text().find("Refused shader path \"/etc/passwd\""), std::string::npos);

    // While the update is pending nothing more is read.
    Touch("shaderupdate.mtime", 1000300);
    // Stamp 1000300 and a 5 s update would bring a check, but with a reload pending the stamp is
    // left for later. The draw still shows green because nothing has run yet.
    manager.Update(5.0f);
    EXPECT_EQ(DrawProgram(), 0xFF00FF00u);

    // The render thread runs the reload: the program draws the new code;
    // "upd/other.ps" matched no loaded shader and was dropped.
    const qmShaderData* pixel = program.m_pixelShader;
    // Executing the game list runs the queued reload in place. The shader pointer is unchanged,
    // while the colour becomes the red (0xFFFF0000) of the fill.ps written last.
    qmRenderCommandList::GetGameList().Execute();
    EXPECT_FALSE(manager.IsUpdatePending());
    EXPECT_EQ(program.m_pixelShader, pixel);
    EXPECT_EQ(DrawProgram(), 0xFFFF0000u);
    // Still one pixel shader, so the unmatched "upd/other.ps" created none.
    EXPECT_EQ(qmShaderData::GetCount(qmShaderData::kKind_Pixel), 1u);

    // The change made while pending is picked up at the next check.
    qmRenderCommandList::GetGameList().Reset(true);
    // A full 3 s countdown reaches the check that finds stamp 1000300, written while the first
    // reload was pending.
    manager.Update(3.0f);
    EXPECT_TRUE(manager.IsUpdatePending());
    qmRenderCommandList::GetGameList().Execute();
    EXPECT_FALSE(manager.IsUpdatePending());
}

// Each damaged list or shader file is reported in the debug output and leaves nothing pending and
// no bytes on the game list. The program still draws green at the end.
TEST_F(ShaderManagerTest, DamagedUpdatesAreReportedAndDropped)
{
    Write("upd/empty.ps", "");
    Write("upd/fill.ps", PixelBlock(1, 0, 0));
    // The link's path passes IsReloadPathAllowed, but the link leads outside the working folder,
    // and the manager refuses it with the same message as a bad path.
    std::filesystem::create_symlink("/etc/hostname", "upd/link.ps");
    // Count 1, then a path with no terminating NUL, so reading runs into the end of the file
    // inside path 0.
    const std::string unterminated = UpdateList(1, {}) + "upd/fill.ps";
    const struct {
        const char* what;
        std::string list;  // empty: no list file
        const char* report;
    } cases[] = {
        {"no list", "", "Could not find \"shaderupdate.sub\""},
        {"too short", "ab", "shaderupdate.sub is too short"},
        {"count too large", UpdateList(1000000, {"upd/fill.ps"}), "lists 1000000 shaders"},
        {"path without its end", unterminated, "ends inside path 0"},
        {"missing shader file", UpdateList(1, {"upd/missing.ps"}), "Could not find \"upd/missing.ps\""},
        {"empty shader file", UpdateList(1, {"upd/empty.ps"}), "\"upd/empty.ps\" has 0 bytes"},
        {"link leading outside", UpdateList(1, {"upd/link.ps"}), "Refused shader path \"upd/link.ps\""},
        {"folder", UpdateList(1, {"upd"}), "Could not find \"upd\""},
    };
    // Touch comes after Init with a pre-incremented stamp, so each new manager sees a stamp
    // different from the one present when it was initialised.
    time_t stamp = 2000000;
    for (const auto& c : cases) {
        // Removed each time so the "no list" case really has no file; remove on a missing file
        // just returns false.
        std::filesystem::remove("shaderupdate.sub");
        if (!c.list.empty())
            Write("shaderupdate.sub", c.list);
        // A fresh manager per case, so each failure is seen on its own.
        qmShaderManager manager;
        manager.Init();
        Touch("shaderupdate.mtime", ++stamp);
        DebugOutputCapture output;
        AssertRecorder rec;
        // A single 3 s update both completes the countdown and runs the check against the damaged
        // input.
        manager.Update(3.0f);
        EXPECT_FALSE(manager.IsUpdatePending()) << c.what;
        EXPECT_NE(output.Text().find(c.report), std::string::npos) << c.what << ": " << output.Text();
        EXPECT_EQ(qmRenderCommandList::GetGameList().GetBytesWritten(), 0u) << c.what;
    }
    // None of the failures changed the loaded shader.
    EXPECT_EQ(DrawProgram(), 0xFF00FF00u);
}

// Without "shaderupdate.mtime" the manager neither reads the list nor reports anything: there is
// no assert and the output stays empty even after 6 s of updates.
TEST_F(ShaderManagerTest, WithoutATimeStampFileNothingIsPolled)
{
    std::filesystem::remove("shaderupdate.mtime");
    Write("shaderupdate.sub", UpdateList(1, {"upd/fill.ps"}));
    Write("upd/fill.ps", PixelBlock(1, 0, 0));
    DebugOutputCapture output;
    AssertRecorder rec;
    qmShaderManager manager;
    manager.Init();
    manager.Update(3.0f);
    manager.Update(3.0f);
    EXPECT_FALSE(manager.IsUpdatePending());
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(output.Text(), "");
}
