#include "shell/qmWinMain.h"

#include "base/qmAssert.h"
#include "base/qmCommandLine.h"
#include "base/qmSystem.h"
#include "input/qmPlatform.h"
#include "jobs/qmMCP.h"
#include "memory/qmMemory.h"
#include "shell/qmEngine.h"

namespace {

qmGameEntry s_gameEntry = nullptr;

}  // namespace

void qmSetGameEntry(qmGameEntry entry) { s_gameEntry = entry; }

int WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    QM_ASSERT_MSG(s_gameEntry != nullptr, "WinMain(ERROR) No game entry was handed to the engine.\n");
    if (!s_gameEntry)
        return 1;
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
    return s_gameEntry(1, list);
}
