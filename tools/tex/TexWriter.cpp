/*
 * Turns RGBA8 images into the engine's ".tex" files. ParseFormat maps a format name to a Format,
 * and EncodeImage lays the pixels out for that format as B,G,R,A bytes, red-only bytes or DXT
 * blocks. EncodeTex puts the 32-byte header in front of the LZ-compressed image. LoadPng and
 * ConvertPngToTex read a PNG and write the result, deleting the output file if the write fails.
 * Every failure returns false and, when an error string is given, a message in it.
 */
#include "tex/TexWriter.h"

#include <cstdio>
#include <cstring>

#include "lz/LzEncoder.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#define STB_DXT_IMPLEMENTATION
#define STB_DXT_STATIC
#include <stb/stb_dxt.h>

namespace bvtex {

namespace {
const uint32_t kMaxSize = 16384;  // the engine refuses larger textures

// Returns false so callers can write `return Fail(...)`; the message is stored only when the
// caller passed a slot for it.
bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// Little-endian, low byte first: 1024 is written as 00 04 00 00.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
}  // namespace

bool ParseFormat(const std::string& name, Format& format)
{
    static const struct {
        const char* name;
        Format format;
    } kNames[] = {{"argb", kFormatARGB}, {"dxt1", kFormatDXT1}, {"dxt5", kFormatDXT5}, {"xrgb", kFormatXRGB},
                  {"l8", kFormatL8}};
    for (const auto& entry : kNames)
        if (name == entry.name) {
            format = entry.format;
            return true;
        }
    return false;
}

bool EncodeImage(const uint8_t* rgba, uint32_t width, uint32_t height, Format format, std::vector<uint8_t>& image,
                 std::string* error)
{
    // Checked before anything is cleared, so a refused call leaves image as it was.
    if (!rgba || width == 0 || height == 0 || width > kMaxSize || height > kMaxSize)
        return Fail(error, "image size must be 1.." + std::to_string(kMaxSize) + " on each side");
    image.clear();
    const size_t pixels = static_cast<size_t>(width) * height;
    switch (format) {
    case kFormatARGB:
    case kFormatXRGB:
        image.resize(pixels * 4);
        for (size_t i = 0; i < pixels; ++i) {
            // Converts RGBA to the engine's B,G,R,A order: output byte 0 takes blue from source
            // byte 2.
            image[4 * i + 0] = rgba[4 * i + 2];
            image[4 * i + 1] = rgba[4 * i + 1];
            image[4 * i + 2] = rgba[4 * i + 0];
            image[4 * i + 3] = format == kFormatXRGB ? 255 : rgba[4 * i + 3];
        }
        return true;
    case kFormatL8:
        image.resize(pixels);
        for (size_t i = 0; i < pixels; ++i)
            image[i] = rgba[4 * i];
        return true;
    case kFormatDXT1:
    case kFormatDXT5: {
        if (width % 4 || height % 4)
            return Fail(error, "DXT images need a width and height that are multiples of 4");
        const bool alpha = format == kFormatDXT5;
        const size_t blockBytes = alpha ? 16 : 8;
        // For example, an 8 x 4 DXT1 image is 2 x 1 blocks of 8 bytes, so 16 bytes.
        image.resize((width / 4) * (height / 4) * blockBytes);
        uint8_t* out = image.data();
        uint8_t block[64];
        for (uint32_t by = 0; by < height; by += 4)
            for (uint32_t bx = 0; bx < width; bx += 4) {
                for (uint32_t y = 0; y < 4; ++y)
                    std::memcpy(block + 16 * y, rgba + (static_cast<size_t>(by + y) * width + bx) * 4, 16);
                stb_compress_dxt_block(out, block, alpha ? 1 : 0, STB_DXT_HIGHQUAL);
                out += blockBytes;
            }
        return true;
    }
    }
    // Reached only for a Format number with no case above.
    return Fail(error, "unknown pixel format " + std::to_string(static_cast<uint32_t>(format)));
}

bool EncodeTex(const uint8_t* rgba, uint32_t width, uint32_t height, Format format, std::vector<uint8_t>& out,
               std::string* error)
{
    std::vector<uint8_t> image;
    if (!EncodeImage(rgba, width, height, format, image, error))
        return false;
    std::vector<uint8_t> file;
    PutU32(file, format);
    PutU32(file, width);
    PutU32(file, height);
    // Pads the 12 written bytes to the 32-byte header with zeros, so the container starts at
    // offset 32.
    file.resize(32, 0);
    if (!bvlz::CompressContainer(image.data(), image.size(), file))
        return Fail(error, "the image could not be compressed");
    // out changes only on success.
    out.swap(file);
    return true;
}

bool LoadPng(const std::string& path, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height,
             std::string* error)
{
    int w = 0, h = 0, channels = 0;
    // Asking for 4 channels makes stb_image expand grey or RGB sources to RGBA, whatever their own
    // channel count.
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!pixels)
        return Fail(error, path + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "unreadable PNG"));
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    rgba.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
    stbi_image_free(pixels);
    return true;
}

bool ConvertPngToTex(const std::string& pngPath, const std::string& texPath, Format format, std::string* error)
{
    std::vector<uint8_t> rgba, tex;
    uint32_t width = 0, height = 0;
    if (!LoadPng(pngPath, rgba, width, height, error))
        return false;
    if (!EncodeTex(rgba.data(), width, height, format, tex, error)) {
        // Puts the PNG's name in front of the encoder's message.
        if (error)
            *error = pngPath + ": " + *error;
        return false;
    }
    FILE* file = std::fopen(texPath.c_str(), "wb");
    if (!file)
        return Fail(error, texPath + ": cannot be written");
    const bool written = std::fwrite(tex.data(), 1, tex.size(), file) == tex.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        // Deletes the partial file so a ".tex" is either written whole or not left behind.
        std::remove(texPath.c_str());
        return Fail(error, texPath + ": write failed");
    }
    return true;
}

}  // namespace bvtex
