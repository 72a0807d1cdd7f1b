// The command line shared by the tools that compile a text source into a
// binary file and list a binary file back as source text:
//
//   <name> SOURCE.txt OUT
//   <name> --list FILE
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bvtools {

struct SourceTool {
    const char* name;   // prefix of every message
    const char* usage;  // printed on a wrong command line
    // Source text -> file bytes; false with *error naming what is wrong.
    std::function<bool(const std::string& source, std::vector<uint8_t>* out, std::string* error)> compile;
    // File bytes -> source text; false with *error when the file is malformed.
    std::function<bool(const uint8_t* data, size_t size, std::string* text, std::string* error)> list;
    // Optional: the engine's own check of the file, run before list. False
    // with *report holding the engine's report, which is printed as it is.
    std::function<bool(const uint8_t* data, size_t size, const char* path, std::string* report)> check;
    // With check: compiled bytes pass it too before they are written, and a
    // refusal fails the compile ("the engine would refuse the result: ...").
    bool checkOutput = false;
};

// Runs the tool on main's arguments; returns the process exit status
// (0 done, 1 failed, 2 wrong command line).
int RunSourceTool(const SourceTool& tool, int argc, char** argv);

// Runs a tool's main body; an exception escaping it is reported as
// "<name>: internal error: ..." with exit status 1 instead of aborting.
int RunToolMain(const char* name, const std::function<int()>& body);

}  // namespace bvtools
