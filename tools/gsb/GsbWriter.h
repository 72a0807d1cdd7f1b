// Game-state tables (.gsb): the list of game states the game flow reads at
// start ("autoload:gamestates.gsb").
//
// Layout (little-endian; offsets from the start of the file):
//   0    u8       0 (relocated flag, always 0 as stored); 3 bytes 0
//   4    u32      state count N
//   8    u32      offset T of the record table (16 here)
//   T    8 x N    per state: u32 offset of its record, u32 0
// Record (records follow each other without padding; a reader refuses
// records that share bytes with each other, the header or the table):
//   0    u16      world type
//   2    u16      second type word (not interpreted by the engine)
//   4    s32      next state index (-1 none)
//   8    char[64] state name, zero-terminated and zero-padded
//   72   char[64] tweak folder name ("" = no tweak item)
//   136  bytes    world description, at least 64 bytes (the world part the
//                 world copies; for the engine's worlds an asset name text)
//
// Source format (bvgsb SOURCE.txt OUT.gsb), one item a line; blank lines and
// lines starting with "#" are ignored. One block per state, in table order:
//   [StateName]
//   type = qmBlankWorld        world class, GAMESTATETYPE_ name or number
//   next = OtherState          optional: a state name, an index or -1
//   word2 = 0                  optional: the second type word
//   tweak = $Game states       optional: the tweak folder
//   desc = _engine:something   optional: the description's text
//   desc@72 = text             optional: a text at that byte offset of the
//                              description (zero-terminated), for worlds
//                              whose description has several names
//   descsize = 64              optional: description bytes (64..65536)
// State names are unique regardless of letter case. Errors name the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bvtools {

constexpr uint32_t kGsbNameSize = 64;
constexpr uint32_t kGsbRecordHeaderSize = 136;
constexpr uint32_t kGsbMinDescSize = 64;
constexpr uint32_t kGsbMaxDescSize = 65536;
constexpr uint32_t kGsbWorldTypeCount = 11;

struct GsbState {
    std::string name;
    uint16_t worldType = 0;
    uint16_t word2 = 0;
    int32_t next = -1;
    std::string tweakFolder;
    // At least kGsbMinDescSize bytes are written (zero-padded).
    std::vector<uint8_t> description;
};

// The class name of a world type ("qmBlankWorld"), or null past the table.
const char* GsbWorldTypeName(uint32_t type);

// False with a message when there is no state, a name or tweak folder is
// longer than 63 bytes, a next state is neither -1 nor a state of the table
// or a description is longer than the maximum.
bool BuildGsb(const std::vector<GsbState>& states, std::vector<uint8_t>* out, std::string* error);
// Reads a table back; false with a message when any offset, count, text or
// next state breaks the layout (the same checks the engine makes, in
// qmGameFlow::ValidateStateTable). A description runs to the next record or
// the record table, or to the end of the file.
bool ReadGsb(const uint8_t* data, size_t size, std::vector<GsbState>* states, std::string* error);
bool ParseGsbSource(const std::string& source, std::vector<GsbState>* states, std::string* error);
std::string FormatGsbSource(const std::vector<GsbState>& states);

}  // namespace bvtools
