// qmQuitScreen: the engine's quit screen (world type 7), the state that ends
// the program. Its first update asks the job pool to quit; while a profile
// action (a save) is running or queued it waits for it, at most
// kProfileWaitSeconds from its creation. The shut-down then runs as when the
// window closes, and the program exits with status 0.
#pragma once

#include "base/qmTypes.h"
#include "framework/qmWorld.h"

class qmQuitScreen : public qmWorld {
public:
    static constexpr f32 kProfileWaitSeconds = 5.0f;

    // Notes the creation ticks.
    qmQuitScreen(const void* description, void* unused, qmGameFlow* gameFlow);
    ~qmQuitScreen() override;

    // No base update: nothing else runs in this world.
    void Update() override;

    // The decision of one update: quit now, given whether a profile action
    // is running or waiting and the seconds since creation.
    static bool ShouldQuit(bool profileBusy, f32 secondsSinceCreation);
    bool HasQuit() const { return m_bQuit != 0; }

    // Where the quit request goes (tests record it); the default asks the
    // job pool to quit and answers false without a pool.
    typedef bool (*QuitHandler)();
    static void SetQuitHandler(QuitHandler handler);

private:
    u64 m_creationTicks;
    u8 m_bQuit;
};
