// qmStdWorld: the engine's standard world (world type 3): an empty world on
// opaque black with the console open, for typing commands and Lua lines.
#pragma once

#include "base/qmTypes.h"
#include "framework/qmWorld.h"

class qmStdWorld : public qmWorld {
public:
    qmStdWorld(const void* description, void* unused, qmGameFlow* gameFlow);
    // Restores the "Opaque" pass's default clear.
    ~qmStdWorld() override;

    // Opens the console (its open flag set, controller 0's keyboard state
    // cleared); time 0; "Opaque" clears to opaque black.
    void Init() override;
    // Base update; the console's update with a time step of 0; the tweak
    // chord; Circle pressed sets the button byte; time advances.
    void Update() override;

    f32 GetTime() const { return m_time; }
    bool WasCirclePressed() const { return m_bCirclePressed != 0; }

private:
    f32 m_time;
    u8 m_bCirclePressed;
};
