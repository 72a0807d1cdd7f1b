// qmFontManager: starts and stops FreeType and keeps the list of open fonts,
// shared by (file name, pixel size, embolden strength).
//
// Init runs once at start and Shutdown at exit (it deletes every font).
// GetFont may be called from several threads: a spin lock serialises it.
// The other operations belong to the game thread.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"

class qmFont;
struct FT_LibraryRec_;

class qmFontManager {
public:
    // FT_Init_FreeType; an error is reported and leaves the manager down.
    static bool Init();
    // Deletes every font, then FT_Done_FreeType.
    static void Shutdown();
    static bool IsInitialized();

    // The first font of the list with that name (byte compare), pixel size
    // and embolden strength, or a new one. A font whose face could not be
    // made is kept in the list (so it is reported once) but given out as
    // null. Null also before Init (reported).
    static qmFont* GetFont(const char* fileName, u32 pixelSize, u32 emboldenStrength);
    // For a text whose font GetFont gave out as null: true when that is to
    // be reported (the first time for a font file kept refused, whatever the
    // size; always when the font is not in the list at all).
    static bool TakeUnavailableReport(const char* fileName, u32 pixelSize, u32 emboldenStrength);
    // Calls the callback for every font in list order; the callback may
    // delete the font it is given.
    static void ForEachFont(void (*callback)(qmFont* font, void* user), void* user);
    // Deletes every font that is not persistent (its glyphs go to the
    // deferred release list).
    static void FlushFonts();
    static u32 GetFontCount();

    // For qmFont.
    static FT_LibraryRec_* GetLibrary();
    static qmList<qmFont>& GetFontList();
};
