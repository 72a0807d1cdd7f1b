#include "game/DemoLevelObjects.h"

#include <cstdio>
#include <cstring>

#include "base/qmSystem.h"
#include "files/qmFileSystemJob.h"
#include "files/qmManagedFile.h"
#include "framework/frBgMesh.h"
#include "framework/frEnvironment.h"
#include "framework/frPathFollower.h"
#include "framework/frPickup.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEntityFactory.h"
#include "framework/qmSpline.h"
#include "game/DemoMeshes.h"
#include "memory/qmMemory.h"
#include "render/qmAnimMesh.h"
#include "render/qmRenderPasses.h"
#include "render/qmStaticMesh.h"

namespace {

const char* const kDemoPropModel = "groovedemo:prop.gr2";
const char* const kDemoPlatformSpline = "groovedemo:platform.spl";

// The hills groove of the demo level (sky 0, hills 1, main 2).
const s32 kHillsGroove = 1;
const u32 kBgMeshes = 6;
const f32 kBgFirstX = -6.0f;
const f32 kBgSpacing = 2.5f;
const f32 kBgScale = 1.2f;

// Beside the crate at x 0.45, above it.
const f32 kPickupPosition[3] = {0.45f, 1.25f, -1.0f};
const f32 kPickupScale = 0.12f;
const f32 kPickupSpin = 1.5f;  // radians a second

const f32 kPlatformCycle = 9.0f;
const f32 kPlatformPause = 1.0f;
const f32 kPlatformEase = 1.2f;

struct Objects {
    frBgMeshDesc bgDescs[kBgMeshes];
    frPickup* pickup = nullptr;
    f32 spin = 0.0f;
    qmEntity* platform = nullptr;
    qmManagedFile* splineFile = nullptr;
};

Objects* s_objects = nullptr;

frBgMeshDesc HillsMeshDesc(u32 index)
{
    frBgMeshDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.base.entity.position[0] = kBgFirstX + kBgSpacing * static_cast<f32>(index);
    desc.base.entity.position[1] = 0.3f;
    desc.base.entity.position[2] = 12.0f;
    for (f32& s : desc.base.entity.scale)
        s = kBgScale;
    desc.base.entity.orientation[0] = 1.0f;
    std::snprintf(desc.base.entity.name, sizeof(desc.base.entity.name), "hills prop %u", index);
    desc.base.radius = -1.0f;
    desc.base.grooveIndex = kHillsGroove;
    desc.isStatic = 1;
    desc.groupFlags[0] = 1;
    desc.depthOfField = 1.0f;
    desc.tint[0] = desc.tint[1] = desc.tint[2] = 1.0f;
    std::snprintf(desc.meshName, sizeof(desc.meshName), "prop");
    return desc;
}

u32 MakeBackgroundMeshes(Objects& objects, frEnvironment* environment, qmEntity* root)
{
    u32 parked = 0;
    for (u32 i = 0; i < kBgMeshes; ++i) {
        objects.bgDescs[i] = HillsMeshDesc(i);
        qmEntity* entity = qmFactory::Create(ENTITYTYPE_FRBGMESH, &objects.bgDescs[i], root, environment);
        if (!entity)
            continue;
        root->AddChild(entity);
        frBgMesh* mesh = static_cast<frBgMesh*>(entity);
        mesh->Park();
        parked += mesh->IsParked() ? 1 : 0;
    }
    return parked;
}

frPickup* MakePickup(frEnvironment* environment, qmEntity* root, qmSceneQuery* sceneQuery)
{
    frPickup* pickup = QM_NEW(g_engineHeap) frPickup(nullptr, root, nullptr, sceneQuery, environment);
    if (!pickup)
        return nullptr;
    pickup->WriteName("demo pickup");
    // It is never despawned: the demo keeps its pointer.
    pickup->SetDespawnWhenOffscreen(false);
    root->AddChild(pickup);
    pickup->SetPosition(qmVec(kPickupPosition[0], kPickupPosition[1], kPickupPosition[2]));
    qmAnimMesh* mesh =
        QM_NEW(g_engineHeap) qmAnimMesh(kDemoPropModel, qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque),
                                        qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent), nullptr, 0, false);
    if (mesh) {
        mesh->m_scale = qmVec(kPickupScale, kPickupScale, kPickupScale);
        if (pickup->AddComponent(mesh, true))
            pickup->SetAnimMesh(mesh);
        else
            QM_DELETE(mesh);
    }
    return pickup;
}

const qmSpline* LoadPlatformSpline(Objects& objects)
{
    objects.splineFile = qmFileSystemJob::FindFile(kDemoPlatformSpline);
    if (!objects.splineFile) {
        qmSystem::DebugPrint("DemoLevelObjects::Create(ERROR) \"%s\" is not in a loaded package; no platform\n",
                             kDemoPlatformSpline);
        return nullptr;
    }
    qmSpline* spline = qmSpline::FromData(static_cast<void*>(objects.splineFile->GetData()));
    if (objects.splineFile->GetSize() < qmSpline::kHeaderSize ||
        (!spline->IsRelocated() && !spline->Relocate(objects.splineFile->GetSize()))) {
        qmSystem::DebugPrint("DemoLevelObjects::Create(ERROR) \"%s\" is not a spline record; no platform\n",
                             kDemoPlatformSpline);
        return nullptr;
    }
    return spline;
}

qmEntity* MakePlatform(Objects& objects, frEnvironment* environment, qmEntity* root)
{
    const qmSpline* spline = LoadPlatformSpline(objects);
    if (!spline)
        return nullptr;
    qmEntity* platform = QM_NEW(g_engineHeap) qmEntity(root, environment, -1);
    if (!platform)
        return nullptr;
    platform->WriteName("demo platform");
    root->AddChild(platform);
    // The follower moves the entity before the mesh is drawn from it.
    frPathFollower* follower = QM_NEW(g_engineHeap) frPathFollower(platform);
    if (follower && !platform->AddComponent(follower, true)) {
        QM_DELETE(follower);
        follower = nullptr;
    }
    qmStaticMesh* mesh =
        QM_NEW(g_engineHeap) qmStaticMesh(kDemoPropModel, qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque),
                                          qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent), false);
    if (mesh) {
        mesh->m_scale = qmVec(0.5f, 0.06f, 0.3f);
        if (!platform->AddComponent(mesh, true))
            QM_DELETE(mesh);
    }
    if (follower) {
        frPathData data;
        data.spline = spline;
        data.totalTime = kPlatformCycle;
        data.pauseTime = kPlatformPause;
        data.easeTime = kPlatformEase;
        data.endRule = kPathEnd_Reverse;
        data.backTimePercent = 0.5f;
        data.deltaFlag = 1;
        follower->Init(data);
    }
    return platform;
}

}  // namespace

namespace DemoLevelObjects {

void Create(const char* levelName, frEnvironment* environment, qmSceneQuery* sceneQuery)
{
    if (s_objects || !DemoMeshes::IsForLevel(levelName) || !environment || !environment->GetRootEntity())
        return;
    s_objects = QM_NEW(g_engineHeap) Objects();
    if (!s_objects)
        return;
    qmEntity* root = environment->GetRootEntity();
    const u32 parked = MakeBackgroundMeshes(*s_objects, environment, root);
    s_objects->pickup = MakePickup(environment, root, sceneQuery);
    s_objects->platform = MakePlatform(*s_objects, environment, root);
    qmSystem::DebugPrint("DemoLevelObjects: %u background meshes parked on the hills, %s, %s\n", parked,
                         s_objects->pickup ? "a pickup" : "no pickup",
                         s_objects->platform ? "a platform on the spline" : "no platform");
}

void Update(f32 seconds)
{
    if (!s_objects)
        return;
    if (s_objects->pickup && !s_objects->pickup->IsDead()) {
        s_objects->spin += kPickupSpin * seconds;
        s_objects->pickup->SetOrientation(qmQuaternion::FromAxisAngle(s_objects->spin, qmVec(0.0f, 1.0f, 0.0f)));
    }
}

void Destroy()
{
    if (!s_objects)
        return;
    frBgMesh::DestroyGrooveGroups(frEnvironment::GetGrooveManager());
    if (s_objects->splineFile)
        qmFileSystemJob::ReleaseReference(s_objects->splineFile);
    QM_DELETE(s_objects);
    s_objects = nullptr;
}

bool Exists() { return s_objects != nullptr; }

}  // namespace DemoLevelObjects
