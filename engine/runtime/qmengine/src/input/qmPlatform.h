// qmPlatform: platform hooks beside the input manager. Keeps which controller
// belongs to which logical player, the platform interrupt flag (set while the
// platform overlay is shown; the front end's pause query reads it), and a
// registry of platform callbacks by type.
//
// Callback types: 0 and 1 are platform notifications (suspend / resume), 3 is
// the quit request. The registry only keeps the callbacks; nothing on this
// platform raises them.
#pragma once

#include "base/qmTypes.h"

class qmController;

typedef void (*qmPlatformCallback)(s32 value);

class qmPlatform {
public:
    static constexpr u32 kMaxPlayers = 4;
    static constexpr u32 kCallbackTypeCount = 4;
    static constexpr u32 s_maxCallbacks = 128;

    // Registers the overlay callback (once per process), clears the player
    // controllers and the interrupt flag.
    static void Init();

    // The player's controller becomes the input manager's controller of that
    // index.
    static void SetController(u32 player, u32 controllerIndex);
    static qmController* GetController(u32 player);
    // The controller of player 0.
    static qmController* GetPrimaryController();
    // Pad index of the player's controller (0 after a report when the player
    // has none).
    static u32 GetControllerPort(u32 logicalPlayerIdx);
    // Every player holding this controller loses it (the controller is going
    // away).
    static void ForgetController(const qmController* controller);

    static bool IsInterruptActive();
    static void SetInterruptActive(bool active);

    // Appends the function to the type's list; a full registry is reported
    // and registers nothing.
    static void RegisterCallback(u32 type, qmPlatformCallback function);
    // Removes the first registration of the function for the type; nothing
    // happens when there is none.
    static void UnregisterCallback(u32 type, qmPlatformCallback function);
    static u32 GetCallbackCount(u32 type);
    static u32 GetFreeCallbackSlots();
    // Calls the type's callbacks in registration order with the value (for
    // platform layers that have such notifications, and tests). A callback
    // may unregister callbacks while it runs.
    static void RaiseCallbacks(u32 type, s32 value);
};
