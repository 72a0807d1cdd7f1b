/*
 * Each Update runs the set-up until it succeeds and only then the combat update. The set-up plays
 * the named animation, reads its "world_collision" box, builds the body's controller from that box
 * and docks the body. Both constructors share InitMembers, which makes the body's animation a
 * component and the entity's animation. The destructor reverses this: it undocks the body if it is
 * the main component, removes the animation and destroys the controller.
 */
#include "framework/frDestructible.h"

#include "base/qmAssert.h"
#include "framework/qmEntityDesc.h"

namespace {

// World units per pixel of 2D art.
const f32 kDestructiblePixelToWorld = 0.01038961f;
// The box property kind of a 2D animation.
const u32 kDestructibleBoxProperty = 3;

}  // namespace

frDestructible::frDestructible(const void* desc, qmEntity* parent, qmPhysicsScene* scene, qmSceneQuery* sceneQuery,
                               void* creator, qmEnvironment* environment)
    : frCombatEntity(desc, parent, scene, sceneQuery, creator, environment), m_body(this, scene)
{
    InitMembers(scene);
}

frDestructible::frDestructible(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frCombatEntity(desc, parent, nullptr, nullptr, nullptr, environment), m_body(this, nullptr)
{
    InitMembers(nullptr);
    QM_ASSERT_TEXT(0, "0", "%s", "frDestructible( void*, qmEntity*, qmEnvironment* const ) should not be used");
}

void frDestructible::InitMembers(qmPhysicsScene* scene)
{
    // Cleared so that the first Update runs TrySetUp instead of the combat update.
    m_setUp = 0;
    m_body.SetScene(scene);
    SetTypeId(ENTITYTYPE_FRDESTRUCTIBLE);
    AddComponent(&m_body.GetAnimation(), false);
    SetAnimation(&m_body.GetAnimation());
}

frDestructible::~frDestructible()
{
    // The embedded parts leave the entity before they go.
    if (GetMainComponent() == &m_body)
        Undock(&m_body);
    RemoveComponent(&m_body.GetAnimation());
    m_body.DestroyController();
}

void frDestructible::Update(f32 seconds)
{
    if (m_setUp) {
        frCombatEntity::Update(seconds);
        return;
    }
    TrySetUp();
}

// Each failed step returns false, and the next Update tries again from the start.
bool frDestructible::TrySetUp()
{
    qmAnimInstance& animation = m_body.GetAnimation();
    if (m_animationName.IsEmpty())
        return false;
    animation.PlaySequence(m_animationName.CStr(), true, 0, -1, true, 0, 0, 1.0f);
    const qmAnbProperty box = animation.FindPropertyByName("world_collision");
    if (box.IsNull() || box.GetType() != kDestructibleBoxProperty)
        return false;
    // Half extents come from the box in pixels. For example, a 100-pixel-wide box gives 100 ×
    // 0.01038961 × 0.5 ≈ 0.52 world units.
    if (!m_body.CreateDefaultController(box.GetWidth() * kDestructiblePixelToWorld * 0.5f,
                                        box.GetHeight() * kDestructiblePixelToWorld * 0.5f, kHalfDepth, 0))
        return false;
    // The controller exists: docking places the body at the entity's position
    // (and keeps no offset).
    if (!Dock(&m_body, false)) {
        // The controller is destroyed again so that the next attempt builds a fresh one.
        m_body.DestroyController();
        return false;
    }
    // Set only after a successful dock, so a partial set-up is never treated as done.
    m_setUp = 1;
    m_body.SetVerticalAcceleration(kFallAcceleration);
    return true;
}

void frDestructible::OnKilledByHit(const frHitRecord& hit)
{
    frCombatEntity::OnKilledByHit(hit);
    Kill();
}
