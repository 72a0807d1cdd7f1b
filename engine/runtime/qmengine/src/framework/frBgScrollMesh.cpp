/*
 * Moves a background mesh, found by its mesh name, along x at a fixed speed. The mesh wraps from
 * one end of its range to the other: below the minimum it jumps to the maximum, above the maximum
 * to the minimum. The entity's own update does only this.
 */
#include "framework/frBgScrollMesh.h"

#include <cstring>

#include "base/qmSystem.h"
#include "framework/frBgMesh.h"
#include "framework/qmEntityDesc.h"

frBgScrollMesh::frBgScrollMesh(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frEntity(desc, parent, environment), m_unused(0), m_minX(0.0f), m_maxX(0.0f), m_speed(0.0f), m_meshName{}
{
    SetTypeId(ENTITYTYPE_FRBGSCROLLMESH);
    PopulateDescMembers(desc);
    // Starts with no target, so the first Update searches by name.
    m_mesh.Clear();
    if (!desc)
        return;
    if (m_minX > m_maxX)
        qmSystem::DebugPrint("frBgScrollMesh::frBgScrollMesh(ERROR) \"%s\": the minimum x %g is above the maximum "
                             "x %g, the mesh jumps between them\n",
                             GetName(), static_cast<double>(m_minX), static_cast<double>(m_maxX));
    if (m_meshName[0] == '\0')
        qmSystem::DebugPrint("frBgScrollMesh::frBgScrollMesh(ERROR) \"%s\" names no mesh; it moves nothing\n",
                             GetName());
}

frBgScrollMesh::~frBgScrollMesh() {}

void frBgScrollMesh::PopulateDescMembers(const void* desc)
{
    if (!qmCheckDesc(desc, "frBgScrollMesh"))
        return;
    frBgScrollMeshDesc part;
    ReadDescPart(part, desc);
    m_unused = part.unused;
    m_minX = part.minX;
    m_maxX = part.maxX;
    m_speed = part.speed;
    std::memcpy(m_meshName, part.meshName, sizeof(m_meshName));
    m_meshName[kMeshNameSize - 1] = '\0';
}

frBgMesh* frBgScrollMesh::GetMesh() const { return static_cast<frBgMesh*>(m_mesh.GetTarget()); }

// For example, x 9, speed 2, 1 s and range [0,10] gives 11, which is above the maximum, so the
// result is 0. A negative speed wraps the other way, to the maximum.
f32 frBgScrollMesh::Step(f32 x, f32 speed, f32 seconds, f32 minX, f32 maxX)
{
    x += speed * seconds;
    if (x < minX)
        x = maxX;
    if (x > maxX)
        x = minX;
    return x;
}

void frBgScrollMesh::Update(f32 seconds)
{
    frBgMesh* mesh = GetMesh();
    // The name lookup runs once per frame until a match exists. After that the handle is used
    // until it is cleared.
    if (!mesh) {
        if (m_meshName[0] == '\0')
            return;
        mesh = frBgMesh::FindByName(m_meshName);
        if (!mesh)
            return;
        m_mesh.SetTarget(mesh);
        // The mesh is brought back into the tree and docked, so that its position changes take
        // effect.
        mesh->EnsureDocked();
    }
    qmVec p;
    mesh->GetLocalPosition(p);
    mesh->SetLocalPosition(qmVec(Step(p.x, m_speed, seconds, m_minX, m_maxX), p.y, p.z));
}
