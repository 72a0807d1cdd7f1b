// qmEnvMeshManager: environment meshes by name. Load reads a name's pair of
// files once into a qmEnvMeshFileMaster (one file record a mesh);
// CreateInstances hands out one qmEnvMesh a record, in the Opaque pass, all
// sharing the records' buffers and textures. Entries are keyed by the name
// hash alone.
//
// A pair that fails to load is reported once (its entry stays, empty, so a
// second Load neither reads nor reports again) and makes no instances.
//
//   qmEnvMeshManager::Load("groovedemo:level");
//   qmEnvMeshInstanceSet* set = qmEnvMeshManager::CreateInstances("groovedemo:level");
//   ...
//   qmEnvMeshManager::DestroyInstances(set);
//   qmEnvMeshManager::Unload("groovedemo:level");
//
// Game thread only; the foundation job's shutdown calls UnloadAll.
#pragma once

#include "base/qmTypes.h"
#include "render/qmEnvMesh.h"

class qmEnvMeshFileMaster;
class qmRenderPass;

class qmEnvMeshManager {
public:
    // The name's hash; the pair is read when no entry has it yet.
    static u32 Load(const char* name);
    // One object a file record of the entry, in the Opaque pass; null for a
    // name never loaded or one whose files failed.
    static qmEnvMeshInstanceSet* CreateInstances(const char* name);
    // As CreateInstances, into the given pass (null: none).
    static qmEnvMeshInstanceSet* CreateInstances(const char* name, qmRenderPass* pass);
    // Destroys each object and frees the set (null is ignored).
    static void DestroyInstances(qmEnvMeshInstanceSet* set);
    static void Unload(const char* name);
    static void Unload(u32 nameHash);
    static void UnloadAll();

    static u32 GetEntryCount();
    // The entry's file master, or null.
    static const qmEnvMeshFileMaster* Find(u32 nameHash);
    static u32 HashName(const char* name);
};
