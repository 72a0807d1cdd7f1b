// The program entry: option table, data directory, main window, then the
// game's entry, whose result becomes the program's result. The game hands its
// entry over before calling WinMain:
//
//   int main(int argc, char** argv)
//   {
//       qmSetGameEntry(&GameMain::Run);
//       std::string line = qmCommandLine::JoinArguments(argc, argv);
//       return WinMain(GetModuleHandleA(nullptr), nullptr, line.data(), SW_SHOWDEFAULT);
//   }
#pragma once

#include "win32/Win32.h"

// The game's entry: (count, list of command-line texts) -> the message pump's
// result.
typedef int (*qmGameEntry)(int count, char** commandLine);
void qmSetGameEntry(qmGameEntry entry);

// commandLine is cut up in place by the option table and must outlive the
// program's run. Answers 1 when start-up cannot continue (no game entry, no
// data directory, no window).
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
