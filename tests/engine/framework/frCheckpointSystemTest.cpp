// The checkpoint buffer written and read back: its layout byte for byte
// (hand-worked), the owner's section and the extra block, a restore by
// another game state, a checkpoint too large for the buffer, and the spawn
// points' extra data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "desc/LayoutWriter.h"
#include "framework/frCheckpointSystem.h"
#include "framework/frEnvironment.h"
#include "framework/frSpawnController.h"
#include "framework/frSpawnPoint.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

namespace {

// An environment whose own section is the two bytes 'O', 'W'.
class PackingEnvironment : public frEnvironment {
public:
    PackingEnvironment() : frEnvironment(nullptr, nullptr, nullptr, nullptr) {}
    void CheckpointPack(frCheckpointSystem* checkpoints) override { checkpoints->Pack("OW", 2); }
    void CheckpointUnpack(frCheckpointSystem* checkpoints) override
    {
        m_unpacked.assign(2, '\0');
        checkpoints->UnPack(m_unpacked.data(), 2, false);
    }
    std::string m_unpacked;
};

// A controller with n plain entity records, each a spawn point.
class CheckpointLevel {
public:
    explicit CheckpointLevel(u32 n)
    {
        std::string text;
        for (u32 i = 0; i < n; ++i)
            text += "entity frEntity\nname p" + std::to_string(i) + "\n";
        std::string error;
        EXPECT_TRUE(bvdesc::BuildLayoutFile(text, m_layout, error)) << error;
        EXPECT_TRUE(m_controller.SetLevelData(m_layout.data(), static_cast<u32>(m_layout.size())));
        m_controller.CreateSpawnPoints(true, 0.0f, 0.0f, 0.0f);
    }
    frSpawnPoint* Point(u32 i) { return m_controller.FindSpawnPoint(i); }

    std::vector<u8> m_layout;
    frSpawnController m_controller;
};

std::vector<u8> Buffer(size_t n)
{
    const u8* buffer = frCheckpointSystem::GetBuffer();
    return std::vector<u8>(buffer, buffer + n);
}

bool BufferIsZero()
{
    const u8* buffer = frCheckpointSystem::GetBuffer();
    for (u32 i = 0; i < frCheckpointSystem::kDataSize; ++i)
        if (buffer[i])
            return false;
    return true;
}

// Points 0..2 as the layout test sets them: 0 not checkpointed, 1 without a
// value, 2 with value, extra data and not respawnable.
void SetUpThreePoints(CheckpointLevel& level)
{
    level.Point(0)->SetCheckpointed(false);
    level.Point(1)->SetHasValue(false);
    level.Point(2)->SetValue(0x11223344u);
    level.Point(2)->SetRespawnable(false);
    level.Point(2)->SetExtraData("abc", 3);
}

}  // namespace

TEST(frCheckpointSystemTest, SaveWritesTheDocumentedLayoutAndRestoreReadsItBack)
{
    FoundationFrame frame;
    PackingEnvironment owner;
    CheckpointLevel level(3);
    SetUpThreePoints(level);
    frCheckpointSystem checkpoints;
    checkpoints.Bind(&owner, &level.m_controller);
    checkpoints.SetGameStateIndex(7);
    checkpoints.Reset(true);
    checkpoints.SetExtraBlock("xy", 2);
    DebugOutputCapture output;
    checkpoints.Save();

    const std::vector<u8> expected = {255, 7, 0, 0, 0,                    // marker, game state
                                      2, 'x', 'y',                        // extra block
                                      1, 'O', 'W',                        // the owner's section
                                      2,                                  // the spawn points
                                      3, 0, 1,                            // not checkpointed: two bytes
                                      3, 1, 0, 1,                         // no value: three
                                      3, 1, 1, 0, 0x44, 0x33, 0x22, 0x11, // respawnable 0, value
                                      16, 3, 'a', 'b', 'c',               // extra data
                                      254};
    EXPECT_EQ(Buffer(expected.size() + 1), [&] {
        std::vector<u8> withZero = expected;
        withZero.push_back(0);
        return withZero;
    }());
    EXPECT_NE(output.Text().find("frCheckpointSystem::ActivateCheckpoint - Total Size Written = 33\n"),
              std::string::npos)
        << output.Text();

    // Everything changed, then restored; a point whose record has no extra
    // data keeps its own.
    level.Point(1)->SetRespawnable(false);
    level.Point(1)->SetExtraData("keep", 4);
    level.Point(2)->SetValue(5);
    level.Point(2)->SetRespawnable(true);
    level.Point(2)->SetExtraData("zz", 2);
    checkpoints.SetExtraBlock(nullptr, 0);
    checkpoints.Restore();
    EXPECT_EQ(owner.m_unpacked, "OW");
    EXPECT_TRUE(level.Point(1)->IsRespawnable());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(level.Point(1)->GetExtraData()), 4), "keep");
    EXPECT_EQ(level.Point(2)->GetValue(), 0x11223344u);
    EXPECT_FALSE(level.Point(2)->IsRespawnable());
    ASSERT_EQ(level.Point(2)->GetExtraDataLength(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(level.Point(2)->GetExtraData()), 3), "abc");
    ASSERT_EQ(checkpoints.GetExtraBlockLength(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(checkpoints.GetExtraBlock()), 2), "xy");
}

TEST(frCheckpointSystemTest, ARestoreByAnotherGameStateClearsTheBufferAndChangesNoPoint)
{
    FoundationFrame frame;
    CheckpointLevel level(3);
    SetUpThreePoints(level);
    frCheckpointSystem checkpoints;
    checkpoints.Bind(nullptr, &level.m_controller);
    checkpoints.SetGameStateIndex(7);
    checkpoints.Save();
    level.Point(2)->SetValue(9);

    frCheckpointSystem other;
    other.Bind(nullptr, &level.m_controller);
    other.SetGameStateIndex(8);
    other.Restore();
    EXPECT_TRUE(BufferIsZero());
    EXPECT_EQ(level.Point(2)->GetValue(), 9u);
    // Nothing saved: a restore changes nothing.
    checkpoints.Restore();
    EXPECT_EQ(level.Point(2)->GetValue(), 9u);
    EXPECT_TRUE(BufferIsZero());
}

TEST(frCheckpointSystemTest, ACheckpointPastTheBufferIsReportedAndThePreviousOneStays)
{
    FoundationFrame frame;
    CheckpointLevel level(9);
    frCheckpointSystem checkpoints;
    checkpoints.Bind(nullptr, &level.m_controller);
    checkpoints.SetGameStateIndex(3);
    checkpoints.Save();
    const std::vector<u8> before = Buffer(frCheckpointSystem::kDataSize);

    // Nine points of 255 extra bytes need 9 x 265 bytes.
    u8 extra[255];
    memset(extra, 0xAB, sizeof(extra));
    for (u32 i = 0; i < 9; ++i)
        level.Point(i)->SetExtraData(extra, sizeof(extra));
    AssertRecorder asserts;
    DebugOutputCapture output;
    checkpoints.Save();
    EXPECT_TRUE(asserts.Saw("frCheckpointSystem::Pack too much data trying to be packed!"));
    EXPECT_EQ(asserts.Count(), 1u);
    EXPECT_NE(output.Text().find("frCheckpointSystem::Save(ERROR)"), std::string::npos);
    EXPECT_EQ(Buffer(frCheckpointSystem::kDataSize), before);

    // Seven of them fit; 255 bytes come back unchanged.
    level.Point(7)->SetExtraData(nullptr, 0);
    level.Point(8)->SetExtraData(nullptr, 0);
    checkpoints.Save();
    level.Point(0)->SetExtraData("x", 1);
    checkpoints.Restore();
    ASSERT_EQ(level.Point(0)->GetExtraDataLength(), 255u);
    EXPECT_EQ(memcmp(level.Point(0)->GetExtraData(), extra, sizeof(extra)), 0);
}

TEST(frCheckpointSystemTest, ExtraDataReusesItsBufferWhenTheNewBlockFits)
{
    FoundationFrame frame;
    frSpawnPoint point(nullptr, 4, nullptr);
    point.SetExtraData("abcdef", 6);
    const u8* first = point.GetExtraData();
    point.SetExtraData("xyz", 3);
    EXPECT_EQ(point.GetExtraData(), first);
    EXPECT_EQ(point.GetExtraDataCapacity(), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(point.GetExtraData()), 3), "xyz");
    point.SetExtraData("0123456789", 10);
    EXPECT_EQ(point.GetExtraDataCapacity(), 10u);
    EXPECT_EQ(point.GetExtraDataLength(), 10u);
    point.SetExtraData(nullptr, 0);
    EXPECT_EQ(point.GetExtraData(), nullptr);
    EXPECT_EQ(point.GetExtraDataCapacity(), 0u);
}
