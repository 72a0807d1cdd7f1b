// Steps the game's world tests share: a geWorld loaded until it is ready,
// and deleted with its environment's full teardown (leaving the level, the
// process-wide groove manager goes with it).
#pragma once

#include "win32/Sync.h"

#include "game/geEnv.h"
#include "game/geWorld.h"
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

}  // namespace WorldTestSteps
