// DemoMeshes: the lit meshes of the demo level. A row of crates (the rigid
// prop, "groovedemo:prop.gr2") stands along the demo camera's pan, and the
// character ("groovedemo:character.gr2") walks beside the camera: it plays
// "walk" while the pan moves and cross-fades to "idle" when the pan slows
// down at either end, and back again. A warm key light, a cool rim light and
// an ambient volume travel with the camera.
//
// The world makes it once the level's packages are loaded (the models are
// read at once) and updates it every frame with the camera's position.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"
#include "render/qmAmbientLight.h"
#include "render/qmRenderLight.h"

class qmAnimMesh;
class qmStaticMesh;

class DemoMeshes {
public:
    static constexpr u32 kCrates = 51;
    static constexpr f32 kCrateSpacing = 6.0f;
    // Below this camera speed (units a second) the character idles.
    static constexpr f32 kWalkSpeed = 0.25f;
    static constexpr f32 kBlendSeconds = 0.6f;

    // The levels that show the meshes (case-insensitive).
    static bool IsForLevel(const char* levelName);

    // A new crate model scaled to size, drawn in the opaque and translucent
    // passes (its origin is the bottom of the box); null when haveModels is
    // false or the model has nothing to draw. The caller deletes it.
    static qmStaticMesh* NewProp(bool haveModels, const qmVec& size);

    DemoMeshes();
    ~DemoMeshes();
    DemoMeshes(const DemoMeshes&) = delete;
    DemoMeshes& operator=(const DemoMeshes&) = delete;

    void Update(f32 seconds, const qmVec& cameraPosition);

    qmAnimMesh* GetCharacter() const { return m_character; }
    bool IsWalking() const { return m_walking; }

private:
    qmStaticMesh* m_crates[kCrates];
    qmAnimMesh* m_character;
    qmRenderLight m_keyLight;
    qmRenderLight m_rimLight;
    qmAmbientLight m_ambient;
    qmVec m_lastCamera;
    bool m_hasLastCamera;
    bool m_walking;
};
