// The program entry: option table, data directory, main window, then the
// game's entry GameMain::Run, whose result becomes the program's result.
//
//   int main(int argc, char** argv)
//   {
//       std::string line = qmCommandLine::JoinArguments(argc, argv);
//       return WinMain(GetModuleHandleA(nullptr), nullptr, line.data(), SW_SHOWDEFAULT);
//   }
#pragma once

#include "win32/Win32.h"

// commandLine is cut up in place by the option table and must outlive the
// program's run. Answers 1 when start-up cannot continue (no data directory,
// no window).
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
