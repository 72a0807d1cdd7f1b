/*
 * Formats a printf-style line into 512 bytes, cutting longer text, and writes it to the debug
 * output.
 */
#include "RakReport.h"

#include <cstdarg>
#include <cstdio>

#include "win32/Debug.h"

namespace RakNet {

void Report(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    OutputDebugStringA(text);
}

}  // namespace RakNet
