// Process-level services: module handle, processor information and the
// current directory.
#pragma once

#include "win32/Window.h"

#define MAX_PATH 260
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_MOD_NOT_FOUND 126u

struct SYSTEM_INFO {
    DWORD dwPageSize;
    DWORD dwAllocationGranularity;
    DWORD dwNumberOfProcessors;  // processors this process may run on
};

// The program's own module for a null name; other names are not known.
HMODULE GetModuleHandleA(LPCSTR moduleName);
void GetSystemInfo(SYSTEM_INFO* info);
BOOL SetCurrentDirectoryA(LPCSTR path);
// Answers the length copied, or the size needed (terminator included) when
// out is too small.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR out);

namespace win32 {
// The message-box decision: a real display (x11 or wayland) and either an
// interactive terminal or BRASSVALE_MESSAGE_BOXES=1.
bool ShouldPresentMessageBoxes(const char* videoDriver, bool stdinIsTerminal, const char* environmentValue);
// Installs the on-screen message-box presenter when the decision above holds
// for this process (called when the video system starts).
void InstallMessageBoxPresenter();
}  // namespace win32
