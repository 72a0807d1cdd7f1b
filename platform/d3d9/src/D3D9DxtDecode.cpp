// DXT1 / DXT5 block decoding to RGBA8.
#include "D3D9DxtDecode.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "d3d9/D3D9.h"

namespace d3d9 {

namespace {

// Process-wide switch, on until SetCompressedTexturesAllowed(false); atomic, so any thread may
// change or read it.
std::atomic<bool> g_compressedAllowed{true};

// Weighted mean of two 8-bit values, rounded to nearest.
uint8_t Mix(unsigned a, unsigned wa, unsigned b, unsigned wb)
{
    unsigned total = wa + wb;
    // Adding half the total rounds to nearest: Mix(255, 2, 0, 1) = (510 + 1) / 3 = 170. Every
    // caller passes positive weights, so total is never zero.
    return static_cast<uint8_t>((a * wa + b * wb + total / 2) / total);
}

void Expand565(unsigned colour, uint8_t* rgb)
{
    // Bit replication fills the low bits from the high ones, so the full-scale values 31 and 63
    // both widen to 255 and 0 stays 0.
    unsigned r = (colour >> 11) & 0x1F, g = (colour >> 5) & 0x3F, b = colour & 0x1F;
    rgb[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
    rgb[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
    rgb[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
}

// The colour half of a block (8 bytes); threeColourMode allows the
// three-colour + transparent palette of DXT1.
void DecodeColours(const uint8_t* block, bool threeColourMode, uint8_t* rgba)
{
    unsigned c0 = block[0] | (block[1] << 8u);
    unsigned c1 = block[2] | (block[3] << 8u);
    uint8_t palette[4][4];
    Expand565(c0, palette[0]);
    Expand565(c1, palette[1]);
    palette[0][3] = palette[1][3] = 255;
    // DXT5 always takes the four-colour palette. In DXT1, equal endpoints take the three-colour
    // branch.
    if (c0 > c1 || !threeColourMode) {
        for (int ch = 0; ch < 3; ++ch) {
            palette[2][ch] = Mix(palette[0][ch], 2, palette[1][ch], 1);
            palette[3][ch] = Mix(palette[0][ch], 1, palette[1][ch], 2);
        }
        palette[2][3] = palette[3][3] = 255;
    } else {
        for (int ch = 0; ch < 3; ++ch)
            palette[2][ch] = Mix(palette[0][ch], 1, palette[1][ch], 1);
        palette[2][3] = 255;
        // Index 3 becomes transparent black, with zero alpha as well as zero colour.
        std::memset(palette[3], 0, 4);
    }
    // Two bits per texel, with texel 0 in the lowest bits and texels in row order.
    uint32_t indices = block[4] | (block[5] << 8u) | (block[6] << 16u) | (static_cast<uint32_t>(block[7]) << 24u);
    for (int texel = 0; texel < 16; ++texel)
        std::memcpy(rgba + texel * 4, palette[(indices >> (2 * texel)) & 3], 4);
}

}  // namespace

void SetCompressedTexturesAllowed(bool allowed)
{
    g_compressedAllowed.store(allowed);
}

bool CompressedTexturesAllowed()
{
    return g_compressedAllowed.load();
}

size_t DxtBlockBytes(D3DFORMAT format)
{
    if (format == D3DFMT_DXT1)
        return 8;
    if (format == D3DFMT_DXT5)
        return 16;
    return 0;
}

void DecodeDxt1Block(const uint8_t* block, uint8_t* rgba)
{
    DecodeColours(block, true, rgba);
}

void DecodeDxt5Block(const uint8_t* block, uint8_t* rgba)
{
    // Colour decoding writes alpha 255 in every texel; the loop below overwrites it.
    DecodeColours(block + 8, false, rgba);
    unsigned a0 = block[0], a1 = block[1];
    uint8_t alphas[8] = {static_cast<uint8_t>(a0), static_cast<uint8_t>(a1)};
    // The first ramp has six interpolated steps. With a0 = 255 and a1 = 0, i = 1 gives (1530 + 3)
    // / 7 = 218.
    if (a0 > a1) {
        for (unsigned i = 1; i < 7; ++i)
            alphas[i + 1] = Mix(a0, 7 - i, a1, i);
    } else {
        for (unsigned i = 1; i < 5; ++i)
            alphas[i + 1] = Mix(a0, 5 - i, a1, i);
        // The smaller ramp has four steps and ends with fixed 0 and 255.
        alphas[6] = 0;
        alphas[7] = 255;
    }
    uint64_t indices = 0;
    // Forty-eight bits of 3-bit indices, read little-endian from bytes 2 to 7.
    for (int byte = 0; byte < 6; ++byte)
        indices |= static_cast<uint64_t>(block[2 + byte]) << (8 * byte);
    for (int texel = 0; texel < 16; ++texel)
        rgba[texel * 4 + 3] = alphas[(indices >> (3 * texel)) & 7];
}

bool DecodeDxt(D3DFORMAT format, const uint8_t* blocks, size_t size, UINT width, UINT height, uint8_t* rgba)
{
    size_t blockBytes = DxtBlockBytes(format);
    if (!blockBytes || !blocks || !rgba || width == 0 || height == 0)
        return false;
    // Rounds up to whole blocks: a width of 5 needs 2 blocks across.
    size_t across = (static_cast<size_t>(width) + 3) / 4, down = (static_cast<size_t>(height) + 3) / 4;
    // Dividing instead of multiplying cannot overflow and gives the same answer. An 8x8 DXT1 image
    // needs 32 bytes; 31 gives 31/8/2 = 1 < 2 and fails.
    if (size / blockBytes / across < down)
        return false;
    uint8_t texels[64];
    for (size_t by = 0; by < down; ++by) {
        for (size_t bx = 0; bx < across; ++bx) {
            const uint8_t* block = blocks + (by * across + bx) * blockBytes;
            if (format == D3DFMT_DXT1)
                DecodeDxt1Block(block, texels);
            else
                DecodeDxt5Block(block, texels);
            // Edge blocks are clipped: a width of 5 at bx = 1 keeps 1 column.
            size_t rows = std::min<size_t>(4, height - by * 4), columns = std::min<size_t>(4, width - bx * 4);
            for (size_t row = 0; row < rows; ++row)
                std::memcpy(rgba + ((by * 4 + row) * width + bx * 4) * 4, texels + row * 16, columns * 4);
        }
    }
    return true;
}

}  // namespace d3d9
