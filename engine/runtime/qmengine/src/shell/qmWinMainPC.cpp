#include "shell/qmWinMain.h"

#include "base/qmAssert.h"
#include "base/qmCommandLine.h"
#include "base/qmSystem.h"
#include "input/qmPlatform.h"
#include "jobs/qmMCP.h"
#include "memory/qmMemory.h"
#include "shell/qmEngine.h"
#include "win32/Window.h"

namespace {

qmGameEntry s_gameEntry = nullptr;

}  // namespace

void qmSetGameEntry(qmGameEntry entry) { s_gameEntry = entry; }

int WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    QM_ASSERT_MSG(s_gameEntry != nullptr, "WinMain(ERROR) No game entry was handed to the engine.\n");
    if (!s_gameEntry)
        return 1;
    // From here on SIGINT and SIGTERM close the main window (once it exists),
    // which ends the program through its orderly shutdown.
    win32::InstallCloseSignalHandlers();
    // qmSystem::Init (run by the game's entry) carves the heaps first and
    // installs the platform hooks last.
    qmSystem::SetSteps(qmSystemSteps{&qmMemory::Init, &qmPlatform::Init, &qmMCP::IsRunning});

    char* list[1] = {commandLine};
    qmCommandLine::Parse(1, list);
    if (!qmEngine::FindDataDirectory())
        return 1;
    if (!qmEngine::CreateMainWindow())
        return 1;
    ShowWindow(qmEngine::GetWindow(), SW_SHOWDEFAULT);
    UpdateWindow(qmEngine::GetWindow());
    const int result = s_gameEntry(1, list);
    // The render thread has let go of the window by now: close video on the
    // thread that started it, so no driver thread outlives the program's end.
    win32::ShutdownVideo();
    return result;
}
