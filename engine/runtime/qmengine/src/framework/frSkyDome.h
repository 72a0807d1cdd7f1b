// frSkyDome: up to four sky layers (static meshes) kept centred on the
// camera of the "Opaque" render pass and scaled so that each layer's half
// width along x equals the middle of the camera's depth range ((near + far)
// / 2), each turning at its own three rates.
//
// The layers bypass the component and pass bookkeeping: each mesh is made
// hidden and without passes, with component flags 0, and its render objects
// sit directly in the "Opaque" pass for the dome's whole life; each frame
// only the meshes' position, rotation and scale are written, and the
// entity's component update places them. The meshes are placed in the
// dome's own frame: put the dome at the origin, unrotated and unscaled.
//
// Layers are made at construction in description order, skipping empty
// names; the meshes are owned components and go with the entity.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "framework/frEntity.h"

class qmRenderPass;
class qmStaticMesh;

class frSkyDome : public frEntity {
public:
    enum { kMaxLayers = 4, kLayerNameSize = 64 };

    struct Layer {
        qmStaticMesh* mesh;
        f32 rates[3];  // radians per second: about y, about z, about x
        // 1 / the half width along x of the mesh's render objects' boxes (0
        // when the mesh has no width: it is then not scaled up).
        f32 unitScale;
    };

    // The meshes come from the heap on top of the heap stack (an empty stack
    // fails the check "m_stackPos > 0" and the layer is not made).
    frSkyDome(const void* desc, qmEntity* parent, qmEnvironment* environment);
    // The layers' render objects leave the "Opaque" pass before their meshes
    // are deleted with the entity.
    ~frSkyDome() override;

    // Layers follow the pass camera (none: they stay), then the frEntity
    // update.
    void Update(f32 seconds) override;

    // Copies bytes 80-383: the rates and names of the four layers.
    void PopulateDescMembers(const void* desc);

    u32 GetLayerCount() const { return m_layerCount; }
    // Layer i in creation order (null past the count).
    const Layer* GetLayer(u32 i) const { return i < m_layerCount ? &m_layers[i] : nullptr; }
    const char* GetLayerName(u32 k) const { return k < kMaxLayers ? m_layerNames[k] : ""; }
    // The pass the layers sit in.
    qmRenderPass* GetPass() const { return m_pass; }

private:
    void Setup();

    char m_layerNames[kMaxLayers][kLayerNameSize];
    f32 m_layerRates[kMaxLayers][3];
    u32 m_layerCount;
    Layer m_layers[kMaxLayers];
    qmRenderPass* m_pass;
};
