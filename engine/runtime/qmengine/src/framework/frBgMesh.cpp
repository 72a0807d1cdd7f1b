/*
 * Background meshes: each one loads a static or animated model from its description and joins a
 * process-wide list that FindByName and FindAllByName search. A static mesh that does not scroll
 * is placed once, with two fixed-length updates, and is then left out of the component list; Park
 * can then take it out of the tree into a GrooveGroup keyed by groove manager and groove index.
 * Once a frame, UpdateGrooveOffsets re-places a group's parked meshes when that groove's offset
 * changes. EnsureDocked undoes parking. A group is freed when its last mesh leaves it, so s_groups
 * holds no empty groups.
 */
#include "framework/frBgMesh.h"

#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "framework/frEnvironment.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEnvironment.h"
#include "math/qmFoundationStack.h"
#include "memory/qmMemory.h"
#include "render/qmAnimMesh.h"
#include "render/qmGrooveManager.h"
#include "render/qmStaticMesh.h"

// Every constructed mesh is linked here until its destructor runs; FindAllByName walks it head
// first.
qmList<frBgMesh> frBgMesh::s_list;
// Groups exist only while they hold at least one parked mesh: Park creates them and
// LeaveParkedList frees them.
qmList<frBgMesh::GrooveGroup> frBgMesh::s_groups;

namespace {

// Meshes are placed with one frame of this length.
const f32 kPlaceSeconds = 0.016666668f;

// The frame parked meshes are placed under: they hang under the root
// entity, whose frame is the identity.
class BgMeshRootFrame {
public:
    BgMeshRootFrame() { qmFoundationStack::Push(qmVec(), qmQuaternion(), qmVec(1.0f, 1.0f, 1.0f), 0); }
    ~BgMeshRootFrame() { qmFoundationStack::Pop(); }
};

}  // namespace

// Only meshes constructed after this call are affected, because the constructor hands the passes
// to the model when it loads it.
void frBgMesh::SetGlobals(qmRenderPass* opaquePass, qmRenderPass* translucentPass)
{
    s_pOpaquePass = opaquePass;
    s_pTranslucentPass = translucentPass;
}

frBgMesh::frBgMesh(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frEntity(desc, parent, environment),
      m_static(1),
      m_meshName{},
      m_dofMultiplier(1.0f),
      m_desc(desc),
      m_listNode(this),
      m_animMesh(nullptr),
      m_staticMesh(nullptr),
      m_meshDocked(0),
      m_inTree(1),
      m_lightFlags{},
      m_tintAlphaOn(0),
      m_tintRgb{1.0f, 1.0f, 1.0f},
      m_shadingIndex(0),
      m_scrollVelocity{0.0f, 0.0f},
      m_drawFlagSwitch(0),
      m_shadingValue(0.0f),
      m_spare(0),
      m_parkedNode(this),
      m_lightMask(0),
      m_tint{1.0f, 1.0f, 1.0f, 0.0f},
      m_modelName{}
{
    // The opaque pass must be installed before any mesh is built; the translucent pass may be
    // null.
    QM_ASSERT_TEXT(s_pOpaquePass != nullptr, "s_pOpaquePass != NULL");
    SetId(1);
    PopulateDescMembers(desc);
    s_list.PushBack(&m_listNode);

    // Packs the four description flags into bits 0 to 3, so flags {1,0,1,0} give the mask 1|4 = 5.
    m_lightMask = (m_lightFlags[0] ? 1u : 0u) | (m_lightFlags[1] ? 2u : 0u) | (m_lightFlags[2] ? 4u : 0u) |
                  (m_lightFlags[3] ? 8u : 0u);
    m_tint[0] = m_tintRgb[0];
    m_tint[1] = m_tintRgb[1];
    m_tint[2] = m_tintRgb[2];
    // The alpha slot is a switch: 1 when the description turns tint alpha on, else 0.
    m_tint[3] = m_tintAlphaOn ? 1.0f : 0.0f;

    // With no environment the package is empty.
    const frEnvironment* env = environment ? environment->AsFrEnvironment() : nullptr;
    const char* package = env ? env->GetEnvPakName() : "";
    // A name that already contains ':' is used as it stands; otherwise "rock" in package "env01"
    // becomes "env01:rock.gr2". Either way snprintf truncates the result to the 72-byte buffer.
    if (std::strchr(m_meshName, ':'))
        std::snprintf(m_modelName, sizeof(m_modelName), "%s", m_meshName);
    else
        std::snprintf(m_modelName, sizeof(m_modelName), "%s:%s.gr2", package, m_meshName);

    const u8 shading = static_cast<u8>(m_shadingIndex);
    if (m_static) {
        m_staticMesh = QM_NEW(g_engineHeap) qmStaticMesh(m_modelName, s_pOpaquePass, s_pTranslucentPass, false);
        if (!m_staticMesh)
            return;
        m_staticMesh->SetLightMask(m_lightMask);
        m_staticMesh->SetDofMultiplier(m_dofMultiplier);
        m_staticMesh->SetLightTint(m_tint[0], m_tint[1], m_tint[2], m_tint[3]);
        m_staticMesh->SetShadingIndex(shading);
        m_staticMesh->SetShadingValue(m_shadingValue);
        if (m_drawFlagSwitch)
            m_staticMesh->SetDrawFlags(1, true);
        // A static mesh that does not scroll is placed once by two updates and left out of the
        // component list (m_meshDocked stays 0), which is what makes Park accept it. A scrolling
        // mesh stays docked so that it is updated every frame.
        if (m_scrollVelocity[0] == 0.0f && m_scrollVelocity[1] == 0.0f) {
            Replace(2);
        } else {
            m_staticMesh->SetScrollEnabled(true);
            m_staticMesh->SetScrollVelocity(m_scrollVelocity[0], m_scrollVelocity[1], 0.0f);
            AddComponent(m_staticMesh, false);
            m_meshDocked = 1;
        }
        return;
    }
    // Animated meshes are never parked: they start playing at once and stay docked. If
    // AddComponent refuses the mesh, it is deleted here.
    m_animMesh = QM_NEW(g_engineHeap) qmAnimMesh(m_modelName, s_pOpaquePass, s_pTranslucentPass, nullptr, 0, false);
    if (!m_animMesh)
        return;
    m_animMesh->PlayAnimation(0, 0, 0.0f, 1.0f, 0.0f);
    m_animMesh->SetLightMask(m_lightMask);
    m_animMesh->SetDofMultiplier(m_dofMultiplier);
    m_animMesh->SetLightTint(m_tint[0], m_tint[1], m_tint[2], m_tint[3]);
    m_animMesh->SetShadingIndex(shading);
    m_animMesh->SetShadingValue(m_shadingValue);
    if (m_drawFlagSwitch)
        m_animMesh->SetDrawFlags(1, true);
    if (AddComponent(m_animMesh, true))
        m_meshDocked = 1;
    else
        QM_DELETE(m_animMesh);
}

// Removal from s_list is checked because the node may never have been linked. The static mesh is
// taken out of the component list only if it is docked, and then deleted. LeaveParkedList runs
// last, so that a group this mesh empties is freed.
frBgMesh::~frBgMesh()
{
    if (m_listNode.GetList())
        s_list.Remove(&m_listNode);
    if (m_staticMesh) {
        if (m_meshDocked)
            RemoveComponent(m_staticMesh);
        QM_DELETE(m_staticMesh);
        m_staticMesh = nullptr;
    }
    LeaveParkedList();
}

void frBgMesh::PopulateDescMembers(const void* desc)
{
    // A description of another type leaves every member at its constructor default.
    if (!qmCheckDesc(desc, "frBgMesh"))
        return;
    frBgMeshDesc part;
    ReadDescPart(part, desc);
    m_static = part.isStatic;
    std::memcpy(m_meshName, part.meshName, sizeof(m_meshName));
    // Forces termination so that strchr, snprintf and strcmp see at most 31 characters even when
    // the description fills the field.
    m_meshName[kMeshNameSize - 1] = 0;
    m_dofMultiplier = part.depthOfField;
    for (u32 i = 0; i < 4; ++i)
        m_lightFlags[i] = part.groupFlags[i] ? 1 : 0;
    m_tintAlphaOn = part.tintAlphaOn;
    for (u32 i = 0; i < 3; ++i)
        m_tintRgb[i] = part.tint[i];
    m_shadingIndex = part.shadingIndex;
    m_scrollVelocity[0] = part.scrollVelocity[0];
    m_scrollVelocity[1] = part.scrollVelocity[1];
    m_drawFlagSwitch = part.drawFlagSwitch;
    m_shadingValue = part.shadingValue;
    m_spare = part.spare;
}

void frBgMesh::Update(f32 seconds) { qmEntity::Update(seconds); }

// Does nothing without a static mesh. The mesh is a component only for these updates. The scoped
// frame keeps the identity root frame pushed while they run and pops it before the component is
// removed. Afterwards the mesh is left undocked, ready to be parked.
void frBgMesh::Replace(u32 updates)
{
    if (!m_staticMesh)
        return;
    AddComponent(m_staticMesh, false);
    {
        BgMeshRootFrame frame;
        for (u32 i = 0; i < updates; ++i)
            Update(kPlaceSeconds);
    }
    RemoveComponent(m_staticMesh);
    m_meshDocked = 0;
}

frBgMesh* frBgMesh::FindByName(const char* name)
{
    frBgMesh* found = nullptr;
    // A maximum of 1 stops the search at the first match in list order.
    FindAllByName(name, &found, 1);
    return found;
}

u32 frBgMesh::FindAllByName(const char* name, frBgMesh** out, u32 max)
{
    // A null name or output array yields 0, and so does max 0, since the loop condition fails at
    // once.
    if (!name || !out)
        return 0;
    u32 count = 0;
    for (qmListNode<frBgMesh>* node = s_list.GetHead(); node && count < max; node = node->GetNext())
        if (std::strcmp(node->GetData()->m_meshName, name) == 0)
            out[count++] = node->GetData();
    return count;
}

// A linear search over the groups. Groups are matched on both the manager pointer and the index,
// so the same index under two managers gives two groups.
frBgMesh::GrooveGroup* frBgMesh::FindGroup(qmGrooveManager* grooveManager, s32 grooveIndex)
{
    for (qmListNode<GrooveGroup>* node = s_groups.GetHead(); node; node = node->GetNext())
        if (node->GetData()->grooveManager == grooveManager && node->GetData()->grooveIndex == grooveIndex)
            return node->GetData();
    return nullptr;
}

void frBgMesh::Park()
{
    // Only meshes that are undocked and still in the tree can be parked. Docked meshes and meshes
    // that are already out of the tree are left alone.
    if (m_meshDocked || !m_inTree)
        return;
    QM_ASSERT_TEXT(m_parkedNode.GetList() == nullptr, "m_undockedListNode.m_list == NULL");
    QM_ASSERT_TEXT(GetEnvironment() != nullptr, "GetEnvironment()");
    QM_ASSERT_TEXT(GetGrooveIndex() != -1, "GetGrooveIndex() != -1");
    // Repeats the asserted checks so that builds without assertions also return early.
    if (m_parkedNode.GetList() || !GetEnvironment() || GetGrooveIndex() == -1)
        return;
    qmGrooveManager* grooveManager = frEnvironment::GetGrooveManager();
    GrooveGroup* group = FindGroup(grooveManager, GetGrooveIndex());
    if (!group) {
        group = QM_NEW(g_engineHeap) GrooveGroup();
        if (!group)
            return;
        group->grooveManager = grooveManager;
        group->grooveIndex = GetGrooveIndex();
        // Seeds lastOffset from the manager when the index is in range. The first
        // UpdateGrooveOffsets call then re-places nothing unless the offset has moved since
        // parking.
        if (grooveManager && grooveManager->IsSetup() &&
            static_cast<u32>(GetGrooveIndex()) < grooveManager->GetGrooveCount())
            group->lastOffset = grooveManager->GetOffset(static_cast<u32>(GetGrooveIndex()));
        s_groups.PushBack(&group->node);
    }
    // The mesh is detached only when its parent is the environment's root. It is marked out of the
    // tree either way.
    if (qmEntity* root = GetEnvironment()->GetRootEntity())
        if (GetParent() == root)
            root->RemoveChild(this, false);
    m_inTree = 0;
    group->parked.PushBack(&m_parkedNode);
}

void frBgMesh::LeaveParkedList()
{
    qmList<frBgMesh>* list = m_parkedNode.GetList();
    if (!list)
        return;
    GrooveGroup* owner = nullptr;
    // The owning group is found by comparing the address of its parked list with the list this
    // node is in.
    for (qmListNode<GrooveGroup>* node = s_groups.GetHead(); node && !owner; node = node->GetNext())
        if (&node->GetData()->parked == list)
            owner = node->GetData();
    QM_ASSERT_TEXT(owner != nullptr, "false");
    list->Remove(&m_parkedNode);
    // An emptied group is unlinked and freed, so FindGroup never returns an empty group.
    if (owner && owner->parked.GetSize() == 0) {
        s_groups.Remove(&owner->node);
        QM_DELETE(owner);
    }
}

// Works in two independent steps: first back under the root and off the parked list, then the
// static mesh is re-added as a component if it is not already docked.
void frBgMesh::EnsureDocked()
{
    if (!m_inTree) {
        QM_ASSERT_TEXT(m_parkedNode.GetList() != nullptr, "m_undockedListNode.m_list");
        if (GetEnvironment())
            if (qmEntity* root = GetEnvironment()->GetRootEntity())
                root->AddChild(this);
        m_inTree = 1;
        // This must follow the re-parenting, because it needs the node still linked to find its
        // group.
        LeaveParkedList();
    }
    if (!m_meshDocked && m_staticMesh) {
        AddComponent(m_staticMesh, false);
        m_meshDocked = 1;
    }
}

// A group without a manager, or with a manager that is not set up, is skipped. Offsets are
// compared exactly, so any change, however small, re-places every parked mesh in that group with
// one update.
void frBgMesh::UpdateGrooveOffsets()
{
    for (qmListNode<GrooveGroup>* node = s_groups.GetHead(); node; node = node->GetNext()) {
        GrooveGroup* group = node->GetData();
        qmGrooveManager* grooveManager = group->grooveManager;
        if (!grooveManager)
            continue;
        QM_ASSERT_TEXT(grooveManager->IsSetup(), "m_setup");
        if (!grooveManager->IsSetup())
            continue;
        const qmVec offset = grooveManager->GetOffset(static_cast<u32>(group->grooveIndex));
        if (offset == group->lastOffset)
            continue;
        group->lastOffset = offset;
        for (qmListNode<frBgMesh>* mesh = group->parked.GetHead(); mesh; mesh = mesh->GetNext())
            mesh->GetData()->Replace(1);
    }
}

void frBgMesh::DestroyGrooveGroups(qmGrooveManager* grooveManager)
{
    // The next group is read before this one is processed, because the last mesh deleted frees the
    // current group.
    qmListNode<GrooveGroup>* node = s_groups.GetHead();
    while (node) {
        qmListNode<GrooveGroup>* next = node->GetNext();
        GrooveGroup* group = node->GetData();
        if (group->grooveManager == grooveManager) {
            // Each mesh leaves the group as it is deleted; the last one frees
            // the group.
            while (qmListNode<frBgMesh>* mesh = group->parked.GetHead()) {
                frBgMesh* bgMesh = mesh->GetData();
                // This is read before the delete. Once the last mesh is gone the group itself has
                // been freed, so the loop must not look at group->parked again.
                const bool last = group->parked.GetSize() == 1;
                bgMesh->Shutdown();
                QM_DELETE(bgMesh);
                if (last)
                    break;
            }
        }
        node = next;
    }
}
