#include "core/qmWinMain.h"

#include "core/qmCommandLine.h"
#include "core/qmEngine.h"

// The game's entry (declared by the game in app/GameMain.h, which the engine
// library does not see): (count, list of command-line texts) -> the message
// pump's result.
class GameMain {
public:
    static int Run(int count, char** commandLine);
};

int WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    char* list[1] = {commandLine};
    qmCommandLine::Parse(1, list);
    if (!qmEngine::FindDataDirectory())
        return 1;
    if (!qmEngine::CreateMainWindow())
        return 1;
    ShowWindow(qmEngine::GetWindow(), SW_SHOWDEFAULT);
    UpdateWindow(qmEngine::GetWindow());
    return GameMain::Run(1, list);
}
