// frSpringFloatFilter: the output is the position of a critically damped
// spring pulled toward the target (mass = viscosity^2 / (4 x spring
// constant)), integrated once per update. A new target handed to Update
// takes effect at the next update, so the output lags the target by one.
// With tweaks registered, both constants can be edited in the tweak menu
// under "Spring filter|$ID<id>"; an edit takes effect at the next update.
#pragma once

#include "base/qmTypes.h"
#include "math/qmFloatFilter.h"

class frSpringFloatFilter : public qmFloatFilter {
public:
    frSpringFloatFilter(f32 springConstant, f32 viscosity, f32 target, f32 value);
    // Removes the filter's tweaks.
    ~frSpringFloatFilter() override;
    // Copies take the state, never the tweaks (those stay with the original).
    frSpringFloatFilter(const frSpringFloatFilter& other);
    frSpringFloatFilter& operator=(const frSpringFloatFilter& other);

    // Both constants must be above 0: a value that is not is reported and the
    // constant keeps its previous value (1 for the spring constant and 2 for
    // the viscosity before the first Init).
    void Init(f32 springConstant, f32 viscosity, f32 target, f32 value);
    void SetSpringConstant(f32 f);
    void SetViscosity(f32 f);

    // Velocity 0 and the value on the target.
    void Reset() override;
    // One step of the spring toward the stored target over elapsedSeconds,
    // then newTarget (when not null) is stored for the next step.
    void Update(const f32* newTarget, f32 elapsedSeconds) override;
    f32 GetValue() const override { return m_value; }

    void SetValue(f32 value) { m_value = value; }
    f32 GetTarget() const { return m_target; }
    void SetTarget(f32 target) { m_target = target; }
    f32 GetVelocity() const { return m_velocity; }
    f32 GetSpringConstant() const { return m_springConstant; }
    f32 GetViscosity() const { return m_viscosity; }
    f32 GetMass() const { return m_mass; }

    // Registers "Spring constant" and "Viscosity" under "Spring filter|$ID<id>"
    // (replacing tweaks registered before); nothing without a tweak manager.
    void RegisterTweaks(s32 id);
    void RemoveTweaks();
    s32 GetTweakId() const { return m_tweakId; }

private:
    void UpdateMass();
    // Takes the menu's edits of the constants; one not above 0 is put back.
    void TakeTweakedConstants();

    f32 m_target;
    f32 m_value;
    f32 m_mass;
    f32 m_velocity;
    f32 m_springConstant;
    f32 m_viscosity;
    s32 m_tweakId;
    // What the tweak menu edits.
    f32 m_tweakSpringConstant;
    f32 m_tweakViscosity;
};
