// Steps the game's world tests share: a geWorld loaded until it is ready,
// and deleted with its environment's full teardown (leaving the level, the
// process-wide groove manager goes with it); a fixed world frame time; the
// engine's game flow over a table of named states; a milliseconds clock the
// test moves.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "win32/Sync.h"

#include "framework/qmGameFlow.h"
#include "framework/qmWorld.h"
#include "game/geEnv.h"
#include "game/geWorld.h"
#include "gsb/GsbWriter.h"
#include "memory/qmMemory.h"

namespace WorldTestSteps {

// Loading updates until the world is ready (or maxFrames have passed).
inline bool LoadUntilReady(geWorld* world, int maxFrames)
{
    for (int frame = 0; frame < maxFrames && !world->IsReady(); ++frame) {
        world->UpdateLoading();
        Sleep(1);
    }
    return world->IsReady();
}

inline void DeleteWorld(geWorld*& world)
{
    if (!world)
        return;
    if (geEnv* env = world->GetGameEnv())
        env->SetFullTeardown(true);
    QM_DELETE(world);
    world = nullptr;
}

// A geWorld description: the world name, then the environment and level
// names at their offsets.
inline std::vector<u8> Description(const char* world, const char* env, const char* level)
{
    std::vector<u8> desc(geWorld::kDescSize, 0);
    std::strncpy(reinterpret_cast<char*>(desc.data()), world, 63);
    std::strncpy(reinterpret_cast<char*>(desc.data() + geWorld::kDescEnvNameOffset), env, 63);
    std::strncpy(reinterpret_cast<char*>(desc.data() + geWorld::kDescLevelNameOffset), level, 63);
    return desc;
}

// Every world frame lasts the given seconds while in scope (pick a step
// that sums exactly in binary, such as 0.125).
class FixedFrameTime {
public:
    explicit FixedFrameTime(f32 seconds)
    {
        Step() = seconds;
        qmWorld::SetFrameTimeSource(&Read);
    }
    ~FixedFrameTime() { qmWorld::SetFrameTimeSource(nullptr); }
    FixedFrameTime(const FixedFrameTime&) = delete;
    FixedFrameTime& operator=(const FixedFrameTime&) = delete;

private:
    static f32& Step()
    {
        static f32 s_step = 0.0f;
        return s_step;
    }
    static f32 Read() { return Step(); }
};

// A milliseconds clock that moves only when the test says (geWorld::SetClock,
// geEnv::SetClock).
struct TestClock {
    static u32& Now()
    {
        static u32 s_now = 1000;
        return s_now;
    }
    static u32 Read() { return Now(); }
};

// The engine's game flow over states of the given names (each a plain
// qmWorld), with its transition world; shut down on the way out, leaving
// the flow's current and previous states apart so no later world takes
// itself for a re-entered state.
class GameFlowStates {
public:
    explicit GameFlowStates(std::initializer_list<const char*> names)
    {
        std::vector<bvtools::GsbState> states;
        for (const char* name : names) {
            bvtools::GsbState state;
            state.name = name;
            state.worldType = GAMESTATETYPE_QMWORLD;
            state.description.assign(geWorld::kDescSize, 0);
            states.push_back(state);
        }
        std::string error;
        EXPECT_TRUE(bvtools::BuildGsb(states, &m_table, &error)) << error;
        for (const qmWorldFactory*& entry : m_factories)
            entry = &Creator();
        qmGameFlow& flow = qmGameFlow::GetInstance();
        EXPECT_TRUE(flow.InitFromMemory(m_table.data(), static_cast<u32>(m_table.size()), m_factories));
        flow.InitTransitions(nullptr);
    }
    ~GameFlowStates()
    {
        qmGameFlow& flow = qmGameFlow::GetInstance();
        flow.Shutdown();
        SetStates(0, 1);
        flow.Shutdown();
    }
    GameFlowStates(const GameFlowStates&) = delete;
    GameFlowStates& operator=(const GameFlowStates&) = delete;

    // The flow as it stands when it deletes the world of previous on its
    // way to current.
    static void SetStates(s32 previous, s32 current)
    {
        qmGameFlow& flow = qmGameFlow::GetInstance();
        flow.SetNextGameState(previous);
        flow.ApplyNextState();
        flow.SetNextGameState(current);
        flow.ApplyNextState();
    }

private:
    static const qmWorldFactory& Creator()
    {
        static const qmWorldCreator<qmWorld> s_creator;
        return s_creator;
    }
    std::vector<u8> m_table;
    const qmWorldFactory* m_factories[GAMESTATETYPE_COUNT] = {};
};

}  // namespace WorldTestSteps
