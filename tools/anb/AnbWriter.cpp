/*
 * Builds animation (.anb) images from an Anim model and compiles a line-based text description,
 * with its PNG frames, into that model. CompileDescription reads lines in order, creating frames,
 * sequences and shown frames and routing property and quad lines to whatever was created last.
 * WriteAnb then lays the model out through Image, which appends zero-filled space and patches
 * little-endian words into it. Every cross-reference is an absolute byte offset stored as a 32-bit
 * word, so space is reserved first and filled once targets are placed.
 */
#include "anb/AnbWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "lz/LzEncoder.h"
#include "pak/Lookup3.h"
#include "tex/TexWriter.h"

namespace bvanb {

namespace {

// Always returns false, so callers report and stop in one statement; error may be null.
bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// Copies the IEEE bit pattern rather than converting the value, so 1.0f is stored as 0x3F800000.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The file being written: appends at the end, patches words before it.
class Image {
public:
    size_t Size() const { return m_bytes.size(); }
    // Returns an offset, not a pointer, because the resize can move the buffer; callers keep
    // offsets across later Reserve calls.
    size_t Reserve(size_t bytes)
    {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + bytes, 0);
        return at;
    }
    // Little-endian; at + 4 must lie within space already reserved.
    void Put(size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    // Rounds the size up to a multiple of 4 with zero bytes, so 13 becomes 16.
    void Align() { m_bytes.resize((m_bytes.size() + 3) & ~size_t(3), 0); }
    // Every offset is stored as a 32-bit word, so the whole image must stay within 4 GiB.
    bool FitsOffsets() const { return m_bytes.size() <= 0xFFFFFFFFu; }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

    // A property table at `at` (8 + 16 bytes an entry, reserved by the
    // caller), its values appended.
    void PropertyTable(size_t at, const std::vector<Property>& properties)
    {
        // The count goes at at, then each 16-byte entry gets the name hash at +0 and its value
        // offset at +8; the other words stay zero from Reserve. Values are appended at the end of
        // the image, not next to the table.
        Put(at, static_cast<uint32_t>(properties.size()));
        for (size_t i = 0; i < properties.size(); ++i) {
            const Property& p = properties[i];
            const size_t entry = at + 8 + 16 * i;
            Put(entry, p.nameHash);
            if (p.type == kPropertyText) {
                // The value, then its zero-terminated text.
                const size_t value = Reserve(8);
                Put(entry + 8, static_cast<uint32_t>(value));
                Put(value, p.type);
                // The extra byte is the terminator, already zero because Reserve zero-fills; the
                // data pointer is taken after Reserve since the resize may move the buffer.
                const size_t text = Reserve(p.text.size() + 1);
                std::memcpy(m_bytes.data() + text, p.text.data(), p.text.size());
                Put(value + 4, static_cast<uint32_t>(text));
                // Text lengths vary, so the end is realigned before the next value's words.
                Align();
                continue;
            }
            // A value is its type word followed by its words: 2 for points, 4 for a rect, 1 for
            // float, int or flag.
            const size_t value = Reserve(4 + 4 * p.words.size());
            Put(entry + 8, static_cast<uint32_t>(value));
            Put(value, p.type);
            for (size_t w = 0; w < p.words.size(); ++w)
                Put(value + 4 + 4 * w, p.words[w]);
        }
    }

private:
    std::vector<uint8_t> m_bytes;
};

size_t TableBytes(const std::vector<Property>& properties)
{
    // An 8-byte header then 16 bytes per entry; three properties take 56 bytes.
    return 8 + 16 * properties.size();
}

// A record of fixedBytes followed by its property table, its offset put in
// slot index of the slot table at slots.
size_t AddRecord(Image& file, size_t slots, size_t index, size_t fixedBytes, const std::vector<Property>& properties)
{
    // The fixed part and the table are reserved together so the table sits right after the fixed
    // fields; only the first word of the 8-byte slot is written.
    const size_t record = file.Reserve(fixedBytes + TableBytes(properties));
    file.Put(slots + 8 * index, static_cast<uint32_t>(record));
    file.PropertyTable(record + fixedBytes, properties);
    return record;
}

}  // namespace

uint32_t NameHash(const std::string& name)
{
    return bvtools::NameHash(name);
}

Property PointProperty(const std::string& name, float x, float y, uint32_t type)
{
    // Both floats are stored as raw bits; type chooses among the point kinds ParseProperty offers.
    return Property{NameHash(name), type, {FloatBits(x), FloatBits(y)}, {}};
}

Property RectProperty(const std::string& name, float x, float y, float width, float height)
{
    return Property{
        NameHash(name), kPropertyRect, {FloatBits(x), FloatBits(y), FloatBits(width), FloatBits(height)}, {}};
}

Property FloatProperty(const std::string& name, float value)
{
    return Property{NameHash(name), kPropertyFloat, {FloatBits(value)}, {}};
}

Property IntProperty(const std::string& name, int32_t value)
{
    // Negative values keep their two's-complement bits, so -1 becomes 0xFFFFFFFF.
    return Property{NameHash(name), kPropertyInt, {static_cast<uint32_t>(value)}, {}};
}

Property FlagProperty(const std::string& name, bool value)
{
    // Stored as a word of 0 or 1.
    return Property{NameHash(name), kPropertyFlag, {value ? 1u : 0u}, {}};
}

Property TextProperty(const std::string& name, const std::string& text)
{
    // Carries no words; PropertyTable writes the text separately.
    return Property{NameHash(name), kPropertyText, {}, text};
}

bool EncodeFrameImage(const uint8_t* rgba, const uint8_t* second, uint32_t width, uint32_t height, uint32_t format,
                      std::vector<uint8_t>& out, std::string* error)
{
    // With no second image, the first is encoded again for the two-image formats.
    if (!second)
        second = rgba;
    std::vector<uint8_t> extra;
    out.clear();
    switch (format) {
    case kImageARGB:
        return bvtex::EncodeImage(rgba, width, height, bvtex::kFormatARGB, out, error);
    case kImagePalette: {
        // Each side is capped at 16384, which keeps width * height small.
        if (!rgba || width == 0 || height == 0 || width > 16384 || height > 16384)
            return Fail(error, "image size must be 1..16384 on each side");
        const size_t pixels = size_t(width) * height;
        // The first 1024 bytes hold 256 palette entries of 4 bytes, followed by one index byte per
        // pixel; entries never used stay zero.
        out.assign(1024 + pixels, 0);
        std::map<uint32_t, uint32_t> palette;  // RGBA word -> index
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* p = rgba + 4 * i;
            // Packs R, G, B and A into one key so identical colours share an index. Indices follow
            // first appearance: a red first pixel gives index 0 with entry bytes 0 0 255 255.
            const uint32_t key = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            auto found = palette.find(key);
            if (found == palette.end()) {
                // Only a 257th distinct colour fails; repeats of known colours do not count.
                if (palette.size() == 256)
                    return Fail(error, "the palette format holds at most 256 colours");
                const uint32_t index = static_cast<uint32_t>(palette.size());
                found = palette.emplace(key, index).first;
                // Entries as the engine's 32-bit pixels: B, G, R, A.
                uint8_t* entry = &out[4 * index];
                entry[0] = p[2], entry[1] = p[1], entry[2] = p[0], entry[3] = p[3];
            }
            out[1024 + i] = static_cast<uint8_t>(found->second);
        }
        return true;
    }
    case kImageDXT1:
        return bvtex::EncodeImage(rgba, width, height, bvtex::kFormatDXT1, out, error);
    case kImageDXT5:
        return bvtex::EncodeImage(rgba, width, height, bvtex::kFormatDXT5, out, error);
    case kImageDXT1DXT1:
    case kImageDXT1DXT1B:
    case kImageDXT1DXT5:
        // The first image is always DXT1, the second is DXT5 only for kImageDXT1DXT5, and the
        // second's data follows the first's.
        if (!bvtex::EncodeImage(rgba, width, height, bvtex::kFormatDXT1, out, error) ||
            !bvtex::EncodeImage(second, width, height,
                                format == kImageDXT1DXT5 ? bvtex::kFormatDXT5 : bvtex::kFormatDXT1, extra, error))
            return false;
        out.insert(out.end(), extra.begin(), extra.end());
        return true;
    default:
        return Fail(error, "unknown image format " + std::to_string(format) + " (0 to 6)");
    }
}

void FitRectangle(Frame& frame)
{
    // A frame without quads keeps whatever rectangle it had.
    if (frame.quads.empty())
        return;
    // Starting from infinities lets the first quad set the box. Both corners count because either
    // may be the smaller, so a quad from (-16, 8) to (16, -8) gives x0 -16, x1 16, y0 -8, y1 8.
    frame.x0 = frame.y0 = HUGE_VALF;
    frame.x1 = frame.y1 = -HUGE_VALF;
    for (const Quad& q : frame.quads) {
        frame.x0 = std::min({frame.x0, q.x0, q.x1});
        frame.x1 = std::max({frame.x1, q.x0, q.x1});
        frame.y0 = std::min({frame.y0, q.y0, q.y1});
        frame.y1 = std::max({frame.y1, q.y0, q.y1});
    }
}

bool MakeImageFrame(const uint8_t* rgba, const uint8_t* second, uint32_t width, uint32_t height, uint32_t format,
                    float x, float y, Frame& frame, std::string* error)
{
    // The image is encoded before format, size and quads are set, so a failed encode leaves those
    // fields as they were.
    if (!EncodeFrameImage(rgba, second, width, height, format, frame.image, error))
        return false;
    frame.format = format;
    frame.width = width;
    frame.height = height;
    // Y grows upward: the quad runs from (x, y) at top left to (x + width, y - height), so 32 by
    // 16 at (-16, 8) ends at (16, -8).
    Quad quad;
    quad.x0 = x;
    quad.y0 = y;
    quad.x1 = x + static_cast<float>(width);
    quad.y1 = y - static_cast<float>(height);
    frame.quads.assign(1, quad);
    FitRectangle(frame);
    return true;
}

bool WriteAnb(const Anim& anim, std::vector<uint8_t>& out, std::string* error)
{
    Image file;
    // Header: frame count at 8, sequence count at 12, flag bytes at 16 and 17, frame slot offset
    // at 24, sequence slot offset at 32, and the file's property table from 40.
    file.Reserve(40 + TableBytes(anim.properties));
    file.Put(8, static_cast<uint32_t>(anim.frames.size()));
    file.Put(12, static_cast<uint32_t>(anim.sequences.size()));
    file.Bytes()[16] = anim.quadPerFrame ? 1 : 0;
    file.Bytes()[17] = anim.subdivide ? 1 : 0;
    file.PropertyTable(40, anim.properties);

    // Slot tables are reserved before their records so that each record's offset can be patched
    // into its slot once the record is appended.
    const size_t frameSlots = file.Reserve(8 * anim.frames.size());
    file.Put(24, static_cast<uint32_t>(frameSlots));
    for (size_t f = 0; f < anim.frames.size(); ++f) {
        const Frame& frame = anim.frames[f];
        // Frame record, 40 fixed bytes: rectangle x0 x1 y0 y1 at 0..12, image header offset at 16
        // and quad list offset at 32, then its property table.
        const size_t record = AddRecord(file, frameSlots, f, 40, frame.properties);
        file.Put(record, FloatBits(frame.x0));
        file.Put(record + 4, FloatBits(frame.x1));
        file.Put(record + 8, FloatBits(frame.y0));
        file.Put(record + 12, FloatBits(frame.y1));

        // Quad list: a count, then 8 floats per quad, giving corner 0's position and texture
        // coordinates, then corner 1's.
        const size_t quads = file.Reserve(4 + 32 * frame.quads.size());
        file.Put(record + 32, static_cast<uint32_t>(quads));
        file.Put(quads, static_cast<uint32_t>(frame.quads.size()));
        for (size_t q = 0; q < frame.quads.size(); ++q) {
            const Quad& quad = frame.quads[q];
            const float corners[8] = {quad.x0, quad.y0, quad.s0, quad.t0, quad.x1, quad.y1, quad.s1, quad.t1};
            for (int i = 0; i < 8; ++i)
                file.Put(quads + 4 + 32 * q + 4 * i, FloatBits(corners[i]));
        }

        const size_t image = file.Reserve(32);
        file.Put(record + 16, static_cast<uint32_t>(image));
        file.Put(image, frame.format);
        file.Put(image + 4, frame.width);
        // A frame of width 0 records height 0 and carries no image data.
        file.Put(image + 8, frame.width ? frame.height : 0);
        if (frame.width) {
            if (frame.image.empty())
                return Fail(error, "frame " + std::to_string(f) + " has a size but no image");
            // The whole byte vector is passed in, and the end is realigned afterwards so the next
            // record starts on a 4-byte boundary.
            if (!bvlz::CompressContainer(frame.image.data(), frame.image.size(), file.Bytes()))
                return Fail(error, "the image of frame " + std::to_string(f) + " could not be compressed");
            file.Align();
        }
    }

    const size_t sequenceSlots = file.Reserve(8 * anim.sequences.size());
    file.Put(32, static_cast<uint32_t>(sequenceSlots));
    for (size_t s = 0; s < anim.sequences.size(); ++s) {
        const Sequence& sequence = anim.sequences[s];
        // Sequence record, 24 fixed bytes: name hash at 0, shown frame count at 4 and the offset
        // of its slot table at 16.
        const size_t record = AddRecord(file, sequenceSlots, s, 24, sequence.properties);
        file.Put(record, sequence.nameHash);
        file.Put(record + 4, static_cast<uint32_t>(sequence.frames.size()));
        const size_t slots = file.Reserve(8 * sequence.frames.size());
        file.Put(record + 16, static_cast<uint32_t>(slots));
        for (size_t f = 0; f < sequence.frames.size(); ++f) {
            const SequenceFrame& frame = sequence.frames[f];
            // Each shown frame is an 8-byte record: its index into the frame slot table, then its
            // duration in seconds as float bits.
            const size_t at = AddRecord(file, slots, f, 8, frame.properties);
            file.Put(at, frame.frame);
            file.Put(at + 4, FloatBits(frame.duration));
        }
    }
    // Checked once, on the final size, since each offset written is below it.
    if (!file.FitsOffsets())
        return Fail(error, "the file would be larger than 4 GiB");
    // Swapping hands the buffer over without copying; out is written only on success.
    out.swap(file.Bytes());
    return true;
}

// ---------------------------------------------------------------- descriptions

namespace {

bool ParseImageFormat(const std::string& word, uint32_t& format)
{
    static const struct {
        const char* name;
        uint32_t format;
    } kNames[] = {{"argb", kImageARGB},        {"palette", kImagePalette},    {"dxt1", kImageDXT1},
                  {"dxt5", kImageDXT5},        {"dxt1+dxt1", kImageDXT1DXT1}, {"dxt1+dxt1b", kImageDXT1DXT1B},
                  {"dxt1+dxt5", kImageDXT1DXT5}};
    for (const auto& entry : kNames)
        if (word == entry.name) {
            format = entry.format;
            return true;
        }
    // A single digit 0..6 names a format by number.
    if (word.size() == 1 && word[0] >= '0' && word[0] <= '6') {
        format = static_cast<uint32_t>(word[0] - '0');
        return true;
    }
    return false;
}

bool ParseFloat(const std::string& word, float& value)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    value = std::strtof(word.c_str(), &end);
    // The whole word must be consumed and the result finite, so "1.5x", "inf" and "nan" are
    // refused.
    return end && *end == '\0' && std::isfinite(value);
}

bool ParseInt(const std::string& word, int32_t& value)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    // Base 0 also accepts 0x hexadecimal; values outside the int32 range are refused rather than
    // truncated.
    const long long parsed = std::strtoll(word.c_str(), &end, 0);
    if (!end || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

bool ParseProperty(const std::vector<std::string>& words, Property& property, std::string& problem)
{
    // property NAME TYPE VALUES...
    if (words.size() < 4) {
        problem = "property needs a name, a type and a value";
        return false;
    }
    // words[0] is the keyword "property", so the values start at index 3.
    const std::string& name = words[1];
    const std::string& type = words[2];
    const size_t values = words.size() - 3;
    float f[4] = {0, 0, 0, 0};
    // Requires exactly count values and parses them into f, which holds at most the rect's 4.
    const auto floats = [&](size_t count) {
        if (values != count) {
            problem = "property " + name + " of type " + type + " needs " + std::to_string(count) + " number(s)";
            return false;
        }
        for (size_t i = 0; i < count; ++i)
            if (!ParseFloat(words[3 + i], f[i])) {
                problem = "'" + words[3 + i] + "' is not a number";
                return false;
            }
        return true;
    };
    if (type == "point" || type == "point1" || type == "point4") {
        if (!floats(2))
            return false;
        const uint32_t t = type == "point" ? kPropertyPoint : type == "point1" ? kPropertyPoint1 : kPropertyPoint4;
        property = PointProperty(name, f[0], f[1], t);
    } else if (type == "rect") {
        if (!floats(4))
            return false;
        property = RectProperty(name, f[0], f[1], f[2], f[3]);
    } else if (type == "float") {
        if (!floats(1))
            return false;
        property = FloatProperty(name, f[0]);
    } else if (type == "int" || type == "flag") {
        int32_t value = 0;
        if (values != 1 || !ParseInt(words[3], value)) {
            problem = "property " + name + " of type " + type + " needs one whole number";
            return false;
        }
        // A flag stores 1 for any nonzero number, so 5 becomes 1.
        property = type == "int" ? IntProperty(name, value) : FlagProperty(name, value != 0);
    } else if (type == "text") {
        // The rest of the line, its words joined by single spaces.
        std::string text = words[3];
        // Text after a "#" on the line has already been cut away as a comment.
        for (size_t i = 4; i < words.size(); ++i)
            text += " " + words[i];
        property = TextProperty(name, text);
    } else {
        problem = "unknown property type '" + type + "' (point, point1, point4, rect, float, int, flag, text)";
        return false;
    }
    return true;
}

std::string JoinPath(const std::string& base, const std::string& path)
{
    // Empty and absolute paths, or any path when the base is empty, are used unchanged; others are
    // taken relative to baseDir.
    if (path.empty() || path[0] == '/' || base.empty())
        return path;
    return base + "/" + path;
}

}  // namespace

bool CompileDescription(const std::string& text, const std::string& baseDir, std::vector<uint8_t>& out,
                        std::string* error)
{
    Anim anim;
    // Maps a frame name to its index in anim.frames; sequences keep only their hash.
    std::map<std::string, uint32_t> frameNames;
    // A format line changes this only for frames that come after it, so order matters.
    uint32_t defaultFormat = kImageDXT5;
    // Where "property" and "quad" lines go.
    enum Owner { kFile, kFrame, kSequence, kShow } owner = kFile;
    // Whether the current frame has had a quad line: the first one replaces the frame's generated
    // quad, and later ones add to it.
    bool explicitQuads = false;

    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // The error text carries the current line number, counted from 1.
    const auto lineError = [&](const std::string& problem) { return Fail(error, "line " + std::to_string(number) + ": " + problem); };
    while (std::getline(lines, line)) {
        ++number;
        const size_t hash = line.find('#');
        // Cutting at "#" also cuts a text property's value at that point.
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream parts(line);
        std::vector<std::string> words;
        for (std::string w; parts >> w;)
            words.push_back(w);
        if (words.empty())
            continue;
        const std::string& keyword = words[0];
        if (keyword == "subdivide" || keyword == "quadperframe") {
            if (words.size() != 1)
                return lineError(keyword + " takes no value");
            (keyword == "subdivide" ? anim.subdivide : anim.quadPerFrame) = true;
        } else if (keyword == "format") {
            if (words.size() != 2 || !ParseImageFormat(words[1], defaultFormat))
                return lineError("format needs one of argb, palette, dxt1, dxt5, dxt1+dxt1, dxt1+dxt1b, dxt1+dxt5");
        } else if (keyword == "property") {
            Property property;
            std::string problem;
            if (!ParseProperty(words, property, problem))
                return lineError(problem);
            // The owner always refers to something that exists, because it becomes kFrame,
            // kSequence or kShow only right after that item is pushed.
            switch (owner) {
            case kFile:
                anim.properties.push_back(property);
                break;
            case kFrame:
                anim.frames.back().properties.push_back(property);
                break;
            case kSequence:
                anim.sequences.back().properties.push_back(property);
                break;
            case kShow:
                anim.sequences.back().frames.back().properties.push_back(property);
                break;
            }
        } else if (keyword == "frame") {
            // frame NAME IMAGE.png [format F] [at X Y] [second IMAGE.png]
            // frame NAME empty WIDTH HEIGHT [at X Y]
            if (words.size() < 3)
                return lineError("frame needs a name and an image");
            const std::string& name = words[1];
            if (frameNames.count(name))
                return lineError("frame " + name + " is named twice");
            const bool empty = words[2] == "empty";
            // Option words start after the image name, or after the two sizes of an empty frame.
            size_t i = empty ? 5 : 3;
            float w = 0, h = 0;
            if (empty && (words.size() < 5 || !ParseFloat(words[3], w) || !ParseFloat(words[4], h) || w < 0 || h < 0))
                return lineError("an empty frame needs a width and a height");
            uint32_t format = defaultFormat;
            bool placed = false;
            float x = 0, y = 0;
            std::string second;
            // Options may come in any order and repeat, the last one winning; format and second on
            // an empty frame fall through as unexpected words.
            for (; i < words.size(); ++i) {
                if (words[i] == "format" && !empty && i + 1 < words.size()) {
                    if (!ParseImageFormat(words[++i], format))
                        return lineError("unknown image format '" + words[i] + "'");
                } else if (words[i] == "at" && i + 2 < words.size()) {
                    if (!ParseFloat(words[i + 1], x) || !ParseFloat(words[i + 2], y))
                        return lineError("at needs two numbers");
                    placed = true;
                    i += 2;
                } else if (words[i] == "second" && !empty && i + 1 < words.size()) {
                    second = words[++i];
                } else {
                    return lineError("unexpected '" + words[i] + "'");
                }
            }
            Frame frame;
            if (empty) {
                // Unplaced frames are centred on the origin; an empty frame uses exact halves, so
                // 33 wide gives x -16.5.
                if (!placed)
                    x = -w / 2, y = h / 2;
                Quad quad;
                quad.x0 = x, quad.y0 = y, quad.x1 = x + w, quad.y1 = y - h;
                frame.quads.assign(1, quad);
                FitRectangle(frame);
            } else {
                std::vector<uint8_t> rgba, rgba2;
                uint32_t width = 0, height = 0, width2 = 0, height2 = 0;
                std::string problem;
                if (!bvtex::LoadPng(JoinPath(baseDir, words[2]), rgba, width, height, &problem))
                    return lineError(problem);
                if (!second.empty()) {
                    if (!bvtex::LoadPng(JoinPath(baseDir, second), rgba2, width2, height2, &problem))
                        return lineError(problem);
                    if (width2 != width || height2 != height)
                        return lineError("the second image differs in size from the first");
                }
                // Unplaced image frames use integer halves: 33 by 17 gives x -16 and y 8, so the
                // quad spans -16 to 17 across and 8 to -9 down.
                if (!placed)
                    x = -static_cast<float>(width / 2), y = static_cast<float>(height / 2);
                if (!MakeImageFrame(rgba.data(), second.empty() ? nullptr : rgba2.data(), width, height, format, x, y,
                                    frame, &problem))
                    return lineError(words[2] + ": " + problem);
            }
            // Frame indices follow the order of frame lines, and show lines refer to frames by
            // that index.
            frameNames[name] = static_cast<uint32_t>(anim.frames.size());
            anim.frames.push_back(std::move(frame));
            owner = kFrame;
            explicitQuads = false;
        } else if (keyword == "quad") {
            float v[8];
            // Quads attach only to the most recent frame and only until a sequence or show line
            // moves the owner away.
            if (owner != kFrame)
                return lineError("quad belongs to a frame");
            if (words.size() != 9)
                return lineError("quad needs x0 y0 s0 t0 x1 y1 s1 t1");
            for (int i = 0; i < 8; ++i)
                if (!ParseFloat(words[1 + i], v[i]))
                    return lineError("'" + words[1 + i] + "' is not a number");
            Frame& frame = anim.frames.back();
            // The first explicit quad drops the generated one, and the rectangle is refitted after
            // each quad.
            if (!explicitQuads)
                frame.quads.clear();
            explicitQuads = true;
            frame.quads.push_back(Quad{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
            FitRectangle(frame);
        } else if (keyword == "sequence") {
            if (words.size() != 2)
                return lineError("sequence needs a name");
            Sequence sequence;
            // Duplicates are found by hash, so two different names with equal hashes are refused
            // too.
            sequence.nameHash = NameHash(words[1]);
            for (const Sequence& s : anim.sequences)
                if (s.nameHash == sequence.nameHash)
                    return lineError("sequence " + words[1] + " is named twice");
            anim.sequences.push_back(sequence);
            owner = kSequence;
        } else if (keyword == "show") {
            // Frame names are looked up at this point, so a frame must be defined before a show
            // line uses it.
            if (anim.sequences.empty())
                return lineError("show belongs to a sequence");
            SequenceFrame frame;
            // Durations must be finite and not negative; 0 is allowed.
            if (words.size() != 3 || !ParseFloat(words[2], frame.duration) || frame.duration < 0)
                return lineError("show needs a frame name and a duration in seconds");
            const auto found = frameNames.find(words[1]);
            if (found == frameNames.end())
                return lineError("no frame named " + words[1]);
            frame.frame = found->second;
            anim.sequences.back().frames.push_back(frame);
            owner = kShow;
        } else {
            return lineError("unknown keyword '" + keyword + "'");
        }
    }
    // A description holding only file properties, flags or formats is refused.
    if (anim.frames.empty() && anim.sequences.empty())
        return Fail(error, "the description has no frames and no sequences");
    return WriteAnb(anim, out, error);
}

}  // namespace bvanb
