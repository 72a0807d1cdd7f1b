// Clipboard over SDL (see Clipboard.h). The text fetched by GetClipboardData
// is kept until CloseClipboard; one opener at a time.
#include "win32/Clipboard.h"

#include <SDL.h>

#include <mutex>

#include "WindowInternal.h"

namespace {
// Guards the open flag and the held text; every entry point holds it for its whole body.
std::mutex s_clipboardMutex;
bool s_clipboardOpen = false;
// Owned text from the last GetClipboardData, released with SDL_free on the next fetch or on
// CloseClipboard, so a caller's pointer stays valid only until then.
char* s_clipboardText = nullptr;

void FreeClipboardText()
{
    if (s_clipboardText)
        SDL_free(s_clipboardText);
    s_clipboardText = nullptr;
}
}  // namespace

BOOL OpenClipboard(HWND)
{
    std::lock_guard<std::mutex> lock(s_clipboardMutex);
    // A second open fails until CloseClipboard, and so does any open before the SDL video
    // subsystem is initialised.
    if (s_clipboardOpen || SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return FALSE;
    s_clipboardOpen = true;
    return TRUE;
}

HANDLE GetClipboardData(UINT format)
{
    std::lock_guard<std::mutex> lock(s_clipboardMutex);
    if (!s_clipboardOpen || format != CF_TEXT)
        return nullptr;
    FreeClipboardText();
    char* text = nullptr;
    // The SDL clipboard query runs through RunOnVideoThreadOrHere; the lambda hands its result
    // back through the captured reference.
    win32::detail::RunOnVideoThreadOrHere([&text]() {
        if (SDL_HasClipboardText() == SDL_TRUE)
            text = SDL_GetClipboardText();
    });
    s_clipboardText = text;
    // An empty clipboard string is freed and reported as null, the same as no text.
    if (s_clipboardText && s_clipboardText[0] == '\0')
        FreeClipboardText();
    return s_clipboardText;
}

BOOL CloseClipboard()
{
    std::lock_guard<std::mutex> lock(s_clipboardMutex);
    if (!s_clipboardOpen)
        return FALSE;
    FreeClipboardText();
    s_clipboardOpen = false;
    return TRUE;
}

// Handles from GetClipboardData are plain text pointers, so locking returns them unchanged.
LPVOID GlobalLock(HANDLE memory) { return memory; }

BOOL GlobalUnlock(HANDLE memory) { return memory ? TRUE : FALSE; }
