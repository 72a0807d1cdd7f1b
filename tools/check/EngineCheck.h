// Runs the engine's own checks of a file's bytes for the tools' inspectors,
// so that a file the engine refuses is refused by its inspector with the
// engine's report text ("Class::Method(ERROR) ...").
//
//   std::string report;
//   if (!bvtools::RunEngineCheck([&] { return qmGameFlow::ValidateStateTable(data, size); }, &report)) {
//       fputs(report.c_str(), stderr);
//       return 1;
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bvtools {

// Runs check with the engine's reports (assertion messages and debug output)
// captured instead of printed. True when the check passes. Otherwise false,
// with *report holding the engine's first assertion message or, without one,
// its debug output, ending in a line break.
bool RunEngineCheck(const std::function<bool()>& check, std::string* report);

// Builds the engine's Miscellaneous heap in its slot, once, with room for
// scratchBytes: checks that allocate (the package check sorts the slots of an
// unordered directory) take their memory from it. A tool needs no more of the
// engine's heaps than that.
void InitMiscHeap(size_t scratchBytes);

// The engine's checks take 32-bit sizes; a longer file is refused with this
// text naming the path.
bool FitsEngineSize(size_t size, const char* path, std::string* report);

// A zero-padded copy of the bytes, at least minimum bytes long, for checks
// that mark the image they check (the real size is passed separately).
std::vector<uint8_t> PaddedCopy(const uint8_t* data, size_t size, size_t minimum);

}  // namespace bvtools
