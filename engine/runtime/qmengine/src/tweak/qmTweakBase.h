// qmTweakBase: a node of the tweak tree (an item or a folder). Nodes are
// linked to their siblings, own a copy of their name and two texts (name and
// value), and answer the menu's keys. Every node is made with QM_NEW and
// destroyed by the folder that holds it.
#pragma once

#include "base/qmTypes.h"
#include "tweak/qmTweakText.h"

class qmHeap;
class qmRenderPass;
class qmTweakFolder;

// A point of the menu in world units (x right, y down from the top-left).
struct qmTweakPoint {
    f32 x;
    f32 y;
    f32 z;
};

class qmTweakBase {
public:
    // Screen pixels to world units.
    static constexpr f32 kPixelSize = 0.01038961f;
    // ARGB colours of the highlighted line and of the others.
    static constexpr u32 kHighlightColour = 0xFFFFFF00u;
    static constexpr u32 kNormalColour = 0xFF00C000u;

    // The layout in world units, set by the manager before it draws.
    struct Layout {
        f32 indent;
        f32 lineStep;
        f32 charAdvance;
    };
    static void SetLayout(const Layout& layout);
    static const Layout& GetLayout();

    qmTweakBase(qmHeap* heap, const char* name, bool folder);
    virtual ~qmTweakBase();
    qmTweakBase(const qmTweakBase&) = delete;
    qmTweakBase& operator=(const qmTweakBase&) = delete;

    // True when the key was not used, so that the parent may use it.
    virtual bool HandleInput(u32 key) = 0;
    // Places and shows or hides the node's texts.
    virtual void Draw(const qmTweakPoint& namePos, const qmTweakPoint& valuePos, u32 colour, bool visible) = 0;
    virtual s32 GetLineCount() const { return 1; }
    // (Re)initialises both texts on the pass with the font.
    virtual void SetFont(qmRenderPass* pass, const char* fontName, u32 fontSize);
    // The value shown beside an item's name ("" for folders).
    virtual void FormatValue(char* buffer, u32 size) const;

    const char* GetName() const { return m_name ? m_name : ""; }
    bool IsActive() const { return m_active != 0; }
    bool IsFolder() const { return m_folder != 0; }
    qmTweakBase* GetNext() const { return m_next; }
    qmTweakBase* GetPrev() const { return m_prev; }
    qmTweakText* GetNameText() const { return m_nameText; }
    qmTweakText* GetValueText() const { return m_valueText; }
    qmRenderPass* GetPass() const { return m_pass; }
    const char* GetFontName() const { return m_fontName; }
    u32 GetFontSize() const { return m_fontSize; }

protected:
    // An item out of edit mode: Select enters edit mode (the key is used);
    // any other key is left to the parent (true).
    bool HandleKeyOutsideEdit(u32 key)
    {
        if (key != kTweakKey_Select)
            return true;
        m_active = 1;
        return false;
    }
    // Items: name in the colour at namePos, the value text at valuePos moved
    // right by the name's width (replaced only when it changed), both shown
    // or hidden.
    void DrawItem(const qmTweakPoint& namePos, const qmTweakPoint& valuePos, u32 colour, bool visible);
    // Replaces the stored name (folders strip a leading '$').
    void SetStoredName(const char* name);

    qmTweakBase* m_next;
    qmTweakBase* m_prev;
    char* m_name;
    u8 m_active;
    u8 m_folder;
    qmTweakText* m_nameText;
    qmTweakText* m_valueText;
    qmHeap* m_nodeHeap;
    qmRenderPass* m_pass;
    const char* m_fontName;
    u32 m_fontSize;

    friend class qmTweakFolder;
};
