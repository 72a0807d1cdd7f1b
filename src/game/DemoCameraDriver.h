// DemoCameraDriver: the camera of the demo levels, which have no player to
// follow: it frames the level's grooves with a narrow lens and pans slowly
// left and right across them, so the grooves' tiles stream in and out as
// the view moves. Every few seconds at most, when they changed, it logs the
// groove tiles resident and the tiles read since the level started.
//
// The game installs CreateForLevel as the world's camera-driver factory; it
// gives a driver only for the levels of its table ("groovedemo").
#pragma once

#include "base/qmTypes.h"
#include "game/geWorld.h"

class DemoCameraDriver : public geCameraDriver {
public:
    struct Framing {
        const char* level;
        f32 centreX, centreY;  // the middle of the pan
        f32 distance;          // in front of the grooves at depth 0
        f32 fovY;              // radians
        f32 amplitude;         // half the pan, world units
        f32 period;            // seconds for one left-right-left sweep
    };

    // The framing of a level of the table (case-insensitive), or null.
    static const Framing* FindFraming(const char* levelName);
    // A driver from the Engine heap for the levels of the table, else null;
    // it sets the camera's lens and first position at once.
    static geCameraDriver* CreateForLevel(const char* levelName, qmCameraBase& camera);

    DemoCameraDriver(const Framing& framing, qmCameraBase& camera);
    // Advances the pan and places the camera.
    void Update(qmCameraBase& camera, f32 seconds) override;

    f32 GetTime() const { return m_time; }
    const Framing& GetFraming() const { return m_framing; }

    // Seconds between two tile-count log lines at the least.
    static constexpr f32 kLogInterval = 3.0f;

private:
    void Place(qmCameraBase& camera) const;
    void LogTiles(const qmCameraBase& camera, f32 seconds);

    Framing m_framing;
    f32 m_time;
    f32 m_sinceLog;
    u32 m_loggedResident;
    u32 m_loggedArrived;
};
