// qmBlankWorld: the engine's blank world (world type 9): an opaque black
// screen. The first game state of a development boot uses it.
#pragma once

#include "base/qmTypes.h"
#include "framework/qmWorld.h"

class qmBlankWorld : public qmWorld {
public:
    qmBlankWorld(const void* description, void* unused, qmGameFlow* gameFlow);
    // Restores the "Opaque" pass's default clear.
    ~qmBlankWorld() override;

    // The "HUD" pass uses its default camera; "Opaque" clears to opaque black.
    void Init() override;
    void Update() override;

    // Seconds since Init.
    f32 GetTime() const { return m_time; }

private:
    f32 m_time;
};
