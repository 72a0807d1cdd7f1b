/*
 * Keeps each tweak-menu text's state and routes text creation through an optionally installed
 * qmTweakHost. NewText asks the installed host for a text and otherwise builds a plain qmTweakText
 * on the given heap. The base host's pass and input hooks do nothing.
 */
#include "tweak/qmTweakText.h"

#include <cstring>

#include "memory/qmMemory.h"

namespace {
qmTweakHost* s_tweakHost = nullptr;
const u32 kTweakTextWhite = 0xFFFFFFFFu;
}  // namespace

qmTweakText::qmTweakText()
    : m_pass(nullptr), m_fontName(nullptr), m_fontSize(0), m_x(0.0f), m_y(0.0f), m_z(0.0f),
      m_colour(kTweakTextWhite), m_visible(1), m_text{}
{
}

qmTweakText::~qmTweakText() = default;

void qmTweakText::Init(qmRenderPass* pass, const char* fontName, u32 fontSize, const char* text)
{
    m_pass = pass;
    m_fontName = fontName;
    m_fontSize = fontSize;
    m_x = m_y = m_z = 0.0f;
    m_colour = kTweakTextWhite;
    // The qualified call runs this class's SetText even when a derived text overrides it.
    qmTweakText::SetText(text);
}

void qmTweakText::SetText(const char* text)
{
    if (!text)
        text = "";
    size_t length = strlen(text);
    // Longer texts are cut to fit the terminator: 200 characters keep the first 127.
    if (length >= kMaxText)
        length = kMaxText - 1;
    memcpy(m_text, text, length);
    m_text[length] = '\0';
}

void qmTweakText::SetPosition(f32 x, f32 y, f32 z)
{
    m_x = x;
    m_y = y;
    m_z = z;
}

void qmTweakText::SetColour(u32 argb) { m_colour = argb; }

void qmTweakText::SetVisible(bool visible) { m_visible = visible ? 1 : 0; }

qmTweakText* qmTweakHost::CreateText(qmHeap* heap) { return QM_NEW(heap) qmTweakText(); }

void qmTweakHost::SetPassVisible(qmRenderPass* pass, bool visible)
{
    (void)pass;
    (void)visible;
}

bool qmTweakHost::ReadInputs(s32 controller, bool keyboard, bool active[kTweakKey_Count])
{
    (void)controller;
    (void)keyboard;
    (void)active;
    // The base host reports no controller, so it produces no keys.
    return false;
}

void qmTweakHost::Install(qmTweakHost* host) { s_tweakHost = host; }

qmTweakHost* qmTweakHost::GetInstalled() { return s_tweakHost; }

qmTweakText* qmTweakHost::NewText(qmHeap* heap)
{
    // With no host installed, the text only stores its state and draws nothing.
    if (s_tweakHost)
        return s_tweakHost->CreateText(heap);
    return QM_NEW(heap) qmTweakText();
}
