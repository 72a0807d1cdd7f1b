// Deterministic damage to a file's bytes, for the tests that feed the game
// broken data (see bvdamage.cpp for the command line).
//
//   std::vector<bvtools::DamageAction> actions;
//   if (!bvtools::ParseDamage(args, &actions, &error)) ...   // wrong words: usage error
//   if (!bvtools::ApplyDamage(actions, &bytes, &error)) ...  // does not fit this file
//
// Offsets are decimal or 0x-hex byte offsets, or "end" / "end-N" (N bytes
// before the end, as the file is when the action runs). Actions run in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bvtools {

struct DamageOffset {
    bool fromEnd = false;  // value counts back from the end of the file
    uint64_t value = 0;
};

struct DamageAction {
    enum Kind {
        kEmpty,        // drop every byte
        kTruncate,     // keep the first `length` bytes (or half the file)
        kSetU32,       // write `value` little-endian at `at`
        kFlip,         // xor `count` bytes from `at` with 0xFF
        kFlipSeeded,   // xor `count` distinct pseudo-random bytes in [at, to) with non-zero values
    };
    Kind kind = kEmpty;
    bool half = false;
    uint64_t length = 0;
    DamageOffset at;
    DamageOffset to;
    uint32_t value = 0;
    uint64_t count = 0;
    uint64_t seed = 0;
    std::string text;  // the action as written, for messages
};

// Parses the action words; false with *error naming the first bad word.
bool ParseDamage(const std::vector<std::string>& words, std::vector<DamageAction>* out, std::string* error);

// Applies the actions in order; false with *error naming the first action
// that does not fit the bytes (offset or range past the end). On failure
// *bytes may hold a partly damaged copy: callers keep the original.
bool ApplyDamage(const std::vector<DamageAction>& actions, std::vector<uint8_t>* bytes, std::string* error);

// The usage text of the command line.
const char* DamageUsage();

}  // namespace bvtools
