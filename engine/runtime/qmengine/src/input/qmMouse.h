// qmMouse: the mouse of the input manager. The main thread's window procedure
// accumulates raw motion, the wheel, the buttons and the cursor position;
// once a frame the game thread takes one consistent frame of them. Motion is
// scaled by the script global number "sensitivity".
#pragma once

#include "base/qmCriticalSection.h"
#include "base/qmTypes.h"
#include "math/qmVec.h"
#include "win32/Win32.h"

class qmMouse {
public:
    enum Button : u32 { kButtonLeft = 0, kButtonMiddle = 1, kButtonRight = 2, kButtonCount = 3 };

    // The script system's global numbers. The script system installs them
    // when it starts; without them the mouse keeps "sensitivity" itself.
    struct ScriptNumbers {
        void (*RegisterNumber)(const char* name, f32 value);
        f32 (*GetNumber)(const char* name);
    };
    static void SetScriptNumbers(const ScriptNumbers* numbers);
    // The window whose client area positions are normalised against (the
    // engine window, handed over by the shell when it creates it).
    static void SetWindow(HWND window);
    static const char* const kSensitivityName;

    // Registers "sensitivity" as 1.0.
    qmMouse();
    ~qmMouse();
    qmMouse(const qmMouse&) = delete;
    qmMouse& operator=(const qmMouse&) = delete;

    // Main thread, each under the lock.
    void AddMotion(const qmVec& delta);
    void AddWheel(s32 delta);
    void ButtonDown(u32 button);
    void ButtonUp(u32 button);
    void SetCursorPosition(const qmVec& position);

    // Game thread, once a frame: takes the accumulated motion and wheel,
    // derives the button edges and the normalised cursor position from the
    // main window's client rectangle.
    void Update();

    // This frame's values.
    const qmVec& GetMotion() const { return *m_currentMotion; }
    s32 GetWheel() const { return *m_currentWheel; }
    const qmVec& GetCursorPosition() const { return m_cursorPosition; }
    f32 GetNormalisedX() const { return m_normalisedPosition[0]; }
    f32 GetNormalisedY() const { return m_normalisedPosition[1]; }
    bool IsButtonDown(u32 button) const { return TestBit(m_buttonsDownLastFrame, button); }
    bool IsButtonPressed(u32 button) const { return TestBit(m_pressed, button); }
    bool IsButtonHeld(u32 button) const { return TestBit(m_held, button); }
    bool IsButtonReleased(u32 button) const { return TestBit(m_released, button); }
    f32 GetSensitivity() const { return m_sensitivity; }
    // Used while no script system is installed.
    void SetSensitivity(f32 sensitivity) { m_sensitivity = sensitivity; }

    // Cursor position in client pixels -> -1..1 across the client area, y
    // growing upwards. A client area without size gives (0, 0).
    static void NormalisePosition(const qmVec& cursor, s32 width, s32 height, f32* x, f32* y);

private:
    static bool TestBit(u8 bits, u32 button) { return button < kButtonCount && (bits & (1u << button)) != 0; }

    qmCriticalSection m_lock;
    qmVec* m_currentMotion;
    qmVec* m_pendingMotion;
    qmVec m_motion[2];
    s32* m_currentWheel;
    s32* m_pendingWheel;
    s32 m_wheel[2];
    qmVec m_cursorPosition;
    f32 m_normalisedPosition[2];
    u8 m_buttonsDown;
    u8 m_buttonsDownLastFrame;
    u8 m_pressed;
    u8 m_held;
    u8 m_released;
    f32 m_sensitivity;
};
