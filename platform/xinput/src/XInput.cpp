// Pads over SDL game controllers. Every call takes the layer's lock; SDL's
// own joystick lock makes its calls safe beside the main thread's event pump.
#include "xinput/XInput.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// How long SDL keeps a rumble running without a fresh setting, and how often
// an unchanged non-zero setting is renewed.
const Uint32 kRumbleDurationMs = 1000;
// With a 1000 ms duration and renewal every 500 ms, a game that keeps setting the same speeds each
// frame never lets the rumble lapse. Once the calls stop, SDL ends the rumble within one duration.
const Uint32 kRumbleRenewMs = 500;
// The device list and states are refreshed at most this often.
const Uint32 kRefreshIntervalMs = 4;

// Where a slot's answers come from: its SDL device, an injected state, or a forced disconnect.
// Injection leaves any open controller in place.
enum Source { kSourceDevice, kSourceInjected, kSourceInjectedDisconnected };

// An instance of -1 marks a slot without a device. lastPad and packet give packet numbers for
// device reads. lastVibration and setCount are the log read by GetLastVibration. sentRumble and
// sentRumbleTicks record what was last handed to SDL.
struct PadSlot {
    Source source = kSourceDevice;
    XINPUT_STATE injected = {};
    SDL_GameController* controller = nullptr;
    SDL_JoystickID instance = -1;
    XINPUT_GAMEPAD lastPad = {};
    DWORD packet = 0;
    XINPUT_VIBRATION lastVibration = {};
    uint32_t setCount = 0;
    XINPUT_VIBRATION sentRumble = {};
    Uint32 sentRumbleTicks = 0;
};

// devicesChecked makes the environment be read only once. sdlFailed is sticky, so a failed SDL
// start is never retried. refreshed and lastRefresh throttle RefreshDevices.
struct Pads {
    std::mutex lock;
    PadSlot slots[XUSER_MAX_COUNT];
    bool devicesEnabled = true;
    bool devicesChecked = false;
    bool sdlStarted = false;
    bool sdlFailed = false;
    Uint32 lastRefresh = 0;
    bool refreshed = false;
};

Pads& GetPads()
{
    // Never deleted, so no destructor runs during process exit.
    static Pads* s_pads = new Pads();  // lives to the end of the process
    return *s_pads;
}

// Reads BRASSVALE_PADS on the first call only. After SetDevicesEnabled has run, the environment is
// no longer consulted.
bool DevicesWanted(Pads& pads)
{
    if (!pads.devicesChecked) {
        pads.devicesChecked = true;
        const char* env = getenv("BRASSVALE_PADS");
        if (env && strcmp(env, "0") == 0)
            pads.devicesEnabled = false;
    }
    return pads.devicesEnabled;
}

// Clearing sentRumble makes the next XInputSetState count as a change, so the next pad in this
// slot is sent its setting at once.
void CloseDevice(PadSlot& slot)
{
    if (slot.controller)
        SDL_GameControllerClose(slot.controller);
    slot.controller = nullptr;
    slot.instance = -1;
    slot.sentRumble = {};
}

bool IsAssigned(Pads& pads, SDL_JoystickID instance)
{
    for (PadSlot& slot : pads.slots) {
        if (slot.controller && slot.instance == instance)
            return true;
    }
    return false;
}

// Drops pads that went away and gives new ones the free slots.
void RefreshDevices(Pads& pads)
{
    // Returns before touching SDL when devices are off, which keeps the promise in the header.
    if (!DevicesWanted(pads) || pads.sdlFailed)
        return;
    if (!pads.sdlStarted) {
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
            pads.sdlFailed = true;
            return;
        }
        pads.sdlStarted = true;
    }
    const Uint32 now = SDL_GetTicks();
    // Unsigned subtraction survives tick wraparound. For example, lastRefresh 0xFFFFFFFE and now 2
    // give 4, which is not below 4, so the refresh runs.
    if (pads.refreshed && now - pads.lastRefresh < kRefreshIntervalMs)
        return;
    pads.refreshed = true;
    pads.lastRefresh = now;

    // Brings controller state up to date before attachment and button reads.
    SDL_GameControllerUpdate();
    // Detached pads are dropped first, so their slots are free for pads found in this same pass.
    for (PadSlot& slot : pads.slots) {
        if (slot.controller && !SDL_GameControllerGetAttached(slot.controller))
            CloseDevice(slot);
    }
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGameController(i))
            continue;
        const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(i);
        // A pad that already has a slot keeps it; only unassigned controllers go on to take a free
        // slot.
        if (instance < 0 || IsAssigned(pads, instance))
            continue;
        PadSlot* free = nullptr;
        // New pads take the lowest-numbered free slot, in SDL's device order.
        for (PadSlot& slot : pads.slots) {
            if (!slot.controller) {
                free = &slot;
                break;
            }
        }
        // With all four slots taken, no later device can be placed, so the scan stops.
        if (!free)
            break;
        SDL_GameController* controller = SDL_GameControllerOpen(i);
        // A controller that fails to open is skipped and tried again on a later refresh.
        if (!controller)
            continue;
        free->controller = controller;
        free->instance = instance;
        free->lastPad = {};
        free->sentRumble = {};
    }
}

int16_t StickAxis(SDL_GameController* controller, SDL_GameControllerAxis axis, bool flip)
{
    int value = SDL_GameControllerGetAxis(controller, axis);
    if (flip)
        value = -value;  // SDL's y grows downwards
    // The clamp matters only after a flip. Negating -32768 gives 32768, which is clamped to 32767.
    if (value > 32767)
        value = 32767;
    if (value < -32768)
        value = -32768;
    return static_cast<int16_t>(value);
}

BYTE TriggerAxis(SDL_GameController* controller, SDL_GameControllerAxis axis)
{
    int value = SDL_GameControllerGetAxis(controller, axis);
    if (value < 0)
        value = 0;
    // Rounds to the nearest step. For example, 32767 gives (8355585+16383)/32767 = 255, and 16384
    // gives 4194303/32767 = 128.
    return static_cast<BYTE>((value * 255 + 16383) / 32767);
}

void ReadDevice(SDL_GameController* controller, XINPUT_GAMEPAD& pad)
{
    static const struct {
        SDL_GameControllerButton button;
        WORD bit;
    } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_BUTTON_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_BUTTON_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_BUTTON_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_BUTTON_DPAD_LEFT},
        {SDL_CONTROLLER_BUTTON_Y, XINPUT_BUTTON_Y},
        {SDL_CONTROLLER_BUTTON_B, XINPUT_BUTTON_B},
        {SDL_CONTROLLER_BUTTON_A, XINPUT_BUTTON_A},
        {SDL_CONTROLLER_BUTTON_X, XINPUT_BUTTON_X},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_BUTTON_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_BUTTON_LEFT_THUMB},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_BUTTON_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_BUTTON_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_START, XINPUT_BUTTON_START},
        {SDL_CONTROLLER_BUTTON_BACK, XINPUT_BUTTON_BACK},
    };
    // Starts from all-zero so unpressed buttons read clear, and so the memcmp in XInputGetState
    // compares only real changes.
    pad = {};
    for (const auto& entry : kButtons) {
        if (SDL_GameControllerGetButton(controller, entry.button))
            pad.buttons = static_cast<WORD>(pad.buttons | entry.bit);
    }
    pad.leftTrigger = TriggerAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    pad.rightTrigger = TriggerAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    pad.thumbLX = StickAxis(controller, SDL_CONTROLLER_AXIS_LEFTX, false);
    pad.thumbLY = StickAxis(controller, SDL_CONTROLLER_AXIS_LEFTY, true);
    pad.thumbRX = StickAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX, false);
    pad.thumbRY = StickAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY, true);
}

bool SameVibration(const XINPUT_VIBRATION& a, const XINPUT_VIBRATION& b)
{
    return a.leftMotorSpeed == b.leftMotorSpeed && a.rightMotorSpeed == b.rightMotorSpeed;
}

// True when the slot answers (a device is open or a state is injected).
bool IsConnected(Pads& pads, PadSlot& slot)
{
    // Injected sources answer without touching SDL. Only device slots trigger the throttled
    // refresh.
    switch (slot.source) {
    case kSourceInjected:
        return true;
    case kSourceInjectedDisconnected:
        return false;
    case kSourceDevice:
        break;
    }
    RefreshDevices(pads);
    return slot.controller != nullptr;
}

}  // namespace

DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state)
{
    if (userIndex >= XUSER_MAX_COUNT || !state)
        return ERROR_INVALID_PARAMETER;
    Pads& pads = GetPads();
    std::lock_guard<std::mutex> hold(pads.lock);
    PadSlot& slot = pads.slots[userIndex];
    if (!IsConnected(pads, slot)) {
        memset(state, 0, sizeof(*state));
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    // An injected state is returned exactly as given, including its own packetNumber.
    if (slot.source == kSourceInjected) {
        *state = slot.injected;
        return ERROR_SUCCESS;
    }
    XINPUT_GAMEPAD pad;
    ReadDevice(slot.controller, pad);
    // The packet number moves only when the controls differ from the last read. Two identical
    // reads in a row return the same number.
    if (memcmp(&pad, &slot.lastPad, sizeof(pad)) != 0) {
        slot.lastPad = pad;
        ++slot.packet;
    }
    state->packetNumber = slot.packet;
    state->gamepad = pad;
    return ERROR_SUCCESS;
}

DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration)
{
    if (userIndex >= XUSER_MAX_COUNT || !vibration)
        return ERROR_INVALID_PARAMETER;
    Pads& pads = GetPads();
    std::lock_guard<std::mutex> hold(pads.lock);
    PadSlot& slot = pads.slots[userIndex];
    if (!IsConnected(pads, slot))
        return ERROR_DEVICE_NOT_CONNECTED;
    // The log is updated for injected slots too, but not for slots that read as disconnected.
    slot.lastVibration = *vibration;
    ++slot.setCount;
    // Injected or force-disconnected slots never reach SDL, so tests can set vibration without
    // moving real motors.
    if (slot.source != kSourceDevice)
        return ERROR_SUCCESS;

    const Uint32 now = SDL_GetTicks();
    const bool off = vibration->leftMotorSpeed == 0 && vibration->rightMotorSpeed == 0;
    const bool changed = !SameVibration(*vibration, slot.sentRumble);
    // Sends on any change, or renews an unchanged non-zero setting after 500 ms. A repeated
    // all-zero setting is sent only once, with duration 0.
    if (changed || (!off && now - slot.sentRumbleTicks >= kRumbleRenewMs)) {
        // A pad without motors refuses; that is not an error of the call.
        SDL_GameControllerRumble(slot.controller, vibration->leftMotorSpeed, vibration->rightMotorSpeed,
                                 off ? 0 : kRumbleDurationMs);
        slot.sentRumble = *vibration;
        slot.sentRumbleTicks = now;
    }
    return ERROR_SUCCESS;
}

namespace xinput {

void InjectState(DWORD userIndex, const XINPUT_STATE& state)
{
    if (userIndex >= XUSER_MAX_COUNT)
        return;
    Pads& pads = GetPads();
    std::lock_guard<std::mutex> hold(pads.lock);
    // The open controller is kept, so clearing the injection returns straight to the same device.
    pads.slots[userIndex].source = kSourceInjected;
    pads.slots[userIndex].injected = state;
}

void InjectDisconnected(DWORD userIndex)
{
    if (userIndex >= XUSER_MAX_COUNT)
        return;
    Pads& pads = GetPads();
    std::lock_guard<std::mutex> hold(pads.lock);
    pads.slots[userIndex].source = kSourceInjectedDisconnected;
}

void ClearInjectedState(DWORD userIndex)
{
    if (userIndex >= XUSER_MAX_COUNT)
        return;
    Pads& pads = GetPads();
    std::lock_guard<std::mutex> hold(pads.lock);
    pads.slots[userIndex].source = kSourceDevice;
    pads.slots[userIndex].injected = {};
}

void ClearAllInjectedStates()
{
    // Each slot takes the lock on its own, so another thread can see some slots cleared before
    // others.
    for (DWORD i = 0; i < XUSER_MAX_COUNT; ++i)
        ClearInjectedState(i);
}

void SetDevicesEnabled(bool enabled)
{
    Pads& pads = GetPads();
    std::lock_guard<std::mutex> hold(pads.lock);
    // Marks the environment as read, so a later DevicesWanted keeps this choice instead of
    // BRASSVALE_PADS.
    pads.devicesChecked = true;
    pads.devicesEnabled = enabled;
    if (!enabled) {
        for (PadSlot& slot : pads.slots) {
            // Motors are stopped only when the last setting sent was non-zero. Then the slot is
            // closed and freed.
            if (slot.controller && !SameVibration(slot.sentRumble, XINPUT_VIBRATION{}))
                SDL_GameControllerRumble(slot.controller, 0, 0, 0);
            // SDL stays started. When devices are enabled again, the next refresh hands out slots
            // afresh in device order.
            CloseDevice(slot);
        }
    }
}

bool AreDevicesEnabled()
{
    Pads& pads = GetPads();
    std::lock_guard<std::mutex> hold(pads.lock);
    // Goes through DevicesWanted, so the first query also reads the environment.
    return DevicesWanted(pads);
}

bool GetLastVibration(DWORD userIndex, XINPUT_VIBRATION* vibration, uint32_t* setCount)
{
    if (userIndex >= XUSER_MAX_COUNT)
        return false;
    Pads& pads = GetPads();
    std::lock_guard<std::mutex> hold(pads.lock);
    // Either out-pointer may be null; only the ones given are filled.
    if (vibration)
        *vibration = pads.slots[userIndex].lastVibration;
    if (setCount)
        *setCount = pads.slots[userIndex].setCount;
    return true;
}

void ResetVibrationLog()
{
    Pads& pads = GetPads();
    std::lock_guard<std::mutex> hold(pads.lock);
    for (PadSlot& slot : pads.slots) {
        // Clears only the test log. sentRumble is kept, so renewal of a running rumble is not
        // disturbed.
        slot.lastVibration = {};
        slot.setCount = 0;
    }
}

}  // namespace xinput
