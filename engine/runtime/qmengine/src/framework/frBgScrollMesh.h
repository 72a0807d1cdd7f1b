// frBgScrollMesh: slides a background mesh (frBgMesh, found by its mesh
// name) along x at a constant speed, wrapping it from one end of its range
// to the other: below the minimum it jumps to the maximum, above the maximum
// to the minimum. Used for clouds and other scenery that drifts past
// forever.
//
// Until a background mesh of that name exists the entity keeps looking for
// one, once a frame; the mesh it finds is brought back into the tree
// (frBgMesh::EnsureDocked) and moved through its stored local position. A
// mesh that is destroyed is let go and searched for again. The entity's own
// update is replaced entirely: no state logic, components, children or
// despawn check, so it never despawns.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "framework/frEntity.h"
#include "framework/frEntityHandle.h"

class frBgMesh;

class frBgScrollMesh : public frEntity {
public:
    enum { kMeshNameSize = 32 };

    // A description whose minimum lies above its maximum, or without a mesh
    // name, is reported ("frBgScrollMesh::frBgScrollMesh(ERROR) ..."); the
    // entity is still made (without a name it looks for nothing).
    frBgScrollMesh(const void* desc, qmEntity* parent, qmEnvironment* environment);
    ~frBgScrollMesh() override;

    // Find the mesh (see the class comment), then x += speed x seconds,
    // wrapped into the range.
    void Update(f32 seconds) override;

    // Copies bytes 80-127: the unread word, minimum and maximum x, speed
    // and mesh name.
    void PopulateDescMembers(const void* desc);

    // The mesh being moved, null while searching.
    frBgMesh* GetMesh() const;
    const char* GetMeshName() const { return m_meshName; }
    f32 GetMinX() const { return m_minX; }
    f32 GetMaxX() const { return m_maxX; }
    f32 GetSpeed() const { return m_speed; }

    // The wrapped x of one step (the rule of Update, for tools and tests).
    static f32 Step(f32 x, f32 speed, f32 seconds, f32 minX, f32 maxX);

private:
    u32 m_unused;
    f32 m_minX;
    f32 m_maxX;
    f32 m_speed;
    char m_meshName[kMeshNameSize];
    // Cleared when the mesh is destroyed.
    frEntityHandle m_mesh;
};
