// Profile strings: a small ini reader and writer ([section] lines and
// key=value lines; names compare without regard to case; ';' starts a
// comment line). Writes replace the file atomically (temporary file, then
// rename), keeping every other line as it was.
#pragma once

#include "win32/Types.h"

// Copies the value (or the default) into out, cut to size - 1 characters, and
// answers the characters copied. A null key lists the section's keys, a null
// section lists the sections (each name terminated, the list ends with an
// empty name).
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, DWORD size,
                               LPCSTR fileName);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName);
// Sets a value; a null value removes the key, a null key the whole section.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
