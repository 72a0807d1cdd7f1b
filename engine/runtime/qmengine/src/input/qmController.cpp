/*
 * Turns the raw per-pad values of the qmControllerData singleton into per-frame button edges and
 * held times, and reads a button configuration file into an action-to-button map. SetButtonConfig
 * only takes the file reference. Update waits for the file system to load the file, validates and
 * copies it once through LoadButtonConfig, and only then starts reading buttons. Action reads go
 * through LookUpAction, and every getter turns its unbound or refused answer, QMBUTTON_COUNT, into
 * 0. Vibration calls pass straight to the singleton unless this controller has vibration switched
 * off.
 */
#include "input/qmController.h"

#include <string.h>

#include "base/qmAssert.h"
#include "base/qmLittleEndian.h"
#include "files/qmFileHandle.h"
#include "files/qmFileManager.h"
#include "memory/qmMemory.h"

namespace {

const u32 kHeaderSize = 4;
const u32 kTrailerSize = 8;


}  // namespace

qmController::qmController(u32 padIndex)
    : m_connected(0),
      m_enabled(1),
      m_padIndex(static_cast<u8>(padIndex)),
      m_configLoaded(0),
      m_vibrationEnabled(1),
      m_configFailed(0),
      m_nTotalActions(0),
      m_actionMap(nullptr),
      m_actionBytes(nullptr)
{
    QM_ASSERT(padIndex < qmControllerData::kPadCount);
    // A bad pad index is reported and falls back to pad 0, so every later per-pad call stays in
    // range.
    if (padIndex >= qmControllerData::kPadCount)
        m_padIndex = 0;
    memset(m_value, 0, sizeof(m_value));
    memset(m_pressed, 0, sizeof(m_pressed));
    memset(m_previousHeldTime, 0, sizeof(m_previousHeldTime));
    memset(m_heldTime, 0, sizeof(m_heldTime));
    memset(m_released, 0, sizeof(m_released));
    memset(m_keyboardState, 0, sizeof(m_keyboardState));
    memset(m_keyboardPressed, 0, sizeof(m_keyboardPressed));
    m_configWords[0] = 0;
    m_configWords[1] = 0;
}

qmController::~qmController() { Release(); }

void qmController::SetButtonConfig(const char* fileName)
{
    // Clearing both flags makes the next Update wait for this file and load it, even after an
    // earlier file failed.
    m_configLoaded = 0;
    m_configFailed = 0;
    // The new reference is taken before the old one goes, so a file given
    // again keeps its handle.
    qmFileRef config;
    // A null name leaves the reference null, which marks the configuration failed below.
    if (fileName)
        qmFileManager::GetFile(&config, fileName);
    m_buttonConfig = static_cast<qmFileRef&&>(config);
    if (m_buttonConfig.IsNull())
        m_configFailed = 1;  // reported by the file manager
}

bool qmController::LoadButtonConfig()
{
    QM_ASSERT(m_buttonConfig.IsLoaded());
    if (!m_buttonConfig.IsLoaded())
        return false;
    const char* name = m_buttonConfig.m_ptr->GetName();
    return LoadButtonConfigFromMemory(m_buttonConfig.GetData(), m_buttonConfig.GetSize(), name);
}

bool qmController::ValidateButtonConfig(const u8* data, u32 size, const char* name)
{
    if (!name)
        name = "(memory)";
    // At least 12 bytes are needed: the count and the two trailing words, which make up the whole
    // of a file with no actions.
    bool valid = data != nullptr && size >= kHeaderSize + kTrailerSize;
    QM_ASSERT_MSG(valid, "qmController::LoadButtonConfig(ERROR) Button configuration file %s is too short (%u bytes)\n",
                  name, size);
    u32 actionCount = 0;
    if (valid) {
        actionCount = qmReadU32(data);
        // This is computed in 64 bits so that 5 x count cannot wrap. 3 actions need 12 + 15 = 27
        // bytes, and a count such as 0x40000000 asks for more than any u32 size, so it is refused.
        const u64 expected = kHeaderSize + kTrailerSize + 5ull * actionCount;
        valid = expected == size;
        QM_ASSERT_MSG(valid,
                      "qmController::LoadButtonConfig(ERROR) Button configuration file %s is %u bytes, %llu expected "
                      "for %u actions\n",
                      name, size, static_cast<unsigned long long>(expected), actionCount);
    }
    if (valid) {
        for (u32 i = 0; i < actionCount; ++i) {
            const u32 buttonIndex = qmReadU32(data + kHeaderSize + 4 * i);
            // The bound is inclusive because QMBUTTON_COUNT is the unbound value; only indices
            // past it are refused.
            if (buttonIndex > QMBUTTON_COUNT) {
                QM_ASSERT_MSG(buttonIndex <= QMBUTTON_COUNT,
                              "Invalid Button Index, possibly corrupted Button Configuration File.");
                valid = false;
                break;
            }
        }
    }
    return valid;
}

bool qmController::LoadButtonConfigFromMemory(const u8* data, u32 size, const char* name)
{
    // Everything is checked before anything is kept.
    bool valid = ValidateButtonConfig(data, size, name);
    const u32 actionCount = valid ? qmReadU32(data) : 0;

    // The old map goes whether or not the new image is accepted, so a refused file leaves no
    // actions rather than the previous ones.
    FreeActionMap();
    m_configLoaded = 0;
    // A zero-action file is valid but allocates nothing; with a null map, every action then reads
    // as unbound.
    if (valid && actionCount > 0) {
        m_actionMap = QM_NEW_ARRAY(g_engineHeap, u32, actionCount);
        m_actionBytes = QM_NEW_ARRAY(g_engineHeap, u8, actionCount);
        if (!m_actionMap || !m_actionBytes) {
            FreeActionMap();
            valid = false;
        }
    }
    if (!valid) {
        m_configFailed = 1;
        return false;
    }

    m_nTotalActions = actionCount;
    for (u32 i = 0; i < actionCount; ++i)
        m_actionMap[i] = qmReadU32(data + kHeaderSize + 4 * i);
    if (actionCount > 0)
        memcpy(m_actionBytes, data + kHeaderSize + 4 * actionCount, actionCount);
    // The trailer follows the per-action bytes: with 3 actions it starts at 4 + 15 = 19, and its
    // second word, at 23, ends exactly at the validated size of 27.
    const u8* trailer = data + kHeaderSize + 5 * actionCount;
    m_configWords[0] = qmReadU32(trailer);
    m_configWords[1] = qmReadU32(trailer + 4);
    m_configLoaded = 1;
    m_configFailed = 0;
    return true;
}

void qmController::Update(f32 timeStep)
{
    // A disabled controller keeps last frame's values, edges and held times unchanged.
    if (!m_enabled)
        return;
    // This gate is passed for good once either flag is set. A refusal sets m_configFailed, so a
    // bad file is not retried every frame.
    if (!m_configLoaded && !m_configFailed) {
        if (!m_buttonConfig.IsLoaded())
            return;
        // A refused file leaves the controller running without actions, so
        // the raw buttons and the keyboard (console, tweaks) still work.
        LoadButtonConfig();
    }

    const qmControllerData* data = qmControllerData::PeekSingleton();
    static const f32 kNoValues[QMBUTTON_COUNT] = {};
    const f32* values = kNoValues;
    if (data) {
        m_leftStick = data->GetLeftStick(m_padIndex);
        m_rightStick = data->GetRightStick(m_padIndex);
        m_connected = data->IsConnected(m_padIndex) ? 1 : 0;
        values = data->GetButtonValues(m_padIndex);
    } else {
        m_leftStick.Set(0.0f, 0.0f, 0.0f);
        m_rightStick.Set(0.0f, 0.0f, 0.0f);
        m_connected = 0;
    }

    if (m_padIndex == 0) {
        u8 keys[kKeyCount];
        if (data)
            data->CopyKeyState(keys);
        else
            memset(keys, 0, sizeof(keys));
        for (u32 i = 0; i < kKeyCount; ++i) {
            // A key counts as pressed only on the update where it goes from 0 to non-zero, and it
            // then carries the key's byte.
            m_keyboardPressed[i] = (keys[i] && !m_keyboardState[i]) ? keys[i] : 0;
            m_keyboardState[i] = keys[i];
        }
    }

    for (u32 i = 0; i < QMBUTTON_COUNT; ++i) {
        const f32 v = values[i];
        const f32 a = m_value[i];
        // Edges compare against last frame's value, still in m_value, which is why m_value is
        // copied in a separate loop afterwards. Worked: a button held for three frames at 1/60 s
        // and then let go reads pressed 1 on the first frame, held time 0, 0.0167 and 0.0333, then
        // released 0.0333 with held time back to 0.
        m_pressed[i] = (v > 0.0f && a == 0.0f) ? v : 0.0f;
        // The released value and the previous held time both read m_heldTime before the next
        // statements overwrite it.
        m_released[i] = (v == 0.0f && a > 0.0f) ? m_heldTime[i] : 0.0f;
        m_previousHeldTime[i] = m_heldTime[i];
        m_heldTime[i] = (v > 0.0f && a > 0.0f) ? m_heldTime[i] + timeStep : 0.0f;
    }
    for (u32 i = 0; i < QMBUTTON_COUNT; ++i)
        m_value[i] = values[i];
}

u32 qmController::LookUpAction(u32 action) const
{
    if (!m_actionMap)
        return QMBUTTON_COUNT;
    QM_ASSERT_MSG(action < m_nTotalActions,
                  "Invalid Action - Could have wrong scheme loaded or did not build assets with configuration change.");
    if (action >= m_nTotalActions)
        return QMBUTTON_COUNT;
    return m_actionMap[action];
}

f32 qmController::GetActionPressed(u32 action) const
{
    const u32 button = LookUpAction(action);
    return button < QMBUTTON_COUNT ? m_pressed[button] : 0.0f;
}

f32 qmController::GetActionHeldTime(u32 action) const
{
    const u32 button = LookUpAction(action);
    return button < QMBUTTON_COUNT ? m_heldTime[button] : 0.0f;
}

f32 qmController::GetActionValue(u32 action) const
{
    const u32 button = LookUpAction(action);
    return button < QMBUTTON_COUNT ? m_value[button] : 0.0f;
}

f32 qmController::GetActionReleased(u32 action) const
{
    const u32 button = LookUpAction(action);
    return button < QMBUTTON_COUNT ? m_released[button] : 0.0f;
}

u32 qmController::GetActionButton(u32 action) const { return LookUpAction(action); }

void qmController::SetActionButton(u32 action, u32 button)
{
    QM_ASSERT_MSG(action < m_nTotalActions,
                  "Invalid Action - Could have wrong scheme loaded or did not build assets with configuration change.");
    QM_ASSERT_MSG(button <= QMBUTTON_COUNT, "Invalid Button Index, possibly corrupted Button Configuration File.");
    // QMBUTTON_COUNT itself is accepted and unbinds the action; without a map the call does
    // nothing.
    if (!m_actionMap || action >= m_nTotalActions || button > QMBUTTON_COUNT)
        return;
    m_actionMap[action] = button;
}

u8 qmController::GetActionByte(u32 action) const
{
    if (!m_actionBytes || action >= m_nTotalActions)
        return 0;
    return m_actionBytes[action];
}

bool qmController::IsButtonIndex(u32 button) const
{
    QM_ASSERT(button < QMBUTTON_COUNT);
    return button < QMBUTTON_COUNT;
}

f32 qmController::GetButtonValue(u32 button) const { return IsButtonIndex(button) ? m_value[button] : 0.0f; }

f32 qmController::GetButtonPressed(u32 button) const { return IsButtonIndex(button) ? m_pressed[button] : 0.0f; }

f32 qmController::GetButtonHeldTime(u32 button) const { return IsButtonIndex(button) ? m_heldTime[button] : 0.0f; }

f32 qmController::GetButtonPreviousHeldTime(u32 button) const
{
    return IsButtonIndex(button) ? m_previousHeldTime[button] : 0.0f;
}

f32 qmController::GetButtonReleased(u32 button) const { return IsButtonIndex(button) ? m_released[button] : 0.0f; }

u32 qmController::GetActiveButtonsMask() const
{
    u32 mask = 0;
    for (u32 i = 0; i < QMBUTTON_COUNT; ++i) {
        // On a button's first frame the held time is 0 but the pressed value is set, so the mask
        // covers every frame the button is down.
        if (m_pressed[i] > 0.0f || m_heldTime[i] > 0.0f)
            mask |= 1u << i;
    }
    return mask;
}

u32 qmController::GetPressedButtonsMask() const
{
    u32 mask = 0;
    for (u32 i = 0; i < QMBUTTON_COUNT; ++i) {
        if (m_pressed[i] > 0.0f)
            mask |= 1u << i;
    }
    return mask;
}

void qmController::ClearKeyboard()
{
    memset(m_keyboardState, 0, sizeof(m_keyboardState));
    memset(m_keyboardPressed, 0, sizeof(m_keyboardPressed));
    // The raw state is cleared too; otherwise the next Update would copy the held keys back.
    if (qmControllerData* data = qmControllerData::PeekSingleton())
        data->ClearKeyboard();
}

void qmController::SetVibrationEnabled(bool enabled)
{
    // The stop goes out before the flag drops, because Vibrate does nothing once vibration is off.
    if (!enabled)
        Vibrate(0.0f, 0.0f, 0.0f);
    m_vibrationEnabled = enabled ? 1 : 0;
}

void qmController::Vibrate(f32 low, f32 high, f32 duration)
{
    if (!m_vibrationEnabled)
        return;
    if (qmControllerData* data = qmControllerData::PeekSingleton())
        data->SetVibration(m_padIndex, low, high, duration);
}

void qmController::FreeActionMap()
{
    QM_DELETE_ARRAY(m_actionMap);
    QM_DELETE_ARRAY(m_actionBytes);
    // The pointers and the count are reset so that LookUpAction and GetActionByte see no map
    // afterwards.
    m_actionMap = nullptr;
    m_actionBytes = nullptr;
    m_nTotalActions = 0;
}

void qmController::Release()
{
    FreeActionMap();
    m_configLoaded = 0;
    m_buttonConfig.Release();
}
