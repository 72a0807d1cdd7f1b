/*
 * Loads a binary game state table and runs the switch between game states and their worlds. Load
 * validates the whole table, then builds records whose names and world descriptions point into the
 * table's data, so that data must stay valid while the table is in use. ChangeGameState checks the
 * target and hands three screen fades to the transition world. ApplyNextState makes the pending
 * state current and starts a three-frame countdown. Over those frames Update deletes the old
 * worlds, then creates the new one and holds world updates, and the transition's wait, until every
 * world reports ready.
 */
#include "framework/qmGameFlow.h"

#include <algorithm>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "base/qmLittleEndian.h"
#include "base/qmSystem.h"
#include "files/qmFileManager.h"
#include "framework/qmEnvironment.h"
#include "framework/qmTransitionWorld.h"
#include "memory/qmHeap.h"
#include "memory/qmHeapManager.h"
#include "memory/qmMemory.h"
#include "render/qmScreenFade.h"

qmHeap* qmGameFlow::s_transitionHeap = nullptr;
qmGameFlow::GarbageCollectHook qmGameFlow::s_garbageCollectHook = nullptr;
const qmWorldFactory* const* qmGameFlow::s_worldFactoryTable = nullptr;

namespace {

// The same seed is used for the stored name hashes and for FindGameState, so lookups only match
// when both use it.
const u32 kHashSeed = 123456789u;
// The header is a relocation flag byte at 0, the state count at 4 and the record table offset at
// 8.
const u32 kHeaderSize = 12;
// Each table entry is 8 bytes, and only its first 32-bit word, the record's offset, is read.
const u32 kTableEntrySize = 8;
// A record holds its fixed part and at least the 64-byte world part of its
// description.
const u32 kMinRecordSize = qmGameFlow::kRecordHeaderSize + qmWorld::kDescPartSize;



// Checks that a fixed-size text field holds a terminator within its size, so strlen and printing
// stay inside the field.
bool IsTerminated(const u8* text, u32 size) { return std::memchr(text, 0, size) != nullptr; }

// True when two of the records (each at least kMinRecordSize bytes from its
// offset) share a byte; the offsets are known to fit the table. Records in
// ascending order are checked in place, others sorted in a scratch block of
// the Miscellaneous heap. *noMemory is set when that block is not to be had.
bool RecordsOverlap(const u8* data, u32 tableOffset, u32 count, bool* noMemory)
{
    *noMemory = false;
    // Fast path: the offsets are ascending when each one starts at or after the previous offset
    // plus kMinRecordSize. For example, 12, 12 + kMinRecordSize, and so on need no sort.
    bool ascending = true;
    u64 previousEnd = 0;
    for (u32 i = 0; i < count && ascending; ++i) {
        const u32 offset = qmReadU32(data + tableOffset + i * kTableEntrySize);
        ascending = offset >= previousEnd;
        previousEnd = static_cast<u64>(offset) + kMinRecordSize;
    }
    if (ascending)
        return false;
    // Only a copy of the offsets is sorted, because the table's order is the state index order and
    // the table data is read-only.
    u32* offsets = static_cast<u32*>(s_miscHeap ? s_miscHeap->AllocDebug(sizeof(u32) * count, __FILE__, __LINE__)
                                                : nullptr);
    if (!offsets) {
        *noMemory = true;
        // Reporting an overlap here makes the caller refuse the table rather than accept it
        // unchecked.
        return true;
    }
    for (u32 i = 0; i < count; ++i)
        offsets[i] = qmReadU32(data + tableOffset + i * kTableEntrySize);
    std::sort(offsets, offsets + count);
    bool overlap = false;
    for (u32 i = 1; i < count && !overlap; ++i)
        overlap = static_cast<u64>(offsets[i - 1]) + kMinRecordSize > offsets[i];
    qmHeap::Free(offsets);
    return overlap;
}

qmGameStateRecord DefaultRecord()
{
    qmGameStateRecord record;
    // An out-of-range index gets a record that no factory accepts and whose follow-up is -1, so
    // callers see "no world" and "no next state" instead of reading past the array.
    record.m_worldType = 0xFFFF;
    record.m_typeWord2 = 0;
    record.m_name = nullptr;
    record.m_nameHash = 0xFFFFFFFFu;
    record.m_worldDesc = nullptr;
    record.m_worldDescSize = 0;
    record.m_nextState = -1;
    return record;
}

}  // namespace

qmGameFlow::qmGameFlow()
    : m_worldFactoryTable(nullptr),
      m_bLoaded(0),
      m_stateData(nullptr),
      m_stateDataSize(0),
      m_gameStates(nullptr),
      m_tweakFolders(nullptr),
      m_gameStateCount(0),
      m_previousGameState(QM_GAMESTATE_END),
      m_currentGameState(QM_GAMESTATE_END),
      m_nextGameState(QM_GAMESTATE_END),
      m_switchCountdown(0),
      m_preUpdateCallback(nullptr),
      m_postUpdateCallback(nullptr),
      m_changeRequestedCallback(nullptr),
      m_stateExitCallback(nullptr),
      m_stateEnterCallback(nullptr),
      m_pTransitionWorld(nullptr),
      m_pOverlayPass(nullptr),
      m_bInitialized(0),
      m_bWorldsCreated(0),
      m_bShuttingDown(0)
{
}

qmGameFlow::~qmGameFlow()
{
    // Shutdown runs only when something is left to free, so a flow that was never used or was
    // already shut down is not torn down twice.
    if (!m_activeWorlds.IsEmpty() || m_pTransitionWorld || m_gameStates || !m_stateFile.IsNull())
        Shutdown();
}

qmGameFlow& qmGameFlow::GetInstance()
{
    static qmGameFlow s_gameFlow;
    return s_gameFlow;
}

bool qmGameFlow::Init(const char* fileName, const qmWorldFactory* const* factoryTable)
{
    qmFileRef file;
    qmFileManager::GetFile(&file, fileName);
    const bool loaded = file.IsLoaded();
    QM_ASSERT_TEXT(loaded, "IsLoaded()", "qmGameFlow::Init(ERROR) \"%s\" is not loaded\n", fileName ? fileName : "");
    // The previous table goes first: its names point into its file.
    FreeStateTable();
    m_stateFile.Release();
    // The file reference is kept even when it did not load, and the next Init or Shutdown releases
    // it.
    m_stateFile = static_cast<qmFileRef&&>(file);
    if (!loaded)
        return false;
    return Load(m_stateFile.GetData(), m_stateFile.GetSize(), factoryTable);
}

bool qmGameFlow::InitFromMemory(const u8* data, u32 size, const qmWorldFactory* const* factoryTable)
{
    FreeStateTable();
    m_stateFile.Release();
    // The records point into data, which is not copied, so the caller's buffer must stay valid
    // while the table is in use.
    return Load(data, size, factoryTable);
}

bool qmGameFlow::ValidateStateTable(const u8* data, u32 size)
{
    if (!data || size < kHeaderSize) {
        qmSystem::DebugPrint("qmGameFlow::Init(ERROR) The game state table is too short (%u bytes).\n", size);
        return false;
    }
    // The loader resolves offsets as it reads them and never marks the data;
    // a set flag means the offsets were overwritten with addresses.
    if (data[0] != 0) {
        qmSystem::DebugPrint("qmGameFlow::Init(ERROR) The game state table is marked as relocated (flag %u).\n",
                             data[0]);
        return false;
    }
    const u32 count = qmReadU32(data + 4);
    const u32 tableOffset = qmReadU32(data + 8);
    if (count == 0) {
        qmSystem::DebugPrint("qmGameFlow::Init(ERROR) The game state table holds no states.\n");
        return false;
    }
    // The end is computed in 64 bits, so a huge count or offset cannot wrap around and pass the
    // size check.
    const u64 tableEnd = static_cast<u64>(tableOffset) + static_cast<u64>(count) * kTableEntrySize;
    if (tableOffset < kHeaderSize || tableEnd > size) {
        qmSystem::DebugPrint(
            "qmGameFlow::Init(ERROR) The record table of %u game states at offset %u does not fit in %u bytes.\n",
            count, tableOffset, size);
        return false;
    }
    // Records never share bytes, so a table of more states than the file
    // can hold side by side is refused before any record is looked at.
    if (static_cast<u64>(count) * kMinRecordSize > size) {
        qmSystem::DebugPrint("qmGameFlow::Init(ERROR) %u game states do not fit in %u bytes.\n", count, size);
        return false;
    }
    for (u32 i = 0; i < count; ++i) {
        const u32 recordOffset = qmReadU32(data + tableOffset + i * kTableEntrySize);
        const u64 recordEnd = static_cast<u64>(recordOffset) + kMinRecordSize;
        if (recordEnd > size) {
            qmSystem::DebugPrint(
                "qmGameFlow::Init(ERROR) Game state %u: its record at offset %u does not fit in %u bytes.\n", i,
                recordOffset, size);
            return false;
        }
        // A record may not start inside the 12-byte header or share any byte with the record
        // table. The interval test rejects partial overlaps from either side.
        if (recordOffset < kHeaderSize || (recordOffset < tableEnd && recordEnd > tableOffset)) {
            qmSystem::DebugPrint(
                "qmGameFlow::Init(ERROR) Game state %u: its record at offset %u overlaps the table header or the "
                "record table.\n",
                i, recordOffset);
            return false;
        }
        const u8* record = data + recordOffset;
        // The record layout is world type at 0, a second 16-bit word at 2, the next state at 4,
        // the name at 8 and the tweak folder at 72.
        if (!IsTerminated(record + 8, kNameSize) || !IsTerminated(record + 72, kNameSize)) {
            qmSystem::DebugPrint("qmGameFlow::Init(ERROR) Game state %u: its name or tweak folder is not terminated.\n",
                                 i);
            return false;
        }
        const s32 next = static_cast<s32>(qmReadU32(record + 4));
        // Any next state other than QM_GAMESTATE_END must be a valid index, so later lookups of a
        // follow-up never leave the array.
        if (next != QM_GAMESTATE_END && (next < 0 || static_cast<u32>(next) >= count)) {
            qmSystem::DebugPrint(
                "qmGameFlow::Init(ERROR) Game state %u: its next state %d is not a state of the table (%u states).\n",
                i, next, count);
            return false;
        }
    }
    bool noMemory = false;
    if (RecordsOverlap(data, tableOffset, count, &noMemory)) {
        if (noMemory)
            qmSystem::DebugPrint("qmGameFlow::Init(ERROR) No memory to check the records of %u game states.\n", count);
        else
            qmSystem::DebugPrint("qmGameFlow::Init(ERROR) Two game state records overlap.\n");
        return false;
    }
    return true;
}

bool qmGameFlow::Load(const u8* data, u32 size, const qmWorldFactory* const* factoryTable)
{
    // The old records are freed first, and m_stateData is cleared, so a failed load leaves no
    // half-built table and no stale data pointer.
    FreeStateTable();
    m_worldFactoryTable = factoryTable;
    m_stateData = nullptr;
    m_stateDataSize = 0;

    // Every offset, count and text of the table is checked before anything
    // is built from it.
    if (!ValidateStateTable(data, size))
        return false;
    const u32 count = qmReadU32(data + 4);
    const u32 tableOffset = qmReadU32(data + 8);

    if (count > 0) {
        m_gameStates = qmNewArray<qmGameStateRecord>(g_engineHeap, count, "src/qmGameFlow", __LINE__);
        m_tweakFolders = qmNewArray<const char*>(g_engineHeap, count, "src/qmGameFlow", __LINE__);
        if (!m_gameStates || !m_tweakFolders) {
            qmSystem::DebugPrint("qmGameFlow::Init(ERROR) No memory for %u game states.\n", count);
            FreeStateTable();
            return false;
        }
    }
    for (u32 i = 0; i < count; ++i) {
        const u8* record = data + qmReadU32(data + tableOffset + i * kTableEntrySize);
        qmGameStateRecord& state = m_gameStates[i];
        const char* name = reinterpret_cast<const char*>(record + 8);
        state.m_name = name;
        state.m_typeWord2 = qmReadU16(record + 2);
        state.m_nameHash = qmHashNoCase(name, std::strlen(name), kHashSeed);
        state.m_worldDesc = record + kRecordHeaderSize;
        // The description size runs from the description to the end of the whole data, not to the
        // next record. CanEnterGameState and ChangeGameState compare it with the size the factory
        // reads.
        state.m_worldDescSize = static_cast<u32>(data + size - (record + kRecordHeaderSize));
        state.m_worldType = qmReadU16(record);
        state.m_nextState = static_cast<s32>(qmReadU32(record + 4));
        m_tweakFolders[i] = reinterpret_cast<const char*>(record + 72);
        // An unknown world type only produces a warning here; the state loads, and ChangeGameState
        // refuses it later.
        if (state.m_worldType >= GAMESTATETYPE_COUNT)
            qmSystem::DebugPrint(
                "qmGameFlow::Init(ERROR) Game state \"%s\" has world type %u, which has no creator; it cannot be "
                "entered.\n",
                name, state.m_worldType);
    }
    m_stateData = data;
    m_stateDataSize = size;
    m_gameStateCount = count;
    m_bLoaded = 1;
    return true;
}

void qmGameFlow::FreeStateTable()
{
    // Both arrays are optional, because a failed allocation in Load can leave either one null.
    if (m_gameStates)
        qmDeleteArray(m_gameStates);
    if (m_tweakFolders)
        qmDeleteArray(m_tweakFolders);
    m_gameStates = nullptr;
    m_tweakFolders = nullptr;
    m_gameStateCount = 0;
    m_bLoaded = 0;
}

void qmGameFlow::InitTransitions(qmRenderPass* overlayPass)
{
    m_pOverlayPass = overlayPass;
    // A second call replaces the transition world and its overlay pass.
    if (m_pTransitionWorld)
        QM_DELETE(m_pTransitionWorld);
    m_pTransitionWorld = QM_NEW(g_engineHeap) qmTransitionWorld(this, overlayPass);
    if (m_pTransitionWorld)
        m_pTransitionWorld->Init();
    m_bInitialized = 1;
}

s32 qmGameFlow::FindGameState(const char* name) const
{
    if (!name)
        return -1;
    // Matching uses a case-insensitive hash only, and the first state with an equal hash wins. A
    // null or unknown name gives -1, which ChangeGameState then refuses.
    const u32 hash = qmHashNoCase(name, std::strlen(name), kHashSeed);
    for (u32 i = 0; i < m_gameStateCount; ++i)
        if (m_gameStates[i].m_nameHash == hash)
            return static_cast<s32>(i);
    return -1;
}

bool qmGameFlow::CanEnterGameState(s32 index) const
{
    if (index < 0 || static_cast<u32>(index) >= m_gameStateCount || !m_worldFactoryTable)
        return false;
    const qmGameStateRecord& state = m_gameStates[index];
    const qmWorldFactory* factory =
        state.m_worldType < GAMESTATETYPE_COUNT ? m_worldFactoryTable[state.m_worldType] : nullptr;
    // A state can be entered only when its type has a factory and its description holds at least
    // the bytes that factory reads.
    return factory && state.m_worldDescSize >= factory->GetDescSize();
}

qmGameStateRecord qmGameFlow::GetGameStateRecord(s32 index) const
{
    if (index < 0 || static_cast<u32>(index) >= m_gameStateCount)
        return DefaultRecord();
    return m_gameStates[index];
}

const char* qmGameFlow::GetTweakFolderName(s32 index) const
{
    if (index < 0 || static_cast<u32>(index) >= m_gameStateCount)
        return "";
    return m_tweakFolders[index];
}

void qmGameFlow::ChangeGameStateWithFade(s32 index)
{
    QM_ASSERT(m_bInitialized);
    // The check comes before any fade is allocated, so a refused request allocates nothing. Later
    // refusals inside ChangeGameState delete the three fades.
    if (!m_bInitialized || IsTransitioning())
        return;
    // The fades come from the transition heap when one is set, otherwise from the heap current at
    // the time of the call.
    qmHeap* heap = s_transitionHeap ? s_transitionHeap : qmGetCurrentHeap();
    qmEnvironment* environment = GetTransitionEnvironment();
    const u32 black = 0xFF000000u;
    qmScreenFade* fadeOut =
        QM_NEW(heap) qmScreenFade(m_pOverlayPass, black, kFadeSeconds, qmScreenFade::kMode_FadeOut, environment);
    qmScreenFade* hold = QM_NEW(heap) qmScreenFade(m_pOverlayPass, black, -1.0f, qmScreenFade::kMode_Solid, environment);
    qmScreenFade* fadeIn =
        QM_NEW(heap) qmScreenFade(m_pOverlayPass, black, kFadeSeconds, qmScreenFade::kMode_FadeIn, environment);
    ChangeGameState(index, fadeOut, hold, fadeIn);
}

void qmGameFlow::ChangeGameStateWithFadeByName(const char* name) { ChangeGameStateWithFade(FindGameState(name)); }

void qmGameFlow::ChangeGameStateByName(const char* name, qmScreenFade* fadeOut, qmScreenFade* hold,
                                       qmScreenFade* fadeIn)
{
    ChangeGameState(FindGameState(name), fadeOut, hold, fadeIn);
}

// Takes ownership of the three fades in every case: they are deleted on refusal or when there is
// no transition world, and otherwise handed to the transition world's Start.
void qmGameFlow::ChangeGameState(s32 index, qmScreenFade* fadeOut, qmScreenFade* hold, qmScreenFade* fadeIn)
{
    // A change requested during a transition is dropped, not queued.
    bool refuse = IsTransitioning();
    if (!refuse) {
        const bool valid = index >= 0 && static_cast<u32>(index) < m_gameStateCount;
        QM_ASSERT_TEXT(valid, "gameState < m_gameStateCount", "qmGameFlow::ChangeGameState(ERROR) Invalid marker\n");
        if (!valid) {
            refuse = true;
        } else {
            const u32 type = m_gameStates[index].m_worldType;
            if (type >= GAMESTATETYPE_COUNT || !m_worldFactoryTable || !m_worldFactoryTable[type]) {
                qmSystem::DebugPrint(
                    "qmGameFlow::ChangeGameState(ERROR) Game state \"%s\" has world type %u, which has no creator.\n",
                    m_gameStates[index].m_name, type);
                refuse = true;
            } else if (m_gameStates[index].m_worldDescSize < m_worldFactoryTable[type]->GetDescSize()) {
                // Its world would read past the end of the table.
                qmSystem::DebugPrint("qmGameFlow::ChangeGameState(ERROR) Game state \"%s\" has a world description of "
                                     "%u bytes; its world reads %u.\n",
                                     m_gameStates[index].m_name, m_gameStates[index].m_worldDescSize,
                                     m_worldFactoryTable[type]->GetDescSize());
                refuse = true;
            }
        }
    }
    if (refuse) {
        QM_DELETE(fadeOut);
        QM_DELETE(hold);
        QM_DELETE(fadeIn);
        return;
    }

    m_nextGameState = index;
    // From here on no world is updated until the new one exists.
    m_bWorldsCreated = 0;
    // The callback receives the current state and the requested one before the transition starts.
    if (m_changeRequestedCallback)
        m_changeRequestedCallback(m_currentGameState, index);
    if (m_pTransitionWorld) {
        m_pTransitionWorld->Start(fadeOut, hold, fadeIn);
    } else {
        QM_DELETE(fadeOut);
        QM_DELETE(hold);
        QM_DELETE(fadeIn);
    }
}

void qmGameFlow::ApplyNextState()
{
    QM_ASSERT_TEXT(m_nextGameState != QM_GAMESTATE_END, "m_nextGameState != QM_GAMESTATE_END",
                   "qmGameFlow::ApplyNextState(ERROR) No game state is pending\n");
    if (m_nextGameState == QM_GAMESTATE_END)
        return;
    // Allocations of the new state carry a new debug id.
    u16 id = static_cast<u16>(qmHeapManager::GetDebugId() + 1);
    if (id == 0xFFFF)
        id = 0;
    qmHeapManager::SetDebugId(id);
    m_previousGameState = m_currentGameState;
    m_currentGameState = m_nextGameState;
    m_nextGameState = QM_GAMESTATE_END;
    // With a countdown of 3, the next Update deletes the old worlds (3 becomes 2), the one after
    // only counts (2 becomes 1), and the third creates the new world (1 becomes 0).
    m_switchCountdown = 3;
}

bool qmGameFlow::IsTransitioning() const { return m_pTransitionWorld && m_pTransitionWorld->IsActive(); }

bool qmGameFlow::AreWorldsReady() const
{
    // No worlds, or worlds not yet created for a pending state, count as not ready.
    if (!m_bWorldsCreated || m_activeWorlds.IsEmpty())
        return false;
    for (qmListNode<qmWorld>* node = m_activeWorlds.GetHead(); node; node = node->GetNext())
        if (node->GetData() && !node->GetData()->IsReady())
            return false;
    return true;
}

qmEnvironment* qmGameFlow::GetTransitionEnvironment() const
{
    return m_pTransitionWorld ? m_pTransitionWorld->GetEnvironment() : nullptr;
}

qmRenderPass* qmGameFlow::GetOverlayPass() const
{
    QM_ASSERT(m_bInitialized);
    return m_pOverlayPass;
}

void qmGameFlow::DeleteActiveWorlds()
{
    // Each node is unlinked before its world is deleted, since the node belongs to the world.
    while (qmListNode<qmWorld>* node = m_activeWorlds.GetHead()) {
        qmWorld* world = node->GetData();
        m_activeWorlds.Remove(node);
        QM_DELETE(world);
    }
}

void qmGameFlow::ReportHeaps()
{
    if (qmHeap* heap = qmGetCurrentHeap())
        heap->Dump("");
    struct Line {
        const char* format;
        qmHeap* heap;
    };
    const Line lines[] = {
        {"g_engineHeap Peak  : %10u bytes (%2.2f%%)\n", g_engineHeap},
        {"g_mcpHeap Peak     : %10u bytes (%2.2f%%)\n", g_mcpHeap},
        {"g_vramHeap Peak    : %10u bytes (%2.2f%%)\n", g_vramHeap},
        {"g_soundHeap Peak   : %10u bytes (%2.2f%%)\n", g_soundHeap},
        {"g_physicsHeap Peak : %10u bytes (%2.2f%%)\n", g_physicsHeap},
        {"g_luaHeap Peak     : %10u bytes (%2.2f%%)\n", g_luaHeap},
    };
    for (const Line& line : lines) {
        // A missing heap or a heap of size 0 prints 0 instead of dividing by zero.
        const u32 peak = line.heap ? line.heap->GetHighWaterMark() : 0;
        const u32 size = line.heap ? line.heap->GetSize() : 0;
        qmSystem::DebugPrint(line.format, peak, size ? static_cast<double>(peak) / size * 100.0 : 0.0);
    }
    if (g_netHeap && g_netHeap->IsInitialised()) {
        const u32 peak = g_netHeap->GetHighWaterMark(), size = g_netHeap->GetSize();
        qmSystem::DebugPrint("g_netHeap Peak     : %10u bytes (%2.2f%%)\n", peak,
                             size ? static_cast<double>(peak) / size * 100.0 : 0.0);
    }
    char hashes[82];
    // Prints a line of 80 '#' characters after the heap report as a separator.
    std::memset(hashes, '#', 80);
    hashes[80] = '\n';
    hashes[81] = 0;
    qmSystem::DebugPrint("%s", hashes);
}

void qmGameFlow::CreateWorld(u32 type, const void* description)
{
    // Set even when no world can be made, so that a transition's hold ends.
    m_bWorldsCreated = 1;
    const qmWorldFactory* factory =
        (m_worldFactoryTable && type < GAMESTATETYPE_COUNT) ? m_worldFactoryTable[type] : nullptr;
    if (!factory) {
        qmSystem::DebugPrint("qmGameFlow::CreateWorld(ERROR) World type %u has no creator.\n", type);
        return;
    }
    qmWorld* world = factory->Create(description, nullptr, this);
    if (!world) {
        qmSystem::DebugPrint("qmGameFlow::CreateWorld(ERROR) The world of type %u could not be made.\n", type);
        return;
    }
    // The world is linked through its own node, so DeleteActiveWorlds removes and deletes it
    // later. Init runs after linking.
    m_activeWorlds.PushBack(&world->GetGameFlowNode());
    world->Init();
}

void qmGameFlow::UpdateWorlds(bool ready)
{
    qmListNode<qmWorld>* node = m_activeWorlds.GetHead();
    while (node) {
        // The next node is taken first so the walk continues even if a world's update unlinks its
        // own node.
        qmListNode<qmWorld>* next = node->GetNext();
        if (qmWorld* world = node->GetData()) {
            if (ready)
                world->Update();
            else if (!world->IsReady())
                world->UpdateLoading();
        }
        node = next;
    }
}

void qmGameFlow::Update()
{
    if (m_preUpdateCallback)
        m_preUpdateCallback();

    if (m_switchCountdown != 0) {
        // The old worlds and the exit callback go on the first counted frame. The enter callback
        // and the new world follow two frames later, after the garbage collection hook and the
        // heap report.
        if (m_switchCountdown == 3) {
            DeleteActiveWorlds();
            if (m_stateExitCallback)
                m_stateExitCallback();
        }
        if (--m_switchCountdown == 0) {
            if (s_garbageCollectHook)
                s_garbageCollectHook();
            ReportHeaps();
            if (m_stateEnterCallback)
                m_stateEnterCallback(m_previousGameState, m_currentGameState);
            // If the current state is out of range, the default record's type has no factory, and
            // CreateWorld still marks the worlds as created so the transition can end.
            const qmGameStateRecord record = GetGameStateRecord(m_currentGameState);
            CreateWorld(record.m_worldType, record.m_worldDesc);
        }
    }

    bool ready = m_bWorldsCreated != 0;
    for (qmListNode<qmWorld>* node = m_activeWorlds.GetHead(); ready && node; node = node->GetNext())
        if (node->GetData() && !node->GetData()->IsReady())
            ready = false;

    if (m_pTransitionWorld && m_pTransitionWorld->IsWaiting())
        UpdateWorlds(ready && m_pTransitionWorld->IsWaitFinished());
    else
        UpdateWorlds(ready);

    if (m_pTransitionWorld) {
        // The wait ends only after the countdown has finished and every new world is ready, so the
        // fade in never shows a world that is still loading.
        if (m_pTransitionWorld->IsWaiting() && m_switchCountdown == 0 && ready)
            m_pTransitionWorld->FinishWait();
        m_pTransitionWorld->Update();
    }

    if (m_postUpdateCallback)
        m_postUpdateCallback();
}

void qmGameFlow::Shutdown()
{
    // The flag is set for the whole teardown, while worlds and the transition world are deleted.
    m_bShuttingDown = 1;
    DeleteActiveWorlds();
    if (m_pTransitionWorld) {
        QM_DELETE(m_pTransitionWorld);
        m_pTransitionWorld = nullptr;
    }
    m_bInitialized = 0;
    m_bWorldsCreated = 0;
    m_nextGameState = QM_GAMESTATE_END;
    m_switchCountdown = 0;
    // The records are freed before the file is released, because their names point into the file's
    // data.
    FreeStateTable();
    m_stateData = nullptr;
    m_stateDataSize = 0;
    m_stateFile.Release();
    m_bShuttingDown = 0;
}
