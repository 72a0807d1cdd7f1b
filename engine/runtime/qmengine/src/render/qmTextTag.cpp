/*
 * Implements the base markup tag and its colour, shake and wave kinds. The formatter looks an
 * attribute name up with FindAttribute in the tag's static table, then passes the table index and
 * the raw, unterminated value text to SetAttribute, which each kind parses into its own fields.
 * Apply and End later push those values onto a text component and undo them. The base virtual
 * methods do nothing, and GetWidth stays 0 for every kind here.
 */
#include "render/qmTextTag.h"

#include <cstdlib>
#include <cstring>

#include "render/qmColor.h"
#include "render/qmTextComponent.h"

namespace {

// Both names map to index 0, so "color" and "c" set the same value; the empty-named row with index
// -1 ends the table for FindAttribute.
const qmTextTag::Attribute kColorTagAttributes[] = {{"color", 0}, {"c", 0}, {"", -1}};
const qmTextTag::Attribute kShakeTagAttributes[] = {{"offsetx", 0}, {"offsety", 1}, {"", -1}};
const qmTextTag::Attribute kWaveTagAttributes[] = {{"offsety", 0}, {"increment", 1}, {"speed", 2}, {"", -1}};

constexpr u32 kOpaqueBlack = 0xFF000000u;

// The value as a terminated string of at most 31 characters.
void CopyTagValue(char (&buffer)[32], const char* value, u32 length)
{
    // Clamps to 31 so the terminator always fits: a 40-character value keeps its first 31
    // characters.
    const u32 count = length < sizeof(buffer) - 1 ? length : static_cast<u32>(sizeof(buffer) - 1);
    if (count)
        std::memcpy(buffer, value, count);
    buffer[count] = 0;
}

f32 TagValueFloat(const char* value, u32 length)
{
    char buffer[32];
    CopyTagValue(buffer, value, length);
    // strtof stops at the first character it cannot read and gives 0 when none can be read, so
    // "abc" sets the attribute to 0.
    return std::strtof(buffer, nullptr);
}

}  // namespace

// Both lengths stay -1 until the formatter fills them; each list node points back at this tag so
// the result's two lists can reach it.
qmTextTag::qmTextTag(u32 kind, const Attribute* attributes)
    : m_kind(kind), m_openPosition(nullptr), m_openLength(-1), m_endPosition(nullptr), m_endLength(-1),
      m_factoryIndex(-1), m_attributes(attributes), m_timeStep(0.0f), m_openNode(this), m_endNode(this)
{
}

qmTextTag::~qmTextTag() = default;

void qmTextTag::SetAttribute(s32 index, const char* value, u32 length)
{
    (void)index;
    (void)value;
    (void)length;
}

void qmTextTag::Finish() {}

void qmTextTag::Apply(qmTextComponent* component, u32 slot)
{
    (void)component;
    (void)slot;
}

void qmTextTag::End(qmTextComponent* component, u32 slot)
{
    (void)component;
    (void)slot;
}

f32 qmTextTag::GetWidth() const { return 0.0f; }

s32 qmTextTag::FindAttribute(const char* name, u32 length) const
{
    if (!m_attributes || !name || length == 0)
        return -1;
    // strncmp compares only the given length, so a shortened name matches the first row that
    // begins with it: "off" on the shake table gives index 0, from "offsetx".
    for (const Attribute* entry = m_attributes; entry->m_index >= 0; ++entry) {
        if (length <= kAttributeNameSize && std::strncmp(entry->m_name, name, length) == 0)
            return entry->m_index;
    }
    return -1;
}

qmTextColorTag::qmTextColorTag(qmRenderPass* pass)
    : qmTextTag(kKind_Color, kColorTagAttributes), m_color(kOpaqueBlack), m_savedColor(0)
{
    (void)pass;
}

void qmTextColorTag::SetAttribute(s32 index, const char* value, u32 length)
{
    if (index != 0)
        return;
    char buffer[32];
    CopyTagValue(buffer, value, length);
    // Read as hexadecimal, then the top byte is forced to 255: "FF0000" gives 0xFFFF0000, and
    // "12345678" keeps only 0x345678, giving 0xFF345678.
    m_color = kOpaqueBlack | (static_cast<u32>(std::strtoul(buffer, nullptr, 16)) & 0x00FFFFFFu);
}

qmTextShakeTag::qmTextShakeTag(qmRenderPass* pass)
    : qmTextTag(kKind_Shake, kShakeTagAttributes), m_offsetX(0.3f), m_offsetY(0.3f)
{
    (void)pass;
}

void qmTextShakeTag::SetAttribute(s32 index, const char* value, u32 length)
{
    if (index == 0)
        m_offsetX = TagValueFloat(value, length);
    else if (index == 1)
        m_offsetY = TagValueFloat(value, length);
}

qmTextWaveTag::qmTextWaveTag(qmRenderPass* pass)
    : qmTextTag(kKind_Wave, kWaveTagAttributes), m_amplitude(0.35f), m_increment(0.3f), m_speed(8.0f), m_phase(0.0f)
{
    (void)pass;
}

void qmTextWaveTag::SetAttribute(s32 index, const char* value, u32 length)
{
    if (index == 0)
        m_amplitude = TagValueFloat(value, length);
    else if (index == 1)
        m_increment = TagValueFloat(value, length);
    else if (index == 2)
        m_speed = TagValueFloat(value, length);
}

void qmTextColorTag::Apply(qmTextComponent* component, u32 slot)
{
    (void)slot;
    if (!component || !component->GetRenderObject())
        return;
    // End puts this colour back; the text's alpha is kept, so a faded text stays faded in the
    // tag's colour.
    m_savedColor = component->GetColor();
    component->SetColor(qmColor::WithAlpha(m_color, qmColor::GetA(m_savedColor)));
}

void qmTextColorTag::End(qmTextComponent* component, u32 slot)
{
    (void)slot;
    if (component && component->GetRenderObject())
        component->SetColor(m_savedColor);
}

void qmTextShakeTag::Apply(qmTextComponent* component, u32 slot)
{
    (void)slot;
    if (component)
        component->SetJitterEffect(true, m_offsetX, m_offsetY);
}

void qmTextShakeTag::End(qmTextComponent* component, u32 slot)
{
    (void)slot;
    if (component)
        component->SetJitterEffect(false, 0.0f, 0.0f);
}

void qmTextWaveTag::Apply(qmTextComponent* component, u32 slot)
{
    (void)slot;
    // The phase grows on every Apply call: at the default speed 8 and a time step of 1/60, each
    // call adds about 0.133.
    m_phase += m_speed * m_timeStep;
    if (component)
        component->SetWaveEffect(true, m_phase, m_amplitude, m_increment);
}

void qmTextWaveTag::End(qmTextComponent* component, u32 slot)
{
    (void)slot;
    if (component)
        component->SetWaveEffect(false, 0.0f, 0.0f, 0.0f);
}
