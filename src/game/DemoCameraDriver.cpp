#include "game/DemoCameraDriver.h"

#include <cmath>
#include <strings.h>

#include "base/qmSystem.h"
#include "framework/frEnvironment.h"
#include "math/qmVec.h"
#include "memory/qmMemory.h"
#include "render/qmGrooveManager.h"

namespace {

// The demo groove set: a sky 2.6 units high at depth 40 and hills at depth
// 15 before it, following the camera by their parallax (the sky 0.95 of its
// move sideways, 0.8 upwards; the hills 0.4), so they pass the view at 0.05
// and 0.6 of the camera's speed. From 35 units in front of the play lane
// the lens shows a little less than the sky's height, with the hills along
// the bottom. The pan (peak speed 2 pi 150 / 720 = 1.3 units a second, as
// the hills' 2.85 units of screen width pass in about 3.6 s) carries the
// hills 90 units either way, which takes the groove manager's load window
// (about 180 units either side for them at 1920 pixels wide) over tiles it
// did not hold at the start; the hills reach 309 units either side and the
// sky 10.3, beyond what is seen.
const DemoCameraDriver::Framing kFramings[] = {
    {"groovedemo", 0.0f, 1.1f, 35.0f, 0.032f, 150.0f, 720.0f},
};

const f32 kTwoPi = 6.2831853f;

}  // namespace

const DemoCameraDriver::Framing* DemoCameraDriver::FindFraming(const char* levelName)
{
    if (!levelName)
        return nullptr;
    for (const Framing& framing : kFramings)
        if (strcasecmp(framing.level, levelName) == 0)
            return &framing;
    return nullptr;
}

geCameraDriver* DemoCameraDriver::CreateForLevel(const char* levelName, qmCameraBase& camera)
{
    const Framing* framing = FindFraming(levelName);
    return framing ? QM_NEW(g_engineHeap) DemoCameraDriver(*framing, camera) : nullptr;
}

DemoCameraDriver::DemoCameraDriver(const Framing& framing, qmCameraBase& camera)
    : m_framing(framing), m_time(0.0f), m_sinceLog(kLogInterval), m_loggedResident(0), m_loggedArrived(0)
{
    const f32 aspect = camera.IsPerspective() ? camera.GetAspectRatio() : 16.0f / 9.0f;
    const f32 nearZ = 0.5f * m_framing.distance;
    const f32 farZ = 4.0f * m_framing.distance + 100.0f;
    camera.m_projection = qmCamera::PerspectiveFov(m_framing.fovY, aspect, nearZ, farZ);
    camera.m_near = nearZ;
    camera.m_far = farZ;
    Place(camera);
}

void DemoCameraDriver::Update(qmCameraBase& camera, f32 seconds)
{
    m_time += seconds;
    if (m_framing.period > 0.0f)
        m_time = std::fmod(m_time, m_framing.period);
    Place(camera);
    LogTiles(camera, seconds);
}

void DemoCameraDriver::LogTiles(const qmCameraBase& camera, f32 seconds)
{
    m_sinceLog += seconds;
    if (m_sinceLog < kLogInterval)
        return;
    const qmGrooveManager* grooves = frEnvironment::GetGrooveManager();
    if (!grooves)
        return;
    const u32 resident = grooves->GetResidentTileCount(), arrived = grooves->GetArrivedTileCount();
    if (resident == m_loggedResident && arrived == m_loggedArrived)
        return;
    m_sinceLog = 0.0f;
    m_loggedResident = resident;
    m_loggedArrived = arrived;
    qmSystem::DebugPrint("DemoCameraDriver: camera at x %.1f, %u groove tiles resident, %u read since the level started\n",
                         camera.GetPosition().x, resident, arrived);
}

void DemoCameraDriver::Place(qmCameraBase& camera) const
{
    const f32 phase = m_framing.period > 0.0f ? kTwoPi * m_time / m_framing.period : 0.0f;
    camera.SetPosition(
        qmVec(m_framing.centreX + m_framing.amplitude * std::sin(phase), m_framing.centreY, -m_framing.distance));
}
