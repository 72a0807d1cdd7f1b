/*
 * Keeps the current language id in a static and maps ids to names through a single table, whose
 * row order is also the debug menu's cycle. SetCurrent passes the name on as the engine texts'
 * region.
 */
#include "app/GameLanguage.h"

#include "text/qmEngineText.h"

s32 GameLanguage::s_current = GameLanguage::kEnglish;

namespace {

struct LanguageRow {
    s32 id;
    const char* name;
};

// In the order of the debug menu's cycle.
const LanguageRow kLanguageCycle[] = {
    {GameLanguage::kEnglish, "English"}, {GameLanguage::kFrench, "French"},   {GameLanguage::kItalian, "Italian"},
    {GameLanguage::kGerman, "German"},   {GameLanguage::kSpanish, "Spanish"}, {GameLanguage::kPortuguese, "Portuguese"},
};
// The row count follows the table, currently 6.
const u32 kLanguageCount = sizeof(kLanguageCycle) / sizeof(kLanguageCycle[0]);

}  // namespace

void GameLanguage::SetCurrent(s32 id)
{
    s_current = id;
    qmEngineText::SetRegion(GetName(id));
}

s32 GameLanguage::Next(s32 id)
{
    // For example, Spanish at index 4 steps to index 5, Portuguese. Portuguese steps to (5 + 1) %
    // 6 = 0, which is English.
    for (u32 i = 0; i < kLanguageCount; ++i)
        if (kLanguageCycle[i].id == id)
            return kLanguageCycle[(i + 1) % kLanguageCount].id;
    return id;
}

const char* GameLanguage::GetName(s32 id)
{
    for (const LanguageRow& row : kLanguageCycle)
        if (row.id == id)
            return row.name;
    // An unknown id keeps its value in s_current under SetCurrent, but its texts use the English
    // region.
    return "English";
}
