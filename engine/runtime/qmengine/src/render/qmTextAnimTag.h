// qmTextAnimTag: the markup tag of an animated image inside a text
// ("<img anim=icons:coin.anb seq=spin>"). It embeds a qmAnimInstance in the
// text's render pass, hidden and transparent until the text shows it, and
// takes the width of its frame on the line.
//
// Attributes: "anim" (the file) and "seq" (the sequence name), at most 31
// characters each (longer values are cut); "width" (3.0 until Finish takes
// the frame's width, unless given), "offsetx", "offsety" (none by default)
// and "scale" (1.0). Finish plays the sequence endlessly from frame 0 and
// updates the instance once with no time, so its frame is known.
#pragma once

#include "base/qmTypes.h"
#include "render/qmAnimInstance.h"
#include "render/qmTextTag.h"

class qmTextAnimTag : public qmTextTag {
public:
    static constexpr u32 kNameSize = 32;
    static constexpr f32 kDefaultWidth = 3.0f;

    explicit qmTextAnimTag(qmRenderPass* pass);

    void SetAttribute(s32 index, const char* value, u32 length) override;
    void Finish() override;
    // Places the image at the slot: shown with the text, the text's alpha
    // and blending, advanced by the tag's time step, centred on its width
    // (or at the given x offset), on the text's vertical centre, scaled
    // with the text and tinted with its image tint colour.
    void Apply(qmTextComponent* component, u32 slot) override;
    f32 GetWidth() const override { return m_width; }

    const char* GetAnimName() const { return m_animName; }
    const char* GetSequenceName() const { return m_sequenceName; }
    bool HasOffsetX() const { return m_offsetXGiven != 0; }
    bool HasOffsetY() const { return m_offsetYGiven != 0; }
    f32 GetOffsetX() const { return m_offsetX; }
    f32 GetOffsetY() const { return m_offsetY; }
    f32 GetScale() const { return m_scale; }
    qmAnimInstance& GetInstance() { return m_instance; }

private:
    qmAnimInstance m_instance;
    char m_animName[kNameSize];
    char m_sequenceName[kNameSize];
    f32 m_width;
    f32 m_offsetX;
    f32 m_offsetY;
    f32 m_scale;
    u8 m_widthGiven;
    u8 m_offsetXGiven;
    u8 m_offsetYGiven;
};
