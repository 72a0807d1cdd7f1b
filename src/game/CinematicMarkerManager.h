// CinematicMarkerManager: the named points (position, orientation, scale)
// that a level places for its cinematic scripts. They are stored in the
// level layout like entities of type ENTITYTYPE_CINEMATICMARKER (142,
// framework/qmEntityDesc.h) but never created as objects; the world hands
// the layout to AddMarkersFromLevel once its environments are ready and
// clears the markers when it ends.
//
// The markers are held in an AA tree keyed by the name hash (qmHash with
// QM_NAME_HASH_SEED over the name's bytes, compared as a signed 32-bit
// value): names are case-sensitive, and a later record with the same name
// (or hash) overwrites the earlier marker. One sentinel node stands for
// every empty child (level 0, its children itself); an empty tree's root is
// the sentinel. Nodes come from the Engine heap.
//
// One manager for the process (GetInstance); more may be made (tools,
// tests). Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmString.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"

class frSpawnController;

struct CinematicMarker {
    qmString name;
    qmVec position;
    qmQuaternion orientation;  // w first
    qmVec scale;
};

class CinematicMarkerManager {
public:
    struct Node {
        s32 key;  // the name hash
        CinematicMarker marker;
        Node* left;
        Node* right;
        s32 level;
        Node* parent;  // null at the root
    };

    // The process's manager, made on first use.
    static CinematicMarkerManager& GetInstance();

    // An empty tree. Without memory for the sentinel, root and sentinel are
    // null, and the manager holds nothing.
    CinematicMarkerManager();
    ~CinematicMarkerManager();
    CinematicMarkerManager(const CinematicMarkerManager&) = delete;
    CinematicMarkerManager& operator=(const CinematicMarkerManager&) = delete;

    // Adds every entity record of type ENTITYTYPE_CINEMATICMARKER of the
    // layout, in record order, logging "AddCinematicMarker <name>" for each.
    // The layout must be given (a null one is reported: "lvb") and checked
    // (frSpawnController::IsReady); an unchecked one adds nothing.
    void AddMarkersFromLevel(const frSpawnController* lvb);
    // The marker of that name, or null (null name, no such marker, or an
    // empty tree).
    const CinematicMarker* FindMarker(const char* name) const;
    // Frees every node and starts over with a fresh sentinel.
    void Clear();

    u32 GetCount() const { return m_count; }
    // Read-only views of the tree (for checks of its shape).
    const Node* GetRoot() const { return m_pRoot; }
    const Node* GetSentinel() const { return m_pSentinel; }

    // The key of a name.
    static s32 HashName(const char* name);

private:
    // The node of the key, inserted (with a default marker) when absent;
    // null when no node can be made.
    Node* FindOrInsert(s32 key);
    Node* Insert(Node* node, Node* parent, s32 key, Node*& created);
    Node* Skew(Node* node);
    Node* Split(Node* node);
    // Frees the nodes below and including node (post-order); stops at the
    // sentinel.
    void FreeSubtree(Node* node);
    Node* NewSentinel();

    Node* m_pRoot;
    Node* m_pSentinel;
    u32 m_count;
};
