// Colour-grading tables: 32 x 32 x 32 volumes that map a colour whose
// channels are scaled to 0..31 to the texel at x = red, y = green,
// slice = blue. The post-processing loads them as volume textures.
//
// Tables are held as RGBA8 in the layout of a volume's level: the slices
// one after the other, each 32 rows of 32 texels, which is also a 32 x 1024
// image with the slices stacked top to bottom ("stacked"). Sources are PNG
// strips in either of two layouts, told apart by their size:
//   1024 x 32  the slices side by side, slice b at x = 32 b ("strip", the
//              layout written when a table is saved as PNG)
//   32 x 1024  the slices stacked, slice b at y = 32 b
//
// A table's ".tex" is uncompressed ARGB with the header size 32 x 1024 (the
// stacked image, so the file is also a valid 2D texture) and the depth, 32,
// in the header word at offset 12, which the engine does not read; the
// inspector shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bvtex {

constexpr uint32_t kLutSize = 32;
constexpr uint32_t kLutStripWidth = kLutSize * kLutSize;  // 1024
// Offset of the depth word in a table's ".tex" header.
constexpr uint32_t kTexDepthOffset = 12;

// A table channel index 0..31 as an 8-bit value (0 -> 0, 31 -> 255, rounded).
uint8_t LutLevel(uint32_t index);

// The identity table, stacked.
std::vector<uint8_t> IdentityLut();

// A simple grade applied to the identity table, stacked: each channel c in
// 0..1 becomes clamp((c - 0.5) * contrast + 0.5) * gain of its channel,
// clamped to 0..1. False with a message for a non-finite or negative value.
bool GradedLut(double contrast, const double gains[3], std::vector<uint8_t>& table, std::string* error);

// A PNG strip in either layout -> the table, stacked. False with a message
// naming the sizes accepted for any other size.
bool LutFromStrip(const uint8_t* rgba, uint32_t width, uint32_t height, std::vector<uint8_t>& table,
                  std::string* error);

// A stacked table -> the 1024 x 32 strip.
std::vector<uint8_t> LutToStrip(const std::vector<uint8_t>& table);

// The ".tex" file of a stacked table.
bool EncodeLutTex(const std::vector<uint8_t>& table, std::vector<uint8_t>& out, std::string* error);

// The depth a ".tex" header records: the word at offset 12 when it is above
// 1 and divides the height, else 1 (a plain 2D texture).
uint32_t TexDepth(const uint8_t* file, size_t size);

// Writes a table to path: as a 1024 x 32 PNG strip when the name ends in
// ".png", else as a ".tex". The file is written whole or not at all.
bool WriteLut(const std::vector<uint8_t>& table, const std::string& path, std::string* error);

// Reads a PNG strip and writes the table's ".tex".
bool ConvertStripToLutTex(const std::string& pngPath, const std::string& texPath, std::string* error);

}  // namespace bvtex
