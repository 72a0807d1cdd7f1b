// GrannyReadEntireFileFromMemory: parses a binary glTF model file with
// tinygltf (no file system, no image decoding), checks every index, range and
// link it will follow, and builds the file's structures in per-section
// arenas. The first fault refuses the whole file with one log line.
//
// Order of the build: bone names per node, textures, materials, models (with
// their skeletons and meshes), animations; each step reads only what the
// steps before it have checked.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include <tiny_gltf.h>

#include "private/GrannyInternal.h"

using namespace granny_internal;

namespace {

// Prefix for every message this reader logs through LogError.
const char* const kReadFunction = "GrannyReadEntireFileFromMemory";

constexpr size_t kMaxElements = size_t(1) << 24;  // vertices, indices, keys of one accessor
// Values read from accessors and bytes copied (in 4-byte units) over the whole
// file: views may be shared, so this bounds what one small file can demand.
constexpr size_t kMaxTotalValues = size_t(1) << 26;
// Caps the nodes per file; each node can become a bone and an animation track.
constexpr int kMaxNodes = 1 << 16;
constexpr int kMaxBindingBones = 256;  // vertex bone indices are bytes
// Largest texture side. The largest raw level, 16384 × 16384 × 4 bytes, still fits the 32-bit byte
// counts.
constexpr int kMaxTextureSide = 16384;

// Thrown by the checks below; caught once at the top.
struct ReadError {
    // The formatted message, at most 399 characters since Fail cuts it there.
    std::string text;
};

// The format attribute lets the compiler check each call's arguments against its format string.
[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into 400 bytes, truncating longer text, and throws. GrannyReadEntireFileFromMemory
// catches the throw, logs the text once and frees the partly built file, so every check in the
// reader stops the whole build this way.
void Fail(const char* format, ...) {
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    throw ReadError{text};
}

// tinygltf must never reach the file system: model files are self-contained.
bool NoFileExists(const std::string&, void*) { return false; }
// Paths pass through unchanged; NoReadFile then refuses whatever they name, and its message ends
// up in tinygltf's error text.
std::string NoExpandPath(const std::string& path, void*) { return path; }
bool NoReadFile(std::vector<unsigned char>*, std::string* err, const std::string&, void*) {
    if (err) {
        *err += "external files are not allowed";
    }
    return false;
}
// Writes are refused too, reporting failure without a message.
bool NoWriteFile(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) { return false; }
// Texture pixels are read from their buffer views by the builder, not decoded here.
bool KeepImageUndecoded(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                        void*) {
    // Reporting success without filling the image lets parsing continue. The image keeps the
    // buffer view index and extras from the JSON, which BuildTextures reads.
    return true;
}

// Gives bytes per component, or 0 for a type not listed. Callers first match the component type
// against a list of known types, so 0 never reaches a division or modulo.
int ComponentBytes(int componentType) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return 2;
        case TINYGLTF_COMPONENT_TYPE_INT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return 4;
        default:
            return 0;
    }
}

// Gives components per element. MAT2, MAT3 and any other type give 0, which never equals a
// requested width, so such accessors are refused.
int TypeWidth(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR:
            return 1;
        case TINYGLTF_TYPE_VEC2:
            return 2;
        case TINYGLTF_TYPE_VEC3:
            return 3;
        case TINYGLTF_TYPE_VEC4:
            return 4;
        case TINYGLTF_TYPE_MAT4:
            return 16;
        default:
            return 0;
    }
}

// Turns a parsed but unchecked glTF model into granny structures. It reads the model only through
// the checks below, allocates into the file's section arenas and reports every fault by Fail. One
// Reader builds one file, through Build.
class Reader {
public:
    // m_main is section 0 of the file, where every structure except vertices, indices and pixels
    // goes. The model and file must outlive the reader.
    Reader(const tinygltf::Model& gltf, granny_file& file) : m_gltf(gltf), m_file(file), m_main(file.Sections[0]) {}

    void Build();

private:
    // ------------------------------------------------------------ buffers
    const unsigned char* ViewBytes(int viewIndex, size_t& length, const char* what, int owner) {
        // Returns the bytes of a buffer view and sets length. Build has refused views when there
        // is no buffer, so buffers[0] exists once a view index passes this check. what and owner
        // only name the referring object in the message.
        if (viewIndex < 0 || static_cast<size_t>(viewIndex) >= m_gltf.bufferViews.size()) {
            Fail("%s %d refers to buffer view %d, which does not exist", what, owner, viewIndex);
        }
        const tinygltf::BufferView& view = m_gltf.bufferViews[viewIndex];
        if (view.buffer != 0) {
            Fail("buffer view %d refers to buffer %d; a model file has one buffer", viewIndex, view.buffer);
        }
        const std::vector<unsigned char>& data = m_gltf.buffers[0].data;
        // Written so no sum can wrap: the offset is checked first, then the length against what is
        // left. Example: a 100-byte buffer takes offset 60 with length 40 but refuses offset 60
        // with length 41.
        if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) {
            Fail("buffer view %d (offset %zu, %zu bytes) runs past the buffer (%zu bytes)", viewIndex, view.byteOffset,
                 view.byteLength, data.size());
        }
        length = view.byteLength;
        // Points into the parsed model's buffer; callers copy what they keep.
        return data.data() + view.byteOffset;
    }

    // Reads accessor `index` as `width`-wide float tuples. Integer components
    // are read as values, or as 0..1 when the accessor is normalised.
    std::vector<float> ReadAccessor(int index, int width, std::initializer_list<int> componentTypes, const char* what,
                                    int owner, size_t expectedCount = 0) {
        // An expectedCount of 0 accepts any count. Otherwise the accessor must have exactly that
        // many elements, which ties attributes to the vertex count and animation outputs to key
        // times.
        if (index < 0 || static_cast<size_t>(index) >= m_gltf.accessors.size()) {
            Fail("%s of %d refers to accessor %d, which does not exist", what, owner, index);
        }
        const tinygltf::Accessor& accessor = m_gltf.accessors[index];
        if (accessor.sparse.isSparse) {
            Fail("accessor %d is sparse; sparse accessors are not supported", index);
        }
        // The element type must have exactly width components, so a VEC3 color or a MAT3 is
        // refused rather than padded.
        if (TypeWidth(accessor.type) != width) {
            Fail("accessor %d (%s of %d) has %d components a element, %d expected", index, what, owner,
                 TypeWidth(accessor.type), width);
        }
        if (std::find(componentTypes.begin(), componentTypes.end(), accessor.componentType) == componentTypes.end()) {
            Fail("accessor %d (%s of %d) has component type %d, which this use does not take", index, what, owner,
                 accessor.componentType);
        }
        // Requires at least one and at most 2^24 elements, so count - 1 below cannot wrap.
        if (accessor.count == 0 || accessor.count > kMaxElements) {
            Fail("accessor %d has %zu elements", index, accessor.count);
        }
        if (expectedCount && accessor.count != expectedCount) {
            Fail("accessor %d (%s of %d) has %zu elements, %zu expected", index, what, owner, accessor.count,
                 expectedCount);
        }
        size_t viewLength = 0;
        const unsigned char* bytes = ViewBytes(accessor.bufferView, viewLength, "accessor", index);
        const size_t componentBytes = ComponentBytes(accessor.componentType);
        const size_t elementBytes = componentBytes * width;
        // A stride of 0 means tightly packed elements. A given stride must hold one element and be
        // at most 252 bytes.
        const size_t stride = m_gltf.bufferViews[accessor.bufferView].byteStride;
        const size_t step = stride ? stride : elementBytes;
        if (stride && (stride < elementBytes || stride > 252)) {
            Fail("buffer view %d has stride %zu, too small or too large for accessor %d", accessor.bufferView, stride,
                 index);
        }
        // The offset must keep each component aligned to its own size from the view start.
        if (accessor.byteOffset % componentBytes != 0) {
            Fail("accessor %d starts at offset %zu, not a multiple of its component size", index, accessor.byteOffset);
        }
        // Last element ends at byteOffset + (count - 1) * step + elementBytes.
        if (accessor.byteOffset > viewLength ||
            (accessor.count - 1) > (viewLength - accessor.byteOffset) / step ||
            accessor.byteOffset + (accessor.count - 1) * step + elementBytes > viewLength) {
            // Reached when the last element would end past the view. Example: a 100-byte view,
            // offset 4 and 12-byte elements let 8 elements end at 4 + 7 × 12 + 12 = 100, but a
            // ninth would end at 112. The division test comes before the product so (count - 1) ×
            // step cannot overflow.
            Fail("accessor %d (%zu elements from offset %zu) runs past buffer view %d (%zu bytes)", index,
                 accessor.count, accessor.byteOffset, accessor.bufferView, viewLength);
        }
        // Charged before the vector is allocated, so an oversized total fails before memory is
        // taken.
        Spend(accessor.count * width);
        std::vector<float> out(accessor.count * width);
        for (size_t e = 0; e < accessor.count; ++e) {
            const unsigned char* element = bytes + accessor.byteOffset + e * step;
            for (int c = 0; c < width; ++c) {
                const unsigned char* p = element + c * componentBytes;
                float v = 0.0f;
                // Only float and unsigned types are decoded. Any other type that passed the list
                // check reaches the default and is refused.
                switch (accessor.componentType) {
                    case TINYGLTF_COMPONENT_TYPE_FLOAT:
                        std::memcpy(&v, p, 4);
                        // Infinities and NaNs in float data stop the read.
                        if (!std::isfinite(v)) {
                            Fail("accessor %d holds a value that is not a finite number", index);
                        }
                        break;
                    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                        // Normalised bytes and shorts map to 0..1, so byte 51 becomes 0.2.
                        // Unsigned ints below are read as plain values even when marked
                        // normalised.
                        v = accessor.normalized ? p[0] / 255.0f : p[0];
                        break;
                    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                        uint16_t s;
                        std::memcpy(&s, p, 2);
                        v = accessor.normalized ? s / 65535.0f : s;
                        break;
                    }
                    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                        uint32_t u;
                        std::memcpy(&u, p, 4);
                        v = static_cast<float>(u);
                        break;
                    }
                    default:
                        Fail("accessor %d has component type %d", index, accessor.componentType);
                }
                out[e * width + c] = v;
            }
        }
        return out;
    }

    // Integer reads of index and joint accessors keep full precision.
    std::vector<uint32_t> ReadIndices(int index, int owner) {
        // Index values stay exact here; a float holds every integer only up to 2^24.
        if (index < 0 || static_cast<size_t>(index) >= m_gltf.accessors.size()) {
            Fail("primitive of mesh %d refers to index accessor %d, which does not exist", owner, index);
        }
        const tinygltf::Accessor& accessor = m_gltf.accessors[index];
        if (accessor.type != TINYGLTF_TYPE_SCALAR ||
            (accessor.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
             accessor.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
             accessor.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)) {
            Fail("index accessor %d of mesh %d is not a scalar of unsigned integers", index, owner);
        }
        if (accessor.normalized) {
            Fail("index accessor %d of mesh %d is normalised", index, owner);
        }
        if (accessor.sparse.isSparse || accessor.count == 0 || accessor.count > kMaxElements) {
            Fail("index accessor %d of mesh %d is sparse or has %zu elements", index, owner, accessor.count);
        }
        size_t viewLength = 0;
        const unsigned char* bytes = ViewBytes(accessor.bufferView, viewLength, "accessor", index);
        const size_t size = ComponentBytes(accessor.componentType);
        const size_t stride = m_gltf.bufferViews[accessor.bufferView].byteStride;
        const size_t step = stride ? stride : size;
        // Applies the same view bounds test as ReadAccessor, with the component size as the
        // element size. Index strides have no upper cap here.
        if (stride && stride < size) {
            Fail("buffer view %d has stride %zu, too small for accessor %d", accessor.bufferView, stride, index);
        }
        if (accessor.byteOffset > viewLength || (accessor.count - 1) > (viewLength - accessor.byteOffset) / step ||
            accessor.byteOffset + (accessor.count - 1) * step + size > viewLength) {
            Fail("accessor %d (%zu elements from offset %zu) runs past buffer view %d (%zu bytes)", index,
                 accessor.count, accessor.byteOffset, accessor.bufferView, viewLength);
        }
        // One value is charged per index.
        Spend(accessor.count);
        std::vector<uint32_t> out(accessor.count);
        for (size_t e = 0; e < accessor.count; ++e) {
            const unsigned char* p = bytes + accessor.byteOffset + e * step;
            uint32_t v = 0;
            if (size == 1) {
                v = p[0];
            } else if (size == 2) {
                uint16_t s;
                std::memcpy(&s, p, 2);
                v = s;
            } else {
                std::memcpy(&v, p, 4);
            }
            out[e] = v;
        }
        return out;
    }

    // Keeps a running total over the whole file. ReadAccessor, ReadIndices, textures and
    // byte-array extended data all charge it, in values or 4-byte units.
    void Spend(size_t values) {
        m_spent += values;
        if (m_spent > kMaxTotalValues) {
            Fail("the file's data exceeds the runtime's limit of %zu values", kMaxTotalValues);
        }
    }

    // ------------------------------------------------------------ steps
    void CheckNodes();
    void BuildTextures();
    void BuildMaterials();
    void BuildModels();
    granny_skeleton* BuildSkeleton(int root, std::vector<int>& nodes);
    granny_mesh* BuildMesh(int meshIndex, int node, const granny_skeleton& skeleton,
                           const std::map<int, int>& boneOfNode);
    void BuildAnimations();
    granny_variant BuildExtendedData(const tinygltf::Value& extras, const char* what, int owner);
    void CheckPropertyBlock(const unsigned char* bytes, size_t size, int owner);
    void ReadNodeTransform(int node, granny_transform& out);

    const tinygltf::Model& m_gltf;
    granny_file& m_file;
    Arena& m_main;
    // Allocated by Build in the main section and given to the file only after every step succeeds.
    granny_file_info* m_info = nullptr;
    std::vector<int> m_parent;            // per node, -1 for none
    std::vector<std::string> m_nodeName;  // per node: its bone name
    std::vector<granny_material*> m_textureMaterial;  // per image: a material holding only it
    // What Spend has charged so far, compared against kMaxTotalValues.
    size_t m_spent = 0;
    std::vector<int> m_meshUser;                      // per mesh: the node that uses it, -1
};

void Reader::CheckNodes() {
    // Fills m_parent and m_nodeName and checks every child, mesh and skin index a node holds, so
    // later steps can follow them unchecked.
    const size_t count = m_gltf.nodes.size();
    if (count > static_cast<size_t>(kMaxNodes)) {
        Fail("%zu nodes; at most %d", count, kMaxNodes);
    }
    m_parent.assign(count, -1);
    m_nodeName.resize(count);
    for (size_t n = 0; n < count; ++n) {
        const tinygltf::Node& node = m_gltf.nodes[n];
        for (int child : node.children) {
            if (child < 0 || static_cast<size_t>(child) >= count) {
                Fail("node %zu has child %d, which does not exist", n, child);
            }
            // A child already claimed, or a node listing itself, is refused. With the cycle test
            // below, this keeps each node to one parent and makes the node graph a set of trees.
            if (m_parent[child] != -1 || static_cast<size_t>(child) == n) {
                Fail("node %d has more than one parent", child);
            }
            m_parent[child] = static_cast<int>(n);
        }
        if (node.mesh >= 0 && static_cast<size_t>(node.mesh) >= m_gltf.meshes.size()) {
            Fail("node %zu refers to mesh %d, which does not exist", n, node.mesh);
        }
        // A skin is accepted only on a node that also has a mesh; BuildMesh reads the skin through
        // that mesh's node.
        if (node.skin >= 0 && (static_cast<size_t>(node.skin) >= m_gltf.skins.size() || node.mesh < 0)) {
            Fail("node %zu refers to skin %d, which does not exist or has no mesh", n, node.skin);
        }
        // ReadNodeTransform reads only translation, rotation and scale, so a matrix is refused
        // rather than ignored.
        if (!node.matrix.empty()) {
            Fail("node %zu gives a matrix; model files give translation, rotation and scale", n);
        }
        if ((!node.translation.empty() && node.translation.size() != 3) ||
            (!node.rotation.empty() && node.rotation.size() != 4) || (!node.scale.empty() && node.scale.size() != 3)) {
            Fail("node %zu has a transform of the wrong size", n);
        }
        // Names are handed out as zero-terminated copies, where an inner zero would cut the name
        // short.
        if (node.name.find('\0') != std::string::npos) {
            Fail("node %zu has a name with a zero byte in it", n);
        }
        // Unnamed nodes take "node" plus their index, so node 7 gets "node7". A real name equal to
        // such a default is caught as a duplicate bone name in BuildSkeleton when both are in one
        // model.
        m_nodeName[n] = node.name.empty() ? "node" + std::to_string(n) : node.name;
    }
    // A cycle is a chain of parents that comes back to itself.
    for (size_t n = 0; n < count; ++n) {
        // With one parent per node, the chain from n either ends at -1 within count steps or
        // repeats. Example: node 0 as child of 1 and node 1 as child of 0 give the chain 1, 0, 1,
        // which fails on the third step in a file of 2 nodes.
        size_t steps = 0;
        for (int p = m_parent[n]; p != -1; p = m_parent[p]) {
            if (++steps > count) {
                Fail("node %zu lies on a cycle of parent links", n);
            }
        }
    }
}

void Reader::ReadNodeTransform(int n, granny_transform& t) {
    const tinygltf::Node& node = m_gltf.nodes[n];
    // Starts from the identity so parts the node leaves out stay neutral, and a flag is set only
    // for each part given.
    IdentityTransform(t);
    auto finite = [&](const std::vector<double>& values) {
        for (double v : values) {
            // Values beyond 1e9 are refused along with infinities and NaNs, under the same
            // message.
            if (!std::isfinite(v) || std::fabs(v) > 1e9) {
                Fail("node %d has a transform value that is not a finite number", n);
            }
        }
    };
    finite(node.translation);
    finite(node.rotation);
    finite(node.scale);
    if (node.translation.size() == 3) {
        t.Flags |= GrannyHasPosition;
        for (int i = 0; i < 3; ++i) {
            t.Position[i] = static_cast<float>(node.translation[i]);
        }
    }
    if (node.rotation.size() == 4) {
        // The quaternion is normalised in double before narrowing. glTF's x, y, z, w order matches
        // Orientation, whose identity has w last.
        double len = std::sqrt(node.rotation[0] * node.rotation[0] + node.rotation[1] * node.rotation[1] +
                               node.rotation[2] * node.rotation[2] + node.rotation[3] * node.rotation[3]);
        if (len < 1e-6) {
            Fail("node %d has a zero rotation quaternion", n);
        }
        t.Flags |= GrannyHasOrientation;
        for (int i = 0; i < 4; ++i) {
            t.Orientation[i] = static_cast<float>(node.rotation[i] / len);
        }
    }
    if (node.scale.size() == 3) {
        // Scale goes on the diagonal of ScaleShear; nodes carry no shear.
        t.Flags |= GrannyHasScaleShear;
        for (int i = 0; i < 3; ++i) {
            t.ScaleShear[i][i] = static_cast<float>(node.scale[i]);
        }
    }
}

// ---------------------------------------------------------------- extended data
granny_variant Reader::BuildExtendedData(const tinygltf::Value& extras, const char* what, int owner) {
    // Builds a typed object from extras.qmExtendedData: a type table ending in GrannyEndMember,
    // plus one object laid out by MemberSize and MemberAlignment. A missing or empty
    // qmExtendedData gives a variant of two nulls; anything present but malformed fails the whole
    // file.
    granny_variant variant{nullptr, nullptr};
    if (!extras.IsObject() || !extras.Has("qmExtendedData")) {
        return variant;
    }
    const tinygltf::Value& data = extras.Get("qmExtendedData");
    if (!data.IsObject()) {
        Fail("%s %d: qmExtendedData is not an object", what, owner);
    }
    std::vector<std::string> keys = data.Keys();
    if (keys.empty()) {
        return variant;
    }
    // At most 256 members are allowed; the type table holds one more entry for the end marker.
    if (keys.size() > 256) {
        Fail("%s %d: qmExtendedData has %zu members", what, owner, keys.size());
    }
    auto* type = m_main.AllocArray<granny_data_type_definition>(keys.size() + 1);
    // First pass: member types and the object's layout.
    std::vector<size_t> offsets(keys.size());
    size_t size = 0;
    for (size_t k = 0; k < keys.size(); ++k) {
        const tinygltf::Value& v = data.Get(keys[k]);
        granny_data_type_definition& member = type[k];
        member.Name = m_main.CopyString(keys[k]);
        member.ReferenceType = nullptr;
        member.ArrayWidth = 1;
        // Each member's kind comes from its value. A string or number is stored directly, and a
        // list of up to 64 numbers becomes one inline array. A list of up to 4096 equal-length
        // number lists becomes a reference to an array of points, and an object naming a buffer
        // view becomes a reference to a byte array.
        if (v.IsString()) {
            member.Type = GrannyStringMember;
        } else if (v.IsNumber()) {
            member.Type = GrannyReal32Member;
        } else if (v.IsArray() && v.ArrayLen() > 0 && v.Get(0).IsNumber()) {
            if (v.ArrayLen() > 64) {
                Fail("%s %d: extended data member %s has %zu values", what, owner, keys[k].c_str(), v.ArrayLen());
            }
            member.Type = GrannyReal32Member;
            member.ArrayWidth = static_cast<granny_int32>(v.ArrayLen());
        } else if (v.IsArray() && v.ArrayLen() > 0 && v.Get(0).IsArray()) {
            // The point width comes from the first point; the second pass refuses any point of
            // another length.
            size_t width = v.Get(0).ArrayLen();
            if (v.ArrayLen() > 4096 || width == 0 || width > 16) {
                Fail("%s %d: extended data member %s is an array of the wrong size", what, owner, keys[k].c_str());
            }
            auto* element = m_main.AllocArray<granny_data_type_definition>(2);
            element[0] = {GrannyReal32Member, "Value", nullptr, static_cast<granny_int32>(width)};
            element[1] = {GrannyEndMember, nullptr, nullptr, 0};
            member.Type = GrannyReferenceToArrayMember;
            member.ReferenceType = element;
        } else if (v.IsObject() && v.Has("bufferView")) {
            // One static element type serves every byte-array member, so none is allocated per
            // member.
            static const granny_data_type_definition kByte[2] = {{GrannyUInt8Member, "Byte", nullptr, 1},
                                                                 {GrannyEndMember, nullptr, nullptr, 0}};
            member.Type = GrannyReferenceToArrayMember;
            member.ReferenceType = kByte;
        } else {
            Fail("%s %d: extended data member %s has a kind this runtime does not read", what, owner, keys[k].c_str());
        }
        // Offsets are aligned as they accumulate. Example with 8-byte pointers: a number at 0
        // takes 4 bytes, a following string is aligned to 8, and the object is 16 bytes.
        size_t align = MemberAlignment(member);
        size = (size + align - 1) & ~(align - 1);
        offsets[k] = size;
        size += MemberSize(member);
    }
    type[keys.size()] = {GrannyEndMember, nullptr, nullptr, 0};
    auto* object = static_cast<unsigned char*>(m_main.Alloc(size ? size : 1, 16));
    // Second pass: the values.
    for (size_t k = 0; k < keys.size(); ++k) {
        const tinygltf::Value& v = data.Get(keys[k]);
        const granny_data_type_definition& member = type[k];
        unsigned char* out = object + offsets[k];
        if (member.Type == GrannyStringMember) {
            // Strings are copied into the arena, and the object holds the pointer.
            const char* text = m_main.CopyString(v.Get<std::string>());
            std::memcpy(out, &text, sizeof(text));
        } else if (member.Type == GrannyReal32Member) {
            for (int i = 0; i < member.ArrayWidth; ++i) {
                // A single number has ArrayWidth 1 and is read from v itself; lists are read item
                // by item. A list whose first item is a number may still hold other kinds, and
                // those are refused here.
                const tinygltf::Value& item = v.IsArray() ? v.Get(i) : v;
                if (!item.IsNumber()) {
                    Fail("%s %d: extended data member %s mixes numbers with other values", what, owner,
                         keys[k].c_str());
                }
                float f = static_cast<float>(item.GetNumberAsDouble());
                if (!std::isfinite(f)) {
                    Fail("%s %d: extended data member %s is not a finite number", what, owner, keys[k].c_str());
                }
                std::memcpy(out + 4 * i, &f, 4);
            }
        } else if (member.ReferenceType->Type == GrannyReal32Member) {
            const int width = member.ReferenceType->ArrayWidth;
            // The reference stores the point count; the values are packed, width floats per point.
            granny_array_reference ref{static_cast<granny_int32>(v.ArrayLen()), nullptr};
            auto* values = m_main.AllocArray<float>(v.ArrayLen() * width);
            for (size_t i = 0; i < v.ArrayLen(); ++i) {
                const tinygltf::Value& point = v.Get(static_cast<int>(i));
                if (!point.IsArray() || point.ArrayLen() != static_cast<size_t>(width)) {
                    Fail("%s %d: extended data member %s has points of different sizes", what, owner,
                         keys[k].c_str());
                }
                for (int c = 0; c < width; ++c) {
                    const tinygltf::Value& item = point.Get(c);
                    // A non-number becomes NaN, so one finiteness test catches both faults.
                    float f = item.IsNumber() ? static_cast<float>(item.GetNumberAsDouble()) : NAN;
                    if (!std::isfinite(f)) {
                        Fail("%s %d: extended data member %s is not a finite number", what, owner, keys[k].c_str());
                    }
                    values[i * width + c] = f;
                }
            }
            ref.Array = values;
            std::memcpy(out, &ref, sizeof(ref));
        } else {
            const tinygltf::Value& view = v.Get("bufferView");
            if (!view.IsInt()) {
                Fail("%s %d: extended data member %s has a bufferView that is not a number", what, owner,
                     keys[k].c_str());
            }
            size_t length = 0;
            const unsigned char* bytes = ViewBytes(view.Get<int>(), length, what, owner);
            // Byte blocks are capped at 2^24 bytes and charged to the file budget in 4-byte units;
            // the +1 charges even an empty block.
            if (length > kMaxElements) {
                Fail("%s %d: extended data member %s is too large", what, owner, keys[k].c_str());
            }
            Spend(length / 4 + 1);
            // Only the member named qmProperties gets the property-track check; other blocks are
            // copied as they are.
            if (keys[k] == "qmProperties") {
                CheckPropertyBlock(bytes, length, owner);
            }
            // Copied, so the file keeps no pointer into the parsed model.
            auto* copy = static_cast<unsigned char*>(m_main.Alloc(length ? length : 1, 16));
            std::memcpy(copy, bytes, length);
            granny_array_reference ref{static_cast<granny_int32>(length), copy};
            std::memcpy(out, &ref, sizeof(ref));
        }
    }
    variant.Type = type;
    variant.Object = object;
    return variant;
}

// The property-track block: u32 track count, then per track (4-byte aligned):
// type u8, zero-terminated name, key count u8, padding to 4, key times (f32),
// value length u32, value bytes, padding to 4.
void Reader::CheckPropertyBlock(const unsigned char* bytes, size_t size, int owner) {
    // Walks the tracks without copying, and every read is bounded before it is made, failing at
    // the first field that would run past size.
    if (size < 4) {
        Fail("mesh %d: qmProperties block of %zu bytes has no track count", owner, size);
    }
    uint32_t tracks;
    std::memcpy(&tracks, bytes, 4);
    if (tracks > 4096) {
        Fail("mesh %d: qmProperties block claims %u tracks", owner, tracks);
    }
    size_t at = 4;
    for (uint32_t t = 0; t < tracks; ++t) {
        if (at + 2 > size) {
            Fail("mesh %d: qmProperties track %u starts past the block", owner, t);
        }
        // The byte at at is the track type. The name starts right after it, and its zero must lie
        // inside the block.
        const unsigned char* name = bytes + at + 1;
        const void* end = std::memchr(name, 0, size - at - 1);
        if (!end) {
            Fail("mesh %d: qmProperties track %u has an unterminated name", owner, t);
        }
        size_t nameLength = static_cast<const unsigned char*>(end) - name;
        if (at + nameLength + 3 > size) {
            Fail("mesh %d: qmProperties track %u has no key count", owner, t);
        }
        // The key count is the byte after the name's zero. header rounds type, name, zero and
        // count up to 4: name "ab" puts the count at at + 4 and the key times at at + 8.
        size_t keys = bytes[at + nameLength + 2];
        size_t header = (nameLength + 3 + 3) & ~size_t(3);
        size_t times = at + header;
        // Key times and the 4-byte value length must both fit, which takes keys × 4 + 4 bytes from
        // times on.
        if (times > size || keys * 4 + 4 > size - times) {
            Fail("mesh %d: qmProperties track %u: %zu key times run past the block", owner, t, keys);
        }
        for (size_t k = 0; k < keys; ++k) {
            float f;
            std::memcpy(&f, bytes + times + 4 * k, 4);
            if (!std::isfinite(f)) {
                Fail("mesh %d: qmProperties track %u has a key time that is not a finite number", owner, t);
            }
        }
        size_t valueAt = times + keys * 4;
        uint32_t valueLength;
        std::memcpy(&valueLength, bytes + valueAt, 4);
        // valueAt + 4 is within size here, so the subtraction cannot wrap.
        if (valueLength > size - valueAt - 4) {
            Fail("mesh %d: qmProperties track %u: %u value bytes run past the block", owner, t, valueLength);
        }
        // The next track starts on a 4-byte boundary. Only the last track's padding may reach past
        // the block's end.
        at = (valueAt + 4 + valueLength + 3) & ~size_t(3);
        if (at > size && t + 1 < tracks) {
            Fail("mesh %d: qmProperties track %u ends past the block", owner, t);
        }
    }
}

// ---------------------------------------------------------------- textures
void Reader::BuildTextures() {
    // Makes one texture per image, in image order, so texture and image indices agree. Each image
    // needs a name, a buffer view and extras with qmEncoding, width, height and levels.
    const size_t count = m_gltf.images.size();
    if (count > 4096) {
        Fail("%zu textures", count);
    }
    m_info->TextureCount = static_cast<granny_int32>(count);
    m_info->Textures = m_main.AllocArray<granny_texture*>(count);
    // Filled lazily by BuildMaterials, with one material per image that a material map refers to.
    m_textureMaterial.assign(count, nullptr);
    // Pixels go to the texture section, so GrannyFreeFileSection can drop them while keeping the
    // descriptions.
    Arena& pixels = m_file.Sections[GrannyStandardTextureSection];
    for (size_t i = 0; i < count; ++i) {
        const tinygltf::Image& image = m_gltf.images[i];
        const int index = static_cast<int>(i);
        if (image.name.empty()) {
            Fail("texture %d has no name", index);
        }
        if (image.bufferView < 0) {
            Fail("texture %d (%s) has no buffer view", index, image.name.c_str());
        }
        const tinygltf::Value& extras = image.extras;
        auto intOf = [&](const char* key) {
            if (!extras.IsObject() || !extras.Has(key) || !extras.Get(key).IsInt()) {
                Fail("texture %d (%s) lacks the integer %s", index, image.name.c_str(), key);
            }
            return extras.Get(key).Get<int>();
        };
        if (!extras.IsObject() || !extras.Has("qmEncoding") || !extras.Get("qmEncoding").IsString()) {
            Fail("texture %d (%s) lacks its qmEncoding", index, image.name.c_str());
        }
        const std::string encoding = extras.Get("qmEncoding").Get<std::string>();
        const int width = intOf("width");
        const int height = intOf("height");
        const int levels = intOf("levels");
        if (width < 1 || height < 1 || width > kMaxTextureSide || height > kMaxTextureSide) {
            Fail("texture %d (%s) is %d x %d", index, image.name.c_str(), width, height);
        }
        // Counts levels down to 1 × 1 along the longer side, so 256 × 64 allows 9, from 256 down
        // to 1.
        int maxLevels = 1;
        while ((width >> maxLevels) > 0 || (height >> maxLevels) > 0) {
            ++maxLevels;
        }
        if (levels < 1 || levels > maxLevels) {
            Fail("texture %d (%s) has %d levels; 1 to %d possible", index, image.name.c_str(), levels, maxLevels);
        }
        auto* texture = m_main.AllocArray<granny_texture>(1);
        texture->SourceFileName = m_main.CopyString(image.name);
        texture->TextureType = GrannyColorMapTextureType;
        texture->Width = width;
        texture->Height = height;
        int blockBytes = 0;
        if (encoding == "S3TC") {
            texture->Encoding = GrannyS3TCTextureEncoding;
            texture->SubFormat = intOf("qmSubFormat");
            if (texture->SubFormat != GrannyS3TCSubFormatDXT1 && texture->SubFormat != GrannyS3TCSubFormatDXT5) {
                Fail("texture %d (%s) has S3TC sub-format %d; 1 or 3", index, image.name.c_str(), texture->SubFormat);
            }
            if (width % 4 != 0 || height % 4 != 0) {
                Fail("texture %d (%s) is %d x %d; S3TC sides are multiples of 4", index, image.name.c_str(), width,
                     height);
            }
            // S3TC stores 4 × 4 blocks of 8 bytes (DXT1) or 16 bytes (DXT5). Only DXT5 is marked
            // as having alpha.
            blockBytes = texture->SubFormat == GrannyS3TCSubFormatDXT1 ? 8 : 16;
            texture->HasAlpha = texture->SubFormat == GrannyS3TCSubFormatDXT5;
        } else if (encoding == "raw") {
            texture->Encoding = GrannyRawTextureEncoding;
            texture->SubFormat = 0;
        } else {
            Fail("texture %d (%s) has encoding \"%s\"; S3TC or raw", index, image.name.c_str(), encoding.c_str());
        }
        size_t length = 0;
        const unsigned char* bytes = ViewBytes(image.bufferView, length, "texture", index);
        Spend(length / 4 + 1);
        texture->ImageCount = 1;
        texture->Images = m_main.AllocArray<granny_texture_image>(1);
        texture->Images[0].MIPLevelCount = levels;
        texture->Images[0].MIPLevels = m_main.AllocArray<granny_texture_mip_level>(levels);
        size_t at = 0;
        for (int l = 0; l < levels; ++l) {
            // Each level halves both sides, never below 1.
            int w = std::max(1, width >> l);
            int h = std::max(1, height >> l);
            size_t stride, levelBytes;
            if (blockBytes) {
                // Partial blocks round up: an 8 × 8 DXT1 texture at level 2 is 2 × 2 pixels, one
                // block, 8 bytes.
                stride = static_cast<size_t>((w + 3) / 4) * blockBytes;
                levelBytes = stride * ((h + 3) / 4);
            } else {
                // Raw textures are 4 bytes per pixel with no row padding.
                stride = static_cast<size_t>(w) * 4;
                levelBytes = stride * h;
            }
            // at never exceeds length, so length - at cannot wrap.
            if (levelBytes > length - at) {
                Fail("texture %d (%s): level %d runs past its %zu bytes", index, image.name.c_str(), l, length);
            }
            granny_texture_mip_level& level = texture->Images[0].MIPLevels[l];
            level.Stride = static_cast<granny_int32>(stride);
            level.PixelByteCount = static_cast<granny_int32>(levelBytes);
            level.PixelBytes = pixels.Alloc(levelBytes, 16);
            std::memcpy(level.PixelBytes, bytes + at, levelBytes);
            at += levelBytes;
        }
        // The levels must use the view exactly, so leftover bytes are refused as well as missing
        // ones.
        if (at != length) {
            Fail("texture %d (%s): %zu bytes for levels of %zu bytes", index, image.name.c_str(), length, at);
        }
        // A raw texture has alpha when the fourth byte of any top-level pixel is not 255; the scan
        // stops at the first such pixel.
        if (!blockBytes) {
            const unsigned char* p = static_cast<const unsigned char*>(texture->Images[0].MIPLevels[0].PixelBytes);
            const size_t pixelCount = static_cast<size_t>(width) * height;
            for (size_t k = 0; k < pixelCount && !texture->HasAlpha; ++k) {
                texture->HasAlpha = p[k * 4 + 3] != 255;
            }
        }
        texture->ExtendedData = BuildExtendedData(image.extras, "texture", index);
        m_info->Textures[i] = texture;
    }
}

// ---------------------------------------------------------------- materials
void Reader::BuildMaterials() {
    const size_t count = m_gltf.materials.size();
    if (count > 4096) {
        Fail("%zu materials", count);
    }
    m_info->MaterialCount = static_cast<granny_int32>(count);
    m_info->Materials = m_main.AllocArray<granny_material*>(count);
    // Every material is allocated before any is filled, so a map may refer to any material by
    // index, earlier or later.
    for (size_t i = 0; i < count; ++i) {
        m_info->Materials[i] = m_main.AllocArray<granny_material>(1);
    }
    // Resolves a glTF texture, through its image, to a material holding only that texture. That
    // material is made once per image and shared by every map that uses it, and it is named after
    // the texture's source file. BuildTextures must have run, as this reads m_info->Textures.
    auto textureMaterial = [&](int textureIndex, int owner) -> granny_material* {
        if (textureIndex < 0 || static_cast<size_t>(textureIndex) >= m_gltf.textures.size()) {
            Fail("material %d refers to texture %d, which does not exist", owner, textureIndex);
        }
        int source = m_gltf.textures[textureIndex].source;
        if (source < 0 || static_cast<size_t>(source) >= m_gltf.images.size()) {
            Fail("texture %d refers to image %d, which does not exist", textureIndex, source);
        }
        if (!m_textureMaterial[source]) {
            auto* material = m_main.AllocArray<granny_material>(1);
            material->Name = m_info->Textures[source]->SourceFileName;
            material->Texture = m_info->Textures[source];
            m_textureMaterial[source] = material;
        }
        return m_textureMaterial[source];
    };
    for (size_t i = 0; i < count; ++i) {
        const int index = static_cast<int>(i);
        const tinygltf::Material& source = m_gltf.materials[i];
        granny_material* material = m_info->Materials[i];
        material->Name = m_main.CopyString(source.name);
        std::vector<std::pair<std::string, granny_material*>> maps;
        // When qmMaps is present it gives the full list of maps. Otherwise the base color, normal
        // and emissive textures become maps with fixed usage names, in that order.
        if (source.extras.IsObject() && source.extras.Has("qmMaps")) {
            const tinygltf::Value& list = source.extras.Get("qmMaps");
            if (!list.IsArray() || list.ArrayLen() > 64) {
                Fail("material %d: qmMaps is not a list of at most 64 maps", index);
            }
            for (size_t m = 0; m < list.ArrayLen(); ++m) {
                const tinygltf::Value& map = list.Get(static_cast<int>(m));
                if (!map.IsObject() || !map.Has("usage") || !map.Get("usage").IsString()) {
                    Fail("material %d: map %zu has no usage", index, m);
                }
                granny_material* target = nullptr;
                if (map.Has("texture") && map.Get("texture").IsInt()) {
                    target = textureMaterial(map.Get("texture").Get<int>(), index);
                } else if (map.Has("material") && map.Get("material").IsInt()) {
                    int other = map.Get("material").Get<int>();
                    if (other < 0 || static_cast<size_t>(other) >= count) {
                        Fail("material %d: map %zu refers to material %d, which does not exist", index, m, other);
                    }
                    target = m_info->Materials[other];
                } else {
                    Fail("material %d: map %zu names neither a texture nor a material", index, m);
                }
                // Usage strings are not checked against any list.
                maps.emplace_back(map.Get("usage").Get<std::string>(), target);
            }
        } else {
            if (source.pbrMetallicRoughness.baseColorTexture.index >= 0) {
                maps.emplace_back("Diffuse color",
                                  textureMaterial(source.pbrMetallicRoughness.baseColorTexture.index, index));
            }
            if (source.normalTexture.index >= 0) {
                maps.emplace_back("Normal map", textureMaterial(source.normalTexture.index, index));
            }
            if (source.emissiveTexture.index >= 0) {
                maps.emplace_back("Self-Illumination", textureMaterial(source.emissiveTexture.index, index));
            }
        }
        material->MapCount = static_cast<granny_int32>(maps.size());
        material->Maps = m_main.AllocArray<granny_material_map>(maps.size());
        for (size_t m = 0; m < maps.size(); ++m) {
            material->Maps[m].Usage = m_main.CopyString(maps[m].first);
            material->Maps[m].Material = maps[m].second;
        }
        material->ExtendedData = BuildExtendedData(source.extras, "material", index);
    }
}

// ---------------------------------------------------------------- models
granny_skeleton* Reader::BuildSkeleton(int root, std::vector<int>& nodes) {
    // Parents before children: depth first from the root.
    std::vector<int> stack{root};
    while (!stack.empty()) {
        int n = stack.back();
        stack.pop_back();
        nodes.push_back(n);
        const std::vector<int>& children = m_gltf.nodes[n].children;
        // Children are pushed in reverse so they are visited in listed order. CheckNodes has ruled
        // out cycles and second parents, so the walk ends and visits each node of the tree once.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            stack.push_back(*it);
        }
    }
    auto* skeleton = m_main.AllocArray<granny_skeleton>(1);
    // The skeleton, and the model made from it, take the root node's name.
    skeleton->Name = m_main.CopyString(m_nodeName[root]);
    skeleton->BoneCount = static_cast<granny_int32>(nodes.size());
    skeleton->Bones = m_main.AllocArray<granny_bone>(nodes.size());
    std::map<int, int> boneOfNode;
    std::set<std::string> names;
    std::vector<float> world(16 * nodes.size());
    for (size_t b = 0; b < nodes.size(); ++b) {
        int n = nodes[b];
        boneOfNode[n] = static_cast<int>(b);
        granny_bone& bone = skeleton->Bones[b];
        // Bone names must be unique within one skeleton; a second model may reuse them.
        if (!names.insert(m_nodeName[n]).second) {
            Fail("model %s has two bones named %s", skeleton->Name, m_nodeName[n].c_str());
        }
        bone.Name = m_main.CopyString(m_nodeName[n]);
        // The parent's bone already exists because parents come first in nodes, so at() finds it.
        bone.ParentIndex = b == 0 ? -1 : boneOfNode.at(m_parent[n]);
        ReadNodeTransform(n, bone.LocalTransform);
        float local[16];
        ComposeTransform(bone.LocalTransform, local);
        if (bone.ParentIndex < 0) {
            std::memcpy(&world[0], local, sizeof(local));
        } else {
            // World = local × parent world; with row vectors the local transform applies first.
            Multiply4x4(local, &world[16 * bone.ParentIndex], &world[16 * b]);
        }
        // Only the inverse is kept. A rest pose with a zero scale, for example, has no inverse and
        // is refused.
        if (!Invert4x4(&world[16 * b], bone.InverseWorld4x4)) {
            Fail("bone %s of model %s has a rest transform that cannot be inverted", bone.Name, skeleton->Name);
        }
    }
    return skeleton;
}

granny_mesh* Reader::BuildMesh(int meshIndex, int node, const granny_skeleton& skeleton,
                               const std::map<int, int>& boneOfNode) {
    // Builds one mesh for the node that uses it. All primitives share one set of attribute
    // accessors and so one vertex array; each primitive becomes a triangle group with its own
    // material binding. Vertices are stored in model space at the rest pose.
    const tinygltf::Mesh& source = m_gltf.meshes[meshIndex];
    const tinygltf::Node& owner = m_gltf.nodes[node];
    if (source.primitives.empty() || source.primitives.size() > 1024) {
        Fail("mesh %d has %zu primitives", meshIndex, source.primitives.size());
    }
    const std::map<std::string, int>& attributes = source.primitives[0].attributes;
    for (const tinygltf::Primitive& primitive : source.primitives) {
        // Besides an explicit triangle list, a mode of -1 is also accepted.
        if (primitive.mode != -1 && primitive.mode != TINYGLTF_MODE_TRIANGLES) {
            Fail("mesh %d has a primitive of mode %d; only triangle lists", meshIndex, primitive.mode);
        }
        // The maps compare names and accessor indices, so every primitive must use the very same
        // accessors.
        if (primitive.attributes != attributes) {
            Fail("mesh %d: its primitives do not share one set of vertex attributes", meshIndex);
        }
        if (!primitive.targets.empty()) {
            Fail("mesh %d has morph targets", meshIndex);
        }
    }
    auto attribute = [&](const char* name) {
        auto it = attributes.find(name);
        return it == attributes.end() ? -1 : it->second;
    };
    // Unknown attribute names, such as TEXCOORD_2 or a second color set, fail rather than being
    // dropped.
    for (const auto& entry : attributes) {
        static const char* const kKnown[] = {"POSITION",   "NORMAL",  "TANGENT",  "TEXCOORD_0",
                                             "TEXCOORD_1", "COLOR_0", "JOINTS_0", "WEIGHTS_0"};
        if (std::find_if(std::begin(kKnown), std::end(kKnown),
                         [&](const char* k) { return entry.first == k; }) == std::end(kKnown)) {
            Fail("mesh %d has vertex attribute %s, which this runtime does not read", meshIndex, entry.first.c_str());
        }
    }
    if (attribute("POSITION") < 0) {
        Fail("mesh %d has no POSITION", meshIndex);
    }
    const bool skinned = owner.skin >= 0;
    // Joints and weights must be present together, and exactly when the node has a skin.
    if (skinned != (attribute("JOINTS_0") >= 0) || skinned != (attribute("WEIGHTS_0") >= 0)) {
        Fail("mesh %d: JOINTS_0 and WEIGHTS_0 are given for skinned meshes and only for them", meshIndex);
    }
    const std::vector<float> positions =
        ReadAccessor(attribute("POSITION"), 3, {TINYGLTF_COMPONENT_TYPE_FLOAT}, "POSITION", meshIndex);
    // POSITION fixes the vertex count; every other attribute must have as many elements.
    const size_t vertexCount = positions.size() / 3;
    auto optional = [&](const char* name, int width, std::initializer_list<int> types) {
        int a = attribute(name);
        return a < 0 ? std::vector<float>() : ReadAccessor(a, width, types, name, meshIndex, vertexCount);
    };
    const auto kFloat = {TINYGLTF_COMPONENT_TYPE_FLOAT};
    const std::vector<float> normals = optional("NORMAL", 3, kFloat);
    const std::vector<float> tangents = optional("TANGENT", 4, kFloat);
    const std::vector<float> uv0 = optional("TEXCOORD_0", 2, kFloat);
    const std::vector<float> uv1 = optional("TEXCOORD_1", 2, kFloat);
    std::vector<float> colors;
    if (int a = attribute("COLOR_0"); a >= 0) {
        // The index bound is checked first because ReadAccessor, which reports a bad index, has
        // not run yet. Integer colors must be normalised so they read as 0..1.
        if (a < static_cast<int>(m_gltf.accessors.size()) && m_gltf.accessors[a].componentType != TINYGLTF_COMPONENT_TYPE_FLOAT &&
            !m_gltf.accessors[a].normalized) {
            Fail("mesh %d: COLOR_0 of integers must be normalised", meshIndex);
        }
        colors = ReadAccessor(a, 4,
                              {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                               TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
                              "COLOR_0", meshIndex, vertexCount);
    }
    // The binormal is computed from the normal, so tangents alone are refused.
    if (!tangents.empty() && normals.empty()) {
        Fail("mesh %d has tangents without normals", meshIndex);
    }

    auto* mesh = m_main.AllocArray<granny_mesh>(1);
    mesh->Name = m_main.CopyString(source.name.empty() ? "mesh" + std::to_string(meshIndex) : source.name);

    // Bone bindings: the skin's joints, or the node the mesh hangs from.
    std::vector<int> bindingBones;  // skeleton bone of each binding
    // Bindings follow the skin's joint order, because JOINTS_0 values index that list. At most 256
    // are allowed, since vertex bone indices are bytes, and every joint must be a bone of this
    // model.
    if (skinned) {
        const tinygltf::Skin& skin = m_gltf.skins[owner.skin];
        if (skin.joints.empty() || skin.joints.size() > static_cast<size_t>(kMaxBindingBones)) {
            Fail("skin %d has %zu joints; 1 to %d", owner.skin, skin.joints.size(), kMaxBindingBones);
        }
        for (int joint : skin.joints) {
            auto it = boneOfNode.find(joint);
            if (it == boneOfNode.end()) {
                Fail("skin %d has joint %d, which is not a bone of model %s", owner.skin, joint, skeleton.Name);
            }
            bindingBones.push_back(it->second);
        }
        // The inverse bind matrices are only checked, never stored. Each must match the inverse
        // world matrix already computed from the rest pose, within 1e-3 times the larger of 1 and
        // the expected entry; for an entry of 200 the tolerance is 0.2.
        if (skin.inverseBindMatrices >= 0) {
            std::vector<float> ibm = ReadAccessor(skin.inverseBindMatrices, 16, {TINYGLTF_COMPONENT_TYPE_FLOAT},
                                                  "inverse bind matrices", owner.skin, skin.joints.size());
            // Stored column by column for column vectors: the same numbers as
            // our row-vector layout.
            for (size_t j = 0; j < skin.joints.size(); ++j) {
                const float* expected = skeleton.Bones[bindingBones[j]].InverseWorld4x4;
                for (int e = 0; e < 16; ++e) {
                    float tolerance = 1e-3f * std::max(1.0f, std::fabs(expected[e]));
                    if (std::fabs(ibm[j * 16 + e] - expected[e]) > tolerance) {
                        Fail("skin %d: the inverse bind matrix of joint %zu does not match the rest pose", owner.skin,
                             j);
                    }
                }
            }
        }
    } else {
        // A rigid mesh has one binding, to the bone of its own node.
        bindingBones.push_back(boneOfNode.at(node));
    }
    mesh->BoneBindingCount = static_cast<granny_int32>(bindingBones.size());
    mesh->BoneBindings = m_main.AllocArray<granny_bone_binding>(bindingBones.size());
    for (size_t b = 0; b < bindingBones.size(); ++b) {
        mesh->BoneBindings[b].BoneName = skeleton.Bones[bindingBones[b]].Name;
    }

    // Vertices.
    auto* vertexData = m_main.AllocArray<granny_vertex_data>(1);
    vertexData->VertexCount = static_cast<granny_int32>(vertexCount);
    vertexData->Section = skinned ? GrannyStandardDeformableVertexSection : GrannyStandardRigidVertexSection;
    // A tangent brings a binormal with it, and skinned meshes always carry weights and indices.
    granny_uint32 mask = 1u << kComponentPosition;
    if (!normals.empty()) mask |= 1u << kComponentNormal;
    if (!tangents.empty()) mask |= (1u << kComponentTangent) | (1u << kComponentBinormal);
    if (!colors.empty()) mask |= 1u << kComponentDiffuseColor0;
    if (!uv0.empty()) mask |= 1u << kComponentTextureCoordinates0;
    if (!uv1.empty()) mask |= 1u << kComponentTextureCoordinates1;
    if (skinned) mask |= (1u << kComponentBoneWeights) | (1u << kComponentBoneIndices);
    vertexData->ComponentMask = mask;
    {
        int members = 0;
        for (granny_uint32 c = 0; c < kComponentCount; ++c) {
            members += (mask >> c) & 1u;
        }
        auto* type = m_main.AllocArray<granny_data_type_definition>(members + 1);
        // Holds one entry per component bit, in bit order; only those in mask are copied into the
        // type, keeping that order.
        static const granny_data_type_definition kTypes[kComponentCount] = {
            {GrannyReal32Member, GrannyVertexPositionName, nullptr, 3},
            {GrannyReal32Member, GrannyVertexNormalName, nullptr, 3},
            {GrannyReal32Member, GrannyVertexTangentName, nullptr, 3},
            {GrannyReal32Member, GrannyVertexBinormalName, nullptr, 3},
            {GrannyNormalUInt8Member, "DiffuseColor0", nullptr, 4},
            {GrannyReal32Member, "TextureCoordinates0", nullptr, 2},
            {GrannyReal32Member, "TextureCoordinates1", nullptr, 2},
            {GrannyNormalUInt8Member, GrannyVertexBoneWeightsName, nullptr, 4},
            {GrannyUInt8Member, GrannyVertexBoneIndicesName, nullptr, 4},
        };
        int m = 0;
        for (granny_uint32 c = 0; c < kComponentCount; ++c) {
            if (mask & (1u << c)) {
                type[m++] = kTypes[c];
            }
        }
        type[m] = {GrannyEndMember, nullptr, nullptr, 0};
        vertexData->VertexType = type;
    }
    // Every vertex uses the full StoredVertex layout whatever the mask says. Components not given
    // stay zero because Alloc zero-fills.
    auto* vertices = static_cast<StoredVertex*>(
        m_file.Sections[vertexData->Section].Alloc(sizeof(StoredVertex) * vertexCount, 16));
    std::vector<float> joints, weights;
    if (skinned) {
        joints = ReadAccessor(attribute("JOINTS_0"), 4,
                              {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
                              "JOINTS_0", meshIndex, vertexCount);
        // Checked after the read, which has already validated the accessor index.
        if (m_gltf.accessors[attribute("JOINTS_0")].normalized) {
            Fail("mesh %d: JOINTS_0 is normalised", meshIndex);
        }
        weights = ReadAccessor(attribute("WEIGHTS_0"), 4,
                               {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
                               "WEIGHTS_0", meshIndex, vertexCount);
    }
    for (size_t v = 0; v < vertexCount; ++v) {
        StoredVertex& out = vertices[v];
        std::memcpy(out.position, &positions[v * 3], 12);
        if (!normals.empty()) std::memcpy(out.normal, &normals[v * 3], 12);
        if (!tangents.empty()) {
            std::memcpy(out.tangent, &tangents[v * 4], 12);
            // The sign of the tangent's w picks the handedness: binormal = (normal × tangent) × w.
            float w = tangents[v * 4 + 3] < 0.0f ? -1.0f : 1.0f;
            const float* n = out.normal;
            const float* t = out.tangent;
            out.binormal[0] = (n[1] * t[2] - n[2] * t[1]) * w;
            out.binormal[1] = (n[2] * t[0] - n[0] * t[2]) * w;
            out.binormal[2] = (n[0] * t[1] - n[1] * t[0]) * w;
        }
        if (!uv0.empty()) std::memcpy(out.uv0, &uv0[v * 2], 8);
        if (!uv1.empty()) std::memcpy(out.uv1, &uv1[v * 2], 8);
        if (!colors.empty()) {
            for (int c = 0; c < 4; ++c) {
                // Colors are clamped and rounded to bytes, so 0.5 becomes 128.
                float f = std::min(1.0f, std::max(0.0f, colors[v * 4 + c]));
                out.color[c] = static_cast<granny_uint8>(f * 255.0f + 0.5f);
            }
        }
        if (skinned) {
            float sum = 0.0f;
            for (int c = 0; c < 4; ++c) {
                float j = joints[v * 4 + c];
                float w = weights[v * 4 + c];
                // A vertex may only name joints of its skin; with 3 joints, index 3 and above are
                // refused.
                if (j >= static_cast<float>(bindingBones.size())) {
                    Fail("mesh %d: vertex %zu names joint %.0f of a skin with %zu joints", meshIndex, v, j,
                         bindingBones.size());
                }
                if (w < 0.0f) {
                    Fail("mesh %d: vertex %zu has a negative weight", meshIndex, v);
                }
                out.indices[c] = static_cast<granny_uint8>(j);
                sum += w;
            }
            // All-zero weights put the full weight, 255, on the first slot.
            if (sum <= 0.0f) {
                out.weights[0] = 255;
            } else {
                // Round to bytes that sum to 255: the remainder goes to the largest.
                int total = 0, largest = 0;
                for (int c = 0; c < 4; ++c) {
                    out.weights[c] = static_cast<granny_uint8>(weights[v * 4 + c] / sum * 255.0f + 0.5f);
                    total += out.weights[c];
                    if (weights[v * 4 + c] > weights[v * 4 + largest]) largest = c;
                }
                // Example: weights 0.5, 0.3, 0.2 and 0 round to 128, 77, 51 and 0, a total of 256.
                // The largest slot drops to 127, so the sum is exactly 255.
                out.weights[largest] = static_cast<granny_uint8>(out.weights[largest] + (255 - total));
            }
        }
    }
    vertexData->Vertices = vertices;
    mesh->PrimaryVertexData = vertexData;

    // Bone binding boxes, in each bone's rest space: the rigid mesh's own
    // vertices as read, the skinned mesh's moved by each bone's inverse.
    std::vector<float> rigidLo(3, 0.0f), rigidHi(3, 0.0f);
    if (!skinned) {
        // The rigid box is taken from positions as read, in the node's space, before they are
        // moved below.
        for (size_t v = 0; v < vertexCount; ++v) {
            for (int k = 0; k < 3; ++k) {
                rigidLo[k] = v ? std::min(rigidLo[k], vertices[v].position[k]) : vertices[v].position[k];
                rigidHi[k] = v ? std::max(rigidHi[k], vertices[v].position[k]) : vertices[v].position[k];
            }
        }
        // Every mesh is stored in model space at the rest pose, as skinned
        // ones are: a rigid mesh is moved there from the node it hangs from.
        float world[16];
        // The node's world matrix is recovered by inverting the stored inverse.
        if (!Invert4x4(skeleton.Bones[bindingBones[0]].InverseWorld4x4, world)) {
            Fail("mesh %d hangs from a bone whose rest transform cannot be inverted", meshIndex);
        }
        // Transforms a row vector by world. With w = 1, points pick up the translation row; with w
        // = 0, directions do not.
        auto move = [&](float* p, float w) {
            float out[3];
            for (int k = 0; k < 3; ++k) {
                out[k] = p[0] * world[0 * 4 + k] + p[1] * world[1 * 4 + k] + p[2] * world[2 * 4 + k] +
                         w * world[12 + k];
            }
            std::memcpy(p, out, sizeof(out));
        };
        // Directions are renormalised because scale may stretch them. Zero vectors, as for absent
        // normals, stay zero.
        auto unit = [](float* p) {
            float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            if (length > 0.0f) {
                for (int k = 0; k < 3; ++k) p[k] /= length;
            }
        };
        for (size_t v = 0; v < vertexCount; ++v) {
            move(vertices[v].position, 1.0f);
            move(vertices[v].normal, 0.0f);
            unit(vertices[v].normal);
            move(vertices[v].tangent, 0.0f);
            unit(vertices[v].tangent);
            move(vertices[v].binormal, 0.0f);
            unit(vertices[v].binormal);
        }
    }

    for (size_t b = 0; b < bindingBones.size() && !skinned; ++b) {
        std::memcpy(mesh->BoneBindings[b].OBBMin, rigidLo.data(), 12);
        std::memcpy(mesh->BoneBindings[b].OBBMax, rigidHi.data(), 12);
    }
    // Each skinned binding's box covers only vertices that give it a non-zero byte weight. Those
    // vertices are moved into that bone's rest space by its inverse world matrix. A bone that
    // moves no vertex gets a box of zeros.
    for (size_t b = 0; b < bindingBones.size() && skinned; ++b) {
        const float* inverse = skeleton.Bones[bindingBones[b]].InverseWorld4x4;
        bool any = false;
        float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        for (size_t v = 0; v < vertexCount; ++v) {
            float p[3];
            bool moved = false;
            for (int c = 0; c < 4; ++c) {
                moved |= vertices[v].indices[c] == b && vertices[v].weights[c] > 0;
            }
            if (!moved) continue;
            const float* q = vertices[v].position;
            for (int k = 0; k < 3; ++k) {
                p[k] = q[0] * inverse[0 * 4 + k] + q[1] * inverse[1 * 4 + k] + q[2] * inverse[2 * 4 + k] +
                       inverse[12 + k];
            }
            for (int k = 0; k < 3; ++k) {
                lo[k] = any ? std::min(lo[k], p[k]) : p[k];
                hi[k] = any ? std::max(hi[k], p[k]) : p[k];
            }
            any = true;
        }
        std::memcpy(mesh->BoneBindings[b].OBBMin, lo, 12);
        std::memcpy(mesh->BoneBindings[b].OBBMax, hi, 12);
    }

    // Indices and triangle groups; material bindings in order of first use.
    std::vector<int> bindingMaterials;
    std::vector<uint32_t> allIndices;
    auto* topology = m_main.AllocArray<granny_tri_topology>(1);
    topology->GroupCount = static_cast<granny_int32>(source.primitives.size());
    topology->Groups = m_main.AllocArray<granny_tri_material_group>(source.primitives.size());
    for (size_t p = 0; p < source.primitives.size(); ++p) {
        const tinygltf::Primitive& primitive = source.primitives[p];
        if (primitive.indices < 0) {
            Fail("mesh %d: primitive %zu has no indices", meshIndex, p);
        }
        std::vector<uint32_t> indices = ReadIndices(primitive.indices, meshIndex);
        if (indices.size() % 3 != 0) {
            Fail("mesh %d: primitive %zu has %zu indices, not whole triangles", meshIndex, p, indices.size());
        }
        for (uint32_t i : indices) {
            if (i >= vertexCount) {
                Fail("mesh %d: index %u is past its %zu vertices", meshIndex, i, vertexCount);
            }
        }
        if (primitive.material >= 0 && static_cast<size_t>(primitive.material) >= m_gltf.materials.size()) {
            Fail("mesh %d: primitive %zu refers to material %d, which does not exist", meshIndex, p,
                 primitive.material);
        }
        // binding is the found position, or else the size before the push, which is the new
        // entry's index. Material -1 gets a binding too, stored as a null material.
        auto it = std::find(bindingMaterials.begin(), bindingMaterials.end(), primitive.material);
        int binding = static_cast<int>(it - bindingMaterials.begin());
        if (it == bindingMaterials.end()) {
            bindingMaterials.push_back(primitive.material);
        }
        // The cap applies to the mesh's indices over all its primitives.
        if (allIndices.size() + indices.size() > kMaxElements) {
            Fail("mesh %d has too many indices", meshIndex);
        }
        topology->Groups[p].MaterialIndex = binding;
        // TriFirst counts triangles, not indices, from the start of the shared index list.
        topology->Groups[p].TriFirst = static_cast<granny_int32>(allIndices.size() / 3);
        topology->Groups[p].TriCount = static_cast<granny_int32>(indices.size() / 3);
        allIndices.insert(allIndices.end(), indices.begin(), indices.end());
    }
    mesh->MaterialBindingCount = static_cast<granny_int32>(bindingMaterials.size());
    mesh->MaterialBindings = m_main.AllocArray<granny_material_binding>(bindingMaterials.size());
    for (size_t b = 0; b < bindingMaterials.size(); ++b) {
        mesh->MaterialBindings[b].Material = bindingMaterials[b] < 0 ? nullptr : m_info->Materials[bindingMaterials[b]];
    }
    topology->IndexCount = static_cast<granny_int32>(allIndices.size());
    // Two-byte indices suffice when no index can exceed 65535, that is, up to 65536 vertices.
    topology->BytesPerIndex = vertexCount <= 65536 ? 2 : 4;
    // Skinned and rigid meshes keep vertices and indices in separate sections, which
    // GrannyFreeFileSection frees one at a time.
    topology->Section = skinned ? GrannyStandardDeformableIndexSection : GrannyStandardRigidIndexSection;
    void* indexBytes = m_file.Sections[topology->Section].Alloc(allIndices.size() * topology->BytesPerIndex, 16);
    for (size_t i = 0; i < allIndices.size(); ++i) {
        if (topology->BytesPerIndex == 2) {
            static_cast<uint16_t*>(indexBytes)[i] = static_cast<uint16_t>(allIndices[i]);
        } else {
            static_cast<uint32_t*>(indexBytes)[i] = allIndices[i];
        }
    }
    topology->Indices = indexBytes;
    mesh->PrimaryTopology = topology;
    mesh->ExtendedData = BuildExtendedData(source.extras, "mesh", meshIndex);
    return mesh;
}

void Reader::BuildModels() {
    std::vector<int> roots;
    // Models are the top-level nodes of the default scene, or of scene 0 when none is set. With no
    // scenes there are no models, and no meshes are built.
    if (!m_gltf.scenes.empty()) {
        int scene = m_gltf.defaultScene < 0 ? 0 : m_gltf.defaultScene;
        if (static_cast<size_t>(scene) >= m_gltf.scenes.size()) {
            Fail("the default scene %d does not exist", scene);
        }
        roots = m_gltf.scenes[scene].nodes;
    }
    if (roots.size() > 1024) {
        Fail("%zu models", roots.size());
    }
    std::set<int> seen;
    for (int root : roots) {
        if (root < 0 || static_cast<size_t>(root) >= m_gltf.nodes.size()) {
            Fail("the scene lists node %d, which does not exist", root);
        }
        // A listed node must have no parent, and none may be listed twice, so no node belongs to
        // two skeletons.
        if (m_parent[root] != -1 || !seen.insert(root).second) {
            Fail("the scene lists node %d, which has a parent or is listed twice", root);
        }
    }
    // Each mesh is built once, for the one node that uses it, and m_meshUser remembers that node.
    // Meshes hung from nodes outside the scene's trees are never built.
    m_meshUser.assign(m_gltf.meshes.size(), -1);
    std::vector<granny_mesh*> meshes;
    std::vector<granny_skeleton*> skeletons;
    m_info->ModelCount = static_cast<granny_int32>(roots.size());
    m_info->Models = m_main.AllocArray<granny_model*>(roots.size());
    for (size_t r = 0; r < roots.size(); ++r) {
        std::vector<int> nodes;
        granny_skeleton* skeleton = BuildSkeleton(roots[r], nodes);
        skeletons.push_back(skeleton);
        std::map<int, int> boneOfNode;
        // This is the same node-to-bone map BuildSkeleton made internally, rebuilt here for
        // BuildMesh.
        for (size_t b = 0; b < nodes.size(); ++b) {
            boneOfNode[nodes[b]] = static_cast<int>(b);
        }
        auto* model = m_main.AllocArray<granny_model>(1);
        model->Name = skeleton->Name;
        model->Skeleton = skeleton;
        // Models sit at the identity placement; each root bone's own transform carries its node's
        // placement.
        IdentityTransform(model->InitialPlacement);
        std::vector<granny_mesh*> bound;
        for (int n : nodes) {
            int meshIndex = m_gltf.nodes[n].mesh;
            if (meshIndex < 0) {
                continue;
            }
            if (m_meshUser[meshIndex] != -1) {
                Fail("mesh %d is used by nodes %d and %d; a mesh is used once", meshIndex, m_meshUser[meshIndex], n);
            }
            m_meshUser[meshIndex] = n;
            granny_mesh* mesh = BuildMesh(meshIndex, n, *skeleton, boneOfNode);
            bound.push_back(mesh);
            meshes.push_back(mesh);
        }
        model->MeshBindingCount = static_cast<granny_int32>(bound.size());
        model->MeshBindings = m_main.AllocArray<granny_model_mesh_binding>(bound.size());
        for (size_t m = 0; m < bound.size(); ++m) {
            model->MeshBindings[m].Mesh = bound[m];
        }
        m_info->Models[r] = model;
    }
    // The file's mesh list holds every mesh in model order, then in bone order within a model.
    m_info->MeshCount = static_cast<granny_int32>(meshes.size());
    m_info->Meshes = m_main.AllocArray<granny_mesh*>(meshes.size());
    for (size_t m = 0; m < meshes.size(); ++m) {
        m_info->Meshes[m] = meshes[m];
    }
    m_info->SkeletonCount = static_cast<granny_int32>(skeletons.size());
    m_info->Skeletons = m_main.AllocArray<granny_skeleton*>(skeletons.size());
    for (size_t k = 0; k < skeletons.size(); ++k) {
        m_info->Skeletons[k] = skeletons[k];
    }
}

// ---------------------------------------------------------------- animations
void Reader::BuildAnimations() {
    const size_t count = m_gltf.animations.size();
    if (count > 4096) {
        Fail("%zu animations", count);
    }
    m_info->AnimationCount = static_cast<granny_int32>(count);
    m_info->Animations = m_main.AllocArray<granny_animation*>(count);
    for (size_t a = 0; a < count; ++a) {
        const tinygltf::Animation& source = m_gltf.animations[a];
        const int index = static_cast<int>(a);
        auto* animation = m_main.AllocArray<granny_animation>(1);
        animation->Name = m_main.CopyString(source.name.empty() ? "animation" + std::to_string(a) : source.name);
        // Every animation gets a fixed time step of 1/30 second.
        animation->TimeStep = 1.0f / 30.0f;
        std::map<int, int> trackOfNode;
        std::vector<int> trackNodes;
        for (const tinygltf::AnimationChannel& channel : source.channels) {
            if (channel.target_node < 0 || static_cast<size_t>(channel.target_node) >= m_gltf.nodes.size()) {
                Fail("animation %d has a channel for node %d, which does not exist", index, channel.target_node);
            }
            // Makes one track per animated node, whatever its model, first numbered in channel
            // order.
            if (trackOfNode.emplace(channel.target_node, static_cast<int>(trackNodes.size())).second) {
                trackNodes.push_back(channel.target_node);
            }
        }
        // Tracks sorted by name, so a control finds a bone's track by halving.
        std::stable_sort(trackNodes.begin(), trackNodes.end(),
                         [&](int a, int b) { return std::strcmp(m_nodeName[a].c_str(), m_nodeName[b].c_str()) < 0; });
        for (size_t t = 0; t < trackNodes.size(); ++t) {
            // Renumbered after the sort so channels land on the right track.
            trackOfNode[trackNodes[t]] = static_cast<int>(t);
        }
        animation->TrackCount = static_cast<granny_int32>(trackNodes.size());
        animation->Tracks = m_main.AllocArray<granny_bone_track>(trackNodes.size());
        for (size_t t = 0; t < trackNodes.size(); ++t) {
            animation->Tracks[t].Name = m_main.CopyString(m_nodeName[trackNodes[t]]);
        }
        float duration = 0.0f;
        for (const tinygltf::AnimationChannel& channel : source.channels) {
            if (channel.sampler < 0 || static_cast<size_t>(channel.sampler) >= source.samplers.size()) {
                Fail("animation %d has a channel with sampler %d, which does not exist", index, channel.sampler);
            }
            const tinygltf::AnimationSampler& sampler = source.samplers[channel.sampler];
            granny_bone_track& track = animation->Tracks[trackOfNode.at(channel.target_node)];
            granny_curve* curve = nullptr;
            int width = 3;
            if (channel.target_path == "translation") {
                curve = &track.Position;
            } else if (channel.target_path == "rotation") {
                curve = &track.Orientation;
                width = 4;
            } else if (channel.target_path == "scale") {
                curve = &track.Scale;
            } else {
                Fail("animation %d animates \"%s\"; only translation, rotation and scale", index,
                     channel.target_path.c_str());
            }
            // A curve already holding keys means a second channel for the same property of the
            // same node.
            if (curve->KeyCount != 0) {
                Fail("animation %d animates the %s of node %d twice", index, channel.target_path.c_str(),
                     channel.target_node);
            }
            // Cubic spline and any other interpolation are refused.
            if (sampler.interpolation != "LINEAR" && sampler.interpolation != "STEP") {
                Fail("animation %d uses %s interpolation; LINEAR or STEP", index, sampler.interpolation.c_str());
            }
            std::vector<float> times =
                ReadAccessor(sampler.input, 1, {TINYGLTF_COMPONENT_TYPE_FLOAT}, "animation input", index);
            std::vector<float> values = ReadAccessor(
                sampler.output, width,
                {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_BYTE, TINYGLTF_COMPONENT_TYPE_SHORT},
                "animation output", index, times.size());
            // Outputs must be floats.
            if (m_gltf.accessors[sampler.output].componentType != TINYGLTF_COMPONENT_TYPE_FLOAT) {
                Fail("animation %d: output accessor %d is not of floats", index, sampler.output);
            }
            for (size_t k = 0; k < times.size(); ++k) {
                // Key times start at 0 or later, never fall, and stay within 1e6; equal neighbours
                // are allowed.
                if (times[k] < 0.0f || (k > 0 && times[k] < times[k - 1]) || times[k] > 1e6f) {
                    Fail("animation %d: key times of accessor %d do not rise from 0", index, sampler.input);
                }
            }
            // Rotation keys are normalised; a zero quaternion has no direction and is refused.
            if (width == 4) {
                for (size_t k = 0; k < times.size(); ++k) {
                    float* q = &values[k * 4];
                    float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
                    if (len < 1e-6f) {
                        Fail("animation %d: a rotation key is the zero quaternion", index);
                    }
                    for (int c = 0; c < 4; ++c) q[c] /= len;
                }
            }
            curve->KeyCount = static_cast<granny_int32>(times.size());
            curve->Width = width;
            curve->Step = sampler.interpolation == "STEP";
            curve->Times = m_main.AllocArray<float>(times.size());
            curve->Values = m_main.AllocArray<float>(values.size());
            std::memcpy(curve->Times, times.data(), times.size() * 4);
            std::memcpy(curve->Values, values.data(), values.size() * 4);
            // The duration is the largest last key time over all curves, so an animation without
            // channels lasts 0.
            duration = std::max(duration, times.back());
        }
        animation->Duration = duration;
        animation->ExtendedData = BuildExtendedData(source.extras, "animation", index);
        m_info->Animations[a] = animation;
    }
}

void Reader::Build() {
    const tinygltf::Value& extras = m_gltf.asset.extras;
    // Only version 1 model files are read.
    if (!extras.IsObject() || !extras.Has("qmModelVersion") || !extras.Get("qmModelVersion").IsInt() ||
        extras.Get("qmModelVersion").Get<int>() != 1) {
        Fail("not a model file of version 1 (asset.extras.qmModelVersion)");
    }
    // The data must sit in a single buffer with no uri, the container's binary chunk.
    if (m_gltf.buffers.size() > 1 || (m_gltf.buffers.size() == 1 && !m_gltf.buffers[0].uri.empty())) {
        Fail("a model file keeps its data in the one binary chunk");
    }
    // ViewBytes reads buffers[0] once a view index passes, so views or accessors without any
    // buffer are refused here.
    if (m_gltf.buffers.empty() && (!m_gltf.bufferViews.empty() || !m_gltf.accessors.empty())) {
        Fail("buffer views without a buffer");
    }
    m_info = m_main.AllocArray<granny_file_info>(1);
    // The order matters: materials read textures, meshes read materials, and every later step
    // reads the parents and names from CheckNodes.
    CheckNodes();
    BuildTextures();
    BuildMaterials();
    BuildModels();
    BuildAnimations();
    // The file gets its info only when every step has succeeded.
    m_file.Info = m_info;
}

// A quick look at the container before the parser sees it.
bool CheckContainer(granny_int32 size, const unsigned char* bytes, std::string& error) {
    // Reads four bytes as a native u32 without needing alignment.
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes + at, 4);
        return v;
    };
    // 20 bytes cover the 12-byte header and the first chunk's 8-byte header.
    if (size < 20 || std::memcmp(bytes, "glTF", 4) != 0) {
        error = "not a binary glTF container";
        return false;
    }
    // Only version 2 is read, and the stated total length must equal the bytes given.
    if (u32(4) != 2 || u32(8) != static_cast<uint32_t>(size)) {
        error = "binary glTF of version " + std::to_string(u32(4)) + " or with a length that is not the file's";
        return false;
    }
    // Lengths are widened to 64 bits so 20 + json cannot wrap. The first chunk must be the JSON
    // chunk, padded to a multiple of 4.
    uint64_t json = u32(12);
    if (u32(16) != 0x4E4F534Au || 20 + json > static_cast<uint64_t>(size) || json % 4 != 0) {
        error = "the JSON chunk is missing or runs past the file";
        return false;
    }
    uint64_t at = 20 + json;
    // A binary chunk is optional. When present, it must follow the JSON chunk and end exactly at
    // the file's end.
    if (at != static_cast<uint64_t>(size)) {
        if (at + 8 > static_cast<uint64_t>(size) || u32(at + 4) != 0x004E4942u ||
            at + 8 + u32(at) != static_cast<uint64_t>(size)) {
            error = "the binary chunk is missing or does not end the file";
            return false;
        }
    }
    return true;
}

void FreeSections(granny_file* file) {
    // Releases every section arena, freeing all the file's structures and data but not the file
    // object.
    for (auto& section : file->Sections) {
        section.Release();
    }
}

}  // namespace

granny_file* GrannyReadEntireFileFromMemory(granny_int32 MemorySize, const void* Memory) {
    // Null memory or a non-positive size is refused before any read.
    if (!Memory || MemorySize <= 0) {
        LogError(kReadFunction, "no bytes");
        return nullptr;
    }
    const auto* bytes = static_cast<const unsigned char*>(Memory);
    std::string error;
    // The container check runs first, so the parser only sees a file whose chunk lengths agree
    // with its size.
    if (!CheckContainer(MemorySize, bytes, error)) {
        LogError(kReadFunction, "%s", error.c_str());
        return nullptr;
    }
    tinygltf::Model gltf;
    {
        tinygltf::TinyGLTF parser;
        // Allows no file system access and no image decoding; images stay as buffer views.
        tinygltf::FsCallbacks fs{NoFileExists, NoExpandPath, NoReadFile, NoWriteFile, nullptr};
        parser.SetFsCallbacks(fs);
        parser.SetImageLoader(KeepImageUndecoded, nullptr);
        std::string warning;
        bool parsed = false;
        try {
            parsed = parser.LoadBinaryFromMemory(&gltf, &error, &warning, bytes,
                                                 static_cast<unsigned int>(MemorySize), "");
        } catch (const std::exception& e) {
            // An exception thrown while parsing becomes an ordinary failure.
            error = e.what();
        }
        if (!parsed) {
            // Trailing newlines and spaces are trimmed so the log gets one line.
            while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) {
                error.pop_back();
            }
            LogError(kReadFunction, "glTF refused: %s", error.empty() ? "parse failed" : error.c_str());
            return nullptr;
        }
    }
    granny_file* file = NewObject<granny_file>();
    if (!file) {
        LogError(kReadFunction, "out of memory");
        return nullptr;
    }
    try {
        // The reader copies what it keeps into the file's arenas, so the parsed model can be
        // dropped when this function returns.
        Reader reader(gltf, *file);
        reader.Build();
    } catch (const ReadError& e) {
        // A check failure and any other exception, including bad_alloc from an arena, end the same
        // way: one log line, then every section and the file object freed.
        LogError(kReadFunction, "%s", e.text.c_str());
        FreeSections(file);
        DeleteObject(file);
        return nullptr;
    } catch (const std::exception& e) {
        LogError(kReadFunction, "%s", e.what());
        FreeSections(file);
        DeleteObject(file);
        return nullptr;
    }
    return file;
}

granny_file_info* GrannyGetFileInfo(granny_file* File) { return File ? File->Info : nullptr; }

void GrannyFreeFile(granny_file* File) {
    // Null is ignored. Every pointer obtained from the file's info is invalid after the call.
    if (!File) {
        return;
    }
    FreeSections(File);
    DeleteObject(File);
}

void GrannyFreeFileSection(granny_file* File, granny_int32 SectionIndex) {
    // The main section holds the info itself and is never freed here. Out-of-range indices and
    // files without info are ignored.
    if (!File || SectionIndex <= GrannyStandardMainSection || SectionIndex >= GrannyStandardSectionCount ||
        !File->Info) {
        return;
    }
    granny_file_info* info = File->Info;
    // Pointers into the section are set to null before the release, so later users see null rather
    // than freed memory. Only meshes listed in the info are visited.
    for (granny_int32 m = 0; m < info->MeshCount; ++m) {
        granny_mesh* mesh = info->Meshes[m];
        if (mesh->PrimaryVertexData->Section == SectionIndex) {
            mesh->PrimaryVertexData->Vertices = nullptr;
        }
        if (mesh->PrimaryTopology->Section == SectionIndex) {
            mesh->PrimaryTopology->Indices = nullptr;
        }
    }
    // Pixel data lives only in the texture section, so its mip level pointers are cleared too.
    if (SectionIndex == GrannyStandardTextureSection) {
        for (granny_int32 t = 0; t < info->TextureCount; ++t) {
            granny_texture_image& image = info->Textures[t]->Images[0];
            for (granny_int32 l = 0; l < image.MIPLevelCount; ++l) {
                image.MIPLevels[l].PixelBytes = nullptr;
            }
        }
    }
    // Releasing an already empty section does nothing, so freeing a section twice is harmless.
    File->Sections[SectionIndex].Release();
}
