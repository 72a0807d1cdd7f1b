#include "math/frSpringFloatFilter.h"

#include "base/qmAssert.h"

frSpringFloatFilter::frSpringFloatFilter(f32 springConstant, f32 viscosity, f32 target, f32 value)
    : m_target(target), m_value(value), m_mass(1.0f), m_velocity(0.0f), m_springConstant(1.0f), m_viscosity(2.0f)
{
    Init(springConstant, viscosity, target, value);
}

void frSpringFloatFilter::Init(f32 springConstant, f32 viscosity, f32 target, f32 value)
{
    // Written so that NaN fails the checks too.
    QM_ASSERT_TEXT(springConstant > 0.0f, "fSpringConstant > 0.f");
    QM_ASSERT_TEXT(viscosity > 0.0f, "fViscosity > 0.f");
    m_target = target;
    m_value = value;
    m_velocity = 0.0f;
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
    m_mass = m_viscosity * m_viscosity / (4.0f * m_springConstant);
}

void frSpringFloatFilter::Reset()
{
    m_velocity = 0.0f;
    m_value = m_target;
}

void frSpringFloatFilter::Update(const f32* newTarget, f32 elapsedSeconds)
{
    const f32 t = elapsedSeconds;
    const f32 acceleration = (-(m_value - m_target) * m_springConstant - m_viscosity * m_velocity) / m_mass;
    m_value = m_value + m_velocity * t + acceleration * t * t / 2.0f;
    m_velocity = m_velocity + acceleration * t;
    if (newTarget)
        m_target = *newTarget;
}
