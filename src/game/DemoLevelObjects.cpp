#include "game/DemoLevelObjects.h"

#include <cstdio>
#include <cstring>

#include "base/qmSystem.h"
#include "files/qmFileSystemJob.h"
#include "files/qmManagedFile.h"
#include "framework/frBgMesh.h"
#include "framework/frEnvironment.h"
#include "framework/frMovingPlatform.h"
#include "framework/frPathFollower.h"
#include "framework/frPickup.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEntityFactory.h"
#include "framework/qmSpline.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"
#include "game/DemoCharacterCourse.h"
#include "game/DemoCombatTarget.h"
#include "game/DemoMeshes.h"
#include "game/DemoNetEntity.h"
#include "game/DemoSounds.h"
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
// The flattened crate (a unit crate standing on its origin) and its box:
// deep enough to reach the lane where the boxes drop (z -1.4).
const f32 kPlatformScale[3] = {0.8f, 0.06f, 1.0f};
// A firm grip, so that what rides it keeps its place when it stops and turns.
const f32 kPlatformFriction = 2.0f;
// Bodies that may ride it: the dropped boxes' category.
const u64 kPlatformCarries = 0x2;
// A crate dropped onto the platform while it waits at its first end, which
// then rides it: its half extent, the drop's delay and height above the
// platform's centre, and its masks (the dropped boxes' category, meeting the
// level and the rideable bit).
const f32 kRiderHalfExtent = 0.125f;
const f32 kRiderDropDelay = 0.3f;
const f32 kRiderDropHeight = 0.5f;
const u64 kRiderCollideAs = 0x2;
const u64 kRiderCollideWith = 0x1 | 0x2 | frEntity::kRideableMask;

// The combat dummy the player knocks out: in the player's lane right of
// where the player manager puts it, standing on the ground (top 0.62).
const f32 kTargetPosition[3] = {-1.0f, 0.62f + DemoCombatTarget::kHalfHeight, -2.0f};

struct Objects {
    frBgMeshDesc bgDescs[kBgMeshes];
    frPickup* pickup = nullptr;
    f32 spin = 0.0f;
    frMovingPlatform* platform = nullptr;
    qmManagedFile* splineFile = nullptr;
    qmPhysicsScene* scene = nullptr;
    qmRigidBodyComponent* rider = nullptr;
    qmStaticMesh* riderModel = nullptr;
    f32 untilRiderDrop = kRiderDropDelay;
    bool riderDropped = false;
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

// A moving platform whose box body follows the spline (its path follower
// hands the body a velocity each frame), so a box that lands on it rides.
frMovingPlatform* MakePlatform(Objects& objects, frEnvironment* environment, qmEntity* root, qmPhysicsScene* scene,
                               qmSceneQuery* sceneQuery)
{
    const qmSpline* spline = LoadPlatformSpline(objects);
    if (!spline || !scene)
        return nullptr;
    frMovingPlatform* platform =
        QM_NEW(g_engineHeap) frMovingPlatform(nullptr, root, scene, sceneQuery, nullptr, environment);
    if (!platform)
        return nullptr;
    platform->WriteName("demo platform");
    // It is never despawned: the demo keeps its pointer.
    platform->SetDespawnWhenOffscreen(false);
    root->AddChild(platform);
    qmVec start;
    spline->GetPointAtPercent(start, 0.0f);
    platform->SetPosition(start);
    const qmVec half(kPlatformScale[0] * 0.5f, kPlatformScale[1] * 0.5f, kPlatformScale[2] * 0.5f);
    platform->SetBoxHalfExtents(half);
    if (!platform->DockBody()) {
        qmSystem::DebugPrint("DemoLevelObjects::Create(ERROR) the platform's body could not be made\n");
        root->RemoveChild(platform, true);
        return nullptr;
    }
    platform->SetCollideAsAndWith(frEntity::kRideableMask, kPlatformCarries);
    platform->GetBody().SetFriction(kPlatformFriction);
    qmStaticMesh* mesh =
        QM_NEW(g_engineHeap) qmStaticMesh(kDemoPropModel, qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque),
                                          qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent), false);
    if (mesh) {
        mesh->m_scale = qmVec(kPlatformScale[0], kPlatformScale[1], kPlatformScale[2]);
        // The crate stands on its origin; the body is centred on the entity.
        mesh->m_position = qmVec(0.0f, -half.y, 0.0f);
        if (!platform->AddComponent(mesh, true))
            QM_DELETE(mesh);
    }
    frPathData data;
    data.spline = spline;
    data.totalTime = kPlatformCycle;
    data.pauseTime = kPlatformPause;
    data.easeTime = kPlatformEase;
    data.endRule = kPathEnd_Reverse;
    data.backTimePercent = 0.5f;
    data.deltaFlag = 0;
    platform->InitPath(data);
    return platform;
}

// The rider's crate model; its body is made at the drop.
void MakeRider(Objects& objects, qmPhysicsScene* scene)
{
    if (!objects.platform || !scene)
        return;
    objects.scene = scene;
    objects.riderModel =
        QM_NEW(g_engineHeap) qmStaticMesh(kDemoPropModel, qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque),
                                          qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent), false);
    if (objects.riderModel) {
        const f32 size = 2.0f * kRiderHalfExtent;
        objects.riderModel->m_scale = qmVec(size, size, size);
        objects.riderModel->SetVisible(false);
    }
}

void UpdateRider(Objects& objects, f32 seconds)
{
    if (!objects.scene)
        return;
    if (!objects.riderDropped) {
        objects.untilRiderDrop -= seconds;
        if (objects.untilRiderDrop > 0.0f)
            return;
        objects.riderDropped = true;
        objects.rider =
            objects.scene->CreateBoxBody(nullptr, kRiderHalfExtent, kRiderHalfExtent, kRiderHalfExtent, true);
        if (!objects.rider)
            return;
        objects.rider->SetCollisionMask(qmCollisionMask(kRiderCollideAs, kRiderCollideWith));
        qmVec above;
        objects.platform->GetPosition(above);
        above.y += kRiderDropHeight;
        objects.rider->SetPosition(above);
        if (objects.riderModel)
            objects.riderModel->SetVisible(true);
        qmSystem::DebugPrint("DemoLevelObjects: a crate drops onto the platform at (%.2f, %.2f, %.2f)\n", above.x,
                             above.y, above.z);
    }
    if (!objects.rider || !objects.riderModel)
        return;
    qmVec centre;
    qmQuaternion rotation;
    objects.rider->GetPosition(centre);
    objects.rider->GetOrientation(rotation);
    // The crate model stands on its origin: the bottom of the box.
    qmVec down;
    qmQuaternion::RotateVector(rotation, qmVec(0.0f, -kRiderHalfExtent, 0.0f), down);
    objects.riderModel->m_rotation = rotation;
    objects.riderModel->m_position = centre + down;
    objects.riderModel->Update(seconds);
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
    s_objects->platform = MakePlatform(*s_objects, environment, root, environment->GetPhysicsScene(), sceneQuery);
    MakeRider(*s_objects, environment->GetPhysicsScene());
    DemoNetEntity::AddToLevel(environment);
    DemoCharacterCourse::AddToLevel(environment);
    const bool target = DemoCombatTargets::Place(
                            environment, sceneQuery,
                            qmVec(kTargetPosition[0], kTargetPosition[1], kTargetPosition[2])) != nullptr;
    DemoSounds::Start(s_objects->platform);
    qmSystem::DebugPrint("DemoLevelObjects: %u background meshes parked on the hills, %s, %s, %s\n", parked,
                         s_objects->pickup ? "a pickup" : "no pickup",
                         s_objects->platform ? "a platform on the spline" : "no platform",
                         target ? "a combat target" : "no combat target");
}

void Update(f32 seconds)
{
    if (!s_objects)
        return;
    if (s_objects->pickup && !s_objects->pickup->IsDead()) {
        s_objects->spin += kPickupSpin * seconds;
        s_objects->pickup->SetOrientation(qmQuaternion::FromAxisAngle(s_objects->spin, qmVec(0.0f, 1.0f, 0.0f)));
    }
    UpdateRider(*s_objects, seconds);
    DemoSounds::Update(seconds);
}

void Destroy()
{
    if (!s_objects)
        return;
    DemoSounds::Stop();
    frBgMesh::DestroyGrooveGroups(frEnvironment::GetGrooveManager());
    if (s_objects->splineFile)
        qmFileSystemJob::ReleaseReference(s_objects->splineFile);
    // The rider leaves the physics scene before the world's scenes go.
    QM_DELETE(s_objects->riderModel);
    QM_DELETE(s_objects->rider);
    QM_DELETE(s_objects);
    s_objects = nullptr;
}

bool Exists() { return s_objects != nullptr; }

}  // namespace DemoLevelObjects
