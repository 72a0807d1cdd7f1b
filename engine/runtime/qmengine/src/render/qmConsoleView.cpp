// The console's drawing; see qmConsoleView.h.
#include "render/qmConsoleView.h"

#include <cstring>

#include "containers/qmString.h"
#include "math/qmFoundationStack.h"
#include "math/qmMatrix44.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"
#include "memory/qmMemory.h"
#include "render/qmCamera.h"
#include "render/qmFont.h"
#include "render/qmFontGlyph.h"
#include "render/qmFontManager.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderObjectVertices.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmShaders.h"
#include "render/qmTextComponent.h"
#include "render/qmVertexBuffer.h"
#include "render/qmVertexTypes.h"

namespace {

constexpr const char* kConsoleFont = "_fonts:inconsolata.otf";
constexpr u32 kConsoleFontSize = 15;
constexpr u32 kConsoleWhite = 0xFFFFFFFFu;
constexpr u32 kOutputAreaColour = 0xAA0088FFu;
constexpr u32 kInputStripColour = 0xAA000088u;
constexpr u32 kConsoleVertexCount = 12;
constexpr u32 kVertexColourProgram = 4;
constexpr f32 kConsoleDepth = 0.1f;
// The 2D camera of a pass that has none: the 1920 x 1080 screen in world units.
constexpr f32 kConsoleUnitsPerPixel = 0.01038961f;

// Console text is shown as it stands (never translated).
class qmConsoleTextAsIs : public qmStringFilter {
public:
    // The input is copied verbatim.
    void Filter(qmString& out, const char* in) override { out.Set(in); }
};
qmConsoleTextAsIs s_consoleTextAsIs;

// Holds everything the hooks share, with one console view per process. ConsoleViewInit fills it
// and ConsoleViewShutdown empties it. m_input also works as the "texts exist" flag: Draw and
// AllocateLines do nothing while it is null.
struct ConsoleViewState {
    qmRenderPass* m_pass = nullptr;
    f32 m_x = 0.0f, m_y = 0.0f, m_z = 0.0f, m_halfWidth = 0.0f, m_halfHeight = 0.0f;
    f32 m_lineHeight = 0.0f;
    f32 m_width = 0.0f;
    qmTextComponent* m_input = nullptr;
    qmTextComponent* m_prompt = nullptr;
    qmTextComponent* m_cursor = nullptr;
    // An array of m_lineCount pointers from the engine heap. Each line is a hidden text until Draw
    // lays it out.
    qmTextComponent** m_lines = nullptr;
    s32 m_lineCount = 0;
    qmVertexBuffer<qmVertexPosColor>* m_vertices = nullptr;
    qmRenderObjectVertices* m_background = nullptr;
    qmCamera* m_camera = nullptr;
};
ConsoleViewState s_consoleView;

qmTextComponent* NewConsoleText(const char* text, bool visible)
{
    ConsoleViewState& v = s_consoleView;
    // The as-is filter is pushed around construction and popped straight after, so it never stays
    // on the filter stack.
    qmTextComponent::PushStringFilter(&s_consoleTextAsIs);
    qmTextComponent* component = QM_NEW(g_engineHeap)
        qmTextComponent(v.m_pass, kConsoleFont, kConsoleFontSize, kConsoleWhite, text, true, v.m_width, v.m_lineHeight);
    qmTextComponent::PopStringFilter();
    // Visibility is set only when the allocation succeeded; a null result is returned as is.
    if (component)
        component->SetVisible(visible);
    return component;
}

void SetConsoleText(qmTextComponent* component, const char* text)
{
    // The same filter is pushed here as at creation.
    qmTextComponent::PushStringFilter(&s_consoleTextAsIs);
    component->SetTextIfChanged(text);
    qmTextComponent::PopStringFilter();
}

void DeleteConsoleText(qmTextComponent*& component)
{
    QM_DELETE(component);
    // The caller's pointer is cleared, so later hooks treat the text as gone.
    component = nullptr;
}

void SetConsoleVertex(qmVertexPosColor& vertex, f32 x, f32 y, f32 z, u32 colour)
{
    vertex.x = x;
    vertex.y = y;
    vertex.z = z;
    vertex.color = colour;
}

// Two triangles from (left, bottom) to (right, top).
void WriteConsoleQuad(qmVertexPosColor* v, f32 left, f32 bottom, f32 right, f32 top, f32 z, u32 colour)
{
    // Both triangles share the diagonal from bottom-left to top-right and turn the same way.
    SetConsoleVertex(v[0], left, bottom, z, colour);
    SetConsoleVertex(v[1], left, top, z, colour);
    SetConsoleVertex(v[2], right, top, z, colour);
    SetConsoleVertex(v[3], left, bottom, z, colour);
    SetConsoleVertex(v[4], right, top, z, colour);
    SetConsoleVertex(v[5], right, bottom, z, colour);
}

// Pass, position and size are stored first. The call returns false only when the console font is
// missing or has no height; then no text is created, and Draw later returns at once. lineHeight
// and columns are written only on success.
bool ConsoleViewInit(qmRenderPass* pass, f32 x, f32 y, f32 z, f32 width, f32 height, f32* lineHeight, s32* columns)
{
    ConsoleViewState& v = s_consoleView;
    v.m_pass = pass;
    v.m_x = x;
    v.m_y = y;
    v.m_z = z;
    v.m_width = width;
    v.m_halfWidth = width * 0.5f;
    v.m_halfHeight = height * 0.5f;
    qmFont* font = qmFontManager::IsInitialized() ? qmFontManager::GetFont(kConsoleFont, kConsoleFontSize, 0) : nullptr;
    if (!font || !font->IsInitialized() || !(font->GetHeight() > 0.0f))
        return false;
    font->SetPersistent(true);
    v.m_lineHeight = font->GetHeight();
    *lineHeight = v.m_lineHeight;
    // The console font is fixed-width: lines wrap at a column count.
    font->CacheGlyph('M');
    const qmFontGlyph* glyph = font->GetGlyphForCodePoint('M');
    const f32 advance = glyph ? glyph->GetAdvance() : 0.0f;
    *columns = advance > 0.0f ? static_cast<s32>(width / advance) - 1 : 0;

    v.m_input = NewConsoleText("", true);
    v.m_prompt = NewConsoleText(">", true);
    v.m_cursor = NewConsoleText("_", true);

    // The background needs a render device and the engine heap. Without them the console draws its
    // texts only.
    if (qmRenderDevice::PeekSingleton() && g_engineHeap) {
        v.m_vertices = QM_NEW(g_engineHeap)
            qmVertexBuffer<qmVertexPosColor>(kConsoleVertexCount, qmVertexBufferBase::kUsageDynamic, "qmConsole");
        v.m_background = QM_NEW(g_engineHeap) qmRenderObjectVertices();
        if (v.m_background) {
            v.m_background->m_shader = qmShaders::GetProgram(kVertexColourProgram);
            v.m_background->m_vertexBuffer = v.m_vertices;
            v.m_background->SetDepth(kConsoleDepth);
            if (pass)
                pass->AddRenderObject(v.m_background);
        }
    }
    // Only a pass still on the default camera gets a private camera; a pass with its own camera
    // keeps it. The width 1920 x kConsoleUnitsPerPixel is about 19.948 and the height about
    // 11.221, the same view as qmCamera2D at zoom 1.
    if (pass && pass->GetCamera() == &qmRenderPass::GetDefaultCamera()) {
        v.m_camera = QM_NEW(g_engineHeap) qmCamera();
        if (v.m_camera) {
            v.m_camera->m_projection = qmMatrix44::Orthographic(1920.0f * kConsoleUnitsPerPixel,
                                                                1080.0f * kConsoleUnitsPerPixel, 1.0f, 200.0f);
            v.m_camera->m_view =
                qmMatrix44::LookAt(qmVec(0.0f, 0.0f, -100.0f), qmVec(0.0f, 0.0f, 0.0f), qmVec(0.0f, 1.0f, 0.0f));
            v.m_camera->UpdateViewProjection();
            pass->SetCamera(v.m_camera);
        }
    }
    // The pass starts disabled. Draw enables it and Hide disables it again.
    if (pass)
        pass->SetEnabled(false);
    return true;
}

void ConsoleViewAllocateLines(s32 visibleLines)
{
    ConsoleViewState& v = s_consoleView;
    // Lines are allocated once. A second call, a count that is not positive, or a failed Init
    // returns without change.
    if (v.m_lines || visibleLines <= 0 || !v.m_input)
        return;
    v.m_lines = static_cast<qmTextComponent**>(QM_ALLOC(g_engineHeap, sizeof(qmTextComponent*) * visibleLines));
    // If the allocation fails, m_lineCount stays 0, so the line loops in Draw and Shutdown are
    // skipped.
    if (!v.m_lines)
        return;
    v.m_lineCount = visibleLines;
    for (s32 i = 0; i < visibleLines; ++i)
        v.m_lines[i] = NewConsoleText("", false);
}

void ConsoleViewDraw(const qmConsoleFrame& frame)
{
    ConsoleViewState& v = s_consoleView;
    if (!v.m_input)
        return;
    if (v.m_pass)
        v.m_pass->SetEnabled(true);
    // Brackets all the text updates below and is matched by the Pop at the end of the function.
    qmFoundationStack::Push(qmVec(0.0f, 0.0f, 0.0f), qmQuaternion(), qmVec(1.0f, 1.0f, 1.0f), 0);

    const f32 left = v.m_x - v.m_halfWidth, right = v.m_x + v.m_halfWidth;
    const f32 bottom = v.m_y - v.m_halfHeight, top = v.m_y + v.m_halfHeight;
    if (v.m_vertices) {
        if (qmVertexPosColor* out = v.m_vertices->LockVertices(0)) {
            // The output area runs from one line above the bottom to the top, and the input strip
            // is one line high at the bottom. The six vertices of each quad fill the buffer's
            // twelve.
            WriteConsoleQuad(out, left, bottom + v.m_lineHeight, right, top, v.m_z, kOutputAreaColour);
            WriteConsoleQuad(out + 6, left, bottom, right, bottom + v.m_lineHeight, v.m_z, kInputStripColour);
            v.m_vertices->Unlock();
        }
    }

    // The prompt, the input after one and a half prompt widths, the cursor
    // under the character at the cursor index.
    const qmVec promptAt(v.m_x, bottom + v.m_lineHeight * 0.5f, v.m_z);
    // The prompt is updated first because its measured width places the input.
    v.m_prompt->SetPosition(promptAt);
    v.m_prompt->Update(0.0f);
    // Example: a prompt width of 8 puts the input 12 units right of the prompt.
    const f32 inputX = promptAt.x + 1.5f * v.m_prompt->GetMaxLineWidth();
    SetConsoleText(v.m_input, frame.m_input);
    v.m_input->SetPosition(qmVec(inputX, promptAt.y, v.m_z));
    v.m_input->Update(0.0f);
    // A negative cursor index is held to 0, which puts the cursor at the start of the input.
    const u32 cursor = frame.m_cursor > 0 ? static_cast<u32>(frame.m_cursor) : 0u;
    const f32 cursorX = inputX + (cursor > 0 ? v.m_input->GetWidthOfFirstChars(cursor) : 0.0f);
    v.m_cursor->SetPosition(qmVec(cursorX, promptAt.y, v.m_z));
    v.m_cursor->SetVisible(frame.m_cursorVisible);
    v.m_cursor->Update(0.0f);

    // Texts, colours and positions are rewritten only on a relayout; other frames reuse them.
    // Lines at or past frame.m_lineCount are hidden.
    if (frame.m_relayout) {
        for (s32 k = 0; k < v.m_lineCount; ++k) {
            qmTextComponent* line = v.m_lines[k];
            if (!line)
                continue;
            if (k >= frame.m_lineCount) {
                line->SetVisible(false);
                continue;
            }
            SetConsoleText(line, frame.m_lines[k]);
            line->SetColor(frame.m_colours[k]);
            line->SetPosition(qmVec(v.m_x, top - (static_cast<f32>(k) + 0.5f) * v.m_lineHeight, v.m_z));
            line->SetVisible(true);
        }
    }
    // Every visible line is updated each frame, even without a relayout.
    for (s32 k = 0; k < v.m_lineCount; ++k) {
        if (v.m_lines[k] && v.m_lines[k]->IsVisible())
            v.m_lines[k]->Update(0.0f);
    }
    qmFoundationStack::Pop();
}

void ConsoleViewHide()
{
    if (s_consoleView.m_pass)
        s_consoleView.m_pass->SetEnabled(false);
}

void ConsoleViewShutdown()
{
    ConsoleViewState& v = s_consoleView;
    DeleteConsoleText(v.m_input);
    DeleteConsoleText(v.m_prompt);
    DeleteConsoleText(v.m_cursor);
    if (v.m_lines) {
        for (s32 i = 0; i < v.m_lineCount; ++i)
            DeleteConsoleText(v.m_lines[i]);
        // The array came from QM_ALLOC, so it is freed through the heap after each line text is
        // deleted.
        qmHeap::Free(v.m_lines);
    }
    v.m_lines = nullptr;
    v.m_lineCount = 0;
    if (v.m_background) {
        // The background leaves the pass before deletion, so the pass keeps no pointer to freed
        // memory.
        if (v.m_pass && v.m_pass->IsMember(v.m_background))
            v.m_pass->RemoveRenderObject(v.m_background);
        QM_DELETE(v.m_background);
        v.m_background = nullptr;
    }
    if (v.m_vertices)
        qmRenderReleaseCommands::ReleaseVertexBuffer(v.m_vertices, false);
    v.m_vertices = nullptr;
    if (v.m_camera) {
        // The camera is detached only while the pass still uses it, so a camera set on the pass
        // since Init is left in place.
        if (v.m_pass && v.m_pass->GetCamera() == v.m_camera)
            v.m_pass->SetCamera(nullptr);
        QM_DELETE(v.m_camera);
        v.m_camera = nullptr;
    }
    // The pass is cleared last, so a Hide after Shutdown does nothing.
    v.m_pass = nullptr;
}

// The static functions above are reachable only through this table, which Get returns.
const qmConsoleView s_consoleViewHooks = {&ConsoleViewInit, &ConsoleViewAllocateLines, &ConsoleViewDraw,
                                          &ConsoleViewHide, &ConsoleViewShutdown};

}  // namespace

const qmConsoleView* qmConsoleRenderView::Get() { return &s_consoleViewHooks; }
