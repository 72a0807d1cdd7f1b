// envTestWorld: a viewer for environment meshes (world type 10). Mounts
// "space.pak" and "boss_level_3.pak", shows one of the fourteen meshes of the
// candy shop at a time at the origin, under a point light that orbits it at
// a distance of 10, with the three axes drawn (x red, y green, z blue).
//
// The first player's Cross (or the right arrow key) shows the next mesh,
// Square (or the left arrow key) the previous one, wrapping at both ends;
// without input the next mesh comes every kCycleSeconds.
//
// Init waits for each package on the game thread, at most the start-up wait
// limit; a package that is missing or damaged is reported and the viewer
// shows what it has (a mesh whose files are missing is reported by the mesh
// manager and shows nothing).
#pragma once

#include "base/qmTypes.h"
#include "framework/qmWorld.h"
#include "math/qmVec.h"
#include "render/qmCamera.h"

class qmDebugDraw;
class qmEntity;
class qmRenderLight;
struct qmEnvMeshInstanceSet;

class envTestWorld : public qmWorld {
public:
    static constexpr s32 kMeshCount = 14;
    static constexpr const char* kPackages[2] = {"space.pak", "boss_level_3.pak"};
    static constexpr f32 kOrbitRadius = 10.0f;
    static constexpr f32 kLightRadius = 20.0f;
    static constexpr f32 kSpeedA1 = 0.1f;
    static constexpr f32 kSpeedA2 = 0.314f;
    static constexpr f32 kCycleSeconds = 3.0f;

    envTestWorld(const void* description, void* unused, qmGameFlow* gameFlow);
    // Frees the debug draw, clears the passes' cameras, unloads the
    // packages, disables the light, destroys the shown instances and the
    // root entity.
    ~envTestWorld() override;

    void Init() override;
    void Update() override;

    // The mesh names in index order.
    static const char* GetMeshName(s32 index);
    // The index step from index (+1 next, -1 previous), wrapping 0..13.
    static s32 StepIndex(s32 index, s32 step);
    static s32 GetMeshIndex() { return s_meshIndex; }

    // Shows the mesh of the index: the shown mesh is unloaded and its
    // instances destroyed, then the new one is loaded and instantiated.
    void SelectMesh(s32 index);

    f32 GetA1() const { return m_a1; }
    f32 GetA2() const { return m_a2; }
    // The light's place for the orbit angles: radius x (sin a1 cos a2,
    // sin a1 sin a2, cos a1).
    static qmVec OrbitPosition(f32 a1, f32 a2, f32 radius);
    const qmRenderLight* GetLight() const { return m_pLight; }
    const qmEnvMeshInstanceSet* GetShownInstances() const { return m_pInstances; }
    qmCamera& GetCamera() { return m_camera; }

private:
    void WaitForPackage(const char* package);
    void SetUpCamera();

    qmEntity* m_pRoot;
    qmCamera m_camera;
    qmDebugDraw* m_pDebugDraw;
    qmRenderLight* m_pLight;
    f32 m_a1;
    f32 m_a2;
    f32 m_orbitRadius;
    f32 m_lightRadius;
    f32 m_speedA1;
    f32 m_speedA2;
    f32 m_lightColour[4];
    f32 m_cycleTime;
    f32 m_previousAmbient[4];
    qmEnvMeshInstanceSet* m_pInstances;
    u8 m_bPackageRequested[2];

    static s32 s_meshIndex;
};
