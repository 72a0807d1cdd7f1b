// geCombatEntity: construction and the animation tables, the update with the
// deferred death and despawn, activation, blinking and the number overlay,
// debug text and offset tweaks. The attack, collision and camera parts are
// in geCombatAttack.cpp.
//
// Sections: construction and tables; update and deferred death;
// activation; blinking and overlays; debug text and tweaks.
#include "game/geCombatEntity.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmConsole.h"
#include "framework/frDebugTextComponent.h"
#include "framework/qmEntityDesc.h"
#include "game/geWorld.h"
#include "input/qmController.h"
#include "input/qmInput.h"
#include "memory/qmMemory.h"
#include "physics/qmPhysicsActorCharacterComponent.h"
#include "render/qmAnim.h"
#include "render/qmAnimInstance.h"
#include "render/qmRenderPasses.h"
#include "tweak/qmTweakManager.h"

// Read only when an entity is built, by InitBlinkBag. The default 0.25 gives a bag of four
// entries, one of which is a blink.
f32 geCombatEntity::s_blinkLikelyhood = 0.25f;
// Off until the scripts switch it on. Update clamps to the camera only while this switch, the
// entity's m_clampEnabled, and a state other than 1 all hold.
bool geCombatEntity::s_clampToCamera = false;

namespace {

// Blink bags larger than this are not built (a likelihood near zero would
// otherwise ask for an unbounded buffer); the bag itself holds at most
// ShuffleBag::kMaxItems and reports the rest.
constexpr u32 kCombatMaxBlinkEntries = 1024;

const char kCombatBlinkSuffix[] = "_blink";
// The suffix's length without its terminator is six characters. The full sizeof (seven) is what
// gets copied when a blink name is built, so the terminator comes along with it.
constexpr size_t kCombatBlinkSuffixLength = sizeof(kCombatBlinkSuffix) - 1;

// The render object's no-depth-test flag.
constexpr u32 kCombatNoDepthTestFlag = 0x80;

// Both constructors fall back to this for m_boxCharacter's scene. It is null when no world
// singleton exists yet.
qmPhysicsScene* CombatWorldScene()
{
    geWorld* world = geWorld::GetSingleton();
    return world ? world->GetPhysicsScene() : nullptr;
}

// Copies at most size - 1 characters and always terminates out, so a longer text is cut short
// rather than overrunning. size must be at least 1. Example: "idle_blink" with size 5 gives
// "idle".
void CombatCopyText(char* out, size_t size, const char* text)
{
    const size_t n = strnlen(text, size - 1);
    memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

// ================================================================ construction and tables

void geCombatEntity::BoxVolume::GetPosition(qmVec& out) const { m_pOwner->GetPosition(out); }

// Delegates with no scene query and no pass. So m_secondBoxCharacter gets a null scene, and the
// animation falls back to the translucent pass.
geCombatEntity::geCombatEntity(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : geCombatEntity(desc, parent, CombatWorldScene(), nullptr, nullptr, environment)
{
}

geCombatEntity::geCombatEntity(const void* desc, qmEntity* parent, qmPhysicsScene* scene, qmSceneQuery* sceneQuery,
                               qmRenderPass* pass, qmEnvironment* environment)
    : frCombatEntity(desc, parent, scene, sceneQuery, nullptr, environment),
      m_boxVolume(this),
      m_descValue(0),
      m_knockbackVelocity(),
      m_touchingCameraBound(0),
      m_boxCharacter(this, scene ? scene : CombatWorldScene()),
      m_secondBoxCharacter(this, sceneQuery ? scene : nullptr),
      m_pPhysicsActorCharacterComponent(nullptr),
      m_sfx(this),
      m_clampX(1),
      m_clampY(1),
      m_debugTextFlags(0),
      m_pDebugText(nullptr),
      m_pActComponent(nullptr),
      m_damageOnce(0),
      m_singleTarget(0),
      m_clampEnabled(1),
      m_active(1),
      m_collisionSaved(0),
      m_savedCollideAs(0),
      m_savedCollideWith(0),
      m_offsetTweakFolder(nullptr),
      m_despawnCountdown(-1),
      m_dieCountdown(-1),
      m_shadowVisible(1),
      m_caneProof(0),
      m_pogoProof(0),
      m_pogoStruck(0),
      m_pBlinkChoices(nullptr),
      m_blinkChoiceCount(0),
      m_pDerived(nullptr),
      m_tweakOffsets(),
      m_appliedTweakOffsets()
{
    // The name buffers and the nine list buffers start empty. An entity built without a
    // description therefore reads "" from every name getter, and its tables are never split, so
    // they stay empty.
    m_speakerNameId[0] = '\0';
    m_cinematicsAnimFile[0] = '\0';
    m_turnAnimName[0] = '\0';
    for (char* list : m_animLists)
        list[0] = '\0';
    m_boxCharacter.GetAnimation().SetRenderPass(pass ? pass
                                                     : qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent));
    // The description fills the list buffers before Init. SplitAnimLists runs last, and only when
    // there was a description to split.
    if (desc)
        PopulateDescMembers(desc);
    Init();
    if (desc)
        SplitAnimLists();
}

geCombatEntity::~geCombatEntity()
{
    // Both blocks were QM_ALLOC'd and belong to the entity. The tweaks are unregistered next,
    // while the folder name is still held, because RemoveOffsetTweaks needs it to find the folder.
    QM_FREE(m_pBlinkChoices);
    QM_FREE(m_pDerived);
    RemoveOffsetTweaks();
    // Seam: the debug text component is unregistered and deleted here once
    // the level environment makes one.
    RemoveComponent(&m_sfx);
    // The embedded bodies leave the entity before they go.
    if (GetMainComponent() == &m_boxCharacter)
        Undock(&m_boxCharacter);
}

void geCombatEntity::PopulateDescMembers(const void* desc)
{
    geCombatEntityDescPart part;
    // Reads the part at byte kDescPartOffset (80) of the description. Each 64-byte name and
    // 256-byte list goes through CombatCopyText, so a field without a terminator keeps at most 63
    // or 255 characters.
    ReadDescPart(part, static_cast<const u8*>(desc) + kDescPartOffset);
    m_descValue = part.value;
    CombatCopyText(m_speakerNameId, sizeof(m_speakerNameId), part.speakerName);
    CombatCopyText(m_cinematicsAnimFile, sizeof(m_cinematicsAnimFile), part.cinematicsAnim);
    CombatCopyText(m_turnAnimName, sizeof(m_turnAnimName), part.turnAnim);
    for (u32 i = 0; i < kTable_Count; ++i)
        CombatCopyText(m_animLists[i], kListSize, part.lists[i]);
}

void geCombatEntity::Init()
{
    // The countdowns, flags and clamps start as the constructor set them.
    // Seam: the attack listener joins here (not owned) once it exists.
    AddComponent(&m_sfx, false);
    SetCombatUpdateSwitch(true);
    InitBlinkBag();
}

void geCombatEntity::InitBlinkBag()
{
    // One loop in N blinks: N entries, the first a blink.
    const f64 entries = std::floor(1.0 / static_cast<f64>(s_blinkLikelyhood) + 0.5);
    u32 count = 0;
    if (std::isfinite(entries) && entries >= 1.0)
        count = entries > kCombatMaxBlinkEntries ? kCombatMaxBlinkEntries : static_cast<u32>(entries);
    QM_ASSERT_TEXT(count > 0, "m_uiNumberOfShuffleBagEntriesForBlink > 0", "%s",
                   "geCombatEntity::Init() -- You've got some wacky value set in "
                   "EntityGlobals for blinkLikelyhood.");
    m_blinkBag.SetNumOfChoices(1);
    if (count == 0)
        return;
    m_pBlinkChoices = static_cast<u8*>(QM_ALLOC(qmGetCurrentHeap(), count));
    if (!m_pBlinkChoices)
        return;
    // Zeroing the block leaves entry 0 as the only blink. The bag draws from this block.
    memset(m_pBlinkChoices, 0, count);
    m_pBlinkChoices[0] = 1;
    m_blinkChoiceCount = count;
}

void geCombatEntity::SplitAnimLists()
{
    for (u32 i = 0; i < kTable_Count; ++i) {
        // Cleared first, so that a second split does not append to the old entries.
        m_animTables[i].Clear();
        qmString(m_animLists[i]).Split(",", m_animTables[i]);
    }
    struct Group {
        AnimTable first;
        u32 count;
        const char* kind;
    };
    // Each group's tables are consecutive in AnimTable: talk 0-3, idle 4-6, walk 7-8. Every table
    // in a group must have as many entries as the group's first table, because LookUp pairs
    // entries by index. Example: talk types "a,b" with talk intros "x" gives sizes 2 and 1, and a
    // report naming "talk".
    static const Group kGroups[] = {
        {kTable_TalkTypes, 4, "talk"},
        {kTable_IdleTypes, 3, "idle"},
        {kTable_WalkTypes, 2, "walk"},
    };
    for (const Group& group : kGroups) {
        const s32 size = m_animTables[group.first].GetSize();
        bool equal = true;
        for (u32 i = 1; i < group.count; ++i)
            equal = equal && m_animTables[group.first + i].GetSize() == size;
        if (equal)
            continue;
        char text[qmConsole::kLineSize];
        snprintf(text, sizeof(text),
                 "Big trouble! geCombatEntity \"%s\"'s %s animation lists don't "
                 "all have identical lengths.",
                 GetName(), group.kind);
        ReportError(text);
    }
}

void geCombatEntity::ReportError(const char* text)
{
    qmConsole::PrintColor(qmConsole::kRed, "%s", text);
    qmConsole::Open();
    // The keyboard of controller 0 is cleared only when both the input instance and that
    // controller exist.
    if (qmInput* input = qmInput::GetInstance())
        if (qmController* controller = input->GetController(0))
            controller->ClearKeyboard();
    // Always fires, with the report as its message. Callers still continue afterwards; LookUp, for
    // example, returns "".
    QM_ASSERT_TEXT(false, "false", "%s", text);
}

const char* geCombatEntity::LookUp(AnimTable typeTable, AnimTable valueTable, const char* id, const char* operation,
                                   const char* kind) const
{
    // A linear search by strcmp; with duplicate ids the first match wins, and a null id is
    // reported with "". Example: types "happy,sad" with loops "h_loop,s_loop" maps "sad" to index
    // 1, which returns "s_loop".
    const qmString::SplitArray& types = m_animTables[typeTable];
    const qmString::SplitArray& values = m_animTables[valueTable];
    if (id) {
        for (s32 i = 0; i < types.GetSize(); ++i) {
            if (strcmp(types[i].CStr(), id) != 0)
                continue;
            // Unequal lists were reported at construction: an index past the
            // shorter list gives "".
            return i < values.GetSize() ? values[i].CStr() : "";
        }
    }
    char text[qmConsole::kLineSize];
    snprintf(text, sizeof(text), "geCombatEntity::%s() -- geCombatEntity \"%s\" has no %s of ID \"%s\".", operation,
             GetName(), kind, id ? id : "");
    ReportError(text);
    return "";
}

const char* geCombatEntity::FirstEntry(AnimTable table) const
{
    const qmString::SplitArray& entries = m_animTables[table];
    // An empty table gives "" and no report, unlike LookUp.
    return entries.GetSize() > 0 ? entries[0].CStr() : "";
}

const char* geCombatEntity::GetIntroAnimForTalkType(const char* id) const
{
    return LookUp(kTable_TalkTypes, kTable_TalkIntros, id, "GetIntroAnimForTalkType", "talk type");
}

const char* geCombatEntity::GetLoopAnimForTalkType(const char* id) const
{
    return LookUp(kTable_TalkTypes, kTable_TalkLoops, id, "GetLoopAnimForTalkType", "talk type");
}

const char* geCombatEntity::GetOutroAnimForTalkType(const char* id) const
{
    return LookUp(kTable_TalkTypes, kTable_TalkOutros, id, "GetOutroAnimForTalkType", "talk type");
}

const char* geCombatEntity::GetIntroAnimForIdleType(const char* id) const
{
    return LookUp(kTable_IdleTypes, kTable_IdleIntros, id, "GetIntroAnimForIdleType", "idle type");
}

const char* geCombatEntity::GetLoopAnimForIdleType(const char* id) const
{
    return LookUp(kTable_IdleTypes, kTable_IdleLoops, id, "GetLoopAnimForIdleType", "idle type");
}

const char* geCombatEntity::GetLoopAnimForWalkType(const char* id) const
{
    return LookUp(kTable_WalkTypes, kTable_WalkLoops, id, "GetLoopAnimForWalkType", "walk type");
}

// ================================================================ update and deferred death

void geCombatEntity::Update(f32 seconds)
{
    // A pending despawn is checked before a pending death, so the despawn wins. While either
    // countdown runs, nothing else in Update runs. Starting from kDeferredFrames (5), the counter
    // reads 4, 3, 2, 1, 0 over the next five Updates. The fifth calls frEntity::Despawn directly
    // rather than the deferring override. -1 means nothing is pending.
    if (m_despawnCountdown > 0) {
        if (--m_despawnCountdown == 0) {
            m_despawnCountdown = -1;
            frEntity::Despawn();
        }
        return;
    }
    if (m_dieCountdown > 0) {
        if (--m_dieCountdown == 0) {
            m_dieCountdown = -1;
            frEntity::Die();
        }
        return;
    }
    // Order matters here. The acting state is settled first, then tweaked offsets are written to
    // the transform, then the base update runs, and the camera clamp acts last on what that update
    // produced.
    UpdateActing();
    ApplyOffsetTweaks();
    // Init turns the combat update switch on. With the switch off, only the plain frEntity update
    // runs.
    if (GetCombatUpdateSwitch())
        frCombatEntity::Update(seconds);
    else
        frEntity::Update(seconds);
    // State 1 is the acting state forced by UpdateActing, and it is never clamped.
    if (s_clampToCamera && m_clampEnabled && GetState() != 1)
        ClampToCamera(m_clampX != 0, m_clampY != 0);
}

bool geCombatEntity::GetActingStatus(bool& acting) const
{
    // Seam: the act commands' component answers once it exists.
    acting = false;
    // Without an act component this returns false and leaves acting false, so UpdateActing does
    // nothing.
    return m_pActComponent != nullptr;
}

void geCombatEntity::UpdateActing()
{
    bool acting = false;
    if (!GetActingStatus(acting))
        return;
    frStateLogic& logic = GetStateLogic();
    // Only a change in acting is handled. Later frames in the same condition change nothing, and
    // invulnerability follows the acting state.
    if (acting && logic.GetState() != 1) {
        // Straight into state 1: no exit or enter operations run.
        logic.SetNextState(1);
        logic.ApplyNextState();
        SetInvulnerable(true);
    } else if (!acting && logic.GetState() == 1) {
        // Seam: only outside cinematics once the world's cinematic state exists.
        SetNextState(0);
        SetInvulnerable(false);
    }
}

void geCombatEntity::OnKill()
{
    frEntity::OnKill();
    // Seam: child effect players are stopped and handed to the environment
    // root once the effect player class exists.
}

void geCombatEntity::Die()
{
    // A repeated Die restarts the countdown from kDeferredFrames, which delays the real death
    // again.
    m_dieCountdown = kDeferredFrames;
    Deactivate();
}

void geCombatEntity::Despawn()
{
    m_despawnCountdown = kDeferredFrames;
    Deactivate();
}

void geCombatEntity::Deactivate()
{
    // Without a main component, SetActive is skipped entirely, visibility included.
    // ClearDefenseCollideAs runs in either case.
    if (GetMainComponent())
        SetActive(false);
    ClearDefenseCollideAs();
}

void geCombatEntity::GetVelocity(qmVec& out) const
{
    // A physics actor character, when set, takes precedence over the box character for every
    // motion getter and setter.
    out = m_pPhysicsActorCharacterComponent ? m_pPhysicsActorCharacterComponent->GetVelocity()
                                            : m_boxCharacter.GetVelocity();
}

void geCombatEntity::SetVelocity(const qmVec& velocity)
{
    if (m_pPhysicsActorCharacterComponent)
        m_pPhysicsActorCharacterComponent->SetVelocity(velocity);
    else
        m_boxCharacter.SetVelocity(velocity);
}

void geCombatEntity::GetAcceleration(qmVec& out) const
{
    out = m_pPhysicsActorCharacterComponent ? m_pPhysicsActorCharacterComponent->GetAcceleration()
                                            : m_boxCharacter.GetAcceleration();
}

void geCombatEntity::SetAcceleration(const qmVec& acceleration)
{
    if (m_pPhysicsActorCharacterComponent)
        m_pPhysicsActorCharacterComponent->SetAcceleration(acceleration);
    else
        m_boxCharacter.SetAcceleration(acceleration);
}

void geCombatEntity::OnContact(const qmPhysicsContact& contact)
{
    frEntity::OnContact(contact);
    // Seam: a no-gravity pinball component takes the contact once it exists.
}

// ================================================================ activation

void geCombatEntity::SetActive(bool active)
{
    // Visibility follows active on every call. It goes through GetBoxCharacter, which reports an
    // error when neither character is set up.
    GetBoxCharacter().SetVisible(active);
    // Seam: the animated mesh is shown or hidden likewise once entities carry
    // one.
    if (GetMainComponent()) {
        // The masks are saved only on the active-to-inactive change, so a second SetActive(false)
        // cannot overwrite them with the zeros. They are restored once, and only if saved.
        // Example: collideAs 0x3 is saved, zeroed, and then restored by SetActive(true).
        if (!active && m_active) {
            m_savedCollideAs = GetCollideAs();
            m_savedCollideWith = GetCollideWith();
            SetCollideAsAndWith(0, 0);
            m_collisionSaved = 1;
        } else if (active && !m_active && m_collisionSaved) {
            SetCollideAsAndWith(m_savedCollideAs, m_savedCollideWith);
            m_collisionSaved = 0;
        }
    }
    // Recorded even without a main component, so the next call's change check compares against
    // this call.
    m_active = active ? 1 : 0;
}

qmAnimInstance& geCombatEntity::GetBoxCharacter()
{
    if (m_pPhysicsActorCharacterComponent)
        return m_pPhysicsActorCharacterComponent->GetAnimation();
    QM_ASSERT_TEXT(m_boxCharacter.HasBody(), "m_boxCharacter.IsInitialized()", "%s",
                   "Box character must be initialized or "
                   "m_pPhysicsActorCharacterComponent must be instantiated "
                   "before you may use this convenience method.");
    return m_boxCharacter.GetAnimation();
}

bool geCombatEntity::IsOnGround() const
{
    return m_pPhysicsActorCharacterComponent ? m_pPhysicsActorCharacterComponent->IsOnGround()
                                             : m_boxCharacter.IsOnGround();
}

bool geCombatEntity::IsTouchingWall() const
{
    return m_pPhysicsActorCharacterComponent ? m_pPhysicsActorCharacterComponent->IsTouchingWall()
                                             : m_boxCharacter.IsTouchingWall();
}

void geCombatEntity::SetDisableDepthTest(bool disable)
{
    // Acts on m_boxCharacter's render object even when a physics actor character supplies the
    // animation.
    m_boxCharacter.GetAnimation().m_renderObject.SetFlags(kCombatNoDepthTestFlag, disable);
}

void geCombatEntity::SetTranslucentPass(bool translucent)
{
    GetBoxCharacter().SetRenderPass(
        qmRenderPasses::GetPass(translucent ? qmRenderPasses::kPass_Translucent : qmRenderPasses::kPass_Opaque));
}

void geCombatEntity::CreateActComponent()
{
    // Seam: the act commands' component is made here (first among the
    // components, owned) once it exists.
}

// Every state gets the same name here. Derived classes may override this virtual.
const char* geCombatEntity::GetStateName(s32) const { return "fakeStateName"; }

// ================================================================ blinking and overlays

void geCombatEntity::ToggleBlink()
{
    // Without a bag (an unusable likelihood or a failed allocation), the entity never blinks.
    if (!m_pBlinkChoices)
        return;
    qmAnimInstance& animation = GetBoxCharacter();
    const char* current = animation.GetSequenceName();
    if (!current || !current[0])
        return;
    char plain[qmAnimInstance::kNameBufferSize];
    char blink[qmAnimInstance::kNameBufferSize];
    const size_t length = strnlen(current, sizeof(plain) - 1);
    // The sequence counts as blinking when its name ends in "_blink". The length was capped at
    // buffer size - 1 by strnlen.
    const bool blinking = length >= kCombatBlinkSuffixLength &&
                          strcmp(current + length - kCombatBlinkSuffixLength, kCombatBlinkSuffix) == 0;
    if (blinking) {
        CombatCopyText(blink, sizeof(blink), current);
        // A size of length - 6 + 1 drops the suffix: "idle_blink" (10 characters) keeps 4
        // characters, giving "idle".
        CombatCopyText(plain, length - kCombatBlinkSuffixLength + 1, current);
    } else {
        CombatCopyText(plain, sizeof(plain), current);
        // A name too long for its blinking twin has none.
        blink[0] = 0;
        // The name, the suffix and the terminator must all fit; otherwise blink stays "", and the
        // HasSequence check below stops the toggle.
        if (length + kCombatBlinkSuffixLength < sizeof(blink)) {
            memcpy(blink, plain, length);
            memcpy(blink + length, kCombatBlinkSuffix, sizeof(kCombatBlinkSuffix));
        }
    }
    // Nothing changes when the twin sequence is missing, the sequence has finished, or neither
    // variant is playing.
    if (!animation.HasSequence(blinking ? plain : blink) || animation.IsSequenceFinished())
        return;
    if (!animation.IsPlayingSequence(plain) && !animation.IsPlayingSequence(blink))
        return;
    const qmAnim* set = animation.GetAnim();
    if (!set)
        return;
    // A nonzero draw plays the blink name and a zero draw plays the plain one. With choices
    // [1,0,0,0], one entry in four is a blink.
    const u8 draw = m_blinkBag.GetNext(m_pBlinkChoices, m_blinkChoiceCount);
    animation.PlaySequenceFormatted(set->GetFileName(), draw ? blink : plain, -1, true, 0, 0, 1.0f);
}

void geCombatEntity::UpdateNumberAnim(qmAnimInstance* overlay)
{
    if (!overlay)
        return;
    qmAnimInstance& animation = GetBoxCharacter();
    char name[qmAnimInstance::kNameBufferSize];
    // A "walk" sequence maps to "walk_number", or to "walk_number_flipped" when the entity faces
    // left.
    snprintf(name, sizeof(name), IsFacingLeft() ? "%s_number_flipped" : "%s_number", animation.GetSequenceName());
    if (!animation.HasSequence(name)) {
        overlay->SetVisible(false);
        return;
    }
    overlay->SetVisible(true);
    // The overlay takes the animation's position, with x mirrored when facing left, and is nudged
    // 0.0001 down z so it sits in front of the character.
    qmVec offset = animation.m_position;
    if (IsFacingLeft())
        offset.x = -offset.x;
    offset.z -= 0.0001f;
    overlay->m_position = offset;
    const qmAnim* set = animation.GetAnim();
    // Started only when not already playing, so a running overlay is not restarted each frame.
    if (set && !overlay->IsPlayingSequence(name))
        overlay->PlaySequenceFormatted(set->GetFileName(), name);
    // The overlay is kept on the character's frame. A frame past the overlay's last frame leaves
    // the overlay where it is.
    const u32 frame = animation.GetFrameIndex();
    if (frame < overlay->GetSequence().GetNumFrames())
        overlay->Restart(frame);
}

// ================================================================ debug text and tweaks

void geCombatEntity::InitDebugText()
{
    if (!m_pDebugText)
        return;
    // Adds one line per set flag bit, keyed by that bit, with default text that UpdateDebugText
    // later replaces.
    for (s32 bit = 0; bit < kDebug_Count; ++bit)
        if (m_debugTextFlags & (1u << bit))
            m_pDebugText->AddText("Default Debug Text", bit, qmConsole::kDefaultColour);
}

void geCombatEntity::UpdateDebugText()
{
    if (!m_pDebugText)
        return;
    char line[128];
    qmVec v;
    // Each set bit rewrites its own line. SetDebugTextFlags masks flags to kDebug_Count bits, so
    // the default case can only be kDebug_Abilities.
    for (s32 bit = 0; bit < kDebug_Count; ++bit) {
        if (!(m_debugTextFlags & (1u << bit)))
            continue;
        switch (bit) {
        case kDebug_StateName:
            snprintf(line, sizeof(line), "%s", GetStateName(GetState()));
            break;
        case kDebug_StateTime:
            snprintf(line, sizeof(line), "stateTime: %.3fs", GetStateLogic().GetTimeInState());
            break;
        case kDebug_This:
            // The address is cut to its low 32 bits for printing.
            snprintf(line, sizeof(line), "this: %08X", static_cast<u32>(reinterpret_cast<uintptr_t>(this)));
            break;
        case kDebug_SequenceTime:
            snprintf(line, sizeof(line), "seqTime#: %.3f", GetSequenceTime());
            break;
        case kDebug_Position:
            GetPosition(v);
            snprintf(line, sizeof(line), "pos: (%6.2f, %6.2f, %6.2f)", v.x, v.y, v.z);
            break;
        case kDebug_Velocity:
            v = m_secondBoxCharacter.GetVelocity();
            snprintf(line, sizeof(line), "vel: (%5.1f, %6.1f, %5.1f)", v.x, v.y, v.z);
            break;
        case kDebug_OldVelocity:
            v = m_secondBoxCharacter.GetPreviousVelocity();
            snprintf(line, sizeof(line), "oldVel: (%5.1f, %6.1f, %5.1f)", v.x, v.y, v.z);
            break;
        case kDebug_Acceleration:
            v = m_secondBoxCharacter.GetAcceleration();
            snprintf(line, sizeof(line), "accel: (%5.1f, %6.1f, %5.1f)", v.x, v.y, v.z);
            break;
        case kDebug_Scale:
            GetScale(v);
            snprintf(line, sizeof(line), "scale: (%4.1f, %4.1f)", v.x, v.y);
            break;
        case kDebug_Health:
            snprintf(line, sizeof(line), "health: %.2f / %.2f", GetHealth(), GetMaxHealth());
            break;
        default: {
            char names[96] = "";
            GetAbilityNames(names, sizeof(names), GetCurrentAbilities(), nullptr);
            snprintf(line, sizeof(line), "Abilities: %s", names);
            break;
        }
        }
        m_pDebugText->SetText(bit, line);
    }
}

void geCombatEntity::AddOffsetTweaks(const char* folderName)
{
    // The earlier folder is removed first, so only one folder is registered at a time. A null name
    // leaves none.
    RemoveOffsetTweaks();
    if (!folderName)
        return;
    const size_t length = strlen(folderName);
    // The entity keeps its own copy of the name, which RemoveOffsetTweaks needs later.
    m_offsetTweakFolder = static_cast<char*>(QM_ALLOC(s_miscHeap, length + 1));
    if (!m_offsetTweakFolder)
        return;
    memcpy(m_offsetTweakFolder, folderName, length + 1);
    // Both copies start as the current transform, so ApplyOffsetTweaks writes nothing until a
    // tweak edits one.
    ReadOffsetTweaks();
    qmTweakManager* tweaks = qmTweakManager::GetInstance();
    // Without a tweak manager the folder is still kept, but nothing will edit the copies.
    if (!tweaks)
        return;
    tweaks->AddVector3(folderName, "m_positionOffset", m_tweakOffsets.position);
    char rotationFolder[256];
    // The rotation parts go in the subfolder "<folder>|m_rotationOffset". Their items w, x, y, z
    // follow the rotation order in OffsetTweaks.
    snprintf(rotationFolder, sizeof(rotationFolder), "%s|m_rotationOffset", folderName);
    static const char* const kRotationItems[4] = {"w", "x", "y", "z"};
    for (u32 i = 0; i < 4; ++i)
        tweaks->AddFloat(rotationFolder, kRotationItems[i], &m_tweakOffsets.rotation[i]);
    tweaks->AddVector3(folderName, "m_scaleOffset", m_tweakOffsets.scale);
}

void geCombatEntity::RemoveOffsetTweaks()
{
    if (!m_offsetTweakFolder)
        return;
    if (qmTweakManager* tweaks = qmTweakManager::GetInstance()) {
        char parent[256];
        char name[128];
        // The stored path is split into its parent and last name for Remove.
        qmTweakManager::SplitPath(m_offsetTweakFolder, parent, sizeof(parent), name, sizeof(name));
        tweaks->Remove(parent, name);
    }
    QM_FREE(m_offsetTweakFolder);
    // Nulled so that a second call, or the destructor's call, does nothing.
    m_offsetTweakFolder = nullptr;
}

void geCombatEntity::ReadOffsetTweaks()
{
    qmVec position, scale;
    qmQuaternion rotation;
    GetLocalPosition(position);
    GetLocalOrientation(rotation);
    GetScale(scale);
    // The order position, rotation w-z, scale matches OffsetTweaks' ten f32 fields, so the memcpy
    // fills them field by field.
    const f32 values[10] = {position.x, position.y, position.z, rotation.w, rotation.x,
                            rotation.y, rotation.z, scale.x,    scale.y,    scale.z};
    memcpy(&m_tweakOffsets, values, sizeof(values));
    m_appliedTweakOffsets = m_tweakOffsets;
}

void geCombatEntity::ApplyOffsetTweaks()
{
    // The tweaks edit copies; an edited copy goes to the entity's own
    // transform before the frame's update.
    if (!m_offsetTweakFolder || memcmp(&m_tweakOffsets, &m_appliedTweakOffsets, sizeof(m_tweakOffsets)) == 0)
        return;
    const OffsetTweaks& t = m_tweakOffsets;
    SetLocalPosition(qmVec(t.position[0], t.position[1], t.position[2]));
    qmQuaternion rotation;
    rotation.w = t.rotation[0];
    rotation.x = t.rotation[1];
    rotation.y = t.rotation[2];
    rotation.z = t.rotation[3];
    SetOrientation(rotation);
    SetScale(qmVec(t.scale[0], t.scale[1], t.scale[2]));
    // Synced after writing, so each edit reaches the transform only once.
    m_appliedTweakOffsets = m_tweakOffsets;
}
