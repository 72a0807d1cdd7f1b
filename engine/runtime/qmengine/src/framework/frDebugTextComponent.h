// frDebugTextComponent: a growable list of short display lines, each with a
// numeric id and a colour and each drawn by its own text component. Code
// adds a line (and gets its id back) and later replaces a line's text by id.
// Lines are placed one below the other from the offset, a text size apart.
//
//   frDebugTextComponent lines(pass, "_fonts:inconsolata.otf", 18, 4);
//   s32 id = lines.AddText("Default Debug Text", -1, 0xFFFFFF00u);
//   lines.SetText(id, "hello");
//
// The list doubles when full; a text keeps at most 127 characters. Game
// thread only.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "math/qmVec.h"
#include "render/qmTextComponent.h"

class qmRenderPass;

class frDebugTextComponent : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)
public:
    static constexpr u32 kMaxDisplayStringLength = 127;
    static constexpr s32 kFirstAutomaticId = -2;

    struct DisplayItem {
        s32 m_id;
        char m_text[kMaxDisplayStringLength + 1];
        u32 m_colour;
        qmTextComponent m_textComponent;
    };

    // Every line's text component is made in pass with the font and size;
    // the list starts with room for capacity lines (at least one).
    frDebugTextComponent(qmRenderPass* pass, const char* fontFileName, u32 textSize, u32 capacity);
    ~frDebugTextComponent() override;

    // Adds a line at the end (the list doubles when full) with the given id,
    // or with -1 the next automatic id, which then goes down by one. Returns
    // the id; -1 when the line could not be added (null text, no memory).
    s32 AddText(const char* text, s32 id, u32 colour);
    // The first line with that id gets the text (at most 127 characters);
    // false when there is none or the text is null.
    bool SetText(s32 id, const char* text);
    // A new capacity of at least the lines in use (asserted).
    void Resize(u32 newSize);
    void SetOffset(const qmVec& offset) { m_offset = offset; }
    const qmVec& GetOffset() const { return m_offset; }

    // Places and updates every line's text component.
    void Update(f32 seconds) override;

    u32 GetCount() const { return m_nDisplayItemCount; }
    u32 GetCapacity() const { return m_nMaxDisplayItems; }
    // Line i in list order (null past the end).
    const DisplayItem* GetItem(u32 index) const { return index < m_nDisplayItemCount ? m_ppItems[index] : nullptr; }

private:
    static void CopyText(char* out, const char* text);

    DisplayItem** m_ppItems;
    u32 m_nMaxDisplayItems;
    u32 m_nDisplayItemCount;
    s32 m_nNextId;
    qmRenderPass* m_pRenderPass;
    const char* m_pFontFileName;
    u32 m_nTextSize;
    qmVec m_offset;
};
