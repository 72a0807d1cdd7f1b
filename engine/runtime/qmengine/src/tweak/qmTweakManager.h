// qmTweakManager: owns the tweak tree (root folder "Tweak Manager"), turns
// the driving controller's inputs into menu keys once a frame (Up and Down
// repeat while held) and draws the open menu into its render pass.
//
//   qmTweakManager* tweaks = qmTweakManager::GetInstance();
//   if (tweaks)
//       tweaks->AddFloat("src\\MyClass", "kSpeed", &s_speed);
//   ...
//   tweaks->Remove("src\\MyClass", "kSpeed");
//
// Game thread only. The foundation job creates it, installs it as the
// instance and updates it every live frame.
#pragma once

#include "base/qmTypes.h"
#include "tweak/qmTweakAction.h"
#include "tweak/qmTweakBool.h"
#include "tweak/qmTweakFloat.h"
#include "tweak/qmTweakFolder.h"
#include "tweak/qmTweakUInt.h"

class qmHeap;
class qmRenderPass;

class qmTweakManager {
public:
    static constexpr const char* kFontName = "_fonts:inconsolata.otf";
    static constexpr u32 kFontSize = 22;
    // Screen pixels: the root line, the gap between the name and value
    // columns, a folder level's indent, a character's advance and the height
    // of the visible window.
    static constexpr f32 kRootPixels = 25.5f;
    static constexpr f32 kValueGapPixels = 10.0f;
    static constexpr f32 kIndentPixels = 15.0f;
    static constexpr f32 kCharPixels = 15.0f;
    static constexpr f32 kWindowPixels = 550.0f;
    // Up and Down repeat once held this long, then every kRepeatStep.
    static constexpr f32 kRepeatDelay = 0.4f;

    qmTweakManager(qmHeap* heap, qmRenderPass* pass);
    ~qmTweakManager();
    qmTweakManager(const qmTweakManager&) = delete;
    qmTweakManager& operator=(const qmTweakManager&) = delete;

    // The manager that registering code uses (null when there is none).
    static void SetInstance(qmTweakManager* manager);
    static qmTweakManager* GetInstance();

    void SetRenderPass(qmRenderPass* pass) { m_pass = pass; }
    qmRenderPass* GetRenderPass() const { return m_pass; }
    // Styles the whole tree with the manager's pass and font.
    void SetFont();

    // Each returns the new item, or null when it was not added (its path
    // names an item, or the heap is full).
    qmTweakFloat* AddFloat(const char* folderPath, const char* name, f32* value);
    qmTweakUInt* AddUInt(const char* folderPath, const char* name, u32* value);
    qmTweakBool* AddBool(const char* folderPath, const char* name, bool* value);
    qmTweakBool* AddBoolWithCallback(const char* folderPath, const char* name, bool* value,
                                     qmTweakBool::ChangeCallback callback);
    // A byte flag (0 or 1) edited as a switch.
    qmTweakBool* AddFlag(const char* folderPath, const char* name, u8* flag, qmTweakBool::ChangeCallback callback);
    qmTweakAction* AddAction(const char* folderPath, const char* name, qmTweakActionHandler* handler);
    // Three floats "x", "y", "z" in a folder named name inside folderPath.
    void AddVector3(const char* folderPath, const char* name, f32* values);
    // An item of another kind (made with QM_NEW); false when not added (it is
    // then destroyed).
    bool Add(const char* folderPath, qmTweakBase* item);
    // Removes folderPath|name (just name when folderPath is empty).
    void Remove(const char* folderPath, const char* name);
    // Splits "folder|...|name" at the last '|' into the caller's buffers
    // (cut to their sizes); without '|' the folder path is empty.
    static void SplitPath(const char* fullPath, char* folderPath, u32 folderSize, char* name, u32 nameSize);

    // Puts the cursor on the node of that name; an unknown name collapses the tree.
    void Open(const char* name);
    void Show() { if (m_enabled) m_open = 1; }
    void Hide() { if (m_enabled) m_open = 0; }
    bool IsShown() const { return m_open != 0; }
    void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
    bool IsEnabled() const { return m_enabled != 0; }
    void SetController(s32 index) { m_controller = index; }
    s32 GetController() const { return m_controller; }
    // Off for one frame: the arrow keys, Return and Escape are ignored.
    void SetKeyboardNavigation(bool enabled) { m_keyboardNavigation = enabled ? 1 : 0; }
    bool IsKeyboardNavigation() const { return m_keyboardNavigation != 0; }

    // Once a frame: reads the keys, moves the cursor and draws the menu
    // while it is shown and enabled; otherwise only hides the render pass.
    void Update(f32 frameTime);
    // Advances the key timers by the frame time with this frame's active
    // inputs (indexed by key code) and returns the key they produce.
    u32 ProduceKey(f32 frameTime, const bool active[kTweakKey_Count]);
    f32 GetKeyTimer(u32 key) const { return key >= 1 && key < kTweakKey_Count ? m_keyTimers[key - 1] : 0.0f; }

    qmTweakFolder* GetRoot() const { return m_root; }
    qmHeap* GetHeap() const { return m_heap; }
    f32 GetScroll() const { return m_scroll; }
    void SetOffsets(f32 x, f32 z) { m_xOffset = x; m_zOffset = z; }

private:
    // Item made and added, or null.
    template <typename T>
    T* AddItem(const char* folderPath, T* item);

    qmHeap* m_heap;
    u8 m_enabled;
    u8 m_open;
    qmRenderPass* m_pass;
    qmTweakFolder* m_root;
    f32 m_xOffset;
    f32 m_scroll;
    f32 m_zOffset;
    const char* m_fontName;
    u32 m_fontSize;
    f32 m_keyTimers[kTweakKey_Count - 1];
    s32 m_controller;
    u8 m_keyboardNavigation;
};
