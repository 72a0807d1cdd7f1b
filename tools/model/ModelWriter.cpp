// Model writer: glTF source -> one-buffer binary glTF with compressed
// textures and packed extended data, then read back through the model
// runtime; and the --list summary.
#include "model/ModelWriter.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <tiny_gltf.h>

#include "granny/granny.h"
#include "tex/TexWriter.h"

namespace bvmodel {
namespace {

using tinygltf::Value;

// Accepts each image without filling its pixels. ConvertImage then reads the PNG named by the
// image's uri itself.
bool KeepImageUndecoded(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                        void*) {
    return true;
}

// Writes no image data. By this point ConvertImage has cleared each image's uri and given it a
// buffer view.
bool KeepImageUri(const std::string*, const std::string*, const tinygltf::Image*, bool, std::string*, void*) {
    return false;
}

struct WriteError {
    std::string text;
};

// Every validation failure throws; WriteModel catches it and returns false with this text.
[[noreturn]] void Fail(const std::string& text) { throw WriteError{text}; }

// For example, ("image", 3) gives "image 3".
std::string Where(const char* kind, size_t index) { return std::string(kind) + " " + std::to_string(index); }

// True only for an array of exactly length finite numbers. Callers that pass v.ArrayLen() check
// only that v is an array of finite numbers.
bool IsNumberArray(const Value& v, size_t length) {
    if (!v.IsArray() || v.ArrayLen() != length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (!v.Get(static_cast<int>(i)).IsNumber() || !std::isfinite(v.Get(static_cast<int>(i)).GetNumberAsDouble())) {
            return false;
        }
    }
    return true;
}

// Names are compared without regard to case. Besides the fixed names, "Mat. " followed by one or
// more digits is accepted: "mat. 12" passes, while "Mat. " and "Mat. 1a" fail.
bool IsKnownUsage(const std::string& usage) {
    static const char* const kUsages[] = {"color",         "Diffuse color",  "Normal map",        "Bump",
                                          "Specular Color", "Specular Level", "Self-Illumination"};
    for (const char* known : kUsages) {
        if (strcasecmp(usage.c_str(), known) == 0) {
            return true;
        }
    }
    if (usage.size() > 5 && strncasecmp(usage.c_str(), "Mat. ", 5) == 0) {
        for (size_t i = 5; i < usage.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(usage[i]))) {
                return false;
            }
        }
        return true;
    }
    return false;
}

// Builds the output buffer: the source's buffer views first (same indices),
// then texture levels and property blocks.
class Packer {
public:
    // Holds a reference to the model. m_bin gathers the single output buffer until Finish installs
    // it.
    explicit Packer(tinygltf::Model& model) : m_model(model) {}

    // Pads m_bin to 16 bytes before each view: at 20 bytes it grows to 32. Returns the new view's
    // index.
    int Append(const uint8_t* bytes, size_t size) {
        while (m_bin.size() % 16 != 0) {
            m_bin.push_back(0);
        }
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = m_bin.size();
        view.byteLength = size;
        m_bin.insert(m_bin.end(), bytes, bytes + size);
        m_model.bufferViews.push_back(view);
        return static_cast<int>(m_model.bufferViews.size() - 1);
    }

    // Views are re-appended in their old order onto an emptied list, so view i stays view i and
    // existing accessors stay valid. This holds only if no other Append came first. Each bounds
    // check subtracts from the size instead of adding, so a large offset plus length cannot wrap
    // around.
    void RepackViews() {
        std::vector<tinygltf::BufferView> views = m_model.bufferViews;
        m_model.bufferViews.clear();
        for (size_t i = 0; i < views.size(); ++i) {
            const tinygltf::BufferView& view = views[i];
            if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= m_model.buffers.size()) {
                Fail(Where("buffer view", i) + " refers to a buffer that does not exist");
            }
            const std::vector<unsigned char>& data = m_model.buffers[view.buffer].data;
            if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) {
                Fail(Where("buffer view", i) + " runs past its buffer");
            }
            int index = Append(data.data() + view.byteOffset, view.byteLength);
            // Append sets only the buffer, offset and length, so the other view fields are copied
            // over.
            m_model.bufferViews[index].byteStride = view.byteStride;
            m_model.bufferViews[index].target = view.target;
            m_model.bufferViews[index].name = view.name;
        }
    }

    // Call once, after the last Append. All source buffers are replaced by the single packed
    // buffer 0, which every view already names.
    void Finish() {
        while (m_bin.size() % 4 != 0) {
            m_bin.push_back(0);
        }
        tinygltf::Buffer buffer;
        buffer.data = std::move(m_bin);
        m_model.buffers.clear();
        m_model.buffers.push_back(std::move(buffer));
    }

private:
    tinygltf::Model& m_model;
    std::vector<uint8_t> m_bin;
};

// Averages each 2×2 block per channel with rounding: values 10, 11, 11, 11 sum to 43, and (43 + 2)
// / 4 = 11. With odd sides, the last row or column is dropped. in must hold w×h RGBA pixels.
void BoxHalve(const std::vector<uint8_t>& in, uint32_t w, uint32_t h, std::vector<uint8_t>& out) {
    uint32_t hw = w / 2, hh = h / 2;
    out.assign(static_cast<size_t>(hw) * hh * 4, 0);
    for (uint32_t y = 0; y < hh; ++y) {
        for (uint32_t x = 0; x < hw; ++x) {
            for (int c = 0; c < 4; ++c) {
                unsigned sum = in[((2 * y) * w + 2 * x) * 4 + c] + in[((2 * y) * w + 2 * x + 1) * 4 + c] +
                               in[((2 * y + 1) * w + 2 * x) * 4 + c] + in[((2 * y + 1) * w + 2 * x + 1) * 4 + c];
                out[(y * hw + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
            }
        }
    }
}

// Takes RGBA8 pixels from memory or from a PNG beside the source and encodes them. S3TC gives a
// mip chain; "raw" gives one ARGB level. The image is then rewritten to refer to a packed buffer
// view, with its size and encoding in extras.
void ConvertImage(tinygltf::Image& image, size_t index, const std::string& baseDir, Packer& packer) {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    std::string name = image.name;
    if (!image.image.empty()) {
        if (image.component != 4 || image.width <= 0 || image.height <= 0 ||
            image.image.size() != static_cast<size_t>(image.width) * image.height * 4) {
            Fail(Where("image", index) + ": in-memory pixels must be RGBA8 of its width and height");
        }
        rgba = image.image;
        width = static_cast<uint32_t>(image.width);
        height = static_cast<uint32_t>(image.height);
    } else if (!image.uri.empty()) {
        // The uri must be a relative path that stays in baseDir and is not embedded data. uri[0]
        // exists because the uri is not empty here.
        if (image.uri.find("..") != std::string::npos || image.uri[0] == '/' ||
            image.uri.compare(0, 5, "data:") == 0) {
            Fail(Where("image", index) + ": uri must name a PNG beside the source");
        }
        std::string err;
        if (!bvtex::LoadPng(baseDir + "/" + image.uri, rgba, width, height, &err)) {
            Fail(Where("image", index) + ": " + err);
        }
        // With no name given, the file part of the uri is used, such as "wood.png" for
        // "tex/wood.png".
        if (name.empty()) {
            size_t slash = image.uri.find_last_of('/');
            name = slash == std::string::npos ? image.uri : image.uri.substr(slash + 1);
        }
    } else {
        Fail(Where("image", index) + " has neither pixels nor a PNG uri");
    }
    if (name.empty()) {
        Fail(Where("image", index) + " has no name");
    }
    bool opaque = true;
    // Checks alpha bytes (offset 3 in each pixel) and stops at the first one below 255.
    for (size_t p = 3; p < rgba.size() && opaque; p += 4) {
        opaque = rgba[p] == 255;
    }
    std::string encoding = "S3TC";
    int subFormat = opaque ? 1 : 3;
    const Value& extras = image.extras;
    if (extras.IsObject() && extras.Has("qmEncoding")) {
        if (!extras.Get("qmEncoding").IsString()) {
            Fail(Where("image", index) + ": qmEncoding is not text");
        }
        encoding = extras.Get("qmEncoding").Get<std::string>();
    }
    if (extras.IsObject() && extras.Has("qmSubFormat")) {
        if (!extras.Get("qmSubFormat").IsInt()) {
            Fail(Where("image", index) + ": qmSubFormat is not a number");
        }
        subFormat = extras.Get("qmSubFormat").Get<int>();
    }
    std::vector<uint8_t> bytes;
    int levels = 0;
    std::string err;
    if (encoding == "S3TC") {
        if (subFormat != 1 && subFormat != 3) {
            Fail(Where("image", index) + ": qmSubFormat must be 1 (DXT1) or 3 (DXT5)");
        }
        if (width % 4 != 0 || height % 4 != 0) {
            Fail(Where("image", index) + " (" + name + "): S3TC sides must be multiples of 4");
        }
        std::vector<uint8_t> level = rgba, next;
        uint32_t w = width, h = height;
        for (;;) {
            std::vector<uint8_t> blocks;
            if (!bvtex::EncodeImage(level.data(), w, h, subFormat == 1 ? bvtex::kFormatDXT1 : bvtex::kFormatDXT5,
                                    blocks, &err)) {
                Fail(Where("image", index) + ": " + err);
            }
            bytes.insert(bytes.end(), blocks.begin(), blocks.end());
            ++levels;
            // Halving stops once either side would fall below 4 or stop being a multiple of 4. For
            // example, 64×16 gives 64×16, 32×8 and 16×4; 8×2 then fails, so there are 3 levels.
            if (w / 2 < 4 || h / 2 < 4 || (w / 2) % 4 != 0 || (h / 2) % 4 != 0) {
                break;
            }
            BoxHalve(level, w, h, next);
            level.swap(next);
            w /= 2;
            h /= 2;
        }
    } else if (encoding == "raw") {
        if (!bvtex::EncodeImage(rgba.data(), width, height, bvtex::kFormatARGB, bytes, &err)) {
            Fail(Where("image", index) + ": " + err);
        }
        levels = 1;
    } else {
        Fail(Where("image", index) + ": qmEncoding must be \"S3TC\" or \"raw\"");
    }
    Value::Object out;
    out["qmEncoding"] = Value(encoding);
    if (encoding == "S3TC") {
        out["qmSubFormat"] = Value(subFormat);
    }
    out["width"] = Value(static_cast<int>(width));
    out["height"] = Value(static_cast<int>(height));
    out["levels"] = Value(levels);
    // Extras are replaced as a whole, so any other keys the source image had are dropped.
    image.extras = Value(std::move(out));
    image.name = name;
    image.uri.clear();
    image.image.clear();
    // -1 marks that the image carries no decoded pixels.
    image.width = image.height = image.component = -1;
    image.mimeType = "application/octet-stream";
    image.bufferView = packer.Append(bytes.data(), bytes.size());
}

// Expects {"tracks": [{name, type, times, values | strings}]}. values holds one byte per key. When
// values is absent, strings holds one text per key, each stored with a trailing zero byte. values
// wins when both are present.
std::vector<PropertyTrack> ReadPropertyTracks(const Value& block, const std::string& where) {
    if (!block.IsObject() || !block.Has("tracks") || !block.Get("tracks").IsArray()) {
        Fail(where + ": qmProperties must be {\"tracks\": [...]}");
    }
    const Value& list = block.Get("tracks");
    std::vector<PropertyTrack> tracks;
    for (size_t t = 0; t < list.ArrayLen(); ++t) {
        const Value& source = list.Get(static_cast<int>(t));
        const std::string at = where + ": property track " + std::to_string(t);
        if (!source.IsObject() || !source.Has("name") || !source.Get("name").IsString() || !source.Has("type") ||
            !source.Get("type").IsInt() || !source.Has("times") || !source.Get("times").IsArray()) {
            Fail(at + " needs a name, a type and times");
        }
        PropertyTrack track;
        int type = source.Get("type").Get<int>();
        if (type < 0 || type > 255) {
            Fail(at + ": type must be 0..255");
        }
        track.type = static_cast<uint8_t>(type);
        track.name = source.Get("name").Get<std::string>();
        const Value& times = source.Get("times");
        if (!IsNumberArray(times, times.ArrayLen())) {
            Fail(at + ": times must be numbers");
        }
        for (size_t k = 0; k < times.ArrayLen(); ++k) {
            track.times.push_back(static_cast<float>(times.Get(static_cast<int>(k)).GetNumberAsDouble()));
        }
        if (source.Has("values")) {
            const Value& values = source.Get("values");
            if (!IsNumberArray(values, values.ArrayLen())) {
                Fail(at + ": values must be numbers");
            }
            for (size_t k = 0; k < values.ArrayLen(); ++k) {
                // Each number is converted to an int before the 0..255 check.
                int v = values.Get(static_cast<int>(k)).GetNumberAsInt();
                if (v < 0 || v > 255) {
                    Fail(at + ": values must be bytes");
                }
                track.values.push_back(static_cast<uint8_t>(v));
            }
            // The count is checked after the values, so an out-of-range byte is reported before a
            // count mismatch.
            if (values.ArrayLen() != times.ArrayLen()) {
                Fail(at + ": one value a key");
            }
        } else if (source.Has("strings") && source.Get("strings").IsArray()) {
            const Value& strings = source.Get("strings");
            if (strings.ArrayLen() != times.ArrayLen()) {
                Fail(at + ": one string a key");
            }
            for (size_t k = 0; k < strings.ArrayLen(); ++k) {
                if (!strings.Get(static_cast<int>(k)).IsString()) {
                    Fail(at + ": strings must be text");
                }
                const std::string& text = strings.Get(static_cast<int>(k)).Get<std::string>();
                track.values.insert(track.values.end(), text.begin(), text.end());
                track.values.push_back(0);
            }
        } else {
            Fail(at + " needs values or strings");
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

enum class Owner { kMesh, kMaterial, kAnimation };

// Checks every key of qmExtendedData against the rule for its name and owner. A mesh's
// qmProperties is packed into the buffer and replaced in place by {"bufferView": n}. Other keys
// are left as they are.
void CheckExtendedData(Value& extras, Owner owner, const std::string& where, Packer& packer) {
    if (!extras.IsObject() || !extras.Has("qmExtendedData")) {
        return;
    }
    // A mutable reference is needed so qmProperties can be rewritten below.
    Value& data = extras.Get<Value::Object>()["qmExtendedData"];
    if (!data.IsObject()) {
        Fail(where + ": qmExtendedData must be an object");
    }
    for (auto& [key, value] : data.Get<Value::Object>()) {
        const std::string at = where + ": qmExtendedData." + key;
        // rfind(..., 0) == 0 tests for the prefix. Both names are 11 characters long, which is why
        // the suffix starts at 11; for example, "MinPosition2" has the suffix "2".
        const bool bound = key.rfind("MinPosition", 0) == 0 || key.rfind("MaxPosition", 0) == 0;
        if (key == "typeName") {
            if (!value.IsString()) Fail(at + " must be text");
        } else if (key == "qmStartTime") {
            if (!value.IsNumber() || !std::isfinite(value.GetNumberAsDouble())) Fail(at + " must be a number");
        } else if (key == "VertexTransform_4x3") {
            if (!IsNumberArray(value, 12)) Fail(at + " must be 12 numbers");
        } else if (bound && owner == Owner::kAnimation) {
            if (!value.IsArray() || value.ArrayLen() != 1 || !IsNumberArray(value.Get(0), 3)) {
                Fail(at + " must be one point, [[x, y, z]]");
            }
        } else if (bound) {
            std::string suffix = key.substr(11);
            for (char c : suffix) {
                if (!std::isdigit(static_cast<unsigned char>(c))) Fail(at + ": only digits may follow the name");
            }
            if (!IsNumberArray(value, 3)) Fail(at + " must be 3 numbers");
        } else if (key == "qmProperties") {
            if (owner != Owner::kMesh) Fail(at + ": only meshes carry property tracks");
            std::vector<uint8_t> block;
            std::string err;
            if (!PackPropertyTracks(ReadPropertyTracks(value, where), block, err)) Fail(at + ": " + err);
            Value::Object ref;
            ref["bufferView"] = Value(packer.Append(block.data(), block.size()));
            value = Value(std::move(ref));
        } else if (!value.IsString() && !value.IsNumber() && !IsNumberArray(value, value.ArrayLen())) {
            Fail(at + " must be text, a number or numbers");
        }
    }
}

// qmMaps is optional. Each map needs a known usage and exactly one integer target, either a
// texture or a material, within range. A material target may be any material, including its own.
void CheckMaterials(const tinygltf::Model& model) {
    for (size_t m = 0; m < model.materials.size(); ++m) {
        const Value& extras = model.materials[m].extras;
        if (!extras.IsObject() || !extras.Has("qmMaps")) {
            continue;
        }
        const Value& maps = extras.Get("qmMaps");
        if (!maps.IsArray()) {
            Fail(Where("material", m) + ": qmMaps must be a list");
        }
        for (size_t i = 0; i < maps.ArrayLen(); ++i) {
            const Value& map = maps.Get(static_cast<int>(i));
            const std::string at = Where("material", m) + ": map " + std::to_string(i);
            if (!map.IsObject() || !map.Has("usage") || !map.Get("usage").IsString()) {
                Fail(at + " has no usage");
            }
            if (!IsKnownUsage(map.Get("usage").Get<std::string>())) {
                Fail(at + ": unknown usage \"" + map.Get("usage").Get<std::string>() + "\"");
            }
            const bool texture = map.Has("texture") && map.Get("texture").IsInt();
            const bool material = map.Has("material") && map.Get("material").IsInt();
            // Equal flags cover both cases: neither target given and both given.
            if (texture == material) {
                Fail(at + " must name a texture or a material");
            }
            int target = map.Get(texture ? "texture" : "material").Get<int>();
            size_t limit = texture ? model.textures.size() : model.materials.size();
            if (target < 0 || static_cast<size_t>(target) >= limit) {
                Fail(at + " refers to a " + (texture ? "texture" : "material") + " that does not exist");
            }
        }
    }
}

// Each message logged by the runtime overwrites the last, so only the latest one is kept.
std::string g_runtimeError;
void CaptureRuntimeError(const char* message, void*) { g_runtimeError = message; }

// Reads `file` through the runtime; returns it (caller frees) or null with the error.
granny_file* ReadBack(const std::vector<uint8_t>& file, std::string& error) {
    // The log callback is installed only for this read and removed straight after. A null result
    // reports the last logged message, or a general one when nothing was logged.
    g_runtimeError.clear();
    GrannySetLogCallback(CaptureRuntimeError, nullptr);
    granny_file* read = GrannyReadEntireFileFromMemory(static_cast<granny_int32>(file.size()), file.data());
    GrannySetLogCallback(nullptr, nullptr);
    if (!read) {
        error = g_runtimeError.empty() ? "the model runtime refuses the file" : g_runtimeError;
    }
    return read;
}

}  // namespace

// Layout, all little-endian: a u32 track count; then for each track, the type byte, the name, a
// zero byte and the key-count byte, padded to 4; the key times as raw float bits; a u32 value
// count; the value bytes; and padding to 4. On failure out holds the tracks packed before the
// failing one.
bool PackPropertyTracks(const std::vector<PropertyTrack>& tracks, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto pad = [&] {
        while (out.size() % 4 != 0) out.push_back(0);
    };
    put32(static_cast<uint32_t>(tracks.size()));
    for (const PropertyTrack& track : tracks) {
        // The key count must fit in one byte.
        if (track.times.size() > 255) {
            error = "property track " + track.name + " has more than 255 keys";
            return false;
        }
        if (track.name.find('\0') != std::string::npos) {
            error = "property track names cannot hold a zero byte";
            return false;
        }
        for (size_t k = 0; k < track.times.size(); ++k) {
            // Equal times are allowed; only a drop, or a non-finite time, fails.
            if (!std::isfinite(track.times[k]) || (k > 0 && track.times[k] < track.times[k - 1])) {
                error = "property track " + track.name + " has key times that do not rise";
                return false;
            }
        }
        const size_t start = out.size();
        out.push_back(track.type);
        out.insert(out.end(), track.name.begin(), track.name.end());
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(track.times.size()));
        // Rounds type + name + zero + count up to a multiple of 4. The name "hp" gives (2 + 6) &
        // ~3 = 8, so 5 bytes are padded to 8.
        const size_t header = (track.name.size() + 3 + 3) & ~size_t(3);
        out.resize(start + header, 0);
        for (float t : track.times) {
            uint32_t bits;
            std::memcpy(&bits, &t, 4);
            put32(bits);
        }
        put32(static_cast<uint32_t>(track.values.size()));
        out.insert(out.end(), track.values.begin(), track.values.end());
        pad();
    }
    return true;
}

// Works on a copy, in a fixed order: RepackViews must come first so source view indices hold;
// images, property blocks and then Finish follow. The finished binary glTF is read back through
// the runtime, and out is cleared on any failure.
bool WriteModel(const tinygltf::Model& source, const std::string& baseDir, std::vector<uint8_t>& out,
                std::string& error) {
    out.clear();
    try {
        tinygltf::Model model = source;
        Packer packer(model);
        packer.RepackViews();
        for (size_t i = 0; i < model.images.size(); ++i) {
            ConvertImage(model.images[i], i, baseDir, packer);
        }
        CheckMaterials(model);
        for (size_t i = 0; i < model.meshes.size(); ++i) {
            CheckExtendedData(model.meshes[i].extras, Owner::kMesh, Where("mesh", i), packer);
        }
        for (size_t i = 0; i < model.materials.size(); ++i) {
            CheckExtendedData(model.materials[i].extras, Owner::kMaterial, Where("material", i), packer);
        }
        for (size_t i = 0; i < model.animations.size(); ++i) {
            CheckExtendedData(model.animations[i].extras, Owner::kAnimation, Where("animation", i), packer);
        }
        for (size_t i = 0; i < model.nodes.size(); ++i) {
            if (!model.nodes[i].matrix.empty()) {
                Fail(Where("node", i) + " gives a matrix; give translation, rotation and scale");
            }
        }
        packer.Finish();
        Value::Object asset;
        // Asset extras are replaced with the model version alone.
        asset["qmModelVersion"] = Value(1);
        model.asset.extras = Value(std::move(asset));
        model.asset.version = "2.0";
        model.asset.generator = "bvmodel";

        tinygltf::TinyGLTF writer;
        writer.SetImageWriter(KeepImageUri, nullptr);
        std::ostringstream stream;
        // Writes without pretty-printing, as binary glTF.
        if (!writer.WriteGltfSceneToStream(&model, stream, false, true)) {
            Fail("the binary glTF could not be written");
        }
        const std::string bytes = stream.str();
        out.assign(bytes.begin(), bytes.end());
    } catch (const WriteError& e) {
        error = e.text;
        out.clear();
        return false;
    } catch (const std::exception& e) {
        error = e.what();
        out.clear();
        return false;
    }
    // A file the runtime refuses is a failure, even though glTF writing succeeded.
    granny_file* check = ReadBack(out, error);
    if (!check) {
        out.clear();
        return false;
    }
    GrannyFreeFile(check);
    return true;
}

// Loads glTF JSON without decoding images, so PNG uris resolve against the file's own directory in
// ConvertImage. Every error is prefixed with the path.
bool WriteModelFromFile(const std::string& gltfPath, std::vector<uint8_t>& out, std::string& error) {
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(KeepImageUndecoded, nullptr);
    tinygltf::Model model;
    std::string err, warn;
    bool loaded = false;
    try {
        loaded = loader.LoadASCIIFromFile(&model, &err, &warn, gltfPath);
    } catch (const std::exception& e) {
        err = e.what();
    }
    if (!loaded) {
        while (!err.empty() && err.back() == '\n') err.pop_back();
        error = gltfPath + ": " + (err.empty() ? "not a glTF file" : err);
        return false;
    }
    size_t slash = gltfPath.find_last_of('/');
    // "a/b.gltf" gives "a", and "b.gltf" gives ".".
    std::string baseDir = slash == std::string::npos ? "." : gltfPath.substr(0, slash);
    if (!WriteModel(model, baseDir, out, error)) {
        error = gltfPath + ": " + error;
        return false;
    }
    return true;
}

// Reads the file back through the runtime and prints one line for each texture, material, model
// (followed by its bones and meshes) and animation. The file is freed only after a successful
// read.
bool ListModel(const std::vector<uint8_t>& bytes, std::string& text, std::string& error) {
    granny_file* file = ReadBack(bytes, error);
    if (!file) {
        return false;
    }
    const granny_file_info* info = GrannyGetFileInfo(file);
    std::ostringstream out;
    char line[512];
    for (granny_int32 t = 0; t < info->TextureCount; ++t) {
        const granny_texture* tex = info->Textures[t];
        // An S3TC sub-format of 1 prints DXT1, and any other prints DXT5; raw textures print no
        // sub-format.
        std::snprintf(line, sizeof(line), "texture %d \"%s\" %dx%d %s%s levels %d%s\n", t, tex->SourceFileName,
                      tex->Width, tex->Height, tex->Encoding == GrannyS3TCTextureEncoding ? "S3TC" : "raw",
                      tex->Encoding == GrannyS3TCTextureEncoding ? (tex->SubFormat == 1 ? " DXT1" : " DXT5") : "",
                      tex->Images[0].MIPLevelCount, GrannyTextureHasAlpha(tex) ? " alpha" : "");
        out << line;
    }
    for (granny_int32 m = 0; m < info->MaterialCount; ++m) {
        const granny_material* material = info->Materials[m];
        out << "material " << m << " \"" << material->Name << "\"";
        for (granny_int32 i = 0; i < material->MapCount; ++i) {
            const granny_material* target = material->Maps[i].Material;
            // Each map's target is printed as its texture's source file name when it has a
            // texture, and as its own name otherwise.
            out << " [" << material->Maps[i].Usage << ": "
                << (target->Texture ? target->Texture->SourceFileName : target->Name) << "]";
        }
        out << "\n";
    }
    for (granny_int32 m = 0; m < info->ModelCount; ++m) {
        const granny_model* model = info->Models[m];
        std::snprintf(line, sizeof(line), "model %d \"%s\" bones %d meshes %d\n", m, model->Name,
                      model->Skeleton->BoneCount, model->MeshBindingCount);
        out << line;
        for (granny_int32 b = 0; b < model->Skeleton->BoneCount; ++b) {
            const granny_bone& bone = model->Skeleton->Bones[b];
            std::snprintf(line, sizeof(line), "  bone %d \"%s\" parent %d\n", b, bone.Name, bone.ParentIndex);
            out << line;
        }
        for (granny_int32 i = 0; i < model->MeshBindingCount; ++i) {
            const granny_mesh* mesh = model->MeshBindings[i].Mesh;
            std::snprintf(line, sizeof(line), "  mesh \"%s\" %s vertices %d indices %d groups %d materials %d bones %d\n",
                          mesh->Name, GrannyMeshIsRigid(mesh) ? "rigid" : "skinned", GrannyGetMeshVertexCount(mesh),
                          GrannyGetMeshIndexCount(mesh), GrannyGetMeshTriangleGroupCount(mesh),
                          mesh->MaterialBindingCount, mesh->BoneBindingCount);
            out << line;
        }
    }
    for (granny_int32 a = 0; a < info->AnimationCount; ++a) {
        const granny_animation* animation = info->Animations[a];
        granny_variant start;
        float startTime = 0.0f;
        // Without a qmStartTime member, the start prints as 0.
        if (GrannyFindMatchingMember(animation->ExtendedData.Type, animation->ExtendedData.Object, "qmStartTime",
                                     &start)) {
            // The member's first 4 bytes are copied into the float.
            std::memcpy(&startTime, start.Object, 4);
        }
        std::snprintf(line, sizeof(line), "animation %d \"%s\" duration %.3f tracks %d start %.3f\n", a,
                      animation->Name, animation->Duration, animation->TrackCount, startTime);
        out << line;
    }
    text = out.str();
    GrannyFreeFile(file);
    return true;
}

}  // namespace bvmodel
