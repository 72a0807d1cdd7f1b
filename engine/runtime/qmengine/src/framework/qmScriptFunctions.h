// qmScriptFunctions: the engine's Lua functions registered after the script
// system has started (the foundation job calls RegisterEngineFunctions right
// after qmScript::Init), in this order:
//
// - "dofile", "loadfile": run or load a script file of the loaded packages,
//   named "package:file" (qmScript::IsPackageFileName); other names are
//   refused with a report. They replace the Lua library's functions, which
//   would read the file system.
// - "sleep", "timer", "clearTimer": waits of the script thread the frame is
//   resuming (qmScript::GetCurrentThread); anywhere else they are refused.
// - "setDoF", "setBloom", "setNewLUT", "setLUTPerc", "setDepthFog": the
//   post-processing controls (qmPostProcessUber).
//
// Every wrong use prints a red line with the call stack, opens the console
// (qmScript::ReportFunctionError) and returns nothing; the script goes on.
// Game thread only.
#pragma once

class qmScriptFunctions {
public:
    // Registers the functions above in the script state (nothing before
    // qmScript::Init).
    static void RegisterEngineFunctions();
};
