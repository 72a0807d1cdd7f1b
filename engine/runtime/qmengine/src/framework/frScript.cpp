/*
 * Runs level scripts as Lua threads owned by an entity. Each constructor obtains the script text
 * from a named package file, the caller's text or a spawn point's description, then SetUpTrigger
 * clears the four player slots and builds the trigger box. Each Update decides, player by player,
 * whether the script should start or its on-exit script should run. RunScript then resumes every
 * running slot once, and the static current script and slot are set only during that resume. A
 * networked script writes creation data naming its spawn point or file, and a replica reads it
 * back.
 */
#include "framework/frScript.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "files/qmFileManager.h"
#include "files/qmFileSystemJob.h"
#include "framework/frEnvironment.h"
#include "framework/frSpawnController.h"
#include "framework/frSpawnPoint.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmScript.h"
#include "network/qmNetObject.h"

// Non-null only while a slot's thread is being resumed in ResumeSlot or RunExitScript; the
// destructor clears both if it frees the current slot.
frScript* frScript::s_currentScript = nullptr;
frScript::PlayerSlot* frScript::s_currentSlot = nullptr;

namespace {

// Creation data of a networked script: one byte, then the spawn point's
// index or the script file name.
const u8 kMadeFromSpawnPoint = 1;
// These byte values must agree between WriteCreationData and the replica constructor.
const u8 kMadeFromName = 0;

// Copies a name field that may lack its terminator; the copy always has one.
void CopyScriptName(char* out, const char* field)
{
    // All 64 bytes are copied and the last is forced to zero, so a full 64-character field is cut
    // to 63 characters.
    memcpy(out, field, frScript::kScriptNameSize);
    out[frScript::kScriptNameSize - 1] = '\0';
}

}  // namespace

// ---------------------------------------------------------------- construction

frScript::frScript(const char* scriptOrFileName, s32 triggerKind, qmEntity* parent, qmEnvironment* environment,
                   s32 length)
    : frEntity(nullptr, parent, environment)
{
    InitMembers();
    m_triggerKind = triggerKind;
    if (!scriptOrFileName) {
        qmSystem::DebugPrint("frScript::frScript(ERROR) No script given.\n");
    } else if (length == -1) {
        const size_t nameLength = strlen(scriptOrFileName);
        if (nameLength >= kScriptNameSize) {
            qmSystem::DebugPrint("frScript::frScript(ERROR) The script file name \"%.64s...\" is longer than %u "
                                 "characters.\n",
                                 scriptOrFileName, kScriptNameSize - 1);
        } else {
            memcpy(m_scriptName, scriptOrFileName, nameLength + 1);
            TakeScriptFile(m_scriptName, m_fileRef, m_script, m_scriptLength);
        }
    } else if (length >= 0) {
        m_script = scriptOrFileName;
        // Length 0 means a zero-terminated text measured here; the text is pointed to, not copied.
        m_scriptLength = length == 0 ? static_cast<u32>(strlen(scriptOrFileName)) : static_cast<u32>(length);
    } else {
        // Any other negative length leaves m_script null, so the first Update kills the entity.
        qmSystem::DebugPrint("frScript::frScript(ERROR) Script length %d.\n", static_cast<int>(length));
    }
    // Runs on every path, so the slots are cleared and the trigger box is set even when there is
    // no script.
    SetUpTrigger();
}

frScript::frScript(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frEntity(desc, parent, environment)
{
    InitMembers();
    QM_ASSERT(desc);
    // Without a description the trigger is still set up, but no script is loaded.
    if (!desc) {
        SetUpTrigger();
        return;
    }
    PopulateDescMembers(desc);
    // LoadScripts ends with SetUpTrigger, so this path needs no separate call.
    LoadScripts();
}

frScript::frScript(qmNetReplicaTag tag, qmEntity* parent, qmEnvironment* environment)
    : frEntity(tag, parent, environment)
{
    InitMembers();
    qmNetObject* netObject = GetNetObject();
    u8 madeFrom = kMadeFromName;
    // A missing creation byte drops the net object, so neither branch below reads any further.
    if (netObject && !netObject->ReadFromMessage(&madeFrom, sizeof(madeFrom))) {
        qmSystem::DebugPrint("frScript::frScript(ERROR) The creation data of the replica is missing.\n");
        netObject = nullptr;
    }
    if (netObject && madeFrom == kMadeFromSpawnPoint) {
        u16 index = 0;
        frSpawnPoint* spawnPoint = nullptr;
        if (netObject->ReadFromMessage(&index, sizeof(index))) {
            frSpawnController* controller = frSpawnController::Get();
            spawnPoint = controller ? controller->FindSpawnPoint(index) : nullptr;
            QM_ASSERT_TEXT(spawnPoint, "spawnPoint", "frScript::frScript(ERROR) There is no spawn point %u.",
                           static_cast<u32>(index));
        } else {
            qmSystem::DebugPrint("frScript::frScript(ERROR) The creation data ends before the spawn point index.\n");
        }
        const void* desc = spawnPoint ? spawnPoint->GetDescription() : nullptr;
        if (spawnPoint)
            QM_ASSERT(desc);
        // A spawn point of another entity type carries a description of a different layout, so it
        // is refused rather than read as a script description.
        if (desc && spawnPoint->GetTypeId() != ENTITYTYPE_FRSCRIPT) {
            qmSystem::DebugPrint("frScript::frScript(ERROR) Spawn point %u is not a script (type %d).\n",
                                 static_cast<u32>(index), static_cast<int>(spawnPoint->GetTypeId()));
            desc = nullptr;
        }
        if (desc) {
            // Both the base qmEntity part and the frScript part are read here, because this
            // constructor received no description of its own.
            qmEntity::PopulateDescMembers(desc);
            PopulateDescMembers(desc);
            LoadScripts();
        }
    } else if (netObject) {
        // The peer's name is read past and never loaded.
        char ignored[kScriptNameSize];
        netObject->ReadFromMessage(ignored, sizeof(ignored));
        qmSystem::DebugPrint("frScript::frScript(ERROR) The peer named the script to run; a replica runs only the "
                             "level's own scripts.\n");
    }
    // Set after any description was read, so a replica always uses kind 1 (start at once, run
    // once, kill the entity when done), whatever the description says.
    m_triggerKind = 1;
    SetUpTrigger();
}

void frScript::InitMembers()
{
    SetTypeId(ENTITYTYPE_FRSCRIPT);
    m_triggerKind = 0;
    memset(m_scriptName, 0, sizeof(m_scriptName));
    memset(m_onExitScriptName, 0, sizeof(m_onExitScriptName));
    m_script = nullptr;
    m_scriptLength = 0;
    m_onExitScript = nullptr;
    m_onExitScriptLength = 0;
    // Zeroing clears every flag and thread pointer, so the destructor and SetUpTrigger find no
    // thread to release.
    memset(m_slots, 0, sizeof(m_slots));
}

frScript::~frScript()
{
    for (PlayerSlot& slot : m_slots) {
        if (slot.m_thread)
            qmScript::ReleaseThread(slot.m_thread);
        slot.m_thread = nullptr;
        // The current-slot globals must not keep pointing at a slot that is being destroyed.
        if (s_currentSlot == &slot) {
            s_currentSlot = nullptr;
            s_currentScript = nullptr;
            qmScript::SetCurrentThread(nullptr);
        }
    }
    m_fileRef.Release();
    m_onExitFileRef.Release();
}

void frScript::PopulateDescMembers(const void* desc)
{
    if (!qmCheckDesc(desc, "frScript"))
        return;
    frScriptDesc part;
    ReadDescPart(part, desc);
    if (part.triggerKind >= kTriggerKindCount)
        qmSystem::DebugPrint("frScript::PopulateDescMembers(ERROR) Trigger kind %u is not one of 0 to %u; the script "
                             "never starts.\n",
                             part.triggerKind, kTriggerKindCount - 1);
    // An out-of-range kind becomes -1, which IsPlayerInside treats as nobody inside, so the script
    // never starts.
    m_triggerKind = part.triggerKind < kTriggerKindCount ? static_cast<s32>(part.triggerKind) : -1;
    CopyScriptName(m_scriptName, part.scriptName);
    CopyScriptName(m_onExitScriptName, part.exitScriptName);
}

bool frScript::TakeScriptFile(char* name, qmFileRef& fileRef, const char*& text, u32& length)
{
    // Lower-cases the caller's buffer in place, so the stored name is changed as well.
    for (char* c = name; *c; ++c)
        *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    // Without the file system job, or when the file does not exist, fileRef is left unloaded and
    // the check below fails.
    if (qmFileSystemJob::PeekSingleton() && qmFileSystemJob::FileExists(name))
        qmFileManager::GetFile(&fileRef, name);
    QM_ASSERT_TEXT(fileRef.IsLoaded(), "m_fileRef != NULL", "frScript(ERROR) The script \"%s\" is not in a loaded "
                   "package.", name);
    // On failure the text and length are reset, leaving the entity with no script of that kind.
    if (!fileRef.IsLoaded()) {
        fileRef.Release();
        text = nullptr;
        length = 0;
        return false;
    }
    text = reinterpret_cast<const char*>(fileRef.GetData());
    length = fileRef.GetSize();
    return true;
}

void frScript::LoadScripts()
{
    // Earlier references and texts are dropped first, so a reload never mixes old and new scripts.
    m_fileRef.Release();
    m_onExitFileRef.Release();
    m_script = nullptr;
    m_scriptLength = 0;
    m_onExitScript = nullptr;
    m_onExitScriptLength = 0;
    if (m_scriptName[0])
        TakeScriptFile(m_scriptName, m_fileRef, m_script, m_scriptLength);
    if (m_onExitScriptName[0])
        TakeScriptFile(m_onExitScriptName, m_onExitFileRef, m_onExitScript, m_onExitScriptLength);
    SetUpTrigger();
}

void frScript::SetUpTrigger()
{
    for (PlayerSlot& slot : m_slots) {
        // Threads must be released before the memset below, which would otherwise lose their
        // pointers.
        if (slot.m_thread)
            qmScript::ReleaseThread(slot.m_thread);
    }
    memset(m_slots, 0, sizeof(m_slots));
    SetDespawnWhenOffscreen(false);
    qmVec position, scale;
    GetPosition(position);
    GetScale(scale);
    // The box is centred on the entity and spans the absolute scale: scale (4, 2, -6) gives half
    // extents 2, 1 and 3.
    m_triggerBox.InitCentreExtents(position, fabsf(scale.x) * 0.5f, fabsf(scale.y) * 0.5f, fabsf(scale.z) * 0.5f);
}

// ---------------------------------------------------------------- update

lua_State* frScript::GetCurrentThread() { return s_currentSlot ? s_currentSlot->m_thread : nullptr; }

bool frScript::RunsOnce() const
{
    // Kinds 1, 3, 4, 6 and 7 mark a slot finished when its script ends, so it never starts again;
    // for the other kinds a slot may start again on its next entry.
    switch (m_triggerKind) {
    case 1:
    case 3:
    case 4:
    case 6:
    case 7:
        return true;
    default:
        return false;
    }
}

bool frScript::IsPlayerInside(u32 player) const
{
    // Kinds 0 and 1 always count player 0 as inside, so their start fires on the first Update.
    if (m_triggerKind == 0 || m_triggerKind == 1)
        return player == 0;
    // Also rejects -1 and any kind of 8 or above.
    if (m_triggerKind < 2 || m_triggerKind >= kTriggerKindCount)
        return false;
    const qmEnvironment* environment = GetEnvironment();
    const frEnvironment* gameplay = environment ? environment->AsFrEnvironment() : nullptr;
    if (!gameplay || !gameplay->GetPlayerFlag(player))
        return false;
    const qmEntity* entity = gameplay->GetPlayerEntity(player);
    if (!entity)
        return false;
    qmVec playerPosition;
    entity->GetPosition(playerPosition);
    // Kinds 5 to 7 use the trigger box; kinds 2 to 4 use a sphere of the entity's radius.
    if (m_triggerKind >= 5)
        return m_triggerBox.ContainsPoint(playerPosition);
    qmVec position;
    GetPosition(position);
    const qmVec d = playerPosition - position;
    // Example: an entity at (0, 0, 0) with radius 5 and a player at (3, 4, 0) are 5 apart, which
    // counts as inside because the test is <=.
    return sqrtf(d.x * d.x + d.y * d.y + d.z * d.z) <= GetRadius();
}

void frScript::Update(f32 seconds)
{
    // With no script text, the entity removes itself on its first update.
    if (!m_script) {
        qmEntity::Kill(0);
        frEntity::Update(seconds);
        return;
    }
    for (u32 i = 0; i < kMaxPlayers; ++i) {
        const bool inside = IsPlayerInside(i);
        // For per-player kinds, player i drives slot i; otherwise every player drives slot 0,
        // while each player's inside flag is still kept in slot i.
        PlayerSlot& slot = m_slots[IsPerPlayer() ? i : 0];
        // A start fires only on the outside-to-inside edge. An exit fires only on the
        // inside-to-outside edge, and only when an on-exit script name was given.
        if (!m_slots[i].m_playerInside && inside)
            slot.m_running = 1;
        else if (m_onExitScriptName[0] && m_slots[i].m_playerInside && !inside)
            slot.m_exitRequested = 1;
        m_slots[i].m_playerInside = inside ? 1 : 0;
    }
    RunScript();
    // Only kinds 0 and 1 end the entity, and only kind 1 ever marks slot 0 finished.
    if ((m_triggerKind == 0 || m_triggerKind == 1) && m_slots[0].m_finished)
        qmEntity::Kill(0);
    frEntity::Update(seconds);
}

void frScript::Kill(int) {}

int frScript::ResumeSlot(PlayerSlot& slot)
{
    int status = 0;
    if (!slot.m_thread) {
        slot.m_thread = qmScript::NewThread();
        // The chunk name defaults to "=script" for a text without a file name, and is "@name"
        // otherwise; the buffer holds 63 name characters plus the '@' and the terminator.
        char chunkName[kScriptNameSize + 1] = "=script";
        if (m_scriptName[0])
            snprintf(chunkName, sizeof(chunkName), "@%s", m_scriptName);
        // A failed thread creation is reported as LUA_ERRMEM, and a load error returns before the
        // globals are set.
        status = slot.m_thread ? qmScript::SetInstanceScript(slot.m_thread, m_script, m_scriptLength, chunkName)
                               : LUA_ERRMEM;
    }
    if (status != 0)
        return status;
    // The globals are set only for the duration of the resume, so GetCurrentScript and
    // GetCurrentThread answer only while it runs.
    s_currentScript = this;
    s_currentSlot = &slot;
    qmScript::SetCurrentThread(slot.m_thread);
    status = qmScript::ResumeThread(slot.m_thread);
    qmScript::SetCurrentThread(nullptr);
    s_currentScript = nullptr;
    s_currentSlot = nullptr;
    return status;
}

void frScript::RunExitScript(PlayerSlot& slot)
{
    // The slot's thread, if any, is released and replaced by a fresh one for the exit script.
    if (slot.m_thread)
        qmScript::ReleaseThread(slot.m_thread);
    slot.m_thread = qmScript::NewThread();
    if (slot.m_thread && m_onExitScript) {
        char chunkName[kScriptNameSize + 1];
        snprintf(chunkName, sizeof(chunkName), "@%s", m_onExitScriptName);
        if (qmScript::SetInstanceScript(slot.m_thread, m_onExitScript, m_onExitScriptLength, chunkName) == 0) {
            s_currentScript = this;
            s_currentSlot = &slot;
            qmScript::SetCurrentThread(slot.m_thread);
            const int scriptResult = qmScript::ResumeThread(slot.m_thread);
            qmScript::SetCurrentThread(nullptr);
            s_currentScript = nullptr;
            s_currentSlot = nullptr;
            // The exit script must run to completion in one resume, because its thread is released
            // right after.
            QM_ASSERT_TEXT(scriptResult != LUA_YIELD, "scriptResult != LUA_YIELD", "%s",
                           "frScript::RunScript(), the onExitScript yielded, but it will not get resumed!");
        }
    }
    if (slot.m_thread)
        qmScript::ReleaseThread(slot.m_thread);
    slot.m_thread = nullptr;
    slot.m_exitRequested = 0;
}

void frScript::WriteCreationData()
{
    qmNetObject* netObject = CreateNetObject(ENTITYTYPE_FRSCRIPT, -1, true);
    if (!netObject)
        return;
    // A spawned script sends its spawn point's index; otherwise the 64-byte name field is sent,
    // which replicas refuse.
    if (frSpawnPoint* spawnPoint = GetSpawnPoint()) {
        const u8 madeFrom = kMadeFromSpawnPoint;
        const u16 index = spawnPoint->GetIndex();
        netObject->WriteToMessage(&madeFrom, sizeof(madeFrom));
        netObject->WriteToMessage(&index, sizeof(index));
    } else {
        const u8 madeFrom = kMadeFromName;
        netObject->WriteToMessage(&madeFrom, sizeof(madeFrom));
        netObject->WriteToMessage(m_scriptName, kScriptNameSize);
    }
}

void frScript::RunScript()
{
    for (PlayerSlot& slot : m_slots) {
        if (slot.m_exitRequested) {
            RunExitScript(slot);
            continue;
        }
        if (!slot.m_running || slot.m_finished)
            continue;
        // The net object is created on the first resume, and only for scripts that have a spawn
        // point or a file name.
        if (!GetNetObject() && (GetSpawnPoint() || m_scriptName[0]))
            WriteCreationData();
        // The network object is kept active only while a script is running.
        if (GetNetObject() && !GetNetObject()->IsActive())
            SetNetActive(true, true);
        const int result = ResumeSlot(slot);
        // A yielded thread is kept for the next frame's resume.
        if (result == LUA_YIELD)
            continue;
        // The script has ended (or failed): its net object goes quiet until
        // the next start.
        if (GetNetObject() && GetNetObject()->IsActive())
            SetNetActive(false, true);
        if (slot.m_thread)
            qmScript::ReleaseThread(slot.m_thread);
        slot.m_thread = nullptr;
        slot.m_finished = 0;
        slot.m_running = 0;
        // Run-once kinds mark the slot finished, so the skip check above no longer resumes it; for
        // kind 1 this also lets Update kill the entity.
        if (RunsOnce())
            slot.m_finished = 1;
    }
}

// ---------------------------------------------------------------- network

void frScript::NetPack(qmNetObject* netObject)
{
    // Only slot 0's finished flag is sent.
    NetWrite(netObject, &m_slots[0].m_finished, 1, 0);
}

void frScript::NetUnpack(qmNetObject* netObject)
{
    u8 finished = 0;
    NetRead(netObject, &finished, 1, 0);
}
