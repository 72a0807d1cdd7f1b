// Writes ".anb" 2D animation sets, the layout the engine's qmAnbFormat reads
// (render/qmAnim.h): a 40-byte header with the file's property table inline,
// 8-byte slot tables of frame resources and sequences, each frame resource
// with its quad list and image block (32-byte header, then the pixel data as
// one LZ container), each sequence with its frame slot table, and property
// tables inline in the records that own them. Everything is 4-byte aligned;
// the u32 after each slot offset, and the fields the engine does not read,
// are zero.
//
// Images come in as RGBA8 (top row first) and are stored in one of seven
// image formats: 0 32-bit pixels (bytes B, G, R, A), 1 a palette of 256
// 32-bit entries then one index byte a pixel, 2 DXT1, 3 DXT5, 4 and 5 DXT1
// colour then a DXT1 second image, 6 DXT1 colour then a DXT5 second image.
//
// Geometry is in pixels with y up: a quad runs from its top-left corner
// (x0, y0) to its bottom-right corner (x1, y1), y0 above y1; a frame's
// rectangle is its quads' bounding box, x0..x1 left to right and y0..y1
// bottom to top.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bvanb {

enum ImageFormat : uint32_t {
    kImageARGB = 0,
    kImagePalette = 1,
    kImageDXT1 = 2,
    kImageDXT5 = 3,
    kImageDXT1DXT1 = 4,
    kImageDXT1DXT1B = 5,
    kImageDXT1DXT5 = 6,
    kImageFormatCount = 7,
};

enum PropertyType : uint32_t {
    kPropertyPoint = 0,
    kPropertyPoint1 = 1,
    kPropertyRect = 3,
    kPropertyPoint4 = 4,
    kPropertyFloat = 8,
    kPropertyInt = 9,
    kPropertyFlag = 10,
    kPropertyText = 11,
};

struct Property {
    uint32_t nameHash = 0;
    uint32_t type = kPropertyFloat;
    // The payload words (2 for points, 4 for rectangles, 1 otherwise; none
    // for texts, whose word is the offset of the text written after it).
    std::vector<uint32_t> words;
    std::string text;
};

Property PointProperty(const std::string& name, float x, float y, uint32_t type = kPropertyPoint);
Property RectProperty(const std::string& name, float x, float y, float width, float height);
Property FloatProperty(const std::string& name, float value);
Property IntProperty(const std::string& name, int32_t value);
Property FlagProperty(const std::string& name, bool value);
Property TextProperty(const std::string& name, const std::string& text);

struct Quad {
    float x0 = 0, y0 = 0, s0 = 0, t0 = 0, x1 = 0, y1 = 0, s1 = 1, t1 = 1;
};

struct Frame {
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    uint32_t format = kImageARGB;
    uint32_t width = 0, height = 0;  // width 0: no image
    // The decompressed image in the format's layout (EncodeFrameImage).
    std::vector<uint8_t> image;
    std::vector<Quad> quads;
    std::vector<Property> properties;
};

struct SequenceFrame {
    uint32_t frame = 0;
    float duration = 0.1f;
    std::vector<Property> properties;
};

struct Sequence {
    uint32_t nameHash = 0;
    std::vector<SequenceFrame> frames;
    std::vector<Property> properties;
};

struct Anim {
    bool quadPerFrame = false;
    bool subdivide = false;
    std::vector<Property> properties;
    std::vector<Frame> frames;
    std::vector<Sequence> sequences;
};

uint32_t NameHash(const std::string& name);

// The image in the format's layout. Formats 4 to 6 take their second image
// from second (same size; null: the colour image again). DXT formats need
// sizes in multiples of 4; the palette format at most 256 colours.
bool EncodeFrameImage(const uint8_t* rgba, const uint8_t* second, uint32_t width, uint32_t height, uint32_t format,
                      std::vector<uint8_t>& out, std::string* error);

// A frame of the image (RGBA8) with its top-left corner at (x, y): one quad
// over the whole image, the rectangle around it.
bool MakeImageFrame(const uint8_t* rgba, const uint8_t* second, uint32_t width, uint32_t height, uint32_t format,
                    float x, float y, Frame& frame, std::string* error);

// Sets a frame's rectangle to its quads' bounding box.
void FitRectangle(Frame& frame);

// The whole file. Frames with an image get their data packed as one LZ
// container. False (with a message) when an image is missing or too large.
bool WriteAnb(const Anim& anim, std::vector<uint8_t>& out, std::string* error);

// Compiles a description (tools/README.md, bvanb) whose images are named
// relative to baseDir.
bool CompileDescription(const std::string& text, const std::string& baseDir, std::vector<uint8_t>& out,
                        std::string* error);

}  // namespace bvanb
