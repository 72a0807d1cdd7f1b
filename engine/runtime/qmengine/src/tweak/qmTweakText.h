// The two texts of every line of the tweak menu, and the hooks through which
// the layers above draw the menu and read its keys.
//
// qmTweakText keeps what the tree hands it (text, position, colour,
// visibility); that is all the tree itself needs, so without an installed
// host the tree works on its own (tests drive it that way). The shell
// installs a qmTweakHost whose texts also draw, and which shows the menu's
// render pass and reads the navigation inputs of a controller.
#pragma once

#include "base/qmTypes.h"

class qmHeap;
class qmRenderPass;

// Key codes handed to qmTweakBase::HandleInput.
enum qmTweakKey : u32 {
    kTweakKey_None = 0,
    kTweakKey_Right = 1,
    kTweakKey_Up = 2,
    kTweakKey_Left = 3,
    kTweakKey_Down = 4,
    kTweakKey_Select = 5,
    kTweakKey_Back = 6,
    kTweakKey_StepDown = 7,
    kTweakKey_StepUp = 8,
    kTweakKey_Count = 9,
};

class qmTweakText {
public:
    static constexpr u32 kMaxText = 128;

    qmTweakText();
    virtual ~qmTweakText();
    qmTweakText(const qmTweakText&) = delete;
    qmTweakText& operator=(const qmTweakText&) = delete;

    // (Re)initialises the text on a pass with a font: the text given, opaque
    // white, at the origin. Texts longer than kMaxText - 1 are cut.
    virtual void Init(qmRenderPass* pass, const char* fontName, u32 fontSize, const char* text);
    virtual void SetText(const char* text);
    // World units, x to the right and y downwards from the screen's top-left.
    virtual void SetPosition(f32 x, f32 y, f32 z);
    virtual void SetColour(u32 argb);
    virtual void SetVisible(bool visible);
    // Once a frame after positioning.
    virtual void Update() {}

    const char* GetText() const { return m_text; }
    f32 GetX() const { return m_x; }
    f32 GetY() const { return m_y; }
    f32 GetZ() const { return m_z; }
    u32 GetColour() const { return m_colour; }
    bool IsVisible() const { return m_visible != 0; }
    qmRenderPass* GetPass() const { return m_pass; }
    const char* GetFontName() const { return m_fontName; }
    u32 GetFontSize() const { return m_fontSize; }

private:
    qmRenderPass* m_pass;
    const char* m_fontName;
    u32 m_fontSize;
    f32 m_x;
    f32 m_y;
    f32 m_z;
    u32 m_colour;
    u8 m_visible;
    char m_text[kMaxText];
};

class qmTweakHost {
public:
    virtual ~qmTweakHost() = default;

    // A text for a tree node, from the node's heap (destroyed with QM_DELETE).
    virtual qmTweakText* CreateText(qmHeap* heap);
    virtual void SetPassVisible(qmRenderPass* pass, bool visible);
    // Around drawing the menu: screen-space placement and untranslated texts.
    virtual void BeginDraw() {}
    virtual void EndDraw() {}
    // Fills active[code] for the key codes 1..8 from the controller's inputs
    // this frame (the keyboard's only when keyboard is set); false when that
    // controller does not exist.
    virtual bool ReadInputs(s32 controller, bool keyboard, bool active[kTweakKey_Count]);

    // The installed host (null: plain texts, no pass, no input).
    static void Install(qmTweakHost* host);
    static qmTweakHost* GetInstalled();
    // A text from the installed host, or a plain one.
    static qmTweakText* NewText(qmHeap* heap);
};
