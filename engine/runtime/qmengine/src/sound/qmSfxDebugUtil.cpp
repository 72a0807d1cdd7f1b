/*
 * Writes sound debug output through the debug print. The memory report walks the loaded project's
 * groups depth first, one tab per level, printing each group's bytes, then its events' bytes under
 * the game's sound names, then its sub-groups. The scene list sorts event ids and folds equal ones
 * into counted lines handed to a caller's sink.
 */
#include "sound/qmSfxDebugUtil.h"

#include <cstdio>

#include "base/qmSystem.h"
#include "fmod/fmod_event.hpp"
#include "memory/qmMemory.h"
#include "sound/qmSfxManager.h"
#include "sound/qmSoundNames.h"

namespace {

// Passed as both memory-bit masks so every FMOD memory category is counted.
const unsigned int kAllMemoryBits = 0xFFFFFFFFu;

void PrintTabs(u32 depth)
{
    for (u32 i = 0; i < depth; ++i)
        qmSystem::DebugPrint("\t");
}

}  // namespace

void qmSfxDebugUtil::PrintMemoryUsage()
{
    qmSfxManager& manager = qmSfxManager::GetInstance();
    FMOD::EventProject* project = manager.GetProject();
    if (!project)
        return;
    qmSystem::DebugPrint("\n------\nSFX mem usage\n------\n");
    // Prints 0 when the Sound heap does not exist.
    qmSystem::DebugPrint("Heap alloc: %d\n", g_soundHeap ? static_cast<int>(g_soundHeap->GetAllocatedBytes()) : 0);
    FMOD::System* system = manager.GetSystem();
    QM_ASSERT_TEXT(system != nullptr, "pExSystem");
    unsigned int used = 0;
    if (system)
        system->getMemoryInfo(kAllMemoryBits, kAllMemoryBits, &used, nullptr);
    qmSystem::DebugPrint("%s: %d\n", "Ex system", static_cast<int>(used));
    used = 0;
    project->getMemoryInfo(kAllMemoryBits, kAllMemoryBits, &used, nullptr);
    qmSystem::DebugPrint("%s: %d\n", "Project", static_cast<int>(used));
    int groups = 0;
    project->getNumGroups(&groups);
    // Top-level groups print at depth 1, so their lines carry one tab.
    for (int i = 0; i < groups; ++i) {
        FMOD::EventGroup* group = nullptr;
        project->getGroupByIndex(i, false, &group);
        QM_ASSERT_TEXT(group != nullptr, "pGroup");
        if (group)
            PrintGroupMemory(group, 1);
    }
    qmSystem::DebugPrint("\n------\nEND SFX mem usage\n------\n\n");
}

void qmSfxDebugUtil::PrintGroupMemory(FMOD::EventGroup* group, u32 depth)
{
    if (!group)
        return;
    int index = 0;
    group->getInfo(&index, nullptr);
    unsigned int used = 0;
    group->getMemoryInfo(kAllMemoryBits, kAllMemoryBits, &used, nullptr);
    char label[32];
    std::snprintf(label, sizeof(label), "Group %d/", index);
    PrintTabs(depth);
    qmSystem::DebugPrint("%s: %d\n", label, static_cast<int>(used));

    int events = 0;
    group->getNumEvents(&events);
    for (int i = 0; i < events; ++i) {
        FMOD::Event* event = nullptr;
        // Fetched info-only: only its id and memory figures are read.
        group->getEventByIndex(i, FMOD_EVENT_INFOONLY, &event);
        QM_ASSERT_TEXT(event != nullptr, "pEvent");
        if (!event)
            continue;
        FMOD_EVENT_INFO info = {};
        event->getInfo(nullptr, nullptr, &info);
        used = 0;
        event->getMemoryInfo(kAllMemoryBits, kAllMemoryBits, &used, nullptr);
        const char* name = GetSoundNameById(static_cast<s32>(info.systemid));
        PrintTabs(depth + 1);
        qmSystem::DebugPrint("%s: %d\n", name ? name : "?", static_cast<int>(used));
    }

    int subgroups = 0;
    group->getNumGroups(&subgroups);
    for (int i = 0; i < subgroups; ++i) {
        FMOD::EventGroup* subgroup = nullptr;
        group->getGroupByIndex(i, false, &subgroup);
        QM_ASSERT_TEXT(subgroup != nullptr, "pSubgroup");
        // A null sub-group still recurses and returns at once from the null check.
        PrintGroupMemory(subgroup, depth + 1);
    }
}

u32 qmSfxDebugUtil::FormatSceneSounds(s32* ids, u32 count, LineSink emit, void* user)
{
    if (!ids)
        return 0;
    // Insertion sort in place; for example, ids {7, 3, 7} become {3, 7, 7}.
    for (u32 i = 1; i < count; ++i) {
        const s32 id = ids[i];
        u32 j = i;
        for (; j > 0 && ids[j - 1] > id; --j)
            ids[j] = ids[j - 1];
        ids[j] = id;
    }
    u32 lines = 0;
    // Each pass covers one run of equal ids: {3, 7, 7} gives "[3] name x 1" then "[7] name x 2",
    // and 2 is returned; a count of 0 gives no lines.
    for (u32 i = 0; i < count;) {
        u32 run = 1;
        while (i + run < count && ids[i + run] == ids[i])
            ++run;
        const char* name = GetSoundNameById(ids[i]);
        char line[160];
        std::snprintf(line, sizeof(line), "[%d] %s x %u", static_cast<int>(ids[i]), name ? name : "?", run);
        if (emit)
            emit(line, user);
        // Lines are counted even without a sink.
        ++lines;
        i += run;
    }
    return lines;
}
