/*
 * Parses the attributes of an animated-image text tag into fixed name buffers and floats, then
 * drives the embedded animation instance from the owning text. SetAttribute fills the fields by
 * the index paired with each name in the table below. Finish runs once all attributes are in: it
 * starts the sequence and may take the frame's width. The text component's Layout then calls Apply
 * with itself and the tag's character slot, to place, tint and advance the instance.
 */
#include "render/qmTextAnimTag.h"

#include <cstdlib>
#include <cstring>

#include "render/qmColor.h"
#include "render/qmTextComponent.h"

namespace {

// Each index here selects the matching case of SetAttribute.
const qmTextTag::Attribute kAnimTagAttributes[] = {{"anim", 0},    {"seq", 1},     {"width", 2}, {"offsetx", 3},
                                                   {"offsety", 4}, {"scale", 5},   {"", -1}};

// At most size - 1 characters of the value, terminated.
void CopyAnimTagValue(char* buffer, u32 size, const char* value, u32 length)
{
    // Clamping to size - 1 leaves room for the terminator; for example, a 40-character value in a
    // 32-byte name buffer keeps 31 characters.
    const u32 count = length < size - 1 ? length : size - 1;
    if (count)
        std::memcpy(buffer, value, count);
    buffer[count] = 0;
}

f32 AnimTagValueFloat(const char* value, u32 length)
{
    // Attribute values arrive unterminated, so they are copied into a terminated buffer before
    // strtof; longer values are cut to 31 characters, and text strtof cannot parse gives 0.
    char buffer[32];
    CopyAnimTagValue(buffer, sizeof(buffer), value, length);
    return std::strtof(buffer, nullptr);
}

}  // namespace

qmTextAnimTag::qmTextAnimTag(qmRenderPass* pass)
    : qmTextTag(kKind_Image, kAnimTagAttributes), m_instance(pass, 0), m_animName{}, m_sequenceName{},
      m_width(kDefaultWidth), m_offsetX(0.0f), m_offsetY(0.0f), m_scale(1.0f), m_widthGiven(0), m_offsetXGiven(0),
      m_offsetYGiven(0)
{
    // The instance stays hidden and transparent until Apply copies the text's visibility and alpha
    // onto it.
    m_instance.SetVisible(false);
    m_instance.SetAlpha(0.0f);
}

void qmTextAnimTag::SetAttribute(s32 index, const char* value, u32 length)
{
    switch (index) {
    case 0:
        CopyAnimTagValue(m_animName, kNameSize, value, length);
        break;
    case 1:
        CopyAnimTagValue(m_sequenceName, kNameSize, value, length);
        break;
    case 2:
        m_width = AnimTagValueFloat(value, length);
        // The Given flags let Finish and Apply tell a value given in the markup from the default.
        m_widthGiven = 1;
        break;
    case 3:
        m_offsetX = AnimTagValueFloat(value, length);
        m_offsetXGiven = 1;
        break;
    case 4:
        m_offsetY = AnimTagValueFloat(value, length);
        m_offsetYGiven = 1;
        break;
    case 5:
        m_scale = AnimTagValueFloat(value, length);
        break;
    default:
        break;
    }
}

void qmTextAnimTag::Finish()
{
    // Without an anim name nothing plays, and the width stays at its default or given value.
    if (m_animName[0] == 0)
        return;
    m_instance.PlaySequenceFormatted(m_animName, m_sequenceName, -1, true, 0, 0, 1.0f);
    // A zero-time update settles the first frame, so its size can be read just below.
    m_instance.Update(0.0f);
    if (!m_widthGiven && m_instance.GetFrameOnShow())
        m_width = m_instance.GetFrameSize().x;
}

void qmTextAnimTag::Apply(qmTextComponent* component, u32 slot)
{
    if (!component)
        return;
    m_instance.SetVisible(component->IsVisible());
    m_instance.SetAlpha(static_cast<f32>(qmColor::GetA(component->GetColor())) / 255.0f);
    // The position below is already in the world: the instance composes
    // nothing with the text's frame on the foundation stack.
    m_instance.SetFlags(0);
    m_instance.EnableBlending(true, component->IsBlendEnabled());
    const qmVec scale = component->GetScale();
    const qmVec at = component->GetCharPosition(slot);
    // With no frame shown, the width is 0, so an ungiven x offset leaves the image at the
    // character position; for example, a frame 20 wide under a text x scale of 2 is shifted by 20.
    const f32 frameWidth = m_instance.GetFrameOnShow() ? m_instance.GetFrameSize().x : 0.0f;
    m_instance.m_position = qmVec(at.x + (m_offsetXGiven ? m_offsetX : frameWidth * scale.x * 0.5f),
                                  at.y + (m_offsetYGiven ? m_offsetY : 0.0f) + component->GetVerticalCenter(), at.z);
    m_instance.m_scale = qmVec(m_scale * scale.x, m_scale * scale.y, m_scale * scale.z);
    m_instance.SetColor(component->GetImageTintColor(), false);
    // Placed first, so the frame drawn is where the text is now.
    m_instance.Update(m_timeStep);
}
