// Button configuration files (.acts): which logical button serves each of the
// game's numbered actions.
//
// Layout (little-endian), N actions, 12 + 5 N bytes:
//   0        u32      action count N
//   4        N x u32  logical button of each action: 0..17, 18 = unbound
//   4 + 4N   N x u8   one byte per action
//   4 + 5N   u32      configuration word A (unaligned when N % 4 != 0)
//   8 + 5N   u32      configuration word B
//
// Source format (bvacts SOURCE.txt OUT.acts), one item a line, "#" starts a
// comment:
//   actions N        optional: the action count (else the highest action + 1)
//   words A B        optional: the two configuration words (else 0 0)
//   ACTION = BUTTON [BYTE]
// BUTTON is a name (DpadUp DpadRight DpadDown DpadLeft Triangle Circle Cross
// Square L1 L2 L3 R1 R2 R3 Start Select Button16 Button17, None = unbound,
// case ignored) or a number 0..18; BYTE is 0..255 (default 0). Actions not
// listed are unbound. Errors name the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bvtools {

constexpr uint32_t kActsButtonCount = 18;
constexpr uint32_t kActsUnbound = 18;
// Source files may name at most this many actions.
constexpr uint32_t kActsMaxActions = 4096;

struct ActsConfig {
    std::vector<uint32_t> buttons;  // per action
    std::vector<uint8_t> bytes;     // per action (same length as buttons)
    uint32_t wordA = 0;
    uint32_t wordB = 0;
};

std::vector<uint8_t> BuildActs(const ActsConfig& config);
// Reads an image back; false with a message when its size does not match
// its action count or a button is past 18.
bool ReadActs(const uint8_t* data, size_t size, ActsConfig* config, std::string* error);

// Button names of the source format ("Cross", "DpadUp", ... "None").
const char* ActsButtonName(uint32_t button);
// Parses the text source of a button configuration (format above). False
// with a message naming the line on error.
bool ParseActsSource(const std::string& source, ActsConfig* config, std::string* error);
// The source text of a configuration (what --list prints).
std::string FormatActsSource(const ActsConfig& config);

}  // namespace bvtools
