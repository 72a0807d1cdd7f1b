// DemoMovieWorld: the demo's movie state. Its description's world part names
// the movie ("package:name"); the world loads "<package>.pak", and once the
// clip ("<name>.ivf") and its soundtrack ("<name>.mp3") are there, an entity
// of its environment carries the movie player, which plays them full screen
// in the "Menu" pass, over and over. A package that fails to load (reported
// by the file system job) or does not arrive within kLoadLimitSeconds of
// world frames (reported here) leaves the world without the movie.
#pragma once

#include "framework/qmWorld.h"

class qmEntity;
class qmEnvironment;
class qmMoviePlayer;

class DemoMovieWorld : public qmWorld {
public:
    static constexpr f32 kLoadLimitSeconds = 10.0f;

    DemoMovieWorld(const void* description, void* unused, qmGameFlow* gameFlow);
    ~DemoMovieWorld() override;

    // Requests the movie's package; makes the environment, the entity and
    // its movie player.
    void Init() override;
    void UpdateLoading() override;
    bool IsReady() override;
    // Starts the movie on the first frame and again whenever it finishes.
    void Update() override;

    qmMoviePlayer* GetPlayer() const { return m_player; }
    u32 GetTimesStarted() const { return m_timesStarted; }

private:
    bool PackageArrived() const;

    qmEnvironment* m_environment;
    qmEntity* m_entity;
    qmMoviePlayer* m_player;
    char m_package[72];
    f32 m_loadTime;
    u32 m_timesStarted;
    bool m_gaveUp;
};
