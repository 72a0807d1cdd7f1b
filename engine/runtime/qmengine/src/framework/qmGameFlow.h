// qmGameFlow: the engine's game-state machine. The game is a sequence of
// game states (title, hub, levels, menus, movies, the quit screen); each
// names one world type and carries that world's description. The states are
// read from a table file ("autoload:gamestates.gsb"); a switch always runs
// through the transition world (fade out, hold, fade in), destroys the old
// world, reports the heap peaks and creates the new world through the world
// factory table given to Init.
//
// A switch, one Update a frame: the request stores the next state; when the
// fade-out has finished the transition world applies it (countdown 3); the
// next Update deletes the old worlds, the one after counts down, the third
// creates the new world; once it is ready it is updated and the fade-in
// starts. From the request until the new world is ready no world is updated.
//
// Table file (little-endian; offsets from the start of the file's data):
//   0    u8       0 as stored (a relocated flag; this loader never writes it)
//   4    u32      state count N
//   8    u32      offset of the record table
//   T    8 x N    per state: u32 offset of its record, u32 unused
// Record (at least 136 + 64 bytes inside the file):
//   0    u16      world type (index of the factory table, < 11)
//   2    u16      second type word (carried, not interpreted)
//   4    s32      next state index (-1 none)
//   8    char[64] state name, zero-terminated
//   72   char[64] tweak folder name, zero-terminated (empty: no tweak item)
//   136  ...      the world description (its first 64 bytes are the world part)
// The whole table is checked before use: a file that breaks any of these
// rules (or holds no states, has the relocated flag set, has a record over
// the header or the record table, or a next state outside the table) is
// refused with an error and leaves no states.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "files/qmFileRef.h"
#include "framework/qmWorld.h"

class qmEnvironment;
class qmHeap;
class qmRenderPass;
class qmScreenFade;
class qmTransitionWorld;

#define QM_GAMESTATE_END (-1)

struct qmGameStateRecord {
    u16 m_worldType;
    u16 m_typeWord2;
    const char* m_name;
    u32 m_nameHash;
    const void* m_worldDesc;
    // Bytes of the table from the description to its end: a world may read
    // no more of its description than this.
    u32 m_worldDescSize;
    s32 m_nextState;
};

class qmGameFlow {
public:
    typedef void (*UpdateCallback)();
    typedef void (*ChangeRequestedCallback)(s32 current, s32 requested);
    typedef void (*StateExitCallback)();
    typedef void (*StateEnterCallback)(s32 previous, s32 current);
    // A full garbage collection of the script system (run at every switch,
    // before the heap report); installed by the script system.
    typedef void (*GarbageCollectHook)();

    static constexpr u32 kRecordHeaderSize = 136;
    static constexpr u32 kNameSize = 64;
    static constexpr f32 kFadeSeconds = 0.5f;
    // The game's table file.
    static constexpr const char* kStateFileName = "autoload:gamestates.gsb";

    qmGameFlow();
    ~qmGameFlow();
    qmGameFlow(const qmGameFlow&) = delete;
    qmGameFlow& operator=(const qmGameFlow&) = delete;

    // The engine's game flow.
    static qmGameFlow& GetInstance();

    // Loads the state table from the file (a package file name) and keeps
    // the factory table (GAMESTATETYPE_COUNT entries; null entries allowed).
    // False, with no states, when the file is not loaded or malformed.
    bool Init(const char* fileName, const qmWorldFactory* const* factoryTable);
    // The same from a table in memory that outlives the game flow (tools
    // and tests).
    bool InitFromMemory(const u8* data, u32 size, const qmWorldFactory* const* factoryTable);
    // The checks a table passes before it is loaded: header (flag 0, at
    // least one state), record table, every record's fixed part and 64-byte
    // world part inside the size and clear of the header and the record
    // table, terminated names and tweak folders, next states of -1 or inside
    // the table. Reports the first failure ("qmGameFlow::Init(ERROR) ...")
    // and answers false.
    static bool ValidateStateTable(const u8* data, u32 size);
    // Creates the transition world with its fades in the pass; the game
    // calls it once before it requests any state.
    void InitTransitions(qmRenderPass* overlayPass);
    void Update();
    // Deletes the worlds and the transition world and releases the table.
    void Shutdown();

    static void SetTransitionHeap(qmHeap* heap) { s_transitionHeap = heap; }
    static qmHeap* GetTransitionHeap() { return s_transitionHeap; }
    static void SetGarbageCollectHook(GarbageCollectHook hook) { s_garbageCollectHook = hook; }
    // The table the game installs before start-up for the foundation job to
    // hand to Init (GAMESTATETYPE_COUNT entries).
    static void SetWorldFactoryTable(const qmWorldFactory* const* table) { s_worldFactoryTable = table; }
    static const qmWorldFactory* const* GetWorldFactoryTable() { return s_worldFactoryTable; }

    void SetPreUpdateCallback(UpdateCallback callback) { m_preUpdateCallback = callback; }
    void SetPostUpdateCallback(UpdateCallback callback) { m_postUpdateCallback = callback; }
    void SetChangeRequestedCallback(ChangeRequestedCallback callback) { m_changeRequestedCallback = callback; }
    void SetStateExitCallback(StateExitCallback callback) { m_stateExitCallback = callback; }
    void SetStateEnterCallback(StateEnterCallback callback) { m_stateEnterCallback = callback; }

    // The first state whose name matches, letter case ignored (by hash);
    // -1 when none.
    s32 FindGameState(const char* name) const;
    // A state of the table whose world type has a creator.
    bool CanEnterGameState(s32 index) const;
    // A copy of the record; for an index outside the table: world type
    // 65535, hash 0xFFFFFFFF, name and description null, next state -1.
    qmGameStateRecord GetGameStateRecord(s32 index) const;
    // The tweak folder name of a state ("" for none or a bad index).
    const char* GetTweakFolderName(s32 index) const;

    // The normal switch: black fade out (0.5 s), hold, fade in (0.5 s). A
    // request while a transition runs is dropped.
    void ChangeGameStateWithFade(s32 index);
    void ChangeGameStateWithFadeByName(const char* name);
    // Switch with the given transition objects (owned from here on; any may
    // be null; with all null the state is applied at once).
    void ChangeGameState(s32 index, qmScreenFade* fadeOut, qmScreenFade* hold, qmScreenFade* fadeIn);
    void ChangeGameStateByName(const char* name, qmScreenFade* fadeOut, qmScreenFade* hold, qmScreenFade* fadeIn);
    // Makes the pending state current (the transition world calls it).
    void ApplyNextState();

    bool HasNextState() const { return m_nextGameState != QM_GAMESTATE_END; }
    bool IsTransitioning() const;
    bool AreWorldsReady() const;
    bool IsShuttingDown() const { return m_bShuttingDown != 0; }
    bool IsLoaded() const { return m_bLoaded != 0; }
    bool IsInitialized() const { return m_bInitialized != 0; }
    qmEnvironment* GetTransitionEnvironment() const;
    qmTransitionWorld* GetTransitionWorld() const { return m_pTransitionWorld; }
    qmRenderPass* GetOverlayPass() const;

    s32 GetCurrentGameState() const { return m_currentGameState; }
    s32 GetPreviousGameState() const { return m_previousGameState; }
    s32 GetNextGameState() const { return m_nextGameState; }
    void SetNextGameState(s32 index) { m_nextGameState = index; }
    u32 GetGameStateCount() const { return m_gameStateCount; }
    u32 GetSwitchCountdown() const { return m_switchCountdown; }
    qmList<qmWorld>& GetActiveWorlds() { return m_activeWorlds; }

private:
    bool Load(const u8* data, u32 size, const qmWorldFactory* const* factoryTable);
    void FreeStateTable();
    void DeleteActiveWorlds();
    void ReportHeaps();
    void CreateWorld(u32 type, const void* description);
    void UpdateWorlds(bool ready);

    const qmWorldFactory* const* m_worldFactoryTable;
    u8 m_bLoaded;
    qmList<qmWorld> m_activeWorlds;
    qmFileRef m_stateFile;
    const u8* m_stateData;
    u32 m_stateDataSize;
    qmGameStateRecord* m_gameStates;
    const char** m_tweakFolders;
    u32 m_gameStateCount;
    s32 m_previousGameState;
    s32 m_currentGameState;
    s32 m_nextGameState;
    u32 m_switchCountdown;
    UpdateCallback m_preUpdateCallback;
    UpdateCallback m_postUpdateCallback;
    ChangeRequestedCallback m_changeRequestedCallback;
    StateExitCallback m_stateExitCallback;
    StateEnterCallback m_stateEnterCallback;
    qmTransitionWorld* m_pTransitionWorld;
    qmRenderPass* m_pOverlayPass;
    u8 m_bInitialized;
    u8 m_bWorldsCreated;
    u8 m_bShuttingDown;

    static qmHeap* s_transitionHeap;
    static GarbageCollectHook s_garbageCollectHook;
    static const qmWorldFactory* const* s_worldFactoryTable;
};
