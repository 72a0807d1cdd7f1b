// The tweak menu's host in the running game: its lines are text components
// in the "Tweak Manager" pass, placed in screen space, and its keys come
// from a controller of the foundation job's input manager (stick, d-pad,
// Cross, Circle, L2, R2) and the keyboard (arrows, Return, Escape).
#pragma once

#include "render/qmTextComponent.h"
#include "tweak/qmTweakText.h"

class qmCamera;
class qmController;

// One line's text over a text component.
class qmTweakLabel : public qmTweakText {
public:
    qmTweakLabel();
    ~qmTweakLabel() override;

    void Init(qmRenderPass* pass, const char* fontName, u32 fontSize, const char* text) override;
    void SetText(const char* text) override;
    void SetPosition(f32 x, f32 y, f32 z) override;
    void SetColour(u32 argb) override;
    void SetVisible(bool visible) override;
    void Update() override;

    qmTextComponent& GetComponent() { return m_component; }

private:
    void MarkRenderObject();

    qmTextComponent m_component;
    u8 m_initialised;
};

class qmTweakShellHost : public qmTweakHost {
public:
    // Gives the menu's pass a 2D camera over the 1920 x 1080 screen (when it
    // has none of its own); Detach takes it back.
    void Attach(qmRenderPass* pass);
    void Detach();

    qmTweakText* CreateText(qmHeap* heap) override;
    void SetPassVisible(qmRenderPass* pass, bool visible) override;
    void BeginDraw() override;
    void EndDraw() override;
    bool ReadInputs(s32 controller, bool keyboard, bool active[kTweakKey_Count]) override;

    // The inputs of one controller this frame (indexed by key code).
    static void ReadController(const qmController& controller, bool keyboard, bool active[kTweakKey_Count]);

private:
    qmRenderPass* m_pass = nullptr;
    qmCamera* m_camera = nullptr;
};
