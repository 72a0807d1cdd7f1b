/*
 * Routes debug output and message boxes through process-wide atomics that the setters may change
 * from any thread. OutputDebugStringA writes to stderr unless quiet, then hands the text to an
 * optional sink with its user pointer. MessageBoxA uses an installed presenter while boxes are
 * enabled; otherwise it prints caption and text and returns a default answer. Debugger detection
 * reads the TracerPid line of /proc/self/status.
 */
#include "win32/Debug.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace {
std::atomic<win32::DebugOutputSink> s_sink{nullptr};
std::atomic<void*> s_sinkUser{nullptr};
std::atomic<bool> s_quiet{false};
std::atomic<win32::MessageBoxPresenter> s_presenter{nullptr};
std::atomic<bool> s_boxesEnabled{true};
}  // namespace

namespace win32 {
void SetDebugOutputSink(DebugOutputSink sink, void* user)
{
    s_sinkUser.store(user);
    s_sink.store(sink);
}
void SetDebugOutputQuiet(bool quiet) { s_quiet.store(quiet); }
void SetMessageBoxPresenter(MessageBoxPresenter presenter) { s_presenter.store(presenter); }
void SetMessageBoxesEnabled(bool enabled) { s_boxesEnabled.store(enabled); }
}  // namespace win32

void OutputDebugStringA(LPCSTR text)
{
    if (!text)
        return;
    if (!s_quiet.load()) {
        // One write call per text keeps lines from different threads whole.
        const char* cursor = text;
        size_t length = strlen(text);
        while (length > 0) {
            // Partial writes advance the cursor and retry; an error or a zero-byte write ends
            // output without reporting it.
            ssize_t written = write(STDERR_FILENO, cursor, length);
            if (written <= 0)
                break;
            cursor += written;
            length -= static_cast<size_t>(written);
        }
    }
    win32::DebugOutputSink sink = s_sink.load();
    if (sink)
        sink(text, s_sinkUser.load());
}

BOOL IsDebuggerPresent()
{
    FILE* status = fopen("/proc/self/status", "r");
    if (!status)
        return FALSE;
    char line[256];
    BOOL traced = FALSE;
    while (fgets(line, sizeof(line), status)) {
        if (strncmp(line, "TracerPid:", 10) == 0) {
            // The field holds the tracing process's id, so any non-zero value means a tracer is
            // attached.
            traced = atoi(line + 10) != 0 ? TRUE : FALSE;
            break;
        }
    }
    fclose(status);
    return traced;
}

void DebugBreak()
{
    // With no tracer, SIGTRAP's default action would end the process, so it is raised only when
    // one is attached.
    if (IsDebuggerPresent())
        raise(SIGTRAP);
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    win32::MessageBoxPresenter presenter = s_presenter.load();
    if (presenter && s_boxesEnabled.load())
        return presenter(text ? text : "", caption ? caption : "", type);
    fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    // The mask keeps the button-style bits: a yes/no box answers IDYES and every other style IDOK,
    // so callers carry on as if confirmed.
    return (type & 0xFu) == MB_YESNO ? IDYES : IDOK;
}
