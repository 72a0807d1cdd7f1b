// qmScreenFade: covers the whole screen with one colour whose alpha runs from
// opaque to clear (fade in), from clear to opaque (fade out) or stays opaque
// (solid), over a duration. Level transitions, cinematics and front-end
// screens use it; the game flow's transitions are three of them.
//
// The fade is a component: its owner's update advances it. It is shown
// exactly while it is active (SetActive); an inactive fade does not advance.
// A negative duration means no timing: the fade is finished at its first
// update and its alpha keeps its value (the endless solid hold).
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "render/qmRenderObject.h"

class qmRenderPass;

// The full-screen quad of a fade: one colour over the screen, drawn with the
// built-in fill program.
class qmScreenFadeRenderObject : public qmRenderObject {
public:
    static constexpr s32 kFillProgram = 4186;

    qmScreenFadeRenderObject() : qmRenderObject(0), m_visible(0), m_colour(0xFFFFFFFFu) {}
    void Pack(qmRenderPass* pass, qmRenderCommandList& list) override;

    u8 m_visible;
    u32 m_colour;
};

class qmScreenFade : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    enum Mode { kMode_FadeIn = 0, kMode_FadeOut = 1, kMode_Solid = 2 };

    // Joins the pass at once (not yet visible); time 0. A null pass is
    // allowed: the fade then runs without being drawn.
    qmScreenFade(qmRenderPass* pass, u32 colour, f32 duration, s32 mode, qmComponentContainer* owner);
    // Leaves the pass.
    ~qmScreenFade() override;

    void Update(f32 seconds) override;

    void SetActive(bool active) { m_active = active ? 1 : 0; }
    bool IsActive() const { return m_active != 0; }
    bool IsFinished() const { return m_finished != 0; }
    bool HasStarted() const { return m_started != 0; }

    s32 GetMode() const { return m_mode; }
    f32 GetTime() const { return m_time; }
    f32 GetDuration() const { return m_duration; }
    u32 GetColour() const { return m_renderObject.m_colour; }
    u8 GetAlpha() const { return static_cast<u8>(m_renderObject.m_colour >> 24); }
    bool IsVisible() const { return m_renderObject.m_visible != 0; }
    qmRenderPass* GetRenderPass() const { return m_renderPass; }
    const qmScreenFadeRenderObject& GetRenderObject() const { return m_renderObject; }

private:
    u8 m_finished;
    u8 m_active;
    qmRenderPass* m_renderPass;
    s32 m_mode;
    f32 m_time;
    f32 m_duration;
    qmScreenFadeRenderObject m_renderObject;
    u8 m_started;
};
