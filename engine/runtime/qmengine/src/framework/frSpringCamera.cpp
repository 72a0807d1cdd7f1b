/*
 * Each update merges the active targets' boxes, projects them to the eye's depth and derives a
 * home position and a zoom that fits them. Three springs then carry zoom, x and y toward those
 * values, unless a snap is pending. The shake offset is removed first and reapplied afterwards, so
 * the springs work on the unshaken position.
 */
#include "framework/frSpringCamera.h"

#include <cmath>

#include "base/qmSystem.h"
#include "framework/qmBoxVolume.h"
#include "math/qmBox.h"

namespace {
// A dead-zone weight at or below this never holds the height.
const f32 kDeadZoneLeast = 0.05f;
// The weight changes by this much per second. At 60 frames a second, it goes from 0 to 1 in 20
// frames.
const f32 kDeadZoneRate = 3.0f;

// Two steps of half the time each, toward target from value.
f32 SpringTwice(frSpringFloatFilter& filter, f32 target, f32 value, f32 halfStep)
{
    // Setting the value on each call makes the shared filter start from the camera's current
    // value, so a snap carries over.
    filter.SetTarget(target);
    filter.SetValue(value);
    filter.Update(nullptr, halfStep);
    filter.Update(nullptr, halfStep);
    return filter.GetValue();
}
}  // namespace

frSpringCamera::frSpringCamera()
    : m_zoomFilter(1.5f, 0.5f, 1.0f, 1.0f),
      m_xFilter(1.5f, 0.5f, 0.0f, 0.0f),
      m_yFilter(1.5f, 0.5f, 0.0f, 0.0f),
      m_previousHeight(0.0f),
      m_deadZoneWeight(0.0f),
      m_speed(1.0f),
      m_deadZoneEnabled(1),
      m_snapRequested(1)
{
}

frSpringCamera::~frSpringCamera() { m_targets.RemoveAll(); }

void frSpringCamera::Reset()
{
    m_zoomFilter.Init(1.5f, 0.5f, 1.0f, 1.0f);
    m_xFilter.Init(1.5f, 0.5f, 0.0f, 0.0f);
    m_yFilter.Init(1.5f, 0.5f, 0.0f, 0.0f);
    m_speed = 1.0f;
    m_deadZoneEnabled = 1;
    m_deadZoneWeight = 0.0f;
    m_previousHeight = 0.0f;
    m_snapRequested = 1;
    m_targets.RemoveAll();
    qmCameraBase::Reset();
}

void frSpringCamera::AddTarget(qmBoxVolume* target)
{
    if (!target || target->m_listNode.GetList() == &m_targets)
        return;
    if (target->m_listNode.IsLinked()) {
        qmSystem::DebugPrint("frSpringCamera::AddTarget(ERROR) the box volume is already in another list\n");
        return;
    }
    m_targets.PushBack(&target->m_listNode);
}

void frSpringCamera::RemoveTarget(qmBoxVolume* target)
{
    if (target && target->m_listNode.GetList() == &m_targets)
        m_targets.Remove(&target->m_listNode);
}

void frSpringCamera::Update(f32 frameTime)
{
    const f32 t = frameTime;
    RemoveShakeOffset();

    qmBox merged;
    // With no active target, the home position and target zoom keep their last values and the
    // springs keep chasing them.
    const bool anyActive = MergeActiveTargets(m_targets, merged);
    if (anyActive) {
        const qmVec lo = merged.GetMin();
        const qmVec hi = merged.GetMax();
        // Projecting min and max can swap components, so the box is rebuilt per axis with fmin and
        // fmax.
        const qmVec a = ProjectToDepth(lo.x, lo.y, lo.z);
        const qmVec b = ProjectToDepth(hi.x, hi.y, hi.z);
        qmBox projected;
        projected.FromMinMax(qmVec(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)),
                             qmVec(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)));
        m_homePosition = projected.GetCentre() + GetTargetOffset();
        // A height change smaller than the weight is ignored. With weight 0.5 and previous height
        // 10, a home y of 10.3 stays 10.
        if (m_deadZoneWeight > kDeadZoneLeast && std::fabs(m_homePosition.y - m_previousHeight) < m_deadZoneWeight)
            m_homePosition.y = m_previousHeight;
        const qmVec size = projected.GetSize();
        // The zoom is the largest of the fit ratio, box width over view width and box height over
        // view height. A box 30 wide on a view 20 wide needs 1.5. A zero view size is skipped.
        f32 needed = GetFitRatio();
        if (m_viewWidth > 0.0f && size.x / m_viewWidth > needed)
            needed = size.x / m_viewWidth;
        if (m_viewHeight > 0.0f && size.y / m_viewHeight > needed)
            needed = size.y / m_viewHeight;
        ClampToBounds(m_homePosition, needed);
        // The weight falls while the clamped home height moves and builds while it holds. It is
        // then kept within 0 to 1.
        if (!m_deadZoneEnabled)
            m_deadZoneWeight = 0.0f;
        else if (m_homePosition.y != m_previousHeight)
            m_deadZoneWeight -= kDeadZoneRate * t;
        else
            m_deadZoneWeight += kDeadZoneRate * t;
        m_deadZoneWeight = m_deadZoneWeight < 0.0f ? 0.0f : (m_deadZoneWeight > 1.0f ? 1.0f : m_deadZoneWeight);
        m_previousHeight = m_homePosition.y;
        SetTargetZoom(needed);
    }

    if (m_snapRequested) {
        // A snap jumps straight to the home position and zoom without the springs.
        m_zoom = m_targetZoom;
        m_position = m_homePosition;
        m_snapRequested = 0;
    } else {
        const f32 step = t * m_speed;
        m_zoom = SpringTwice(m_zoomFilter, m_targetZoom, m_zoom, step * 0.5f);
        m_position.x = SpringTwice(m_xFilter, m_homePosition.x, m_position.x, step * 0.5f);
        // Y gets two quarter steps, half of x's time, so it follows more slowly than x and zoom.
        m_position.y = SpringTwice(m_yFilter, m_homePosition.y, m_position.y, step * 0.25f);
    }

    UpdateShakes(t);
    ApplyShakeOffset();
    BuildViewProjection();
}
