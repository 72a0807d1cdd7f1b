// Default console commands and the console's hooks; see qmConsoleCommands.h.
#include "shell/qmConsoleCommands.h"

#include <cstring>

#include "base/qmConsole.h"
#include "base/qmLog.h"
#include "framework/qmScript.h"
#include "input/qmController.h"
#include "input/qmInput.h"
#include "memory/qmHeap.h"
#include "memory/qmHeapStack.h"
#include "memory/qmMemory.h"
#include "render/qmConsoleView.h"
#include "render/qmPostProcessUber.h"
#include "render/qmRenderObjectScreenshot.h"
#include "tweak/qmTweakManager.h"

namespace {

// Every error line these commands print uses this colour.
const u32 kRed = qmConsole::kRed;

// Controller 0's keyboard, once the input manager runs.
bool ReadConsoleKeys(const u8** held, const u8** pressed)
{
    // With no input manager yet, or no controller 0, the function gives false and writes neither
    // out-pointer.
    qmInput* input = qmInput::GetInstance();
    qmController* controller = input ? input->GetController(0) : nullptr;
    if (!controller)
        return false;
    *held = controller->GetKeyboardState();
    *pressed = controller->GetKeyboardPressed();
    return true;
}

// While the console is open the arrow keys and Return are its own: the
// tweak menu leaves the keyboard alone for the frame.
void TakeKeyboardFromTweaks()
{
    // If no tweak manager exists, the hook does nothing.
    if (qmTweakManager* tweaks = qmTweakManager::GetInstance())
        tweaks->SetKeyboardNavigation(false);
}

// "on" -> 1, "off" -> 0, no argument -> toggle (2), anything else -> -1.
int ReadSwitch(const qmConsoleArgs& args)
{
    // Only the word after the command counts, and any further words are ignored: "hijack on extra"
    // gives 1.
    if (args.m_count < 2)
        return 2;
    if (strcmp(args.m_words[1], "on") == 0)
        return 1;
    if (strcmp(args.m_words[1], "off") == 0)
        return 0;
    // Any other word, such as "yes", gives -1, and both callers then return without printing
    // anything.
    return -1;
}

// Holds the address of the heap pointer rather than the pointer itself, so a lookup reads the heap
// as it is when the command runs.
struct HeapName {
    const char* m_name;
    qmHeap** m_heap;
};

// "mem all" dumps the heaps in this order. CompleteHeapName offers the same names, plus "all".
const HeapName kHeapNames[] = {
    {"misc", &s_miscHeap},     {"engine", &g_engineHeap}, {"mcp", &g_mcpHeap}, {"vram", &g_vramHeap},
    {"sound", &g_soundHeap},   {"physics", &g_physicsHeap}, {"lua", &g_luaHeap}, {"net", &g_netHeap},
};

void DumpHeap(qmHeap* heap)
{
    // A null or uninitialised heap is skipped without a message, so "mem all" reports only the
    // heaps that exist.
    if (!heap || !heap->IsInitialised())
        return;
    // While the log feeds the console, the lines the report prints are
    // allocated from the Engine heap, not from the heap being reported.
    const bool push = heap == s_miscHeap && qmConsole::IsLogRouted() && g_engineHeap && qmHeapStack::PeekSingleton();
    if (push)
        qmHeapStack::PeekSingleton()->Push(g_engineHeap);
    heap->Dump("");
    // The same flag decides the push and the pop, so the heap stack stays balanced.
    if (push)
        qmHeapStack::PeekSingleton()->Pop();
}

void PrintPeak(const char* format, qmHeap* heap)
{
    // A zero size would divide by zero in the percentage, so such a heap prints no peak line.
    if (!heap || !heap->IsInitialised() || heap->GetSize() == 0)
        return;
    const u32 peak = heap->GetHighWaterMark();
    // For example, a peak of 3,000,000 bytes in a 4,000,000-byte heap prints 75.00%.
    const double percent = 100.0 * static_cast<double>(peak) / static_cast<double>(heap->GetSize());
    // When a log output is set the line goes to the log; otherwise it goes to the console.
    if (qmLogGetOutput())
        qmLog(format, peak, percent);
    else
        qmConsole::Print(format, peak, percent);
}

void MemCommand(const qmConsoleArgs& args)
{
    // Bare "mem" (or "dump") dumps only the misc heap.
    if (args.m_count < 2) {
        DumpHeap(s_miscHeap);
        return;
    }
    const char* which = args.m_words[1];
    // Dumps every heap in table order, then prints the peaks in their own order, where misc comes
    // fifth.
    if (strcmp(which, "all") == 0) {
        for (const HeapName& heap : kHeapNames)
            DumpHeap(*heap.m_heap);
        PrintPeak("g_engineHeap Peak  : % 10u bytes (%2.2f%%)\n", g_engineHeap);
        PrintPeak("g_mcpHeap Peak     : % 10u bytes (%2.2f%%)\n", g_mcpHeap);
        PrintPeak("g_vramHeap Peak    : % 10u bytes (%2.2f%%)\n", g_vramHeap);
        PrintPeak("g_soundHeap Peak   : % 10u bytes (%2.2f%%)\n", g_soundHeap);
        PrintPeak("g_miscHeap Peak    : % 10u bytes (%2.2f%%)\n", s_miscHeap);
        PrintPeak("g_physicsHeap Peak : % 10u bytes (%2.2f%%)\n", g_physicsHeap);
        PrintPeak("g_luaHeap Peak     : % 10u bytes (%2.2f%%)\n", g_luaHeap);
        PrintPeak("g_netHeap Peak     : % 10u bytes (%2.2f%%)\n", g_netHeap);
        return;
    }
    // strcmp matches exactly and is case-sensitive, so "Misc" falls through to the error.
    for (const HeapName& heap : kHeapNames) {
        if (strcmp(which, heap.m_name) == 0) {
            DumpHeap(*heap.m_heap);
            return;
        }
    }
    // words[0] is whichever command was typed, "mem" or "dump", because both run this function.
    qmConsole::PrintColor(kRed, "Error in %s: Second Arg %s is not supported\n", args.m_words[0], which);
}

// Offers completions only for the first argument. A candidate index past the list gives null: 8
// gives "all" and 9 gives null.
const char* CompleteHeapName(s32 argIndex, s32 candidate)
{
    static const char* const kNames[] = {"misc", "engine", "mcp", "vram", "sound", "physics", "lua", "net", "all"};
    if (argIndex != 1 || candidate < 0 || candidate >= static_cast<s32>(sizeof(kNames) / sizeof(kNames[0])))
        return nullptr;
    return kNames[candidate];
}

// Offers "on" for candidate 0 and "off" for candidate 1; every other index, or any other argument
// position, gives null.
const char* CompleteOnOff(s32 argIndex, s32 candidate)
{
    static const char* const kNames[] = {"on", "off"};
    return argIndex == 1 && candidate >= 0 && candidate < 2 ? kNames[candidate] : nullptr;
}

void HijackCommand(const qmConsoleArgs& args)
{
    const int setting = ReadSwitch(args);
    if (setting < 0)
        return;
    // A bare command toggles from the current state: when routing is already on, "hijack" alone
    // turns it off.
    const bool on = setting == 2 ? !qmConsole::IsLogRouted() : setting == 1;
    qmConsole::SetLogRouted(on);
    qmConsole::Print(on ? "qmLog will be overridden by console" : "qmLog will no longer be overridden by console");
}

void UseLogCommand(const qmConsoleArgs& args)
{
    const int setting = ReadSwitch(args);
    if (setting < 0)
        return;
    const bool on = setting == 2 ? !qmConsole::IsOutputToLog() : setting == 1;
    // Said while the output is still in the console, so that the line is
    // seen where it was typed.
    if (on) {
        qmConsole::Print("Console output will be sent to qmLog");
        qmConsole::SetOutputToLog(true);
    } else {
        qmConsole::SetOutputToLog(false);
        qmConsole::Print("Console output will no longer be sent to qmLog");
    }
}

void ProcessCommand(const qmConsoleArgs& args)
{
    // m_count includes the command word itself, so "process" alone has a count of 1.
    if (args.m_count < 2) {
        qmConsole::PrintColor(kRed, "Error in %s: Must provide at least 2 arguments\n", args.m_words[0]);
        return;
    }
    // Printed in red even when the syntax is correct; the named program is never started.
    qmConsole::PrintColor(kRed, "%s: the console starts no programs; \"%s\" was not run.", args.m_words[0],
                          args.m_words[1]);
}

void ListCommand(const qmConsoleArgs&)
{
    qmConsole::Print("----- Functions -----");
    // Walks the registered commands in the console's list order, one name per line.
    for (const qmConsoleEntry* entry = qmConsole::GetFirstCommand(); entry; entry = entry->GetNext())
        qmConsole::Print("%s", entry->GetName());
    // The Values section is printed with nothing between its header and the closing rule.
    qmConsole::Print("----- Values -----");
    qmConsole::Print("--------------------");
}

void ReloadShadersCommand(const qmConsoleArgs&)
{
    // Only prints instructions; nothing is executed from here.
    qmConsole::Print("To reload the shaders, run from the source tree:");
    qmConsole::Print("  bvshaders update engine/resources/shaders <data directory>");
    qmConsole::Print("The game picks the changed programs up within 3 seconds.");
}

void ClearCommand(const qmConsoleArgs&) { qmConsole::Clear(); }

void LuaCommand(const qmConsoleArgs&)
{
    // The mode is flipped first and read again afterwards, so the message states the new mode.
    qmConsole::SetLuaMode(!qmConsole::IsLuaMode());
    qmConsole::Print(qmConsole::IsLuaMode() ? "Lua Mode Turned ON!" : "Lua Mode Turned OFF!");
}

void NetCommand(const qmConsoleArgs&)
{
    qmConsole::SetNetMode(!qmConsole::IsNetMode());
    qmConsole::Print(qmConsole::IsNetMode() ? "Net Mode Turned ON!" : "Net Mode Turned OFF!");
}

// Render thread, once the picture is written: the console comes back at the
// next update.
void CaptureWritten() { qmConsole::OpenLater(); }

void Capture(qmRenderObjectScreenshot* screenshot, const char* command)
{
    // The post-process object may have no screenshot object; in that case the command only reports
    // the error.
    if (!screenshot) {
        qmConsole::PrintColor(kRed, "Error in %s: there is no screenshot capture\n", command);
        return;
    }
    qmConsole::Print("%s: the next frame is written to %s in the data directory.", command, screenshot->GetFileName());
    // The console is closed before the request is made. CaptureWritten reopens it through
    // OpenLater once the file has been written.
    qmConsole::SetOpen(false);
    screenshot->Request(&CaptureWritten);
}

// "capture" takes the final screenshot; "capturelut" takes the translucent one.
void CaptureCommand(const qmConsoleArgs& args) { Capture(qmPostProcessUber::GetFinalScreenshot(), args.m_words[0]); }

void CaptureLutCommand(const qmConsoleArgs& args)
{
    Capture(qmPostProcessUber::GetTranslucentScreenshot(), args.m_words[0]);
}

}  // namespace

void qmConsoleCommands::RegisterDefaults()
{
    // "mem" and "dump" share both the handler and the heap-name completer.
    qmConsole::AddCommand("mem", &MemCommand, &CompleteHeapName);
    qmConsole::AddCommand("dump", &MemCommand, &CompleteHeapName);
    qmConsole::AddCommand("hijack", &HijackCommand, &CompleteOnOff);
    qmConsole::AddCommand("useqmlog", &UseLogCommand, &CompleteOnOff);
    // Commands that take no argument register a null completer.
    qmConsole::AddCommand("process", &ProcessCommand, nullptr);
    qmConsole::AddCommand("list", &ListCommand, nullptr);
    // "help" is another name for "list".
    qmConsole::AddCommand("help", &ListCommand, nullptr);
    qmConsole::AddCommand("reloadshaders", &ReloadShadersCommand, nullptr);
    qmConsole::AddCommand("clear", &ClearCommand, nullptr);
    qmConsole::AddCommand("lua", &LuaCommand, nullptr);
    qmConsole::AddCommand("net", &NetCommand, nullptr);
    qmConsole::AddCommand("capture", &CaptureCommand, nullptr);
    qmConsole::AddCommand("capturelut", &CaptureLutCommand, nullptr);
}

void qmConsoleCommands::RunLuaLine(const char* text)
{
    // Null text is ignored without a message.
    if (!text)
        return;
    // Without a script state no thread can be created, so the line is reported in red and dropped.
    if (!qmScript::GetState()) {
        qmConsole::PrintColor(kRed, "qmConsole::Update(ERROR) The script system is not running; the Lua line was not run.");
        return;
    }
    lua_State* thread = qmScript::NewThread();
    if (!thread)
        return;
    // The thread is resumed only when loading the text returns 0. It is released either way, so a
    // line that fails to load does not keep its thread.
    if (qmScript::SetInstanceScript(thread, text, 0, "console") == 0)
        qmScript::ResumeThread(thread);
    qmScript::ReleaseThread(thread);
}

void qmConsoleCommands::InstallHooks()
{
    qmConsole::SetKeyReader(&ReadConsoleKeys);
    qmConsole::SetLuaRunner(&qmConsoleCommands::RunLuaLine);
    // The init hook registers the default commands when the console initialises, which is why
    // InstallHooks has to run before qmConsole::Init.
    qmConsole::SetInitHook(&qmConsoleCommands::RegisterDefaults);
    qmConsole::SetView(qmConsoleRenderView::Get());
    qmConsole::SetOpenFrameHook(&TakeKeyboardFromTweaks);
}

void qmConsoleCommands::RemoveHooks()
{
    // Clears every hook that InstallHooks set, each one to null.
    qmConsole::SetKeyReader(nullptr);
    qmConsole::SetLuaRunner(nullptr);
    qmConsole::SetInitHook(nullptr);
    qmConsole::SetView(nullptr);
    qmConsole::SetOpenFrameHook(nullptr);
}
