/*
 * Tests qmWorld in two parts. The constructor copies a fixed 64-byte part of a description and
 * gives its start back as text. A heap-allocated world owns the environments added to it: it docks
 * all of them before updating them in the order they were added, destroys them in that same order,
 * and unlinks its game-flow node from the list holding it when deleted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FrameworkTestSupport.h"
#include "framework/qmEnvironment.h"
#include "framework/qmWorld.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"

TEST(World, CopiesTheWorldPartOfItsDescription)
{
    std::vector<u8> description(100, 0xAB);
    // The 13 bytes are the text and its terminator; the rest of the buffer stays 0xAB, so the copy
    // limit shows at index 63.
    std::memcpy(description.data(), "_engine:logo", 13);
    qmWorld world(description.data(), nullptr, nullptr);
    EXPECT_STREQ(world.GetDescText(), "_engine:logo");
    EXPECT_EQ(world.GetDescPart()[63], 0xAB);
    EXPECT_EQ(world.GetDescPart()[64], 0);  // nothing past the 64 bytes

    qmWorld plain(nullptr, nullptr, nullptr);
    EXPECT_STREQ(plain.GetDescText(), "");
    AssertRecorder asserts;
    plain.PopulateDescMembers(nullptr);
    EXPECT_TRUE(asserts.Saw("Null description used"));
}

TEST(World, OwnsItsEnvironmentsAndUpdatesThemInOrder)
{
    FoundationFrame frame;
    CallLog log;
    qmList<qmWorld> flowList;
    qmWorld* world = QM_NEW(s_miscHeap) qmWorld(nullptr, nullptr, nullptr);
    flowList.PushBack(&world->GetGameFlowNode());
    for (const char* name : {"first", "second"}) {
        qmEnvironment* environment = QM_NEW(s_miscHeap) qmEnvironment();
        environment->AddComponent(QM_NEW(s_miscHeap) LogComponent(&log, name), true);
        world->AddEnvironment(environment);
    }
    EXPECT_EQ(world->GetEnvironments().GetSize(), 2u);

    world->Update();
    EXPECT_EQ((CallLog{"dock first", "dock second", "first", "second"}), log);

    log.clear();
    QM_DELETE(world);
    EXPECT_EQ((CallLog{"~first", "~second"}), log);
    EXPECT_TRUE(flowList.IsEmpty());
}
