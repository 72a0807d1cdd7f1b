/*
 * Implements a moving-platform combat entity whose box collision controller can be streamed in and
 * out around the camera. The box size comes from a 3D model part, a 2D animation box property or
 * earlier stored half extents, tried in that order. The embedded path follower and animation are
 * added as components in InitMembers and removed in the destructor. An embedded contact forwarder
 * passes the controller's contacts into the entity's contact list.
 */
#include "framework/frMovingPlatform.h"

#include <cmath>

#include "base/qmAssert.h"
#include "framework/frEnvironment.h"
#include "framework/frHitRecord.h"
#include "framework/qmCameraBase.h"
#include "framework/qmEntityDesc.h"
#include "math/qmMatrix44.h"
#include "render/qmAnimMesh.h"

namespace {

// World units per pixel of 2D art.
const f32 kPlatformPixelToWorld = 0.01038961f;
// The box property kind of a 2D animation.
const u32 kPlatformBoxProperty = 3;

}  // namespace

frMovingPlatform::frMovingPlatform(const void* desc, qmEntity* parent, qmPhysicsScene* scene,
                                   qmSceneQuery* sceneQuery, void* creator, qmEnvironment* environment)
    : frCombatEntity(desc, parent, scene, sceneQuery, creator, environment),
      m_body(this, scene),
      m_pathFollower(this)
{
    InitMembers(scene);
}

frMovingPlatform::frMovingPlatform(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frCombatEntity(desc, parent, nullptr, nullptr, nullptr, environment), m_body(this, nullptr), m_pathFollower(this)
{
    InitMembers(nullptr);
    // This constructor builds a platform with no physics scene and then always fails an assertion.
    QM_ASSERT_TEXT(0, "0", "%s", "frMovingPlatform( void*, qmEntity*, qmEnvironment* const ) should not be used");
}

void frMovingPlatform::InitMembers(qmPhysicsScene* scene)
{
    // Defaults: streaming off, no countdown, no mesh, identity orientation and no contact damage.
    m_collisionStreaming = 0;
    m_streamCountdown = 0;
    m_animMesh = nullptr;
    m_orientation.SetIdentity();
    m_contactDamage = 0.0f;
    m_body.SetScene(scene);
    SetTypeId(ENTITYTYPE_FRMOVINGPLATFORM);
    // The path follower hands the body the velocity to its next point during
    // the update; the body moves by it in the scene step that follows.
    AddComponent(&m_pathFollower, false);
    AddComponent(&m_animation, false);
}

frMovingPlatform::~frMovingPlatform()
{
    // The embedded parts leave the entity before they go.
    if (GetMainComponent() == &m_body)
        Undock(&m_body);
    RemoveComponent(&m_pathFollower);
    RemoveComponent(&m_animation);
    // The controller is destroyed only after the body has been undocked.
    m_body.DestroyController();
}

void frMovingPlatform::Update(f32 seconds)
{
    // Streaming decisions are made before the base update on every frame.
    if (m_collisionStreaming)
        UpdateStreaming();
    frCombatEntity::Update(seconds);
}

void frMovingPlatform::UpdateStreaming()
{
    const frEnvironment* environment = GetEnvironment() ? GetEnvironment()->AsFrEnvironment() : nullptr;
    const qmCameraBase* camera = environment ? environment->GetCamera() : nullptr;
    if (!camera)
        return;
    qmVec position;
    GetPosition(position);
    // The two tests form a band: a body is built when the near test passes, and teardown begins
    // only once the far test also fails; between the two, the current state holds.
    const bool nearCamera = camera->IsVisible(position.x, position.y, position.z, kNearRadius, 1.0f, 1.0f);
    const bool farCamera = camera->IsVisible(position.x, position.y, position.z, kFarRadius, 1.0f, 1.0f);
    if (nearCamera) {
        if (!m_body.HasBody()) {
            InitCollision();
            // The body is docked as rideable and collides with nothing. The model is shown even
            // when no body could be built.
            if (m_body.HasBody() && Dock(&m_body, false)) {
                SetCollideAs(frEntity::kRideableMask);
                SetCollideWith(0);
            }
            ShowModel(true);
        }
        // Being near cancels a pending teardown.
        m_streamCountdown = 0;
        return;
    }
    // Each update that is not near decrements the countdown. With a countdown of N, the body is
    // undocked and destroyed and the model hidden on the Nth such update.
    if (m_streamCountdown > 0) {
        if (--m_streamCountdown == 0) {
            Undock(&m_body);
            m_body.DestroyController();
            ShowModel(false);
        }
        return;
    }
    if (!farCamera) {
        if (m_body.HasBody()) {
            // While it waits, the body stops colliding at once through an empty mask. The attack
            // animation is cleared on every far update, even without a body.
            m_body.SetCollisionMask(qmCollisionMask(0, 0));
            m_streamCountdown = kStreamOutFrames;
        }
        GetAttackComponent().SetAnimation(nullptr);
    }
}

void frMovingPlatform::ShowModel(bool visible)
{
    // The 3D mesh takes priority; otherwise the 2D animation's visibility is set.
    if (m_animMesh)
        m_animMesh->SetVisible(visible);
    else
        m_animation.SetVisible(visible);
}

bool frMovingPlatform::HalfExtentsFromMesh(qmVec& out)
{
    const qmAnimMeshPart* part = m_animMesh->FindPartForAnimation("world_collision");
    QM_ASSERT_TEXT(part != nullptr, "prop != NULL", "%s",
                   "frMovingPlatform::InitCollision(ERROR) The mesh has no \"world_collision\" part\n");
    if (!part)
        return false;
    // A model clock of 0 or below, or NaN, gets a zero-time update before the bone matrix is read.
    if (!(m_animMesh->GetModelClock() > 0.0f))
        m_animMesh->Update(0.0f);
    qmMatrix44 m;
    part->GetBoneMatrix(m, 0, true, true);
    // u, v and w are read from matrix indices (0, 4, 8), (1, 5, 9) and (2, 6, 10); their lengths
    // are the axis scales, and any zero length fails the lookup.
    const qmVec u(m.m[0], m.m[4], m.m[8]);
    const qmVec v(m.m[1], m.m[5], m.m[9]);
    const qmVec w(m.m[2], m.m[6], m.m[10]);
    const f32 lu = u.Length(), lv = v.Length(), lw = w.Length();
    if (!(lu > 0.0f) || !(lv > 0.0f) || !(lw > 0.0f))
        return false;
    const qmVec h(part->m_size[0] * 0.5f, part->m_size[1] * 0.5f, part->m_size[2] * 0.5f);
    // The half size turned by the normalised axes, row by row.
    const qmVec turned(h.x / lu * m.m[0] + h.y / lv * m.m[1] + h.z / lw * m.m[2],
                       h.x / lu * m.m[4] + h.y / lv * m.m[5] + h.z / lw * m.m[6],
                       h.x / lu * m.m[8] + h.y / lv * m.m[9] + h.z / lw * m.m[10]);
    qmVec scale;
    GetScale(scale);
    // Example: an identity bone matrix, part size (2, 4, 6) and entity scale (1, -2, 1) give h =
    // (1, 2, 3), turned = (1, 2, 3) and out = (1, 4, 3); absolute values keep negative scales
    // positive.
    out = qmVec(std::fabs(scale.x * turned.x) * lu, std::fabs(scale.y * turned.y) * lv,
                std::fabs(scale.z * turned.z) * lw);
    return true;
}

bool frMovingPlatform::HalfExtentsFromAnimation(qmVec& out)
{
    const qmAnbProperty box = m_animation.FindPropertyByName("world_collision");
    // Looked up as well; platforms do not use it.
    (void)m_animation.FindPropertyByName("attack_collision");
    // Only a property of the box kind gives a size.
    if (box.IsNull() || box.GetType() != kPlatformBoxProperty)
        return false;
    qmVec scale;
    GetScale(scale);
    // Example: a 96 × 48 pixel box at scale (1, 1) gives half sizes of about 0.499 and 0.249
    // units; the depth is the flat half-depth constant.
    const qmVec half(std::fabs(scale.x) * box.GetWidth() * kPlatformPixelToWorld * 0.5f,
                     std::fabs(scale.y) * box.GetHeight() * kPlatformPixelToWorld * 0.5f, 0.0f);
    qmQuaternion orientation;
    GetOrientation(orientation);
    qmVec turned;
    qmQuaternion::RotateVector(orientation, half, turned);
    // Absolute values of the rotated half size give the extents; for example, a 90° turn about z
    // swaps width and height.
    out = qmVec(std::fabs(turned.x), std::fabs(turned.y), kFlatHalfDepth);
    if (m_contactDamage > 0.0f) {
        GetAttackComponent().SetAnimation(&m_animation);
        // Contact damage makes the box an attack: a type 3 hit of a quarter of the damage, with
        // rehit interval 2 and no knockback. A contact damage of 20 gives 5 per hit.
        SetAttackHit(frHitRecord(3, m_contactDamage * 0.25f, 2.0f, 0.0f, qmVec(), qmVec()));
    }
    return true;
}

void frMovingPlatform::InitCollision()
{
    qmVec half;
    bool found = false;
    if (m_animMesh)
        found = HalfExtentsFromMesh(half);
    else if (m_animation.GetAnim())
        found = HalfExtentsFromAnimation(half);
    // Stored half extents from an earlier build are the fallback, used only when every axis is
    // positive. With none, the platform gets no controller.
    if (!found && m_boxHalfExtents.x > 0.0f && m_boxHalfExtents.y > 0.0f && m_boxHalfExtents.z > 0.0f) {
        half = m_boxHalfExtents;
        found = true;
    }
    if (!found)
        return;
    CreateController(half);
}

void frMovingPlatform::CreateController(const qmVec& halfExtents)
{
    qmCharacterControllerDesc desc;
    desc.reserved = qmBoxCharacterComponent::kDefaultReserved;
    desc.stepHeight = qmBoxCharacterComponent::kDefaultStepHeight;
    desc.slopeLimit = qmBoxCharacterComponent::kDefaultSlopeLimit;
    desc.priority = 0;
    // The forwarder is pointed at the entity's contact list before the controller is created.
    m_contactForwarder.m_list = &GetContacts();
    desc.contactListener = &m_contactForwarder;
    desc.halfExtents = halfExtents;
    // Stored before creation, so a later InitCollision can fall back to this size even if creation
    // fails.
    m_boxHalfExtents = halfExtents;
    if (!m_body.CreateController(desc))
        return;
    // Not docked yet: the stored position is the world position.
    qmVec position;
    GetLocalPosition(position);
    m_body.SetPosition(position);
}

bool frMovingPlatform::DockBody()
{
    // Already docked: nothing more to do. Otherwise collision is built if needed, and the result
    // is false when no body exists or docking fails.
    if (GetMainComponent() == &m_body)
        return true;
    if (!m_body.HasBody())
        InitCollision();
    return m_body.HasBody() && Dock(&m_body, false);
}
