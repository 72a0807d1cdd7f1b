/*
 * Runs the working copy of a state's ability records. Entering a state copies that state's block
 * of records into the array and installs record 0's mask. Each update applies every remaining
 * record whose condition holds and then spends it by setting its domain to none. The update works
 * only on records that an earlier init copied in, and the owner's overrides answer the mesh and
 * hit conditions.
 */
#include "game/StateAbility.h"

#include <cstring>

#include "base/qmAssert.h"

geStateAbilities::geStateAbilities() : m_CurrentStateAbilityArray(), m_uCurrentAbilities(0), m_uPreviousAbilities(0)
{
}

geStateAbilities::~geStateAbilities() {}

void geStateAbilities::InitStateAbilities(s32 state, const StateAbility* table, s32 arraySize)
{
    const bool inTable = state >= 0 && (arraySize == -1 || state < arraySize);
    QM_ASSERT_TEXT(inTable, "((s32)state < nArraySize)", "%s",
                   "geCombatEntity::InitStateAbilities called on an invalid state.");
    QM_ASSERT_TEXT(table, "table", "%s", "geCombatEntity::InitStateAbilities called without a state ability table.");
    if (!inTable || !table)
        return;
    m_uPreviousAbilities = m_uCurrentAbilities;
    // Each state owns kAbilitiesPerState consecutive records, so state 2 reads table entries 10 to
    // 14.
    const StateAbility* records = table + static_cast<ptrdiff_t>(state) * kAbilitiesPerState;
    for (u32 i = 0; i < kAbilitiesPerState; ++i)
        m_CurrentStateAbilityArray[i] = records[i];
    StateAbility& base = m_CurrentStateAbilityArray[0];
    QM_ASSERT_TEXT(base.nAblDomain == kAblDom_StateTime, "m_CurrentStateAbilityArray[0].nAblDomain == kAblDom_StateTime");
    QM_ASSERT_TEXT(base.fTime == 0.0f, "m_CurrentStateAbilityArray[0].fTime == 0.0f");
    m_uCurrentAbilities = base.uAbilityFlags;
    // Setting the op to Set makes the first update consume record 0 (time 0 always passes) without
    // changing the mask, because only Add and Remove touch it.
    base.nAblOp = kAblOp_Set;
}

void geStateAbilities::UpdateStateAbilities()
{
    for (StateAbility& record : m_CurrentStateAbilityArray) {
        // Domains 3 and 4 pass this check but match no case, so they never apply and are never
        // spent.
        if (record.nAblDomain > kAblDom_AttackConnected) {
            QM_ASSERT(0);
            continue;
        }
        bool applies = false;
        switch (record.nAblDomain) {
        case kAblDom_StateTime:
            applies = record.fTime <= GetAbilityStateTime();
            break;
        case kAblDom_PropertyMesh:
            applies = record.pPropertyMeshName && IsAbilityPartActive(record.pPropertyMeshName);
            break;
        case kAblDom_AttackConnected:
            applies = GetAbilityAttackHitMask() != 0;
            break;
        default:
            break;
        }
        if (!applies)
            continue;
        if (record.nAblOp == kAblOp_Add)
            m_uCurrentAbilities |= record.uAbilityFlags;
        else if (record.nAblOp == kAblOp_Remove)
            m_uCurrentAbilities &= ~record.uAbilityFlags;
        // Spending the record stops a condition that stays true, such as elapsed time, from adding
        // back bits that a later record removed.
        record.nAblDomain = kAblDom_None;
    }
}

void geStateAbilities::GetAbilityNames(char* out, size_t outSize, u32 mask, const char* const* names) const
{
    if (!out || outSize == 0 || !names)
        return;
    size_t length = strnlen(out, outSize);
    if (length == outSize) {
        // Not terminated inside its buffer: cut it at the last byte.
        out[outSize - 1] = 0;
        length = outSize - 1;
    }
    bool first = true;
    for (u32 bit = 0; bit < kAbilityNameCount; ++bit) {
        if (!(mask & (1u << bit)) || !names[bit])
            continue;
        const char* parts[2] = {first ? "" : "+", names[bit]};
        first = false;
        for (const char* part : parts)
            for (; *part && length + 1 < outSize; ++part)
                out[length++] = *part;
        // Copying stops when length + 1 reaches outSize, which keeps the last byte for this
        // terminator. With an empty out of 8 bytes and names "jump" and "run", the result is
        // "jump+ru".
        out[length] = 0;
    }
}

bool geStateAbilities::IsAbilityPartActive(const char*) const { return false; }

u64 geStateAbilities::GetAbilityAttackHitMask() const { return 0; }
