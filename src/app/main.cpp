// Brassvale: the program entry. The command line goes to WinMain as one text,
// as the engine's option table expects; WinMain's result (the game's) is the
// exit status. The game hands its entry to the engine first.
#include <string>

#include "app/GameMain.h"
#include "base/qmCommandLine.h"
#include "shell/qmWinMain.h"
#include "win32/System.h"

int main(int argc, char** argv)
{
    qmSetGameEntry(&GameMain::Run);
    // The option table cuts the text up in place and keeps pointers into it
    // for the whole run.
    static std::string s_commandLine;
    s_commandLine = qmCommandLine::JoinArguments(argc, argv);
    return WinMain(GetModuleHandleA(nullptr), nullptr, s_commandLine.data(), SW_SHOWDEFAULT);
}
