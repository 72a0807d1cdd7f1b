// qmEngineText: the engine's own text table "_engine:enginetext.ltb", read in
// the current text region (initially "English", set by the game), and the
// start-up check of the Flash movies' table "global:localization.ltb".
#pragma once

#include "base/qmTypes.h"

class qmEngineText {
public:
    static const char* const kTableName;
    static const char* const kNotAvailable;

    // Takes the table from the loaded packages (releasing a previous one) and
    // prepares it for lookups. A missing or corrupt table is reported, not
    // kept, and gives false. Load and Release may run on different threads
    // (the game thread loads, the job pool's shutdown releases).
    static bool Load();
    // The text of a string id in the current region; "System Loc Not
    // Available!" without a table; the table's not-found texts otherwise.
    static const char* GetText(const char* stringId);
    // Drops the table.
    static void Release();
    static bool IsLoaded();

    static void SetRegion(const char* region);
    static const char* GetRegion();

    static const char* const kLocalizationTableName;
    // Checks the movies' string table once its package (global.pak) is
    // loaded: the file must be there and pass the table check, which also
    // marks it relocated. A missing or damaged table is reported once (by the
    // file manager or qmLtbFormat::Relocate) and gives false. Keeps no
    // reference.
    static bool CheckLocalizationTable();
};
