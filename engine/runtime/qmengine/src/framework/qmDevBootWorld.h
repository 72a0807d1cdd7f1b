// qmDevBootWorld: the development start-up world (world type 1). Step by
// step, one step an update:
//   0  makes the platform profile active; once it is active and ready, calls
//      the game's boot callback with true (start loading) and goes to 1;
//   1  calls the boot callback with false until it answers true (loaded);
//   2  once the game flow is not switching, changes to the boot target: to
//      "BlankState" directly with the tweak menu shown, to any other state
//      with fades, the tweak menu hidden and the state's tweak folder open;
//   3  nothing more.
// The game sets the boot callback and the boot target before it enters the
// state. Without a callback the world does not call one and steps on;
// without a target it uses the current state's follow-up. Without a profile
// (the platform service is missing) step 0 is reported once and passed.
#pragma once

#include "base/qmTypes.h"
#include "framework/qmWorld.h"

class qmDevBootWorld : public qmWorld {
public:
    // (start loading) -> true once the game has loaded what it needs.
    typedef bool (*BootCallback)(bool startLoading);
    static constexpr const char* kBlankStateName = "BlankState";

    // The first player's controller becomes controller 0; step 0.
    qmDevBootWorld(const void* description, void* unused, qmGameFlow* gameFlow);
    ~qmDevBootWorld() override;

    void Update() override;

    s32 GetBootStep() const { return m_bootStep; }

    static void SetBootCallback(BootCallback callback);
    static BootCallback GetBootCallback();
    // The state to change to (a name of the state table; copied, at most 63
    // characters); null or "" for the current state's follow-up.
    static void SetBootTargetState(const char* name);
    static const char* GetBootTargetState();

private:
    qmGameFlow& Flow() const;
    // The target's index, or -1 (reported once).
    s32 FindTarget();

    s32 m_bootStep;
    u8 m_bReported;
};
