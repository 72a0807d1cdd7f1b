// GameLanguage: the game's current language id and the texts' region that
// follows it. Ids: 0 English, 2 German, 3 French, 4 Spanish, 5 Italian,
// 9 Portuguese; any other id is treated as English.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"

class GameLanguage {
public:
    enum Id {
        kEnglish = 0,
        kGerman = 2,
        kFrench = 3,
        kSpanish = 4,
        kItalian = 5,
        kPortuguese = 9,
    };

    static s32 GetCurrent() { return s_current; }
    // Sets the id and the engine texts' region to its language's name.
    static void SetCurrent(s32 id);
    // The language after id in the debug menu's cycle English -> French ->
    // Italian -> German -> Spanish -> Portuguese -> English; any other id
    // comes back unchanged.
    static s32 Next(s32 id);
    // "English", "French", ...; "English" for an unknown id.
    static const char* GetName(s32 id);

private:
    static s32 s_current;
};
