#include "base/qmConsole.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/qmLog.h"
#include "base/qmSystem.h"

namespace {

std::atomic<bool> s_open{false};
std::atomic<qmConsole::OpenHook> s_openHook{nullptr};
// Printing runs on the game thread; the colour is only read there.
u32 s_printColour = qmConsole::kDefaultColour;

void EmitLine(const char* line, size_t length)
{
    if (qmLogGetOutput())
        qmLog("%.*s\n", static_cast<int>(length), line);
    else
        qmSystem::DebugPrint("%.*s\n", static_cast<int>(length), line);
}

void PrintV(u32 colour, const char* format, va_list args)
{
    if (!format)
        return;
    char text[qmConsole::kLineSize];
    if (vsnprintf(text, sizeof(text), format, args) < 0)
        return;
    s_printColour = colour;
    const char* line = text;
    for (;;) {
        const char* end = strchr(line, '\n');
        if (!end) {
            EmitLine(line, strlen(line));
            break;
        }
        EmitLine(line, static_cast<size_t>(end - line));
        line = end + 1;
        // A text that ends with a line break makes no empty line after it.
        if (*line == '\0')
            break;
    }
    s_printColour = qmConsole::kDefaultColour;
}

}  // namespace

void qmConsole::Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintV(kDefaultColour, format, args);
    va_end(args);
}

void qmConsole::PrintColor(u32 colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintV(colour, format, args);
    va_end(args);
}

u32 qmConsole::GetPrintColour() { return s_printColour; }

bool qmConsole::IsOpen() { return s_open.load(std::memory_order_acquire); }

void qmConsole::SetOpen(bool open) { s_open.store(open, std::memory_order_release); }

void qmConsole::Open()
{
    SetOpen(true);
    if (OpenHook hook = s_openHook.load(std::memory_order_acquire))
        hook();
}

void qmConsole::SetOpenHook(OpenHook hook) { s_openHook.store(hook, std::memory_order_release); }
