/*
 * Builds colour-grading lookup tables and moves them between three forms. A table is a cube of
 * RGBA texels with red varying fastest, then green, then blue; a strip image holds the cube as
 * slices; a texture file holds it as a volume. IdentityLut and GradedLut make tables, and
 * LutFromStrip and LutToStrip convert between tables and strips. WriteLut stores a table as a PNG
 * strip or, through EncodeLutTex, as a texture whose depth field TexDepth later reads. Files are
 * written through WriteWhole.
 */
#include "tex/LutWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tex/TexWriter.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace bvtex {

namespace {

// The number of texels in the cube; every table holds four bytes per texel.
const size_t kLutTexels = static_cast<size_t>(kLutSize) * kLutSize * kLutSize;

bool LutFail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// Writes bytes to path through a temporary name, so a failed write leaves
// no partial file behind.
bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    const std::string temp = path + ".tmp";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file)
        return LutFail(error, path + ": cannot be written");
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return LutFail(error, path + ": write failed");
    }
    return true;
}

// Each call appends its chunk to the vector passed as context, so the whole PNG builds up there.
void AppendPngBytes(void* context, void* data, int size)
{
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

bool EndsWith(const std::string& text, const char* tail)
{
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

}  // namespace

// Maps a grid index to an evenly spaced byte level with rounding. With kLutSize 32, index 1 gives
// (255 + 15) / 31 = 8 and index 31 gives 255. Indices past the last one are clamped to it.
uint8_t LutLevel(uint32_t index)
{
    return static_cast<uint8_t>((std::min(index, kLutSize - 1) * 255 + (kLutSize - 1) / 2) / (kLutSize - 1));
}

std::vector<uint8_t> IdentityLut()
{
    std::vector<uint8_t> table(kLutTexels * 4);
    uint8_t* texel = table.data();
    // Blue is the outer loop and red the inner one, so texel (r, g, b) sits at index (b x size +
    // g) x size + r.
    for (uint32_t b = 0; b < kLutSize; ++b)
        for (uint32_t g = 0; g < kLutSize; ++g)
            for (uint32_t r = 0; r < kLutSize; ++r, texel += 4) {
                texel[0] = LutLevel(r);
                texel[1] = LutLevel(g);
                texel[2] = LutLevel(b);
                texel[3] = 255;
            }
    return table;
}

bool GradedLut(double contrast, const double gains[3], std::vector<uint8_t>& table, std::string* error)
{
    const double values[4] = {contrast, gains[0], gains[1], gains[2]};
    // All four values are checked before table is touched, so a refused grade leaves it unchanged.
    for (double v : values)
        if (!std::isfinite(v) || v < 0.0 || v > 16.0)
            return LutFail(error, "grade values must be numbers from 0 to 16");
    table = IdentityLut();
    for (size_t i = 0; i < table.size(); i += 4)
        for (int c = 0; c < 3; ++c) {
            // Contrast pivots on mid-grey, then the channel gain scales the result: level 0.75
            // with contrast 2 gives 1.0, and a gain of 0.5 then gives 0.5, stored as 128. Alpha
            // stays 255.
            const double level = table[i + c] / 255.0;
            const double contrasted = std::clamp((level - 0.5) * contrast + 0.5, 0.0, 1.0);
            const double graded = std::clamp(contrasted * gains[c], 0.0, 1.0);
            table[i + c] = static_cast<uint8_t>(std::lround(graded * 255.0));
        }
    return true;
}

bool LutFromStrip(const uint8_t* rgba, uint32_t width, uint32_t height, std::vector<uint8_t>& table,
                  std::string* error)
{
    const bool sideBySide = width == kLutStripWidth && height == kLutSize;
    const bool stacked = width == kLutSize && height == kLutStripWidth;
    if (!rgba || (!sideBySide && !stacked))
        return LutFail(error, "a colour-grading strip is 1024 x 32 (slices side by side) or 32 x 1024 (slices "
                              "stacked), not " +
                                  std::to_string(width) + " x " + std::to_string(height));
    // In the stacked layout, row b x size + g holds slice b's row g, which is already the table's
    // memory order, so the image is copied whole.
    if (stacked) {
        table.assign(rgba, rgba + kLutTexels * 4);
        return true;
    }
    table.resize(kLutTexels * 4);
    // Side by side, slice b occupies columns b x size onward in row g, so each table row is copied
    // from a different place in the strip.
    for (uint32_t b = 0; b < kLutSize; ++b)
        for (uint32_t g = 0; g < kLutSize; ++g)
            std::memcpy(&table[((b * kLutSize + g) * kLutSize) * 4], rgba + (g * kLutStripWidth + b * kLutSize) * 4,
                        kLutSize * 4);
    return true;
}

std::vector<uint8_t> LutToStrip(const std::vector<uint8_t>& table)
{
    std::vector<uint8_t> strip(kLutTexels * 4, 0);
    // A table of the wrong size yields an all-zero strip of the right size instead of a failure.
    if (table.size() != strip.size())
        return strip;
    for (uint32_t b = 0; b < kLutSize; ++b)
        for (uint32_t g = 0; g < kLutSize; ++g)
            std::memcpy(&strip[(g * kLutStripWidth + b * kLutSize) * 4], &table[((b * kLutSize + g) * kLutSize) * 4],
                        kLutSize * 4);
    return strip;
}

bool EncodeLutTex(const std::vector<uint8_t>& table, std::vector<uint8_t>& out, std::string* error)
{
    if (table.size() != kLutTexels * 4)
        return LutFail(error, "a colour-grading table holds 32 x 32 x 32 texels");
    // The texture is laid out as the stacked image, kLutSize wide and kLutStripWidth high; the
    // depth field is then set to kLutSize, which TexDepth reads back.
    if (!EncodeTex(table.data(), kLutSize, kLutStripWidth, kFormatARGB, out, error))
        return false;
    for (uint32_t i = 0; i < 4; ++i)
        out[kTexDepthOffset + i] = static_cast<uint8_t>(kLutSize >> (8 * i));
    return true;
}

uint32_t TexDepth(const uint8_t* file, size_t size)
{
    if (!file || size < kTexDepthOffset + 4)
        return 1;
    uint32_t depth = 0, height = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        depth |= static_cast<uint32_t>(file[kTexDepthOffset + i]) << (8 * i);
        height |= static_cast<uint32_t>(file[8 + i]) << (8 * i);
    }
    // The depth counts only when it is above 1 and divides the u32 at byte 8, taken as the height:
    // a height of 1024 with depth 32 gives 32, while depth 0 or 7 gives 1.
    return depth > 1 && height % depth == 0 ? depth : 1;
}

bool WriteLut(const std::vector<uint8_t>& table, const std::string& path, std::string* error)
{
    std::vector<uint8_t> bytes;
    // The suffix test is case-sensitive; any other path, ".PNG" included, gets the texture form.
    if (EndsWith(path, ".png")) {
        if (table.size() != kLutTexels * 4)
            return LutFail(error, "a colour-grading table holds 32 x 32 x 32 texels");
        const std::vector<uint8_t> strip = LutToStrip(table);
        if (!stbi_write_png_to_func(&AppendPngBytes, &bytes, kLutStripWidth, kLutSize, 4, strip.data(),
                                    kLutStripWidth * 4))
            return LutFail(error, path + ": the PNG could not be encoded");
    } else if (!EncodeLutTex(table, bytes, error)) {
        return false;
    }
    return WriteWhole(path, bytes, error);
}

bool ConvertStripToLutTex(const std::string& pngPath, const std::string& texPath, std::string* error)
{
    std::vector<uint8_t> rgba, table;
    uint32_t width = 0, height = 0;
    if (!LoadPng(pngPath, rgba, width, height, error))
        return false;
    if (!LutFromStrip(rgba.data(), width, height, table, error)) {
        // LutFromStrip's message is prefixed with the PNG path, while a LoadPng failure message
        // passes through unchanged.
        if (error)
            *error = pngPath + ": " + *error;
        return false;
    }
    return WriteLut(table, texPath, error);
}

}  // namespace bvtex
