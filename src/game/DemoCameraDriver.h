// DemoCameraDriver: the camera of the demo levels while they have no player
// to follow. It moves a stand-in target slowly left and right across the level
// (a sine sweep that stops for a moment every few seconds) and the world's
// follow camera (frCamera) follows it through its springs, so the view lags
// behind when the target starts and catches up when it stops, inside the
// level's camera bounds. The camera frames the level with a narrow lens from
// the framing's distance; the grooves' tiles stream in and out as the view
// moves. Every few seconds at most, when they changed, it logs the groove
// tiles resident and the tiles read since the level started.
//
// Once the game environment has a player (its player slot 0, taken by the
// player when it binds the camera to itself), the driver stands aside: its
// target leaves the camera, which then follows the player alone, and the
// driver only steps the camera and logs the tiles. Without the player the
// sweep takes the camera back where it stopped.
//
// The game installs CreateForLevel as the world's camera-driver factory; it
// gives a driver only for the levels of its table ("groovedemo").
#pragma once

#include "base/qmTypes.h"
#include "framework/qmBoxVolume.h"
#include "game/geWorld.h"
#include "math/qmVec.h"

class frCamera;

class DemoCameraDriver : public geCameraDriver {
public:
    struct Framing {
        const char* level;
        f32 centreX, centreY;  // the middle of the sweep
        f32 distance;          // of the eye in front of the followed point
        f32 fovY;              // radians
        f32 amplitude;         // half the sweep, world units
        f32 period;            // seconds of movement for one left-right-left sweep
        f32 moveSeconds;       // the target moves this long between two stops
        f32 stopSeconds;       // and stands still this long
        f32 boundsMinX, boundsMaxX;  // the level's extent the camera stays in
        f32 boundsMinY, boundsMaxY;
    };

    // The framing of a level of the table (case-insensitive), or null.
    static const Framing* FindFraming(const char* levelName);
    // A driver from the Engine heap for the levels of the table, else null;
    // it sets the camera's lens, distance and bounds and snaps it onto the
    // target at once.
    static geCameraDriver* CreateForLevel(const char* levelName, frCamera& camera);

    DemoCameraDriver(const Framing& framing, frCamera& camera);
    ~DemoCameraDriver() override;
    // Moves the target and steps the camera. A step longer than
    // kSnapSeconds (a jump in time) snaps the camera onto the target instead
    // of letting its springs swing across the distance.
    void Update(frCamera& camera, f32 seconds) override;

    // The sweep's clock (it stands while the target stops).
    f32 GetTime() const { return m_time; }
    const Framing& GetFraming() const { return m_framing; }
    const qmVec& GetTargetPosition() const { return m_target.m_position; }
    bool IsStopped() const { return m_stopLeft > 0.0f; }
    // The camera follows a player instead of the sweep.
    bool IsStandingAside() const { return m_standingAside; }
    // Whether the level has a player the camera follows (the current
    // world's game environment, player slot 0); replaceable for tests (null
    // puts that check back).
    typedef bool (*PlayerCheck)();
    static void SetPlayerCheck(PlayerCheck check) { s_playerCheck = check ? check : &LevelHasPlayer; }

    // Seconds between two tile-count log lines at the least.
    static constexpr f32 kLogInterval = 3.0f;
    static constexpr f32 kSnapSeconds = 0.5f;
    // The follow springs of the demo: softer than the camera's own, so the
    // lag shows (critically damped, about a third of a second to catch up).
    static constexpr f32 kSpringViscosity = 1.0f;
    static constexpr f32 kSpringConstant = 1.5f;

private:
    // The followed point: a small box around a position the driver sets.
    class Target : public qmBoxVolume {
    public:
        Target();
        void GetPosition(qmVec& out) const override { out = m_position; }
        qmVec m_position;
    };

    void PlaceTarget();
    void LogTiles(const frCamera& camera, f32 seconds);
    // Hands the camera to the player or takes it back.
    void FollowPlayerOrSweep(frCamera& camera);
    static bool LevelHasPlayer();

    Framing m_framing;
    Target m_target;
    f32 m_time;
    f32 m_movedFor;
    f32 m_stopLeft;
    f32 m_sinceLog;
    u32 m_loggedResident;
    u32 m_loggedArrived;
    bool m_standingAside;

    static PlayerCheck s_playerCheck;
};
