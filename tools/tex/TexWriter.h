// Writes ".tex" textures that the engine reads: a 32-byte header (u32 pixel
// format, u32 width, u32 height, 20 zero bytes) and the image as one LZ
// container, rows of blocks top first. Images come in as RGBA8 (4 bytes a
// pixel, top row first), from memory or a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bvtex {

// The engine's pixel format numbers the writer can produce.
enum Format : uint32_t {
    kFormatARGB = 0,  // 4 bytes a pixel: B, G, R, A
    kFormatDXT1 = 4,  // 8 bytes per 4 x 4 block
    kFormatDXT5 = 5,  // 16 bytes per 4 x 4 block
    kFormatXRGB = 6,  // as ARGB, alpha forced to 255
    kFormatL8 = 8,    // 1 byte a pixel: the red channel
};

// Parses "argb", "dxt1", "dxt5", "xrgb", "l8"; false for anything else.
bool ParseFormat(const std::string& name, Format& format);

// The image in the engine's layout of the format. DXT needs width and height
// that are multiples of 4. False with a message on bad arguments.
bool EncodeImage(const uint8_t* rgba, uint32_t width, uint32_t height, Format format, std::vector<uint8_t>& image,
                 std::string* error);

// The whole ".tex" file.
bool EncodeTex(const uint8_t* rgba, uint32_t width, uint32_t height, Format format, std::vector<uint8_t>& out,
               std::string* error);

// Reads a PNG as RGBA8.
bool LoadPng(const std::string& path, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height,
             std::string* error);

// PNG file -> ".tex" file.
bool ConvertPngToTex(const std::string& pngPath, const std::string& texPath, Format format, std::string* error);

}  // namespace bvtex
