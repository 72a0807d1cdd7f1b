/*
 * Reports failed engine checks to the debug output and, when no hook is set, through message boxes
 * if no debugger is attached. qmAssertFailed and qmAssertFailedMsg both go through Report, which
 * prints the location, formats any message into a 1024-byte buffer, then hands everything to the
 * hook or shows the boxes. The hook and its user pointer live in atomics shared by all threads.
 */
#include "base/qmAssert.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "win32/Win32.h"

namespace {

std::atomic<qmAssertHook> s_hook{nullptr};
std::atomic<void*> s_hookUser{nullptr};

const char* ShortFileName(const char* file)
{
    if (!file)
        return "";
    // Forward slashes are searched first; "src/base/x.cpp" yields "x.cpp".
    const char* slash = strrchr(file, '/');
    if (slash)
        return slash + 1;
    const char* backslash = strrchr(file, '\\');
    if (backslash)
        return backslash + 1;
    return file;
}

// Writes to the debug output with a buffer sized to the text, on the stack:
// the reporter must not touch the engine heaps.
void DebugPrintV(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    // A null buffer only measures the text; args is copied because it is read again below.
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0)
        return;
    if (length < 4096) {
        char buffer[4096];
        vsnprintf(buffer, sizeof(buffer), format, args);
        OutputDebugStringA(buffer);
        return;
    }
    // Longer texts get a stack buffer of length + 1 bytes for the terminator, e.g. 5001 for 5000
    // characters.
    char* buffer = static_cast<char*>(__builtin_alloca(static_cast<size_t>(length) + 1));
    vsnprintf(buffer, static_cast<size_t>(length) + 1, format, args);
    OutputDebugStringA(buffer);
}

void DebugPrint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    DebugPrintV(format, args);
    va_end(args);
}

void Report(const char* expression, const char* file, u32 line, const char* format, va_list args)
{
    const char* name = ShortFileName(file);
    if (!expression)
        expression = "";
    if (format)
        DebugPrint("Assert Failure! %s(%u)\n  %s\n\n", name, line, expression);
    else
        DebugPrint("Assert Failure! %s(%u)\n  %s\n", name, line, expression);

    char message[1024];
    message[0] = '\0';
    if (format) {
        va_list copy;
        // Formatting a copy leaves args usable for the DebugPrintV calls further down.
        va_copy(copy, args);
        vsnprintf(message, sizeof(message), format, copy);
        va_end(copy);
    }

    // With a hook installed, no message box is ever shown.
    qmAssertHook hook = s_hook.load();
    if (hook) {
        if (format) {
            DebugPrintV(format, args);
            OutputDebugStringA("\n");
        }
        hook(expression, name, line, format ? message : nullptr, s_hookUser.load());
        return;
    }

    // With a debugger attached, the report goes only to the debug output.
    const bool debugger = IsDebuggerPresent() != FALSE;
    if (!debugger) {
        char box[1024];
        snprintf(box, sizeof(box), "Assert Failure! %s(%u)\n%s\n", name, line, expression);
        MessageBoxA(nullptr, box, "qmAssert", MB_OK);
    }
    if (format) {
        if (!debugger)
            MessageBoxA(nullptr, message, "qmAssert", MB_OK);
        DebugPrintV(format, args);
        OutputDebugStringA("\n");
    }
}

}  // namespace

void qmAssertFailed(const char* expression, const char* file, u32 line)
{
    // Report never reads this list, because format is null.
    va_list none{};
    Report(expression, file, line, nullptr, none);
}

void qmAssertFailedMsg(const char* expression, const char* file, u32 line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Report(expression, file, line, format, args);
    va_end(args);
}

void qmAssertSetHook(qmAssertHook hook, void* user)
{
    // The user pointer is stored before the hook, and Report loads the hook first, so a report
    // that sees the new hook also sees this user pointer or a later one.
    s_hookUser.store(user);
    s_hook.store(hook);
}

void qmAssertBreak() { DebugBreak(); }
