// The console's engine side: the default commands and the hooks that give
// the console (base/qmConsole) the keyboard of controller 0 and the script
// sandbox for its Lua mode.
//
// No command starts another program: "process" says that it runs nothing,
// "reloadshaders" prints the bvshaders command that rebuilds the shader
// files the game then reloads, and the capture commands write
// screenshot.bmp in-process without converting it.
#pragma once

#include "base/qmTypes.h"

namespace qmConsoleCommands {

// Installs the keyboard reader, the Lua runner, the view and the init hook
// that registers the default commands (run before qmConsole::Init).
void InstallHooks();
// Takes the hooks away again (after qmConsole::Shutdown).
void RemoveHooks();

// Registers the default commands in their order: mem, dump, hijack,
// useqmlog, process, list, help, reloadshaders, clear, lua, net, capture,
// capturelut.
void RegisterDefaults();

// Runs one Lua-mode line in a new script thread of the script system.
void RunLuaLine(const char* text);

}  // namespace qmConsoleCommands
