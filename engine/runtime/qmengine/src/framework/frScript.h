// frScript: the entity that runs a level script (entity type 9). Its trigger
// kind says when the script starts:
//   0  at once, once (it stays started); the entity stays
//   1  at once, once; the entity kills itself when the script has finished
//   2  whenever a player comes within the entity's radius      (slot 0)
//   3  as 2, only the first time                                (slot 0)
//   4  as 2, once for each player, in that player's slot
//   5  whenever a player's position enters the trigger box      (slot 0)
//   6  as 5, only the first time                                (slot 0)
//   7  as 5, once for each player, in that player's slot
// An optional on-exit script runs (to its end, in one go) when a player
// leaves again. Each of the four player slots resumes its own script thread
// once a frame until the script ends; a script waits with sleep and timer.
// While a slot's thread is resumed the entity and that thread are current
// (GetCurrentScript, GetCurrentThread).
//
// A script entity ends only through its own update: Kill does nothing.
// A network replica runs only scripts of the level's own layout: the creation
// data names a spawn point by its 16-bit index, checked before use; a script
// named by the peer is refused.
//
// Game thread only.
#pragma once

#include <lua.hpp>

#include "base/qmTypes.h"
#include "files/qmFileRef.h"
#include "framework/frEntity.h"
#include "math/qmBox.h"

class frScript : public frEntity {
public:
    enum { kScriptNameSize = 64, kMaxPlayers = 4, kTriggerKindCount = 8 };

    struct PlayerSlot {
        u8 m_finished;
        u8 m_running;
        u8 m_exitRequested;
        u8 m_playerInside;
        lua_State* m_thread;
    };

    // length -1: scriptOrFileName names a script file of the loaded packages
    // (under 64 characters, looked up lower-cased); 0: a zero-terminated text;
    // otherwise a text of that length. The text must outlive the entity. No
    // on-exit script.
    frScript(const char* scriptOrFileName, s32 triggerKind, qmEntity* parent, qmEnvironment* environment,
             s32 length);
    // The factory constructor: the description's parts, then LoadScripts.
    frScript(const void* desc, qmEntity* parent, qmEnvironment* environment);
    // A network replica (see the class comment); trigger kind 1.
    frScript(qmNetReplicaTag tag, qmEntity* parent, qmEnvironment* environment);
    // Releases the slots' threads and both file references.
    ~frScript() override;

    // ------------------------------------------------------------ qmEntity
    // Without a script the entity kills itself; else the players' entries
    // and exits, RunScript, and for kinds 0 and 1 the end once slot 0 has
    // finished; then the frEntity update.
    void Update(f32 seconds) override;
    void Kill(int reason = 0) override;
    // Slot 0's finished byte on channel 0; the unpack reads it and drops it.
    void NetPack(qmNetObject* netObject) override;
    void NetUnpack(qmNetObject* netObject) override;
    void NetSmooth() override {}

    // ------------------------------------------------------------ frScript
    // Copies the description's frScript part (trigger kind, both names).
    void PopulateDescMembers(const void* desc);
    // Takes the script texts from the named files (lower-cased); an empty
    // name leaves the entity without that script. Then the trigger set-up.
    void LoadScripts();
    // Runs the on-exit requests and resumes the running slots.
    void RunScript();

    static frScript* GetCurrentScript() { return s_currentScript; }
    // The thread of the slot being resumed, or null.
    static lua_State* GetCurrentThread();

    s32 GetTriggerKind() const { return m_triggerKind; }
    const char* GetScriptName() const { return m_scriptName; }
    const char* GetOnExitScriptName() const { return m_onExitScriptName; }
    bool HasScript() const { return m_script != nullptr; }
    const PlayerSlot& GetSlot(u32 index) const { return m_slots[index < kMaxPlayers ? index : 0]; }
    const qmBox& GetTriggerBox() const { return m_triggerBox; }

private:
    void InitMembers();
    // Slots cleared, no off-screen despawn, the trigger box from the
    // position and scale.
    void SetUpTrigger();
    // Takes the file's reference and text; false (reported) when the name is
    // too long or no loaded package has the file.
    bool TakeScriptFile(char* name, qmFileRef& fileRef, const char*& text, u32& length);
    bool IsPlayerInside(u32 player) const;
    // Kinds 4 and 7 start and stop each player in its own slot.
    bool IsPerPlayer() const { return m_triggerKind == 4 || m_triggerKind == 7; }
    bool RunsOnce() const;
    // Resumes the slot's thread (made and loaded first when it has none);
    // the resume status.
    int ResumeSlot(PlayerSlot& slot);
    void RunExitScript(PlayerSlot& slot);
    void WriteCreationData();

    static frScript* s_currentScript;
    static PlayerSlot* s_currentSlot;

    s32 m_triggerKind;
    char m_scriptName[kScriptNameSize];
    char m_onExitScriptName[kScriptNameSize];
    qmFileRef m_fileRef;
    const char* m_script;
    u32 m_scriptLength;
    qmFileRef m_onExitFileRef;
    const char* m_onExitScript;
    u32 m_onExitScriptLength;
    PlayerSlot m_slots[kMaxPlayers];
    qmBox m_triggerBox;
};
