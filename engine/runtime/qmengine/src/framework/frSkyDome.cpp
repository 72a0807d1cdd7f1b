/*
 * Builds the sky layer meshes from a description and moves them onto the pass camera each frame.
 * The constructor copies the layer names and rates. Setup then makes one static mesh per non-empty
 * name, registers it as an owned component, puts its render objects into the pass and derives a
 * unit scale from their bounds. Update turns, recentres and rescales each mesh, and the destructor
 * removes the render objects from the pass again.
 */
#include "framework/frSkyDome.h"

#include <cmath>
#include <cstring>

#include "base/qmSystem.h"
#include "framework/qmEntityDesc.h"
#include "math/qmBox.h"
#include "math/qmQuaternion.h"
#include "memory/qmMemory.h"
#include "render/qmCamera.h"
#include "render/qmRenderObjectGAnimMesh.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "render/qmStaticMesh.h"

namespace {

// The layer meshes' first placement.
const f32 kSkyPlaceSeconds = 0.1f;

}  // namespace

frSkyDome::frSkyDome(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frEntity(desc, parent, environment), m_layerNames{}, m_layerRates{}, m_layerCount(0), m_layers{}, m_pass(nullptr)
{
    SetTypeId(ENTITYTYPE_FRSKYDOME);
    PopulateDescMembers(desc);
    Setup();
}

frSkyDome::~frSkyDome()
{
    // The meshes would leave only their own (null) passes: take the render
    // objects out of the "Opaque" pass first.
    for (u32 i = 0; i < m_layerCount; ++i) {
        qmStaticMesh* mesh = m_layers[i].mesh;
        // With no pass, Setup added no render objects, so there is nothing to remove.
        if (!mesh || !m_pass)
            continue;
        for (u32 o = 0; o < mesh->GetRenderObjectCount(); ++o) {
            qmRenderObjectGAnimMesh* object = mesh->GetRenderObject(o);
            if (object && m_pass->IsMember(object))
                m_pass->RemoveRenderObject(object);
        }
    }
}

void frSkyDome::PopulateDescMembers(const void* desc)
{
    // On a class mismatch the names stay zeroed from the initialiser, so Setup makes no layers.
    if (!qmCheckDesc(desc, "frSkyDome"))
        return;
    frSkyDomeDesc part;
    ReadDescPart(part, desc);
    for (u32 k = 0; k < kMaxLayers; ++k) {
        for (u32 r = 0; r < 3; ++r)
            m_layerRates[k][r] = part.rates[k][r];
        std::memcpy(m_layerNames[k], part.layerNames[k], kLayerNameSize);
        // A name that fills all 64 bytes is cut to 63 characters so that it stays terminated.
        m_layerNames[k][kLayerNameSize - 1] = '\0';
    }
}

void frSkyDome::Setup()
{
    SetDespawnWhenOffscreen(false);
    m_layerCount = 0;
    // The pass is fetched before the meshes are made. When it is null, the render objects are not
    // added and Update leaves the layers alone.
    m_pass = qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque);
    for (u32 k = 0; k < kMaxLayers; ++k) {
        if (m_layerNames[k][0] == '\0')
            continue;
        qmHeap* heap = qmGetCurrentHeap();
        if (!heap) {
            qmSystem::DebugPrint("frSkyDome::Setup(ERROR) \"%s\": no heap for layer %u (\"%s\"); it is not made\n",
                                 GetName(), k, m_layerNames[k]);
            continue;
        }
        qmStaticMesh* mesh = QM_NEW(heap) qmStaticMesh(m_layerNames[k], nullptr, nullptr, false);
        if (!mesh)
            continue;
        mesh->SetVisible(false);
        mesh->Update(kSkyPlaceSeconds);
        mesh->SetFlags(0);
        // A mesh the entity did not take is not owned by anyone, so it is deleted here and does
        // not use up a layer slot.
        if (!AddComponent(mesh, true)) {
            QM_DELETE(mesh);
            continue;
        }
        // The layers are packed, so layer i may come from a later description slot k when earlier
        // names are empty.
        Layer& layer = m_layers[m_layerCount];
        layer.mesh = mesh;
        for (u32 r = 0; r < 3; ++r)
            layer.rates[r] = m_layerRates[k][r];

        // The union of the render objects' boxes.
        qmVec lo, hi;
        const u32 objects = mesh->GetRenderObjectCount();
        for (u32 o = 0; o < objects; ++o) {
            qmRenderObjectGAnimMesh* object = mesh->GetRenderObject(o);
            if (m_pass && !m_pass->IsMember(object))
                m_pass->AddRenderObject(object);
            const qmBox& box = object->GetLocalBounds();
            const qmVec boxLo = box.GetMin(), boxHi = box.GetMax();
            // The first object seeds lo and hi, and each later box only widens them.
            lo = o == 0 ? boxLo : qmVec(std::fmin(lo.x, boxLo.x), std::fmin(lo.y, boxLo.y), std::fmin(lo.z, boxLo.z));
            hi = o == 0 ? boxHi : qmVec(std::fmax(hi.x, boxHi.x), std::fmax(hi.y, boxHi.y), std::fmax(hi.z, boxHi.z));
        }
        // A union running from -50 to 50 along x gives a half width of 50 and a unitScale of 0.02.
        // The objects > 0 test keeps an empty mesh from using lo and hi when they were never set.
        const f32 halfWidth = (hi.x - lo.x) * 0.5f;
        if (objects > 0 && halfWidth > 0.0f) {
            layer.unitScale = 1.0f / halfWidth;
        } else {
            // A model that could not be loaded has been reported already.
            if (objects > 0)
                qmSystem::DebugPrint("frSkyDome::Setup(ERROR) \"%s\": layer %u (\"%s\") has no width along x; it is "
                                     "not scaled\n",
                                     GetName(), k, m_layerNames[k]);
            layer.unitScale = 0.0f;
        }
        ++m_layerCount;
    }
}

void frSkyDome::Update(f32 seconds)
{
    const qmCamera* camera = m_pass ? m_pass->GetCamera() : nullptr;
    if (camera) {
        const qmVec centre = camera->m_position;
        // With near 1 and far 1999 the factor is 1000; a unitScale of 0.02 then gives scale 20, so
        // the layer's half width becomes 1000.
        const f32 factor = (camera->m_near + camera->m_far) * 0.5f;
        for (u32 i = 0; i < m_layerCount; ++i) {
            Layer& layer = m_layers[i];
            const qmVec d = qmVec(layer.rates[0], layer.rates[1], layer.rates[2]) * seconds;
            // The turn this frame is rate times seconds: 0.5 rad/s over 0.1 s gives 0.05 rad. It
            // is added to the mesh's rotation, so the angle builds up over time. A layer with all
            // rates zero keeps its rotation untouched.
            if (d.x != 0.0f || d.y != 0.0f || d.z != 0.0f) {
                const qmQuaternion turn = qmQuaternion::FromEuler(d.z, d.x, d.y);
                qmQuaternion::Multiply(layer.mesh->m_rotation, turn, layer.mesh->m_rotation);
            }
            layer.mesh->m_position = centre;
            const f32 s = layer.unitScale * factor;
            layer.mesh->m_scale = qmVec(s, s, s);
        }
    }
    // The base update runs after the fields are written, so the component update places the meshes
    // with this frame's values.
    frEntity::Update(seconds);
}
