/*
 * Loads the level's environment mesh and makes its instances only while the level's package is
 * loaded, setting each render object's flags word to the depth-of-field flag. The destructor
 * destroys the instances and unloads the mesh.
 */
#include "game/DemoLevelGeometry.h"

#include "base/qmSystem.h"
#include "files/qmFileSystemJob.h"
#include "render/qmEnvMeshManager.h"
#include "render/qmRenderObjectEnvMesh.h"

namespace {

const char* const kLevelPackage = "groovedemo.pak";

}  // namespace

DemoLevelGeometry::DemoLevelGeometry() : m_instances(nullptr)
{
    // Returning here leaves m_instances null, so GetObjectCount reports 0.
    if (!qmFileSystemJob::IsPackageLoaded(kLevelPackage))
        return;
    qmEnvMeshManager::Load(kMeshName);
    m_instances = qmEnvMeshManager::CreateInstances(kMeshName);
    for (u32 i = 0; m_instances && i < m_instances->m_count; ++i)
        m_instances->m_objects[i]->GetRenderObject().SetFlagsWord(qmRenderObjectEnvMesh::kFlag_DepthOfField);
    qmSystem::DebugPrint("DemoLevelGeometry: %u meshes of \"%s\"\n", GetObjectCount(), kMeshName);
}

DemoLevelGeometry::~DemoLevelGeometry()
{
    qmEnvMeshManager::DestroyInstances(m_instances);
    m_instances = nullptr;
    qmEnvMeshManager::Unload(kMeshName);
}

u32 DemoLevelGeometry::GetObjectCount() const
{
    return m_instances ? m_instances->m_count : 0;
}
