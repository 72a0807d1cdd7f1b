// qmConsole (stand-in): the console's printing and its open flag, without the
// on-screen command line. Each printed line goes to the engine log (qmLog)
// when a log output is installed, else to the debug output. Error reports
// open the console (Open) so that their lines would be seen at once; the
// shell installs the hook that also clears controller 0's keyboard state.
#pragma once

#include "base/qmTypes.h"

class qmConsole {
public:
    // Colour of lines printed with Print (opaque white).
    static constexpr u32 kDefaultColour = 0xFFFFFFFFu;
    static constexpr u32 kRed = 0xFFFF0000u;
    // Longer texts are cut to kLineSize - 1 characters.
    static constexpr u32 kLineSize = 1024;

    // printf-style output; a text with several lines is printed line by line.
    static void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void PrintColor(u32 colour, const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The colour of the text being printed (kDefaultColour outside PrintColor).
    static u32 GetPrintColour();

    static bool IsOpen();
    static void SetOpen(bool open);
    // Sets the open flag and runs the open hook (error paths).
    static void Open();
    typedef void (*OpenHook)();
    static void SetOpenHook(OpenHook hook);
};
