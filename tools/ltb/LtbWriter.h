// Builds .ltb string tables: texts by string id and region (language).
//
// Layout (little-endian; offsets are bytes; 64-bit offset fields):
//   header (56 bytes): relocated flag (u8, 0), 3 reserved, string-id count S,
//     text count T = S x regions, 4 reserved, text table offset (u64),
//     string-id bucket count B1, 4 reserved, string-id bucket table offset
//     (u64), region bucket count B2, 4 reserved, region bucket table offset.
//   text table: T u64 offsets of zero-terminated texts, region-major.
//   bucket tables: u64 offsets of buckets. A name lies in bucket
//     lookup3(name, seed 123456789) mod bucket count.
//   bucket: u32 entry count N, 4 reserved, u64 offset (from the bucket) of
//     N u64 entry offsets (from the bucket).
//   entry: u32 index, 4 reserved, u64 offset (from the entry) of its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bvtools {

struct LtbTable {
    std::vector<std::string> regions;
    std::vector<std::string> ids;
    // texts[region][id]
    std::vector<std::vector<std::string>> texts;

    // Adds a string id with one text a region (missing texts are empty).
    void AddId(const std::string& id, const std::vector<std::string>& textPerRegion);
};

std::vector<uint8_t> BuildLtb(const LtbTable& table);

// Parses the text source of a string table (see tools/README.md). False with a
// message naming the line on error.
bool ParseLtbSource(const std::string& source, LtbTable* table, std::string* error);

// Reads a table back: the regions and string ids by their indices, and the
// texts. False with a message when an offset, count or index breaks the
// layout, the ids and regions do not number 0..n-1 once each, a name is not
// in the bucket of its hash or the names are longer together than the file
// (what the engine's check, qmLtbFormat::Relocate, refuses).
bool ReadLtb(const uint8_t* data, size_t size, LtbTable* table, std::string* error);
// The source text of a table (what bvltb --list prints); ParseLtbSource reads
// it back to the same table.
std::string FormatLtbSource(const LtbTable& table);

}  // namespace bvtools
