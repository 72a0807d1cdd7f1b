/*
 * Emulates the raw-input mouse path with one registration (target window and flags) and a ring of
 * 256 RAWINPUT records holding synthetic mouse moves. RegisterRawInputDevices checks a whole batch
 * before applying any of it. RawMouseTarget tells the caller where input should go. RawStoreMouse
 * fills the next slot and returns a handle that carries the record's sequence number, and
 * GetRawInputData copies a slot out only while that slot still holds the handle's sequence. One
 * mutex guards all of this shared state.
 */
#include "win32/RawInput.h"

#include <string.h>

#include <mutex>

#include "WindowInternal.h"
#include "win32/Sync.h"

namespace {

// Recent records; a handle names its sequence number, so a stale one is
// recognised once its slot has been reused.
constexpr size_t kStoreSize = 256;

struct RawState {
    std::mutex mutex;
    bool mouseRegistered = false;
    HWND mouseTarget = nullptr;
    DWORD mouseFlags = 0;
    // Starts at 1, so the first handle is 1 and sequence 0 stays unused; GetRawInputData refuses 0
    // outright.
    uint64_t nextSequence = 1;
    RAWINPUT records[kStoreSize];
    // Sequence currently held by each slot; zero means the slot was never filled.
    uint64_t sequences[kStoreSize] = {};
};

RawState& R()
{
    // Allocated once and never destroyed, so calls made during static destruction still find the
    // state.
    static RawState* state = new RawState;
    return *state;
}

}  // namespace

namespace win32::detail {

void RawRegisterMouse(HWND target, DWORD flags)
{
    std::lock_guard<std::mutex> lock(R().mutex);
    R().mouseRegistered = true;
    R().mouseTarget = target;
    R().mouseFlags = flags;
}

void RawUnregisterMouse()
{
    std::lock_guard<std::mutex> lock(R().mutex);
    R().mouseRegistered = false;
    R().mouseTarget = nullptr;
    R().mouseFlags = 0;
}

bool RawMouseTarget(HWND* target, bool* sink)
{
    std::lock_guard<std::mutex> lock(R().mutex);
    // A registration without a window gives no target, and so does a registration removed by
    // RIDEV_REMOVE.
    if (!R().mouseRegistered || !R().mouseTarget)
        return false;
    *target = R().mouseTarget;
    *sink = (R().mouseFlags & RIDEV_INPUTSINK) != 0;
    return true;
}

HRAWINPUT RawStoreMouse(WORD flags, LONG x, LONG y)
{
    std::lock_guard<std::mutex> lock(R().mutex);
    uint64_t sequence = R().nextSequence++;
    // Sequence 257 lands in slot 1 and overwrites sequence 1, so handle 1 then fails the sequence
    // check in GetRawInputData.
    size_t slot = sequence % kStoreSize;
    RAWINPUT& record = R().records[slot];
    memset(&record, 0, sizeof(record));
    record.header.dwType = RIM_TYPEMOUSE;
    record.header.dwSize = sizeof(RAWINPUT);
    record.header.dwDevice = 1;
    record.header.wParam = RIM_INPUT;
    record.data.mouse.usFlags = flags;
    record.data.mouse.lLastX = x;
    record.data.mouse.lLastY = y;
    R().sequences[slot] = sequence;
    // The handle is the sequence number itself, not an address.
    return reinterpret_cast<HRAWINPUT>(static_cast<uintptr_t>(sequence));
}

void RawForgetWindow(HWND window)
{
    std::lock_guard<std::mutex> lock(R().mutex);
    if (R().mouseTarget == window) {
        R().mouseRegistered = false;
        R().mouseTarget = nullptr;
    }
}

}  // namespace win32::detail

BOOL RegisterRawInputDevices(const RAWINPUTDEVICE* devices, UINT count, UINT size)
{
    if (!devices || count == 0 || size != sizeof(RAWINPUTDEVICE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Every entry is checked before any is applied, so a rejected batch changes no registration.
    for (UINT i = 0; i < count; ++i) {
        const RAWINPUTDEVICE& device = devices[i];
        bool remove = (device.dwFlags & RIDEV_REMOVE) != 0;
        if ((remove && device.hwndTarget) || ((device.dwFlags & RIDEV_INPUTSINK) && !device.hwndTarget) ||
            (device.hwndTarget && !IsWindow(device.hwndTarget))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    for (UINT i = 0; i < count; ++i) {
        const RAWINPUTDEVICE& device = devices[i];
        // Page 1 with usage 2 is the mouse pair; other devices pass validation but register
        // nothing.
        if (device.usUsagePage != 1 || device.usUsage != 2)
            continue;  // accepted, but only the mouse produces input
        if (device.dwFlags & RIDEV_REMOVE)
            win32::detail::RawUnregisterMouse();
        else
            win32::detail::RawRegisterMouse(device.hwndTarget, device.dwFlags);
    }
    return TRUE;
}

UINT GetRawInputData(HRAWINPUT input, UINT command, LPVOID data, UINT* size, UINT headerSize)
{
    const UINT failure = static_cast<UINT>(-1);
    if (!size || headerSize != sizeof(RAWINPUTHEADER) || (command != RID_INPUT && command != RID_HEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return failure;
    }
    uint64_t sequence = reinterpret_cast<uintptr_t>(input);
    std::lock_guard<std::mutex> lock(R().mutex);
    size_t slot = sequence % kStoreSize;
    if (sequence == 0 || R().sequences[slot] != sequence) {
        SetLastError(ERROR_INVALID_HANDLE);
        return failure;
    }
    const RAWINPUT& record = R().records[slot];
    UINT needed = command == RID_HEADER ? static_cast<UINT>(sizeof(RAWINPUTHEADER)) : record.header.dwSize;
    // With no buffer, the call only writes the needed size to *size and returns 0.
    if (!data) {
        *size = needed;
        return 0;
    }
    if (*size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return failure;
    }
    // RID_HEADER copies just the header, and RID_INPUT copies the whole record as sized by dwSize.
    memcpy(data, &record, needed);
    return needed;
}
