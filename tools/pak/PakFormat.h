// Package (.pak) layout, little-endian, all fields u32:
//
//   0   D  offset of the data area from the start of the file
//   4   N  number of files
//   8   N directory entries, one after another:
//         0  next link (rebuilt at load)
//         4  name hash (rebuilt at load)
//         8  unused
//         12 unused
//         16 offset of the file's slot from the start of the data area
//         20 file size in bytes
//         24 asset name ("package:file"), zero-terminated, zero-padded to the
//            entry size (name length & ~7) + 32
//   D   data area: one slot a file: 64 bytes reserved for the loader's file
//       record, then the file's bytes.
#pragma once

#include <cstdint>

namespace bvtools {

constexpr uint32_t kPakHeaderSize = 8;
constexpr uint32_t kPakEntryFixedSize = 24;
constexpr uint32_t kPakSlotRecordSize = 64;
// Slots start on this boundary (the loader builds its file record in place).
constexpr uint32_t kPakSlotAlign = 16;
// Longest asset name the engine's file handles can hold.
constexpr uint32_t kPakMaxNameLength = 127;

constexpr uint32_t PakEntrySize(uint32_t nameLength) { return (nameLength & ~7u) + 32u; }

}  // namespace bvtools
