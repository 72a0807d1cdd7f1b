/*
 * Shared machinery for tweak nodes. A single layout is used by every node, and each node keeps a
 * heap copy of its name plus two texts. DrawItem colours, places and refreshes those texts for
 * item subclasses. SetFont later initialises both texts on a pass with a font.
 */
#include "tweak/qmTweakBase.h"

#include <cstring>

#include "memory/qmMemory.h"

namespace {
// These values hold until the first SetLayout. One copy serves all nodes.
qmTweakBase::Layout s_tweakLayout = {15.0f * qmTweakBase::kPixelSize, 22.0f * qmTweakBase::kPixelSize,
                                     15.0f * qmTweakBase::kPixelSize};
}  // namespace

void qmTweakBase::SetLayout(const Layout& layout) { s_tweakLayout = layout; }

const qmTweakBase::Layout& qmTweakBase::GetLayout() { return s_tweakLayout; }

qmTweakBase::qmTweakBase(qmHeap* heap, const char* name, bool folder)
    : m_next(nullptr), m_prev(nullptr), m_name(nullptr), m_active(0), m_folder(folder ? 1 : 0),
      m_nameText(nullptr), m_valueText(nullptr), m_nodeHeap(heap), m_pass(nullptr), m_fontName(nullptr),
      m_fontSize(0)
{
    // The name is copied before the texts are made so that the name text can show it. With no
    // heap, nothing is stored, no texts exist and GetName gives an empty string.
    SetStoredName(name);
    if (heap) {
        m_nameText = qmTweakHost::NewText(heap);
        m_valueText = qmTweakHost::NewText(heap);
    }
    if (m_nameText)
        m_nameText->SetText(GetName());
}

qmTweakBase::~qmTweakBase()
{
    QM_FREE(m_name);
    QM_DELETE(m_nameText);
    QM_DELETE(m_valueText);
}

void qmTweakBase::SetStoredName(const char* name)
{
    // The old copy is freed first because folders call this a second time to drop a leading '$'. A
    // failed allocation leaves the name empty.
    QM_FREE(m_name);
    m_name = nullptr;
    if (!name)
        name = "";
    const size_t length = strlen(name);
    if (!m_nodeHeap)
        return;
    m_name = static_cast<char*>(QM_ALLOC(m_nodeHeap, length + 1));
    if (m_name)
        memcpy(m_name, name, length + 1);
}

void qmTweakBase::SetFont(qmRenderPass* pass, const char* fontName, u32 fontSize)
{
    m_pass = pass;
    m_fontName = fontName;
    m_fontSize = fontSize;
    if (m_nameText)
        m_nameText->Init(pass, fontName, fontSize, GetName());
    if (m_valueText)
        m_valueText->Init(pass, fontName, fontSize, GetName());
}

void qmTweakBase::FormatValue(char* buffer, u32 size) const
{
    if (size)
        buffer[0] = '\0';
}

void qmTweakBase::DrawItem(const qmTweakPoint& namePos, const qmTweakPoint& valuePos, u32 colour, bool visible)
{
    if (m_nameText) {
        m_nameText->SetColour(colour);
        m_nameText->SetPosition(namePos.x, namePos.y, namePos.z);
    }
    if (m_valueText) {
        char value[qmTweakText::kMaxText];
        FormatValue(value, sizeof(value));
        // The value starts after the name. With the default advance of 15 pixels, a five-letter
        // name pushes it 75 pixels right.
        const f32 shift = GetLayout().charAdvance * static_cast<f32>(strlen(GetName()));
        m_valueText->SetPosition(valuePos.x + shift, valuePos.y, valuePos.z);
        // The value text is replaced only when the newly formatted string differs from the one it
        // holds.
        if (strcmp(value, m_valueText->GetText()) != 0)
            m_valueText->SetText(value);
    }
    if (m_nameText) {
        m_nameText->SetVisible(visible);
        m_nameText->Update();
    }
    if (m_valueText) {
        m_valueText->SetVisible(visible);
        m_valueText->Update();
    }
}
