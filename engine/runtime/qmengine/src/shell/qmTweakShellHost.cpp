/*
 * Mirrors each tweak menu text into an engine text component (qmTweakLabel) and gives the menu a
 * camera, draw scopes and controller input (qmTweakShellHost). Every component call runs between a
 * push and a pop of a pass-through string filter, so the text reaches the screen exactly as given.
 * Labels are placed in top-left, y-down menu units and mapped into the centred, y-up space of an
 * orthographic camera. Attach installs that camera only on a pass still using the default camera.
 * Input is read each frame from the foundation job's controllers, with the keyboard optional.
 */
#include "shell/private/qmTweakShellHost.h"

#include "containers/qmString.h"
#include "input/qmController.h"
#include "input/qmControllerData.h"
#include "math/qmFoundationStack.h"
#include "memory/qmMemory.h"
#include "render/qmCamera.h"
#include "render/qmFont.h"
#include "render/qmRenderObjectFont.h"
#include "render/qmRenderPass.h"
#include "shell/qmFoundationJob.h"

namespace {
// Names and values are shown as written, never translated.
class qmTweakPassThrough : public qmStringFilter {
public:
    void Filter(qmString& out, const char* in) override { out.Set(in); }
};
qmTweakPassThrough s_tweakPassThrough;

// The menu's lines are laid out from the screen's top-left corner with y
// downwards; the overlay passes put the origin at the centre with y up.
const f32 kTweakHalfWidth = 960.0f * 0.01038961f;
const f32 kTweakHalfHeight = 540.0f * 0.01038961f;
const u32 kTweakTextFlags = 17;
const f32 kTweakStickThreshold = 0.25f;

// Virtual keys of the keyboard's navigation.
const u32 kTweakVkReturn = 0x0D;
const u32 kTweakVkEscape = 0x1B;
const u32 kTweakVkLeft = 0x25;
const u32 kTweakVkUp = 0x26;
const u32 kTweakVkRight = 0x27;
const u32 kTweakVkDown = 0x28;
}  // namespace

qmTweakLabel::qmTweakLabel() : m_initialised(0) {}

qmTweakLabel::~qmTweakLabel() = default;

void qmTweakLabel::MarkRenderObject()
{
    // Clears every flag of the render object and then sets only the tweak text flags, and marks
    // the font persistent. Nothing is done while the component has no render object yet.
    if (qmRenderObjectFont* object = m_component.GetRenderObject()) {
        object->SetFlags(0xFFFFFFFFu, false);
        object->SetFlags(kTweakTextFlags, true);
        if (qmFont* font = object->GetFont())
            font->SetPersistent(true);
    }
}

void qmTweakLabel::Init(qmRenderPass* pass, const char* fontName, u32 fontSize, const char* text)
{
    // The base stores the text first, so GetText below hands the component that same string. The
    // filter pushed next is popped before returning.
    qmTweakText::Init(pass, fontName, fontSize, text);
    qmTextComponent::PushStringFilter(&s_tweakPassThrough);
    m_component.Init(pass, fontName, fontSize, 0xFFFFFFFFu, GetText(), false, 0.0f, 0.0f);
    m_component.SetPosition(qmVec(0.0f, 0.0f, 0.0f));
    MarkRenderObject();
    qmTextComponent::PopStringFilter();
    // Set last: until Init has run, the setters below update only the base and leave the component
    // alone.
    m_initialised = 1;
}

void qmTweakLabel::SetText(const char* text)
{
    qmTweakText::SetText(text);
    // Before Init only the base keeps the text; Init later copies it into the component.
    if (!m_initialised)
        return;
    qmTextComponent::PushStringFilter(&s_tweakPassThrough);
    m_component.SetTextIfChanged(GetText());
    MarkRenderObject();
    qmTextComponent::PopStringFilter();
}

void qmTweakLabel::SetPosition(f32 x, f32 y, f32 z)
{
    qmTweakText::SetPosition(x, y, z);
    // A label at (0, 0) lands at (-kTweakHalfWidth, kTweakHalfHeight), the top-left corner of the
    // centred space. A larger y moves the label down the screen.
    m_component.SetPosition(qmVec(x - kTweakHalfWidth, kTweakHalfHeight - y, z));
}

void qmTweakLabel::SetColour(u32 argb)
{
    qmTweakText::SetColour(argb);
    if (m_initialised)
        m_component.SetColor(argb);
}

void qmTweakLabel::SetVisible(bool visible)
{
    qmTweakText::SetVisible(visible);
    if (m_initialised)
        m_component.SetVisible(visible);
}

void qmTweakLabel::Update()
{
    // Advances the component with an elapsed time of zero.
    if (m_initialised)
        m_component.Update(0.0f);
}

qmTweakText* qmTweakShellHost::CreateText(qmHeap* heap) { return QM_NEW(heap) qmTweakLabel(); }

void qmTweakShellHost::Attach(qmRenderPass* pass)
{
    // Releases the camera of any earlier pass first, so the host owns at most one camera.
    Detach();
    m_pass = pass;
    // A pass with a camera of its own keeps it; the host then only remembers the pass.
    if (!pass || pass->GetCamera() != &qmRenderPass::GetDefaultCamera())
        return;
    m_camera = QM_NEW(g_engineHeap) qmCamera();
    if (!m_camera)
        return;
    // The view spans twice the half extents, so one projection unit equals one menu unit. The eye
    // at z = -100, with near 1 and far 200, keeps depths from -99 to 100 visible.
    m_camera->m_projection =
        qmMatrix44::Orthographic(2.0f * kTweakHalfWidth, 2.0f * kTweakHalfHeight, 1.0f, 200.0f);
    m_camera->m_view = qmMatrix44::LookAt(qmVec(0.0f, 0.0f, -100.0f), qmVec(0.0f, 0.0f, 0.0f), qmVec(0.0f, 1.0f, 0.0f));
    m_camera->UpdateViewProjection();
    pass->SetCamera(m_camera);
}

void qmTweakShellHost::Detach()
{
    // Resets the pass only while it still uses this host's camera, so a camera set by other code
    // stays in place.
    if (m_pass && m_camera && m_pass->GetCamera() == m_camera)
        m_pass->SetCamera(nullptr);
    QM_DELETE(m_camera);
    m_camera = nullptr;
    m_pass = nullptr;
}

void qmTweakShellHost::SetPassVisible(qmRenderPass* pass, bool visible)
{
    if (pass)
        pass->SetEnabled(visible);
}

void qmTweakShellHost::BeginDraw()
{
    // Drawing starts from an identity transform with the pass-through filter active. Each
    // BeginDraw needs a matching EndDraw to pop both again.
    qmFoundationStack::Push(qmVec(0.0f, 0.0f, 0.0f), qmQuaternion(), qmVec(1.0f, 1.0f, 1.0f), 0);
    qmTextComponent::PushStringFilter(&s_tweakPassThrough);
}

void qmTweakShellHost::EndDraw()
{
    qmFoundationStack::Pop();
    qmTextComponent::PopStringFilter();
}

void qmTweakShellHost::ReadController(const qmController& controller, bool keyboard, bool active[kTweakKey_Count])
{
    // Every key starts inactive, so only the checks below can set one.
    for (u32 i = 0; i < kTweakKey_Count; ++i)
        active[i] = false;
    const qmVec& stick = controller.GetLeftStick();
    // Down this frame (the held time is still 0 on the frame a button goes down).
    const auto held = [&](u32 button) { return controller.GetButtonValue(button) > 0.0f; };
    const auto pressed = [&](u32 button) { return controller.GetButtonPressed(button) != 0.0f; };
    const auto key = [&](u32 virtualKey) { return keyboard && controller.IsKeyPressed(virtualKey); };
    // Directions stay active as long as their input lasts: the stick past 0.25 either way, a held
    // d-pad button, or the arrow key when keyboard is on. For example, stick.x = 0.3 sets Right.
    active[kTweakKey_Right] = stick.x > kTweakStickThreshold || held(QMBUTTON_DPAD_RIGHT) || key(kTweakVkRight);
    active[kTweakKey_Left] = stick.x < -kTweakStickThreshold || held(QMBUTTON_DPAD_LEFT) || key(kTweakVkLeft);
    active[kTweakKey_Up] = stick.y > kTweakStickThreshold || held(QMBUTTON_DPAD_UP) || key(kTweakVkUp);
    active[kTweakKey_Down] = stick.y < -kTweakStickThreshold || held(QMBUTTON_DPAD_DOWN) || key(kTweakVkDown);
    // Back, Select and the two steps read the button's pressed value rather than its held value.
    // The steps have no keyboard key.
    active[kTweakKey_Back] = pressed(QMBUTTON_CIRCLE) || key(kTweakVkEscape);
    active[kTweakKey_Select] = pressed(QMBUTTON_CROSS) || key(kTweakVkReturn);
    active[kTweakKey_StepDown] = pressed(QMBUTTON_L2);
    active[kTweakKey_StepUp] = pressed(QMBUTTON_R2);
}

bool qmTweakShellHost::ReadInputs(s32 controller, bool keyboard, bool active[kTweakKey_Count])
{
    qmFoundationJob* job = qmFoundationJob::PeekSingleton();
    // On false, active is left untouched: there is no foundation job, the index is negative, or
    // the job has no controller at that index. Callers should read active only on true.
    if (!job || controller < 0)
        return false;
    const qmController* pad = job->GetController(static_cast<u32>(controller));
    if (!pad)
        return false;
    ReadController(*pad, keyboard, active);
    return true;
}
