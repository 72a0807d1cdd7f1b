#include "game/DemoCameraDriver.h"

#include <cmath>
#include <strings.h>

#include "base/qmSystem.h"
#include "framework/frCamera.h"
#include "framework/frEnvironment.h"
#include "game/geEnv.h"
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
// sky 10.3, beyond what is seen. The target stops for 2 s after every 8 s
// of movement. The level's extent, x within 145 units of the centre, holds
// the camera half its view short of that (at 1920 pixels, 9.2 units at the
// clamping zoom), so at the sweep's ends the target runs on while the view
// waits at the edge.
const DemoCameraDriver::Framing kFramings[] = {
    {"groovedemo", 0.0f, 1.1f, 35.0f, 0.032f, 150.0f, 720.0f, 8.0f, 2.0f, -145.0f, 145.0f, -4.9f, 7.1f},
};

// Half the edge of the followed box.
const f32 kTargetHalfSize = 0.25f;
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

geCameraDriver* DemoCameraDriver::CreateForLevel(const char* levelName, frCamera& camera)
{
    const Framing* framing = FindFraming(levelName);
    return framing ? QM_NEW(g_engineHeap) DemoCameraDriver(*framing, camera) : nullptr;
}

DemoCameraDriver::Target::Target() : qmBoxVolume(true, 0.0f), m_position(0.0f, 0.0f, 0.0f)
{
    SetExtents(qmVec(-kTargetHalfSize, -kTargetHalfSize, -kTargetHalfSize),
               qmVec(kTargetHalfSize, kTargetHalfSize, kTargetHalfSize));
}

DemoCameraDriver::DemoCameraDriver(const Framing& framing, frCamera& camera)
    : m_framing(framing),
      m_time(0.0f),
      m_movedFor(0.0f),
      m_stopLeft(0.0f),
      m_sinceLog(kLogInterval),
      m_loggedResident(0),
      m_loggedArrived(0),
      m_standingAside(false)
{
    // The lens: narrow, with near and far planes around the level's depth.
    camera.SetFieldOfView(m_framing.fovY);
    camera.SetFollowDistance(m_framing.distance);
    camera.m_near = 0.5f * m_framing.distance;
    camera.m_far = 4.0f * m_framing.distance + 100.0f;
    camera.PushFollowSprings(kSpringViscosity, kSpringViscosity, kSpringViscosity, kSpringViscosity, kSpringConstant,
                             kSpringConstant, kSpringConstant, kSpringConstant);
    // The level's extent; the followed point is kept inside it.
    qmCameraBase::SetBounds(qmVec(m_framing.boundsMinX, m_framing.boundsMinY, -1.0f),
                            qmVec(m_framing.boundsMaxX, m_framing.boundsMaxY, 1.0f));
    qmCameraBase::SetBoundsEnabled(true);
    camera.SetClampTargets(true);
    PlaceTarget();
    camera.AddTarget(&m_target);
    camera.RequestSnap();
    camera.Update(0.0f);
}

DemoCameraDriver::~DemoCameraDriver()
{
    // The bounds are every camera's: the next level sets its own.
    qmCameraBase::SetBoundsEnabled(false);
}

DemoCameraDriver::PlayerCheck DemoCameraDriver::s_playerCheck = &DemoCameraDriver::LevelHasPlayer;

bool DemoCameraDriver::LevelHasPlayer()
{
    geWorld* world = geWorld::GetSingleton();
    geEnv* env = world ? world->GetGameEnv() : nullptr;
    return env && env->GetPlayerEntity(0) != nullptr;
}

void DemoCameraDriver::FollowPlayerOrSweep(frCamera& camera)
{
    const bool player = s_playerCheck && s_playerCheck();
    if (player == m_standingAside)
        return;
    m_standingAside = player;
    if (player) {
        camera.RemoveTarget(&m_target);
        qmSystem::DebugPrint("DemoCameraDriver: the camera follows the player; the sweep stands aside\n");
    } else {
        camera.AddTarget(&m_target);
    }
}

void DemoCameraDriver::Update(frCamera& camera, f32 seconds)
{
    FollowPlayerOrSweep(camera);
    if (m_standingAside) {
        if (seconds > kSnapSeconds)
            camera.RequestSnap();
        camera.Update(seconds > kSnapSeconds ? 0.0f : seconds);
        LogTiles(camera, seconds);
        return;
    }
    // A stop takes its time first; the sweep's clock runs only while the
    // target moves.
    f32 moving = seconds;
    if (m_stopLeft > 0.0f) {
        const f32 stopped = moving < m_stopLeft ? moving : m_stopLeft;
        m_stopLeft -= stopped;
        moving -= stopped;
    }
    if (moving > 0.0f) {
        m_time += moving;
        if (m_framing.period > 0.0f)
            m_time = std::fmod(m_time, m_framing.period);
        m_movedFor += moving;
        if (m_framing.moveSeconds > 0.0f && m_movedFor >= m_framing.moveSeconds) {
            m_movedFor = 0.0f;
            m_stopLeft = m_framing.stopSeconds;
        }
    }
    PlaceTarget();
    if (seconds > kSnapSeconds)
        camera.RequestSnap();
    camera.Update(seconds > kSnapSeconds ? 0.0f : seconds);
    LogTiles(camera, seconds);
}

void DemoCameraDriver::LogTiles(const frCamera& camera, f32 seconds)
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

void DemoCameraDriver::PlaceTarget()
{
    const f32 phase = m_framing.period > 0.0f ? kTwoPi * m_time / m_framing.period : 0.0f;
    m_target.m_position = qmVec(m_framing.centreX + m_framing.amplitude * std::sin(phase), m_framing.centreY, 0.0f);
}
