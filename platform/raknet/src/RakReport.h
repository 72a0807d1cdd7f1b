// The transport's reports: one printf-style line (cut at 512 bytes) to the
// debug output.
#pragma once

namespace RakNet {

void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace RakNet
