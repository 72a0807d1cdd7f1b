// qmInput: the input manager, owned by the foundation job. It holds the raw
// device state shared with the main thread (qmControllerData), the four
// logical controllers (pads 0..3) and the mouse, updates them once a frame on
// the game thread, and is the target of the window procedure's key and mouse
// entry points on the main thread.
//
// While an input manager exists it is installed as the window procedure's
// input handler; input that arrives after it has gone is dropped.
#pragma once

#include "base/qmTypes.h"

class qmController;
class qmControllerData;
class qmMouse;

class qmInput {
public:
    static constexpr u32 kControllerCount = 4;
    static const char* const kDefaultButtonConfig;  // "autoload:default_controls.acts"

    // Creates the controller data, the four controllers (each given the
    // default button configuration) and the mouse, all on the Engine heap,
    // and installs the window procedure's input handler.
    qmInput();
    ~qmInput();
    qmInput(const qmInput&) = delete;
    qmInput& operator=(const qmInput&) = delete;

    // Polls the pads (always); unless suspended, updates the controllers in
    // pad order and the mouse.
    void Update(f32 timeStep, u32 mode);

    // Controller of pad 0..3 (a bad index is reported and gives null).
    qmController* GetController(u32 index) const;
    qmMouse* GetMouse() const { return m_mouse; }
    qmControllerData* GetControllerData() const { return m_controllerData; }
    void SetSuspended(bool suspended) { m_suspended = suspended ? 1 : 0; }
    bool IsSuspended() const { return m_suspended != 0; }
    // True once controller 0 has read its button configuration; start-up
    // updates the input until then (or until the configuration has failed).
    bool IsPrimaryConfigLoaded() const;
    bool HasPrimaryConfigFailed() const;

    // Main-thread entry points.
    void OnKeyDown(u32 virtualKey);
    void OnKeyUp(u32 virtualKey);
    void ClearKeyboard();
    void OnMouseWheel(s32 delta);
    void OnMouseButtonDown(u32 button);
    void OnMouseButtonUp(u32 button);
    void OnRawMouseDelta(s32 dx, s32 dy);
    void OnMousePosition(s32 x, s32 y);

    // The input manager the window procedure feeds (null when none).
    static qmInput* GetInstance();

private:
    qmControllerData* m_controllerData;
    qmController* m_controllers[kControllerCount];
    qmMouse* m_mouse;
    u8 m_suspended;
};
