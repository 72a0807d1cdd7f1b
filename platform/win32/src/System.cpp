/*
 * Provides process-level Win32 calls on POSIX: a module handle for the program only, system
 * information from sysconf and the affinity mask, the current directory through chdir and getcwd,
 * and a message-box presenter built on SDL. InstallMessageBoxPresenter decides once, from the
 * video driver, the terminal and an environment value, whether PresentWithSDL is handed to
 * SetMessageBoxPresenter.
 */
#include "win32/System.h"

#include <SDL.h>
#include <errno.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "win32/Sync.h"

namespace {

// Stands for the program's own module; never dereferenced.
char s_programModule;

int PresentWithSDL(LPCSTR text, LPCSTR caption, UINT type)
{
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    // The low four bits of type pick the button set and bits 4 to 7 pick the icon; an unknown
    // button set falls back to a single OK.
    switch (type & 0xFu) {
    case MB_YESNO:
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
        count = 2;
        break;
    case MB_OKCANCEL:
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"};
        count = 2;
        break;
    default:
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"};
        count = 1;
        break;
    }
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if ((type & 0xF0u) == MB_ICONERROR)
        flags = SDL_MESSAGEBOX_ERROR;
    else if ((type & 0xF0u) == MB_ICONWARNING)
        flags = SDL_MESSAGEBOX_WARNING;
    SDL_MessageBoxData data;
    SDL_zero(data);
    data.flags = flags;
    data.title = caption;
    data.message = text;
    data.numbuttons = count;
    data.buttons = buttons;
    int pressed = 0;
    // If SDL cannot show the box or reports no button, the text goes to stderr and the affirmative
    // answer (IDYES or IDOK) is returned so callers carry on.
    if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) {
        fprintf(stderr, "[%s] %s\n", caption, text);
        return (type & 0xFu) == MB_YESNO ? IDYES : IDOK;
    }
    return pressed;
}

}  // namespace

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    // Only the null name, meaning the program itself, is resolved; any other name fails.
    if (moduleName) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(&s_programModule);
}

void GetSystemInfo(SYSTEM_INFO* info)
{
    if (!info)
        return;
    long page = sysconf(_SC_PAGESIZE);
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096u;
    info->dwAllocationGranularity = 65536u;
    cpu_set_t set;
    CPU_ZERO(&set);
    long processors = 0;
    // Counts the CPUs this process may run on, falling back to the online count and finally to 1.
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        processors = CPU_COUNT(&set);
    if (processors <= 0)
        processors = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1u;
}

BOOL SetCurrentDirectoryA(LPCSTR path)
{
    if (!path || !path[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (chdir(path) != 0) {
        // ENOENT maps to file not found; every other chdir failure maps to path not found.
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR out)
{
    char* current = getcwd(nullptr, 0);
    if (!current) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    DWORD length = static_cast<DWORD>(strlen(current));
    // A short buffer returns the size needed including the terminator. For a 10-character path,
    // size 10 returns 11 and copies nothing, while size 11 copies 11 bytes and returns 10.
    if (!out || size <= length) {
        free(current);
        return length + 1;
    }
    memcpy(out, current, length + 1);
    free(current);
    return length;
}

namespace win32 {

bool ShouldPresentMessageBoxes(const char* videoDriver, bool stdinIsTerminal, const char* environmentValue)
{
    // Boxes appear only under the x11 or wayland drivers, and then only when stdin is a terminal
    // or the environment value is exactly "1".
    if (!videoDriver || (strcmp(videoDriver, "x11") != 0 && strcmp(videoDriver, "wayland") != 0))
        return false;
    return stdinIsTerminal || (environmentValue && strcmp(environmentValue, "1") == 0);
}

void InstallMessageBoxPresenter()
{
    if (ShouldPresentMessageBoxes(SDL_GetCurrentVideoDriver(), isatty(STDIN_FILENO) != 0,
                                  getenv("BRASSVALE_MESSAGE_BOXES")))
        SetMessageBoxPresenter(PresentWithSDL);
}

}  // namespace win32
