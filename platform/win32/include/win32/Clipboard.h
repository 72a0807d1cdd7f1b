// The clipboard, read-only, over SDL: the text of the system clipboard as
// CF_TEXT. Open, get the data handle, lock it for the characters, unlock,
// close. The handle stays valid until CloseClipboard.
#pragma once

#include "win32/Debug.h"
#include "win32/Types.h"

#define CF_TEXT 1u

// FALSE when there is no video subsystem (no clipboard) or it is already open.
BOOL OpenClipboard(HWND owner);
// The text (CF_TEXT only) as a handle, or null when the clipboard is not
// open or holds no text.
HANDLE GetClipboardData(UINT format);
BOOL CloseClipboard();
// A handle's characters (the handle itself here), or null for null.
LPVOID GlobalLock(HANDLE memory);
BOOL GlobalUnlock(HANDLE memory);
