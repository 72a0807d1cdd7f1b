/*
 * Loads cinematic markers from a level layout into an AA tree keyed by name hash, and answers
 * lookups by name. AddMarkersFromLevel reads each marker record and calls FindOrInsert, which
 * either finds the key or calls the recursive Insert. Insert rebalances each node on the way back
 * up with Skew then Split and returns the new subtree root, which the caller stores. Every empty
 * link points at one sentinel, so teardown frees the nodes through FreeSubtree before it frees the
 * sentinel.
 */
#include "game/CinematicMarkerManager.h"

#include <cstring>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "base/qmLog.h"
#include "base/qmSystem.h"
#include "framework/frSpawnController.h"
#include "framework/qmEntityDesc.h"
#include "memory/qmMemory.h"

CinematicMarkerManager& CinematicMarkerManager::GetInstance()
{
    // A function-local static: made on the first call and destroyed at process exit.
    static CinematicMarkerManager s_instance;
    return s_instance;
}

CinematicMarkerManager::CinematicMarkerManager() : m_pRoot(nullptr), m_pSentinel(nullptr), m_count(0)
{
    // If the sentinel cannot be made, root and sentinel are both null; FindMarker and FindOrInsert
    // then return null because of their root checks.
    m_pSentinel = NewSentinel();
    m_pRoot = m_pSentinel;
}

CinematicMarkerManager::~CinematicMarkerManager()
{
    FreeSubtree(m_pRoot);
    // The sentinel is freed last, because FreeSubtree compares each link against it.
    QM_DELETE(m_pSentinel);
    m_pSentinel = nullptr;
    m_pRoot = nullptr;
    m_count = 0;
}

CinematicMarkerManager::Node* CinematicMarkerManager::NewSentinel()
{
    Node* sentinel = QM_NEW(g_engineHeap) Node();
    if (!sentinel)
        return nullptr;
    sentinel->key = 0;
    sentinel->marker.orientation = qmQuaternion(1.0f, 0.0f, 0.0f, 0.0f);
    sentinel->marker.scale = qmVec(0.0f, 0.0f, 0.0f);
    // Level 0 and self-links let Skew and Split read levels through empty links. For example,
    // Split reads right->right->level on a leaf and gets 0, which never matches a real node's
    // level of at least 1.
    sentinel->left = sentinel->right = sentinel;
    sentinel->level = 0;
    sentinel->parent = nullptr;
    return sentinel;
}

s32 CinematicMarkerManager::HashName(const char* name)
{
    // The unsigned hash is cast to signed, so a hash with its top bit set becomes negative and
    // sorts before small positive keys.
    return static_cast<s32>(qmHash(name, std::strlen(name), QM_NAME_HASH_SEED));
}

void CinematicMarkerManager::AddMarkersFromLevel(const frSpawnController* lvb)
{
    QM_ASSERT(lvb);
    if (!lvb)
        return;
    // An unchecked layout has no records to give (its count reads 0).
    const u32 count = lvb->GetEntityRecordCount();
    for (u32 i = 0; i < count; ++i) {
        s32 typeId = -1;
        const void* desc = lvb->GetEntityDescription(i, &typeId);
        // Records of any other entity type are skipped.
        if (!desc || typeId != ENTITYTYPE_CINEMATICMARKER)
            continue;
        // A checked record holds at least the frEntity part, its name
        // terminated inside the field.
        qmEntityDesc part;
        ReadDescPart(part, desc);
        part.name[sizeof(part.name) - 1] = 0;
        qmLog("AddCinematicMarker %s\n", part.name);
        // An equal hash finds the existing node, so a later record overwrites that marker's
        // fields.
        Node* node = FindOrInsert(HashName(part.name));
        if (!node) {
            qmSystem::DebugPrint("CinematicMarkerManager::AddMarkersFromLevel(ERROR) No memory for the marker "
                                 "\"%s\"\n",
                                 part.name);
            continue;
        }
        // A newly inserted node holds a default marker until these assignments.
        node->marker.name.Set(part.name);
        node->marker.position = qmVec(part.position[0], part.position[1], part.position[2]);
        node->marker.orientation =
            qmQuaternion(part.orientation[0], part.orientation[1], part.orientation[2], part.orientation[3]);
        node->marker.scale = qmVec(part.scale[0], part.scale[1], part.scale[2]);
    }
}

const CinematicMarker* CinematicMarkerManager::FindMarker(const char* name) const
{
    if (!name || !m_pRoot)
        return nullptr;
    const s32 key = HashName(name);
    const Node* node = m_pRoot;
    // A plain binary-search descent that ends when it reaches the sentinel.
    while (node != m_pSentinel) {
        if (key == node->key)
            return &node->marker;
        node = key < node->key ? node->left : node->right;
    }
    return nullptr;
}

void CinematicMarkerManager::Clear()
{
    FreeSubtree(m_pRoot);
    QM_DELETE(m_pSentinel);
    // A fresh sentinel is allocated. If that fails, root and sentinel are null, and later adds and
    // finds do nothing.
    m_pSentinel = NewSentinel();
    m_pRoot = m_pSentinel;
    m_count = 0;
}

void CinematicMarkerManager::FreeSubtree(Node* node)
{
    // The null check covers a manager whose sentinel could not be made.
    if (!node || node == m_pSentinel)
        return;
    FreeSubtree(node->left);
    FreeSubtree(node->right);
    QM_DELETE(node);
}

CinematicMarkerManager::Node* CinematicMarkerManager::FindOrInsert(s32 key)
{
    if (!m_pRoot)
        return nullptr;
    // The key is searched first because Insert sends equal keys to the right; without this check,
    // a repeated name would get a second node.
    for (Node* node = m_pRoot; node != m_pSentinel;) {
        if (key == node->key)
            return node;
        node = key < node->key ? node->left : node->right;
    }
    Node* created = nullptr;
    // The root is replaced with Insert's result, because rotations can change which node is on
    // top.
    m_pRoot = Insert(m_pRoot, nullptr, key, created);
    return created;
}

CinematicMarkerManager::Node* CinematicMarkerManager::Insert(Node* node, Node* parent, s32 key, Node*& created)
{
    if (node == m_pSentinel) {
        Node* fresh = QM_NEW(g_engineHeap) Node();
        // On allocation failure the sentinel comes back, so the parent's link stays empty and
        // created stays null; FindOrInsert then returns null.
        if (!fresh)
            return m_pSentinel;
        fresh->key = key;
        fresh->left = fresh->right = m_pSentinel;
        fresh->level = 1;
        fresh->parent = parent;
        ++m_count;
        created = fresh;
        return fresh;
    }
    if (key < node->key)
        node->left = Insert(node->left, node, key, created);
    else
        node->right = Insert(node->right, node, key, created);
    // Nodes passed on the way back up are rebalanced with Skew then Split. For example, inserting
    // 1, 2, 3 in order leaves three level-1 nodes linked right; Split at 1 lifts 2 to level 2 as
    // the root, with 1 and 3 as its children.
    node = Skew(node);
    node = Split(node);
    return node;
}

CinematicMarkerManager::Node* CinematicMarkerManager::Skew(Node* node)
{
    Node* left = node->left;
    // A left child on the same level as its node is a horizontal left link, which the tree does
    // not allow, so a right rotation follows.
    if (node == m_pSentinel || left == m_pSentinel || left->level != node->level)
        return node;
    // Rotate right: the left child takes the node's place.
    node->left = left->right;
    if (left->right != m_pSentinel)
        left->right->parent = node;
    left->right = node;
    // The risen child takes the old parent pointer; the caller updates that parent's child link
    // from the return value.
    left->parent = node->parent;
    node->parent = left;
    return left;
}

CinematicMarkerManager::Node* CinematicMarkerManager::Split(Node* node)
{
    Node* right = node->right;
    // A right child and right grandchild on the node's level make two horizontal links in a row,
    // which calls for a left rotation.
    if (node == m_pSentinel || right == m_pSentinel || right->right->level != node->level)
        return node;
    // Rotate left: the right child takes the node's place, one level up.
    node->right = right->left;
    if (right->left != m_pSentinel)
        right->left->parent = node;
    right->left = node;
    right->parent = node->parent;
    node->parent = right;
    // The risen node goes up one level, which may in turn need a Skew or Split at its parent on
    // the way up.
    ++right->level;
    return right;
}
