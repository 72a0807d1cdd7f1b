// The environment mesh manager: a list of entries (name hash, file master),
// instance sets made from an entry's records, unloading.
#include "render/qmEnvMeshManager.h"

#include <cstring>

#include "base/qmHash.h"
#include "base/qmSystem.h"
#include "containers/qmList.h"
#include "memory/qmMemory.h"
#include "render/qmEnvMeshFileMaster.h"
#include "render/qmRenderPasses.h"

namespace {

struct EnvMeshEntry {
    // m_node points back at its entry so list walks reach it through GetData.
    EnvMeshEntry() : m_nameHash(0), m_fileMaster(nullptr), m_node(this) {}
    // Deleting an entry deletes its file master and with it every record.
    ~EnvMeshEntry() { QM_DELETE(m_fileMaster); }
    EnvMeshEntry(const EnvMeshEntry&) = delete;
    EnvMeshEntry& operator=(const EnvMeshEntry&) = delete;

    u32 m_nameHash;
    qmEnvMeshFileMaster* m_fileMaster;
    qmListNode<EnvMeshEntry> m_node;
};

qmList<EnvMeshEntry>& EnvMeshEntries()
{
    // Function-local static list, built on first use.
    static qmList<EnvMeshEntry> s_entries;
    return s_entries;
}

EnvMeshEntry* FindEnvMeshEntry(u32 hash)
{
    // Linear walk that matches by hash only, so two names with equal hashes resolve to one entry.
    for (qmListNode<EnvMeshEntry>* node = EnvMeshEntries().GetHead(); node; node = node->GetNext())
        if (node->GetData()->m_nameHash == hash)
            return node->GetData();
    return nullptr;
}

}  // namespace

u32 qmEnvMeshManager::HashName(const char* name)
{
    // A null name hashes to 0.
    return name ? qmHash(name, std::strlen(name), QM_NAME_HASH_SEED) : 0;
}

u32 qmEnvMeshManager::Load(const char* name)
{
    const u32 hash = HashName(name);
    // A null name or a name already entered returns at once, so a second Load never rereads a
    // pair.
    if (!name || FindEnvMeshEntry(hash))
        return hash;
    EnvMeshEntry* entry = QM_NEW(s_miscHeap) EnvMeshEntry();
    if (!entry)
        return hash;
    entry->m_nameHash = hash;
    entry->m_fileMaster = QM_NEW(s_miscHeap) qmEnvMeshFileMaster();
    // A failed pair keeps its entry, empty, so that it is read and reported
    // once.
    if (!entry->m_fileMaster || !entry->m_fileMaster->Load(name))
        qmSystem::DebugPrint("qmEnvMeshManager::Load(ERROR) the environment mesh \"%s\" is not loaded; it is not "
                             "drawn\n",
                             name);
    // Appended whether or not the load succeeded; CreateInstances then finds no records for a
    // failed name.
    EnvMeshEntries().PushBack(&entry->m_node);
    return hash;
}

qmEnvMeshInstanceSet* qmEnvMeshManager::CreateInstances(const char* name)
{
    // The short form puts every object in the Opaque pass.
    return CreateInstances(name, qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque));
}

qmEnvMeshInstanceSet* qmEnvMeshManager::CreateInstances(const char* name, qmRenderPass* pass)
{
    const EnvMeshEntry* entry = name ? FindEnvMeshEntry(HashName(name)) : nullptr;
    // An unknown name, a failed load or a null file master all give count 0 and a null set.
    const u32 count = entry && entry->m_fileMaster ? entry->m_fileMaster->GetRecordCount() : 0;
    if (count == 0)
        return nullptr;
    qmEnvMeshInstanceSet* set = QM_NEW(s_miscHeap) qmEnvMeshInstanceSet();
    if (!set)
        return nullptr;
    set->m_count = 0;
    set->m_objects = QM_NEW_ARRAY(s_miscHeap, qmEnvMesh*, count);
    if (!set->m_objects) {
        QM_DELETE(set);
        return nullptr;
    }
    for (const qmListNode<qmEnvMeshFileRecord>* node = entry->m_fileMaster->GetRecords().GetHead(); node;
         node = node->GetNext()) {
        qmEnvMesh* object = QM_NEW(s_miscHeap) qmEnvMesh(*node->GetData(), pass);
        // An object that cannot be allocated is skipped, so m_count can end below the record
        // count.
        if (object)
            set->m_objects[set->m_count++] = object;
    }
    return set;
}

void qmEnvMeshManager::DestroyInstances(qmEnvMeshInstanceSet* set)
{
    if (!set)
        return;
    // Deletes only the m_count objects that were made.
    for (u32 i = 0; i < set->m_count; ++i)
        QM_DELETE(set->m_objects[i]);
    QM_DELETE_ARRAY(set->m_objects);
    QM_DELETE(set);
}

void qmEnvMeshManager::Unload(const char* name)
{
    if (name)
        Unload(HashName(name));
}

void qmEnvMeshManager::Unload(u32 nameHash)
{
    // Objects made earlier from this entry keep their own holder references, so their buffers
    // outlive the unload.
    if (EnvMeshEntry* entry = FindEnvMeshEntry(nameHash)) {
        EnvMeshEntries().Remove(&entry->m_node);
        QM_DELETE(entry);
    }
}

void qmEnvMeshManager::UnloadAll()
{
    // Frees every entry and, through its destructor, every file master.
    EnvMeshEntries().DeleteAll();
}

u32 qmEnvMeshManager::GetEntryCount()
{
    return EnvMeshEntries().GetSize();
}

const qmEnvMeshFileMaster* qmEnvMeshManager::Find(u32 nameHash)
{
    const EnvMeshEntry* entry = FindEnvMeshEntry(nameHash);
    return entry ? entry->m_fileMaster : nullptr;
}
