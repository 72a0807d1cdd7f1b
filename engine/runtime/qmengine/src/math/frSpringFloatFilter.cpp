/*
 * Runs a spring that pulls a float toward a target, with both constants editable live in the tweak
 * menu. Init and the setters accept only positive constants and recompute the mass. UpdateMass
 * also copies the constants into the two fields the menu edits, so Update sees a difference only
 * after a real edit, which it applies through TakeTweakedConstants before integrating.
 * RegisterTweaks and RemoveTweaks pair on m_tweakId, and the destructor relies on it to unregister
 * the entries.
 */
#include "math/frSpringFloatFilter.h"

#include <cfloat>
#include <cstdio>

#include "base/qmAssert.h"
#include "tweak/qmTweakManager.h"

namespace {
// Register and remove must build the same folder name, since removal finds entries by folder and
// label.
void FormatSpringTweakFolder(char* buffer, size_t size, s32 id) { snprintf(buffer, size, "Spring filter|$ID%d", id); }

// A constant edited in the menu is taken when it is a positive number.
bool IsUsableSpringTweak(f32 f) { return f > 0.0f && f <= FLT_MAX; }
}  // namespace

frSpringFloatFilter::frSpringFloatFilter(f32 springConstant, f32 viscosity, f32 target, f32 value)
    : m_target(target), m_value(value), m_mass(1.0f), m_velocity(0.0f), m_springConstant(1.0f), m_viscosity(2.0f),
      m_tweakId(-1), m_tweakSpringConstant(1.0f), m_tweakViscosity(2.0f)
{
    Init(springConstant, viscosity, target, value);
}

frSpringFloatFilter::~frSpringFloatFilter() { RemoveTweaks(); }

// The copy starts with m_tweakId -1, so its destructor never removes menu entries that belong to
// the original.
frSpringFloatFilter::frSpringFloatFilter(const frSpringFloatFilter& other)
    : qmFloatFilter(other), m_target(other.m_target), m_value(other.m_value), m_mass(other.m_mass),
      m_velocity(other.m_velocity), m_springConstant(other.m_springConstant), m_viscosity(other.m_viscosity),
      m_tweakId(-1), m_tweakSpringConstant(other.m_springConstant), m_tweakViscosity(other.m_viscosity)
{
}

frSpringFloatFilter& frSpringFloatFilter::operator=(const frSpringFloatFilter& other)
{
    if (this == &other)
        return *this;
    m_target = other.m_target;
    m_value = other.m_value;
    m_mass = other.m_mass;
    m_velocity = other.m_velocity;
    m_springConstant = other.m_springConstant;
    m_viscosity = other.m_viscosity;
    // A registered filter keeps its tweaks, which now show the new constants.
    m_tweakSpringConstant = m_springConstant;
    m_tweakViscosity = m_viscosity;
    return *this;
}

void frSpringFloatFilter::RegisterTweaks(s32 id)
{
    // Dropping earlier entries first means registering again under another id leaves no stale
    // entries for this filter.
    RemoveTweaks();
    qmTweakManager* tweaks = qmTweakManager::GetInstance();
    if (!tweaks || id < 0)
        return;
    char folder[48];
    FormatSpringTweakFolder(folder, sizeof(folder), id);
    m_tweakSpringConstant = m_springConstant;
    m_tweakViscosity = m_viscosity;
    // AddFloat is given the addresses of these two fields, and Update reads edits back from them.
    tweaks->AddFloat(folder, "Spring constant", &m_tweakSpringConstant);
    tweaks->AddFloat(folder, "Viscosity", &m_tweakViscosity);
    m_tweakId = id;
}

void frSpringFloatFilter::RemoveTweaks()
{
    if (m_tweakId < 0)
        return;
    if (qmTweakManager* tweaks = qmTweakManager::GetInstance()) {
        char folder[48];
        FormatSpringTweakFolder(folder, sizeof(folder), m_tweakId);
        tweaks->Remove(folder, "Spring constant");
        tweaks->Remove(folder, "Viscosity");
    }
    m_tweakId = -1;
}

void frSpringFloatFilter::TakeTweakedConstants()
{
    // A NaN, zero, negative or infinite edit fails the check, and the menu field is set back to
    // the live constant.
    if (IsUsableSpringTweak(m_tweakSpringConstant))
        m_springConstant = m_tweakSpringConstant;
    else
        m_tweakSpringConstant = m_springConstant;
    if (IsUsableSpringTweak(m_tweakViscosity))
        m_viscosity = m_tweakViscosity;
    else
        m_tweakViscosity = m_viscosity;
    UpdateMass();
}

void frSpringFloatFilter::Init(f32 springConstant, f32 viscosity, f32 target, f32 value)
{
    // Written so that NaN fails the checks too.
    QM_ASSERT_TEXT(springConstant > 0.0f, "fSpringConstant > 0.f");
    QM_ASSERT_TEXT(viscosity > 0.0f, "fViscosity > 0.f");
    m_target = target;
    m_value = value;
    m_velocity = 0.0f;
    // A rejected value keeps the previous constant, which starts at 1 or 2 from the constructor.
    if (springConstant > 0.0f)
        m_springConstant = springConstant;
    if (viscosity > 0.0f)
        m_viscosity = viscosity;
    UpdateMass();
}

void frSpringFloatFilter::SetSpringConstant(f32 f)
{
    QM_ASSERT_TEXT(f > 0.0f, "f > 0.f");
    if (!(f > 0.0f))
        return;
    m_springConstant = f;
    UpdateMass();
}

void frSpringFloatFilter::SetViscosity(f32 f)
{
    QM_ASSERT_TEXT(f > 0.0f, "f > 0.f");
    if (!(f > 0.0f))
        return;
    m_viscosity = f;
    UpdateMass();
}

void frSpringFloatFilter::UpdateMass()
{
    // This is the critically damped case, where viscosity squared equals 4 x mass x spring
    // constant; spring 1 and viscosity 2 give a mass of 4 / 4 = 1.
    m_mass = m_viscosity * m_viscosity / (4.0f * m_springConstant);
    m_tweakSpringConstant = m_springConstant;
    m_tweakViscosity = m_viscosity;
}

void frSpringFloatFilter::Reset()
{
    m_velocity = 0.0f;
    m_value = m_target;
}

void frSpringFloatFilter::Update(const f32* newTarget, f32 elapsedSeconds)
{
    if (m_tweakId >= 0 && (m_tweakSpringConstant != m_springConstant || m_tweakViscosity != m_viscosity))
        TakeTweakedConstants();
    const f32 t = elapsedSeconds;
    // With mass 1, spring 1, viscosity 2, value 0, target 1, velocity 0 and t 0.1, the
    // acceleration is 1, the value becomes 0.005 and the velocity 0.1.
    const f32 acceleration = (-(m_value - m_target) * m_springConstant - m_viscosity * m_velocity) / m_mass;
    // The position step uses the velocity from the start of the step, so the velocity must be
    // advanced only after it.
    m_value = m_value + m_velocity * t + acceleration * t * t / 2.0f;
    m_velocity = m_velocity + acceleration * t;
    // The target is stored after integrating, so it pulls only from the next Update.
    if (newTarget)
        m_target = *newTarget;
}
