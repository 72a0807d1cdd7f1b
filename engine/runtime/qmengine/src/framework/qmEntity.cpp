// qmEntity: construction from descriptions, components, the per-frame update
// of the entity tree, children and reaping, docking of the main component,
// collision masks, and the transform in local and world space (the model is
// described in qmEntity.h).
//
// Sections:
//   helpers           foundation-stack push, quaternion helpers, description offsets
//   construction      constructors, destructor, the description's qmEntity part
//   container         adding, removing and finding components; children by id
//   life              Update (components, then children on the foundation stack),
//                     reaping, collisions, names, Kill
//   tree              adding and removing children, siblings, lookups by type and name
//   main component    Dock and Undock of the physics body
//   collision masks   collide-as and collide-with
//   transform         position, orientation and scale; body movement
//   world space       world transforms, point and rotation conversions
#include "framework/qmEntity.h"

#include <cstring>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "math/qmFoundationStack.h"
#include "memory/qmMemory.h"
#include "physics/qmPhysicsActorCharacterComponent.h"

// ---------------------------------------------------------------- helpers

namespace {

// The foundation stack's composition bits of the transform flags.
const u32 kStackFlagsMask = 0x7F;

// Pushes a frame; false when the stack refused it (full).
bool PushFrame(const qmVec& position, const qmQuaternion& rotation, const qmVec& scale, u32 flags)
{
    // Success is judged by the depth changing, so callers pop only a frame that was really pushed;
    // popping after a refused push would take an outer frame off the stack.
    const s32 before = qmFoundationStack::GetDepth();
    // The mask keeps kTransform_Attached (0x80) off the stack, because that bit only steers the
    // entity's own world-space queries and body follow.
    qmFoundationStack::Push(position, rotation, scale, flags & kStackFlagsMask);
    return qmFoundationStack::GetDepth() > before;
}

qmQuaternion Conjugate(const qmQuaternion& q)
{
    // Negating the vector part gives the inverse of a unit quaternion, which WorldToLocalPoint and
    // WorldToLocalRotation use to undo the parent's rotation.
    return qmQuaternion(q.w, -q.x, -q.y, -q.z);
}

qmQuaternion Product(const qmQuaternion& a, const qmQuaternion& b)
{
    qmQuaternion out;
    // Wraps the out-parameter form so callers can build products inline; the operands keep the
    // order they are passed in.
    qmQuaternion::Multiply(a, b, out);
    return out;
}

f32 ReadF32(const u8* bytes, u32 offset)
{
    f32 value;
    // The description is a raw byte block with no alignment promise, so each float is copied out
    // with memcpy rather than read through a cast pointer.
    memcpy(&value, bytes + offset, sizeof(value));
    return value;
}

// Description layout of the qmEntity part.
const u32 kDescPosition = 0;
// Position takes bytes 0-11, scale 12-23, orientation (w, x, y, z) 24-39 and the 32-byte name
// 40-71.
const u32 kDescScale = 12;
const u32 kDescOrientation = 24;
const u32 kDescName = 40;

}  // namespace

// ---------------------------------------------------------------- construction

qmEntity::qmEntity(qmEntity* parent, qmEnvironment* environment, s32 id)
    : m_id(-1),
      m_siblingNode(this),
      m_pParent(parent),
      m_mainComponent(nullptr),
      m_mainOwned(0),
      m_numComponents(0),
      m_pEnvironment(environment),
      m_orientation(1.0f, 0.0f, 0.0f, 0.0f),
      m_position(0.0f, 0.0f, 0.0f),
      m_scale(1.0f, 1.0f, 1.0f),
      m_transformFlags(0),
      m_typeId(0),
      m_nameHash(0),
      m_lastBodyOrientation(1.0f, 0.0f, 0.0f, 0.0f),
      m_transformSet(0),
      m_inUpdate(0),
      m_dead(0),
      m_busy(0),
      m_updateStackDepth(0)
{
    // An entity built without a description keeps an empty, fully zeroed name, so strcmp and
    // strlen on m_name stay within the field.
    memset(m_name, 0, sizeof(m_name));
    m_id = id;
}

qmEntity::qmEntity(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : qmEntity(parent, environment, -1)
{
    // With a null desc the defaults stay: the origin, an identity orientation, unit scale and a
    // name hash of 0.
    if (desc) {
        PopulateDescMembers(desc);
        // PopulateDescMembers guarantees a terminator, so strlen is at most 31. WriteName hashes
        // the same way (same length rule and seed), so FindByNameHash matches names from either
        // path.
        m_nameHash = qmHash(m_name, strlen(m_name), QM_NAME_HASH_SEED);
    }
}

qmEntity::qmEntity(qmNetReplicaTag, qmEntity* parent, qmEnvironment* environment)
    : qmEntity(parent, environment, -1)
{
    // The replica is added as owned, so the cells delete it along with the entity.
    AddComponent(qmNetObject::GetReplicaUnderConstruction(), true);
}

qmEntity::~qmEntity()
{
    // Only an owned main component is deleted; an unowned one is left to whoever docked it.
    if (m_mainComponent && m_mainOwned)
        QM_DELETE(m_mainComponent);
    m_mainComponent = nullptr;
    m_mainOwned = 0;
    m_cells.Clear();
    // Each child is unlinked before its destructor runs, so the check at the end of that
    // destructor finds no list and leaves this list alone.
    while (qmEntity* child = m_children.GetFront()) {
        m_children.Remove(&child->m_siblingNode);
        child->Shutdown();
        QM_DELETE(child);
    }
    // Components added while the children went.
    m_cells.Clear();
    // An entity deleted while still linked takes its node out of the parent's list, so the list
    // never holds a node into freed memory.
    if (qmList<qmEntity>* list = m_siblingNode.GetList())
        list->Remove(&m_siblingNode);
}

void qmEntity::PopulateDescMembers(const void* desc)
{
    QM_ASSERT_TEXT(desc, "desc", "%s",
                   "qmEntity::PopulateDescMembers() Null description used, you will need to handle this in your "
                   "construtor");
    // After the assert, release builds return here with the defaults untouched.
    if (!desc)
        return;
    const u8* bytes = static_cast<const u8*>(desc);
    m_position.Set(ReadF32(bytes, kDescPosition), ReadF32(bytes, kDescPosition + 4), ReadF32(bytes, kDescPosition + 8));
    m_scale.Set(ReadF32(bytes, kDescScale), ReadF32(bytes, kDescScale + 4), ReadF32(bytes, kDescScale + 8));
    m_orientation = qmQuaternion(ReadF32(bytes, kDescOrientation), ReadF32(bytes, kDescOrientation + 4),
                                 ReadF32(bytes, kDescOrientation + 8), ReadF32(bytes, kDescOrientation + 12));
    // The whole fixed-size block, then a terminator the name may have lacked.
    memcpy(m_name, bytes + kDescName, kNameSize);
    QM_ASSERT_TEXT(m_name[kNameSize - 1] == 0, "desc name terminated", "%s",
                   "qmEntity::PopulateDescMembers() the name of the description is over 31 characters");
    // A 40-character name in the description ends up as its first 31 characters.
    m_name[kNameSize - 1] = 0;
}

// ---------------------------------------------------------------- container

bool qmEntity::AddComponent(qmComponent* component, bool owned)
{
    if (!component)
        return false;
    // The main component lives outside the cells, so a duplicate of it has to be caught here
    // before the cells see the component.
    const bool isMain = component == m_mainComponent;
    QM_ASSERT_TEXT(!isMain, "! HoldsComponent(component)", "%s",
                   "qmComponentContainer::AddComponent(ERROR) : the component is already held by this container");
    if (isMain)
        return false;
    // Dock and Undock change m_numComponents for the main component; for cell components the count
    // is passed along with the add.
    return m_cells.Add(this, component, owned, m_numComponents);
}

bool qmEntity::RemoveComponent(qmComponent* component)
{
    return m_cells.Remove(component, m_numComponents);
}

bool qmEntity::InsertComponentFront(qmComponent* component, bool owned)
{
    if (!component)
        return false;
    // With no used slot in front, a plain add already puts the component first.
    if (m_cells.GetFirstFreeIndex() == 0)
        return AddComponent(component, owned);
    // CanAdd is checked before OpenFront, so a refused component never shifts the components
    // already held.
    if (component == m_mainComponent || !m_cells.CanAdd(this, component))
        return AddComponent(component, owned);  // reports and refuses
    // OpenFront frees index 0, which AddComponent then fills as the first free slot.
    if (!m_cells.OpenFront())
        return false;
    return AddComponent(component, owned);
}

qmComponent* qmEntity::FindComponent(qmComponentTypeId id, s32 subId)
{
    // A zero type id matches nothing, so null is returned at once.
    if (!id)
        return nullptr;
    // The main component is tested first, so it wins over a cell component of the same type.
    if (qmComponentCells::Matches(m_mainComponent, id, subId, qmComponentCells::kMatch_IsType))
        return m_mainComponent;
    return m_cells.Find(id, subId, qmComponentCells::kMatch_IsType);
}

u32 qmEntity::FindComponents(qmComponent** out, u32 max, qmComponentTypeId id, s32 subId)
{
    if (!out || max == 0 || !id)
        return 0;
    u32 count = 0;
    if (qmComponentCells::Matches(m_mainComponent, id, subId, qmComponentCells::kMatch_IsType)) {
        out[count++] = m_mainComponent;
        // Example: with max 1 and a matching main component, 1 is returned and the cells are never
        // searched.
        if (count == max)
            return count;
    }
    // The cells write after the main component's entry and get only the room that is left (max -
    // count).
    return count + m_cells.FindAll(out + count, max - count, id, subId, qmComponentCells::kMatch_IsType);
}

qmEntity* qmEntity::FindChildById(s32 id, bool recursive)
{
    for (qmListNode<qmEntity>* node = m_children.GetHead(); node; node = node->GetNext())
        if (node->GetData()->m_id == id)
            return node->GetData();
    // Direct children are all checked before any recursion, so a direct child with the id wins
    // over a grandchild that comes earlier in the tree.
    if (recursive) {
        for (qmListNode<qmEntity>* node = m_children.GetHead(); node; node = node->GetNext())
            if (qmEntity* found = node->GetData()->FindChildById(id, true))
                return found;
    }
    return nullptr;
}

const qmEntity* qmEntity::FindChildById(s32 id, bool recursive) const
{
    // The search changes nothing, so the const overload forwards to the non-const one.
    return const_cast<qmEntity*>(this)->FindChildById(id, recursive);
}

// ---------------------------------------------------------------- life

void qmEntity::Shutdown() {}

void qmEntity::Update(f32 seconds)
{
    // The previous value is restored on exit, so an Update nested inside an outer walk does not
    // clear that walk's busy flag.
    const u8 wasBusy = m_busy;
    m_busy = 1;

    // An attached body follows its parent: snapped when the parent was
    // placed this frame, driven over the frame when the parent's body moved.
    if (m_mainComponent && m_pParent && (m_transformFlags & kTransform_Attached)) {
        // The parent's flag is still set here because a parent clears it only after its children
        // have updated, so a setter called on the parent this frame snaps the body straight to the
        // requested pose.
        if (m_pParent->m_transformSet) {
            m_mainComponent->SetPosition(m_requestedPosition);
            m_mainComponent->SetOrientation(m_lastBodyOrientation);
        } else if (m_pParent->HasBodyMoved()) {
            // The velocity that closes the gap in one step is the gap divided by the time; for
            // example a 2-unit gap over 0.5 s gives 4 units/s, added to the body through
            // Translate.
            if (seconds > 0.0f) {
                qmVec target, body, current;
                // Both the target and the body's current point go through the same conversion, so
                // the difference is a world-space gap.
                LocalToWorldPoint(target, m_requestedPosition);
                m_mainComponent->GetPosition(body);
                LocalToWorldPoint(current, body);
                Translate((target - current) / seconds);
            } else {
                // No time to move over: place it.
                m_mainComponent->SetPosition(m_requestedPosition);
            }
            m_mainComponent->SetOrientation(m_lastBodyOrientation);
        }
    }

    // With no components, the components' frame is never pushed or popped.
    if (m_numComponents != 0)
        UpdateComponents(seconds);

    // The children's frame is pushed only when there are children, and each child composes its own
    // frame on top of it.
    if (m_children.GetHead()) {
        qmVec position, scale;
        qmQuaternion orientation;
        ComputeUpdateTransform(position, orientation, scale);
        const bool pushed = PushFrame(position, orientation, scale, m_transformFlags);
        // A child may move itself or a sibling to another parent meanwhile;
        // nothing is deleted until the reaping.
        qmListNode<qmEntity>* node = m_children.GetHead();
        while (node) {
            qmListNode<qmEntity>* next = node->GetNext();
            node->GetData()->Update(seconds);
            // A child still in this list continues from its own next, read after the update so
            // siblings added during it are visited. A moved child falls back to the saved next if
            // that is still here; otherwise the walk ends and the remaining siblings wait for the
            // next frame.
            if (node->GetList() == &m_children)
                node = node->GetNext();
            else if (next && next->GetList() == &m_children)
                node = next;
            else
                node = nullptr;
        }
        if (pushed)
            qmFoundationStack::Pop();
    }

    // Cleared only after the children ran, so their body follow above saw this frame's setter.
    m_transformSet = 0;
    if (m_mainComponent) {
        // This snapshot is what HasBodyMoved compares against next frame, and its orientation is
        // what the body gets back when it follows its parent.
        m_mainComponent->GetPosition(m_lastBodyPosition);
        m_mainComponent->GetOrientation(m_lastBodyOrientation);
    }
    m_busy = wasBusy;
}

void qmEntity::UpdateComponents(f32 seconds)
{
    qmVec position, scale;
    qmQuaternion orientation;
    ComputeUpdateTransform(position, orientation, scale);
    const bool pushed = PushFrame(position, orientation, scale, m_transformFlags);
    // The depth after the push tells OnTransformSet that the top of the stack is still this frame.
    // It is 0 when the push was refused, so setters then replace nothing. The outer value is
    // restored at the end for nested updates.
    const s32 outerDepth = m_updateStackDepth;
    m_updateStackDepth = pushed ? qmFoundationStack::GetDepth() : 0;
    const u8 wasInUpdate = m_inUpdate;
    // OnTransformSet replaces the frame only while this flag is set.
    m_inUpdate = 1;

    if (m_mainComponent)
        m_mainComponent->Update(seconds);
    // The main component always updates before any cell component.
    m_cells.UpdateAll(seconds);

    m_inUpdate = wasInUpdate;
    if (pushed)
        qmFoundationStack::Pop();
    m_updateStackDepth = outerDepth;
}

void qmEntity::UpdateComponentsInFrame(f32 seconds, const qmVec& position, const qmQuaternion& orientation,
                                       const qmVec& scale, bool main, bool listed)
{
    const bool pushed = PushFrame(position, orientation, scale, m_transformFlags);
    const s32 outerDepth = m_updateStackDepth;
    // Depth 0 keeps setters from swapping the caller's chosen frame for one recomputed from the
    // entity's transform.
    m_updateStackDepth = 0;
    const u8 wasInUpdate = m_inUpdate;
    m_inUpdate = 1;

    if (main && m_mainComponent)
        m_mainComponent->Update(seconds);
    if (listed)
        m_cells.UpdateAll(seconds);

    m_inUpdate = wasInUpdate;
    if (pushed)
        qmFoundationStack::Pop();
    m_updateStackDepth = outerDepth;
}

void qmEntity::ReapDeadChildren()
{
    const u8 wasBusy = m_busy;
    // Busy is set so that a RemoveChild(destroy) made from a Shutdown during the walk only marks
    // the child dead.
    m_busy = 1;
    qmListNode<qmEntity>* node = m_children.GetHead();
    while (node) {
        qmEntity* child = node->GetData();
        // Recursing first deletes the deepest dead entities before their parents are looked at.
        child->ReapDeadChildren();
        if (!child->m_dead) {
            // If the child's own reaping moved its node out of this list, the walk stops here.
            node = node->GetList() == &m_children ? node->GetNext() : nullptr;
            continue;
        }
        child->Shutdown();
        // The next node is read before the Remove, since the node is freed along with the child.
        qmListNode<qmEntity>* next = nullptr;
        // A dead child whose node left this list is still deleted; its destructor unlinks it from
        // whichever list holds it.
        if (node->GetList() == &m_children) {
            next = node->GetNext();
            m_children.Remove(node);
        }
        QM_DELETE(child);
        node = next;
    }
    m_busy = wasBusy;
}

void qmEntity::OnBodyContact(const qmPhysicsContact&) {}

void qmEntity::OnCollision(qmEntity* other, const qmPhysicsContact& contact)
{
    // GetComponent takes the first match in FindComponent order (main component first, then the
    // cells), so only that one actor hears of the contact.
    if (qmPhysicsActorCharacterComponent* actor = GetComponent<qmPhysicsActorCharacterComponent>(this))
        actor->OnCharacterContact(other, contact);
}

void qmEntity::WriteName(const char* name)
{
    QM_ASSERT(name);
    if (!name)
        return;
    // Measured within the field before anything is copied.
    size_t length = strnlen(name, kNameSize);
    QM_ASSERT_TEXT(length < kNameSize, "strlen(name) < 32", "%s",
                   "qmEntity::WriteName received a string that's over 32 characters");
    // Example: a 40-character name gives strnlen 32, which is cut to 31 characters.
    if (length >= kNameSize)
        length = kNameSize - 1;
    // Zeroing the whole field supplies the terminator the memcpy does not copy and clears the tail
    // of any longer previous name.
    memset(m_name, 0, sizeof(m_name));
    memcpy(m_name, name, length);
    // The hash covers the stored, possibly shortened name with the same seed as the description
    // path.
    m_nameHash = qmHash(m_name, length, QM_NAME_HASH_SEED);
}

void qmEntity::NetUnpack(qmNetObject*) {}

void qmEntity::NetPack(qmNetObject*) {}

void qmEntity::Kill(int)
{
    // OnKill runs before the flag is set, so overrides still see IsDead() as false.
    OnKill();
    m_dead = 1;
}

void qmEntity::OnKill() {}

// ---------------------------------------------------------------- tree

bool qmEntity::IsAncestorOrSelf(const qmEntity* entity) const
{
    // The walk goes up through the parents; finding the child among them means that adding it
    // would close a loop.
    for (const qmEntity* e = this; e; e = e->m_pParent)
        if (e == entity)
            return true;
    return false;
}

bool qmEntity::IsTreeBusy() const
{
    // Any busy ancestor counts, because its walk may hold a pointer into this subtree.
    for (const qmEntity* e = this; e; e = e->m_pParent)
        if (e->m_busy)
            return true;
    return false;
}

void qmEntity::AddChild(qmEntity* child)
{
    QM_ASSERT(child);
    if (!child)
        return;
    const bool cycle = IsAncestorOrSelf(child);
    QM_ASSERT_TEXT(!cycle, "! IsAncestorOrSelf(child)", "%s",
                   "qmEntity::AddChild(ERROR) : an entity cannot become a child of itself or of its descendants");
    if (cycle)
        return;
    // A child linked in any list is refused, including this entity's own, so adding an existing
    // child a second time fails.
    const bool linked = child->m_siblingNode.GetList() != nullptr;
    QM_ASSERT_TEXT(!linked, "child->m_siblingNode.m_pList == NULL", "%s",
                   "qmEntity::AddChild(ERROR) : the entity is still the child of another entity");
    if (linked)
        return;
    m_children.PushBack(&child->m_siblingNode);
    // The constructor only stores a parent; the parent is set for real here, once the node is
    // linked.
    child->m_pParent = this;
}

void qmEntity::RemoveChild(qmEntity* child, bool destroy)
{
    QM_ASSERT(child);
    if (!child)
        return;
    // Only a child in this entity's own list can be removed through it.
    const bool mine = child->m_siblingNode.GetList() == &m_children;
    QM_ASSERT_TEXT(mine, "child->m_siblingNode.m_pList == &m_children", "%s",
                   "qmEntity::RemoveChild(ERROR) : the entity is not a child of this entity");
    if (!mine)
        return;
    // Deleting now would free a node that a walk up the tree may still hold. The child stays
    // linked with its parent and is deleted by the next ReapDeadChildren.
    if (destroy && (IsTreeBusy() || child->m_busy)) {
        // The tree is walking its children: reaped after the walk.
        child->m_dead = 1;
        return;
    }
    m_children.Remove(&child->m_siblingNode);
    if (destroy) {
        child->Shutdown();
        QM_DELETE(child);
    } else {
        // A removed, not destroyed child belongs to the caller now; a null parent also stops
        // HasParentChain from using the old parent.
        child->m_pParent = nullptr;
    }
}

qmEntity* qmEntity::GetNextSibling() const
{
    qmListNode<qmEntity>* next = m_siblingNode.GetNext();
    // The last child has no next node, so null is returned.
    return next ? next->GetData() : nullptr;
}

qmEntity* qmEntity::FindByTypeId(s32 type)
{
    // The entity is tested before its children: a pre-order, depth-first search.
    if (m_typeId == type)
        return this;
    for (qmListNode<qmEntity>* node = m_children.GetHead(); node; node = node->GetNext())
        if (qmEntity* found = node->GetData()->FindByTypeId(type))
            return found;
    return nullptr;
}

qmEntity* qmEntity::FindByNameHash(u32 hash)
{
    // Different names can share a hash, so HasName is the exact test.
    if (m_nameHash == hash)
        return this;
    for (qmListNode<qmEntity>* node = m_children.GetHead(); node; node = node->GetNext())
        if (qmEntity* found = node->GetData()->FindByNameHash(hash))
            return found;
    return nullptr;
}

bool qmEntity::HasName(const char* name) const
{
    // A null name is never a match; otherwise the whole stored name is compared.
    return name && strcmp(m_name, name) == 0;
}

// ---------------------------------------------------------------- main component

bool qmEntity::Dock(qmPhysicsComponent* component, bool owned)
{
    if (!component)
        return false;
    // With a body already docked, another physics component becomes an ordinary cell component.
    if (m_mainComponent)
        return AddComponent(component, owned);
    // A component the cells would refuse is not docked either.
    if (!m_cells.CanAdd(this, component))
        return false;
    QM_ASSERT_TEXT(component->HasBody(), "component->IsInitialized()", "%s",
                   "qmEntity::Dock(ERROR) : A physics component being docked as the main component must have alread "
                   "been initialized");
    // The entity keeps its place: for example, stored (3,4,0) puts the body at (3,4,0) and leaves
    // an offset of (0,0,0), and GetLocalPart still gives body + offset = (3,4,0).
    component->SetPosition(m_position);
    // From now on the stored position is an offset from the body.
    m_position.Set(0.0f, 0.0f, 0.0f);
    m_mainOwned = owned ? 1 : 0;
    m_mainComponent = component;
    // The owner is set before OnDock, so the callback sees this entity.
    component->SetOwner(this);
    component->OnDock();
    ++m_numComponents;
    return true;
}

bool qmEntity::Undock(qmComponent* component)
{
    if (!component)
        return false;
    if (component != m_mainComponent)
        return RemoveComponent(component);
    qmPhysicsComponent* main = m_mainComponent;
    // OnUndock runs while the owner is still set. The component is never deleted here, even when
    // it was owned, because ownership goes back to the caller.
    main->OnUndock();
    main->SetOwner(nullptr);
    qmVec body;
    main->GetPosition(body);
    // This reverses Dock: body (3,4,0) plus offset (0,0,1) gives a stored position of (3,4,1).
    m_position += body;
    m_mainComponent = nullptr;
    m_mainOwned = 0;
    QM_ASSERT(m_numComponents != 0);
    if (m_numComponents != 0)
        --m_numComponents;
    return true;
}

// ---------------------------------------------------------------- collision masks

void qmEntity::SetCollideAsAndWith(u64 collideAs, u64 collideWith)
{
    QM_ASSERT_TEXT(m_mainComponent != nullptr, "m_mainComponent != NULL", "%s",
                   "qmEntity::SetCollideAsAndWith(ERROR) : Must have a main component to set an entity's collide mask");
    if (!m_mainComponent)
        return;
    // Both masks go to the component together as one qmCollisionMask, which is why the single-mask
    // setters read the other mask and write it back.
    m_mainComponent->SetCollisionMask(qmCollisionMask(collideAs, collideWith));
}

void qmEntity::SetCollideAs(u64 mask)
{
    SetCollideAsAndWith(mask, GetCollideWith());
}

void qmEntity::SetCollideWith(u64 mask)
{
    SetCollideAsAndWith(GetCollideAs(), mask);
}

void qmEntity::AddCollideAs(u64 mask)
{
    // Without a main component the Add and Remove forms do nothing and raise no report, unlike the
    // Set forms.
    if (m_mainComponent)
        SetCollideAsAndWith(GetCollideAs() | mask, GetCollideWith());
}

void qmEntity::AddCollideWith(u64 mask)
{
    if (m_mainComponent)
        SetCollideAsAndWith(GetCollideAs(), GetCollideWith() | mask);
}

void qmEntity::RemoveCollideAs(u64 mask)
{
    // Example: collide-as 0b1011 with mask 0b0010 becomes 0b1001.
    if (m_mainComponent)
        SetCollideAsAndWith(GetCollideAs() & ~mask, GetCollideWith());
}

void qmEntity::RemoveCollideWith(u64 mask)
{
    if (m_mainComponent)
        SetCollideAsAndWith(GetCollideAs(), GetCollideWith() & ~mask);
}

u64 qmEntity::GetCollideAs() const
{
    return m_mainComponent ? m_mainComponent->GetCollideAs() : 0;
}

u64 qmEntity::GetCollideWith() const
{
    return m_mainComponent ? m_mainComponent->GetCollideWith() : 0;
}

// ---------------------------------------------------------------- transform

void qmEntity::GetPosition(qmVec& out) const
{
    if (m_mainComponent)
        m_mainComponent->GetPosition(out);
    else
        out = m_position;
}

void qmEntity::GetOrientation(qmQuaternion& out) const
{
    if (m_mainComponent)
        m_mainComponent->GetOrientation(out);
    else
        out = m_orientation;
}

void qmEntity::OnTransformSet()
{
    m_transformSet = 1;
    // Components updated later in this pass see the new transform; only the
    // components' own frame is replaced.
    if (m_inUpdate && m_updateStackDepth != 0 && qmFoundationStack::GetDepth() == m_updateStackDepth) {
        // The components' frame is popped and pushed again, recomputed from the new values.
        qmFoundationStack::Pop();
        qmVec position, scale;
        qmQuaternion orientation;
        ComputeUpdateTransform(position, orientation, scale);
        PushFrame(position, orientation, scale, m_transformFlags);
    }
}

void qmEntity::SetPosition(const qmVec& position)
{
    // The requested position is kept even when docked, because Update uses it to snap or drive the
    // body after its parent.
    m_requestedPosition = position;
    if (m_mainComponent)
        m_mainComponent->SetPosition(position);
    else
        m_position = position;
    OnTransformSet();
}

void qmEntity::SetPlanePosition(const qmVec& position)
{
    // Example: (5,6,7) while docked puts the body at (5,6,0) and the offset at (0,0,7), so
    // GetLocalPart gives (5,6,7).
    const qmVec plane(position.x, position.y, 0.0f);
    m_requestedPosition = plane;
    if (m_mainComponent) {
        m_mainComponent->SetPosition(plane);
        m_position.Set(0.0f, 0.0f, position.z);
    } else {
        m_position = position;
    }
    OnTransformSet();
}

void qmEntity::SetLocalPosition(const qmVec& position)
{
    // When docked this writes only the offset; neither the body nor m_requestedPosition changes.
    m_position = position;
    OnTransformSet();
}

void qmEntity::Translate(const qmVec& delta)
{
    if (m_mainComponent)
        m_mainComponent->AddVelocity(delta);
    else
        m_position += delta;
    OnTransformSet();
}

void qmEntity::SetScale(const qmVec& scale)
{
    m_scale = scale;
    OnTransformSet();
}

void qmEntity::SetOrientation(const qmQuaternion& orientation)
{
    // When docked this orientation is multiplied with the body's in GetLocalPart, while
    // GetOrientation still returns the body's orientation alone.
    m_orientation = orientation;
    OnTransformSet();
}

bool qmEntity::HasBodyMoved() const
{
    // A body moved by a setter this frame does not count as moved, and there is nothing to compare
    // without a body.
    if (m_transformSet || !m_mainComponent)
        return false;
    qmVec position;
    qmQuaternion orientation;
    m_mainComponent->GetPosition(position);
    m_mainComponent->GetOrientation(orientation);
    // Any exact difference from the end-of-update snapshot counts, however small.
    return position != m_lastBodyPosition || orientation != m_lastBodyOrientation;
}

// ---------------------------------------------------------------- world space

void qmEntity::ComputeUpdateTransform(qmVec& position, qmQuaternion& orientation, qmVec& scale) const
{
    GetLocalPart(position, orientation, true);
    scale = m_scale;
}

void qmEntity::GetLocalPart(qmVec& position, qmQuaternion& orientation, bool includeBody) const
{
    position = m_position;
    orientation = m_orientation;
    if (!m_mainComponent)
        return;
    qmVec body;
    qmQuaternion bodyOrientation;
    m_mainComponent->GetPosition(body);
    m_mainComponent->GetOrientation(bodyOrientation);
    if (includeBody) {
        // The offset is added without being rotated: body (3,4,0) and offset (0,0,1) give (3,4,1)
        // for any orientation.
        position = body + m_position;
        orientation = Product(m_orientation, bodyOrientation);
    } else {
        // Without the body, the stored offset and orientation are ignored and the body's pose is
        // returned as it is.
        position = body;
        orientation = bodyOrientation;
    }
}

bool qmEntity::HasParentChain() const
{
    // A parent alone is not enough; the attached bit must also be set.
    return m_pParent && (m_transformFlags & kTransform_Attached);
}

namespace {

// The local frame composed with the parent's world frame under the flags,
// through the foundation stack. When the stack is full (reported by the
// stack) the local frame is returned unchanged.
void ComposeOnStack(const qmVec& parentPosition, const qmQuaternion& parentRotation, const qmVec& parentScale,
                    u32 flags, qmVec& position, qmQuaternion& orientation, qmVec& scale)
{
    // The parent's world frame goes in with flags 0 as the base, and the local frame composes onto
    // it under the entity's flags.
    const bool parentPushed = PushFrame(parentPosition, parentRotation, parentScale, 0);
    // The local frame is not tried when the parent's frame was refused.
    const bool localPushed = parentPushed && PushFrame(position, orientation, scale, flags);
    if (localPushed) {
        // The composed top replaces the local values before both frames are popped, leaving the
        // stack as it was.
        qmFoundationStack::GetTop(position, orientation, scale);
        qmFoundationStack::Pop();
    }
    if (parentPushed)
        qmFoundationStack::Pop();
}

}  // namespace

void qmEntity::GetWorldTransformFull(qmVec& position, qmQuaternion& orientation, qmVec& scale, bool includeBody) const
{
    GetLocalPart(position, orientation, includeBody);
    scale = m_scale;
    // Each ancestor up the chain adds its frame only while the entity below it is attached.
    if (!HasParentChain())
        return;
    qmVec parentPosition, parentScale;
    qmQuaternion parentRotation;
    // The parent always includes its body, whatever the caller asked for this entity.
    m_pParent->GetWorldTransformFull(parentPosition, parentRotation, parentScale, true);
    ComposeOnStack(parentPosition, parentRotation, parentScale, m_transformFlags, position, orientation, scale);
}

void qmEntity::GetWorldTransform(qmVec& position, qmQuaternion& orientation, qmVec& scale) const
{
    GetLocalPart(position, orientation, true);
    scale = m_scale;
    // Unlike GetWorldTransformFull, any non-zero flag uses the parent: flags 0x01 without 0x80
    // compose here but not there.
    if (!m_pParent || m_transformFlags == 0)
        return;
    // The parent's frame as the tree's update composes it.
    qmVec parentPosition, parentScale;
    qmQuaternion parentRotation;
    m_pParent->GetWorldTransform(parentPosition, parentRotation, parentScale);
    ComposeOnStack(parentPosition, parentRotation, parentScale, m_transformFlags, position, orientation, scale);
}

void qmEntity::GetWorldPositionOnly(qmVec& out) const
{
    qmQuaternion orientation;
    qmVec scale;
    // Only the position is kept; the orientation and scale are scratch.
    GetWorldTransform(out, orientation, scale);
}

void qmEntity::LocalToWorldPoint(qmVec& out, const qmVec& point) const
{
    if (!HasParentChain()) {
        out = point;
        return;
    }
    qmVec parentPosition, parentScale;
    qmQuaternion parentRotation;
    m_pParent->GetWorldTransformFull(parentPosition, parentRotation, parentScale, true);
    qmQuaternion rotation;
    qmVec scale(1.0f, 1.0f, 1.0f);
    out = point;
    // The point is composed as a frame's position with unit scale, and only the position is
    // written to out; the rotation and scale are scratch.
    ComposeOnStack(parentPosition, parentRotation, parentScale, m_transformFlags, out, rotation, scale);
}

void qmEntity::GetWorldPosition(qmVec& out, bool includeOffset) const
{
    // includeOffset matters only when docked; without a body the stored position is converted as
    // it is.
    qmVec local = m_position;
    if (m_mainComponent) {
        m_mainComponent->GetPosition(local);
        if (includeOffset)
            local += m_position;
    }
    LocalToWorldPoint(out, local);
}

void qmEntity::WorldToLocalPoint(qmVec& out, const qmVec& point) const
{
    out = point;
    if (!HasParentChain())
        return;
    qmVec parentPosition, parentScale;
    qmQuaternion parentRotation;
    m_pParent->GetWorldTransformFull(parentPosition, parentRotation, parentScale, true);
    // The parent's frame is undone in turn: position, then rotation, then scale, each only when
    // inherited. Example: parent at (10,0,0) with scale 2 and world (14,0,0) gives (4,0,0), then
    // (2,0,0).
    if (m_transformFlags & kTransform_InheritPosition)
        out -= parentPosition;
    if ((m_transformFlags & kTransform_InheritRotation) && !(m_transformFlags & kTransform_NoRotatePosition))
        qmQuaternion::RotateVector(Conjugate(parentRotation), out, out);
    if ((m_transformFlags & kTransform_InheritScale) && !(m_transformFlags & kTransform_NoScalePosition)) {
        // A zero scale has no inverse: that coordinate is kept.
        if (parentScale.x != 0.0f)
            out.x /= parentScale.x;
        if (parentScale.y != 0.0f)
            out.y /= parentScale.y;
        if (parentScale.z != 0.0f)
            out.z /= parentScale.z;
    }
}

void qmEntity::LocalToWorldRotation(qmQuaternion& out, const qmQuaternion& q) const
{
    if (!HasParentChain() || !(m_transformFlags & kTransform_InheritRotation)) {
        out = q;
        return;
    }
    qmVec parentPosition, parentScale;
    qmQuaternion parentRotation;
    m_pParent->GetWorldTransformFull(parentPosition, parentRotation, parentScale, true);
    // The parent's rotation comes first in the product: world = parent × local.
    out = Product(parentRotation, q);
}

void qmEntity::WorldToLocalRotation(qmQuaternion& out, const qmQuaternion& q) const
{
    if (!HasParentChain() || !(m_transformFlags & kTransform_InheritRotation)) {
        out = q;
        return;
    }
    qmVec parentPosition, parentScale;
    qmQuaternion parentRotation;
    m_pParent->GetWorldTransformFull(parentPosition, parentRotation, parentScale, true);
    // Multiplying by the conjugate reverses LocalToWorldRotation for a unit parent rotation.
    out = Product(Conjugate(parentRotation), q);
}
