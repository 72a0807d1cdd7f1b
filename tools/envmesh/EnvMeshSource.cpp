// glTF -> environment mesh: scene walk, accessors, vertex flags, the shared
// material's textures.
#include "envmesh/EnvMeshSource.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>

#include <tiny_gltf.h>

#include "tex/TexWriter.h"

namespace bvenvmesh {

namespace {

// Thrown by Fail and caught only in ConvertModel, which turns the text into its error string and
// empties the model, so a failure deep inside the node recursion unwinds in one step.
struct SourceError {
    std::string text;
};

[[noreturn]] void Fail(const std::string& text)
{
    throw SourceError{text};
}

// Column-major 4 x 4, as glTF stores it.
typedef std::array<double, 16> Matrix;

// Column-major like every Matrix here: element (row r, column c) sits at index c * 4 + r, so the
// diagonal is at 0, 5, 10 and 15.
Matrix Identity()
{
    Matrix m{};
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

// Computes a * b with a[k * 4 + r] as row r, column k of a. Applied to a point, the result applies
// b first and then a, so Multiply(parent, local) places a child inside its parent.
Matrix Multiply(const Matrix& a, const Matrix& b)
{
    Matrix out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    return out;
}

// A full 16-entry matrix wins over translation, rotation and scale. Otherwise the result is T * R
// * S: scale, then rotate, then translate. Absent parts stay identity.
Matrix NodeMatrix(const tinygltf::Node& node)
{
    if (node.matrix.size() == 16) {
        Matrix m;
        for (int i = 0; i < 16; ++i)
            m[i] = node.matrix[i];
        return m;
    }
    Matrix t = Identity(), r = Identity(), s = Identity();
    // Translation fills column 3 (indices 12 to 14), which the position transform adds as world[12
    // + r].
    if (node.translation.size() == 3)
        for (int i = 0; i < 3; ++i)
            t[12 + i] = node.translation[i];
    // The quaternion (x, y, z, w) is used as given, without normalising. Example: 90 degrees about
    // z is (0, 0, 0.7071, 0.7071), giving r[0] = 0, r[1] = 1, r[4] = -1 and r[5] = 0, so the x
    // axis turns into y.
    if (node.rotation.size() == 4) {
        const double x = node.rotation[0], y = node.rotation[1], z = node.rotation[2], w = node.rotation[3];
        r[0] = 1 - 2 * (y * y + z * z);
        r[1] = 2 * (x * y + z * w);
        r[2] = 2 * (x * z - y * w);
        r[4] = 2 * (x * y - z * w);
        r[5] = 1 - 2 * (x * x + z * z);
        r[6] = 2 * (y * z + x * w);
        r[8] = 2 * (x * z + y * w);
        r[9] = 2 * (y * z - x * w);
        r[10] = 1 - 2 * (x * x + y * y);
    }
    if (node.scale.size() == 3)
        for (int i = 0; i < 3; ++i)
            s[i * 5] = node.scale[i];
    return Multiply(t, Multiply(r, s));
}

// Determinant of the upper-left 3 x 3 part. A negative value means the transform mirrors;
// Primitive uses the sign to choose the winding.
double Determinant3(const Matrix& m)
{
    return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
           m[8] * (m[1] * m[6] - m[5] * m[2]);
}

// The inverse transpose of the 3 x 3 part (column-major), for normals.
std::array<double, 9> NormalMatrix(const Matrix& m)
{
    // a to i read the 3 x 3 part row by row (a b c / d e f / g h i) out of the column-major
    // storage.
    const double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
    const double det = Determinant3(m);
    // A near-singular transform (|det| at most 1e-20) yields an all-zero matrix, so every normal
    // then has zero length and is written as (0, 0, 0).
    const double inv = std::fabs(det) > 1e-20 ? 1.0 / det : 0.0;
    // Cofactors give (inverse)^T directly.
    return {(e * i - f * h) * inv, (c * h - b * i) * inv, (b * f - c * e) * inv,
            (f * g - d * i) * inv, (a * i - c * g) * inv, (c * d - a * f) * inv,
            (d * h - e * g) * inv, (b * g - a * h) * inv, (a * e - b * d) * inv};
}

// Reads count x width components of an accessor as floats (float, or
// normalised integer types), or as indices (integer types).
std::vector<double> ReadAccessor(const tinygltf::Model& model, int index, int width, bool asIndices,
                                 const std::string& where)
{
    if (index < 0 || static_cast<size_t>(index) >= model.accessors.size())
        Fail(where + ": no accessor " + std::to_string(index));
    const tinygltf::Accessor& accessor = model.accessors[index];
    // Sparse accessors are refused rather than read as dense.
    if (accessor.sparse.isSparse)
        Fail(where + ": sparse accessors are not read");
    // The accessor's type must match the caller's width, e.g. a VEC3 accessor gives 3 components
    // and VEC4 gives 4.
    const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type));
    if (components != width)
        Fail(where + ": accessor " + std::to_string(index) + " has " + std::to_string(components) +
             " components a vertex, " + std::to_string(width) + " expected");
    const int componentSize = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(accessor.componentType));
    if (componentSize <= 0)
        Fail(where + ": accessor " + std::to_string(index) + " has an unknown component type");
    const int type = accessor.componentType;
    // Indices take only unsigned byte, short or int; a float index accessor fails here.
    if (asIndices && type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
        Fail(where + ": indices must be unsigned integers");
    // Attribute data must be float or carry glTF's normalized flag; non-normalised integer
    // positions or UVs are refused.
    if (!asIndices && type != TINYGLTF_COMPONENT_TYPE_FLOAT && !accessor.normalized)
        Fail(where + ": accessor " + std::to_string(index) + " must be float or normalised");
    const size_t count = accessor.count;
    std::vector<double> out(count * static_cast<size_t>(width), 0.0);
    // With no elements, the buffer view is never looked at, so an accessor without one passes.
    if (count == 0)
        return out;
    if (accessor.bufferView < 0 || static_cast<size_t>(accessor.bufferView) >= model.bufferViews.size())
        Fail(where + ": accessor " + std::to_string(index) + " has no buffer view");
    const tinygltf::BufferView& view = model.bufferViews[accessor.bufferView];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size())
        Fail(where + ": buffer view " + std::to_string(accessor.bufferView) + " has no buffer");
    const std::vector<unsigned char>& buffer = model.buffers[view.buffer].data;
    const size_t element = static_cast<size_t>(componentSize) * width;
    // A byteStride of 0 means tightly packed: one element after another.
    const size_t stride = view.byteStride ? view.byteStride : element;
    const size_t start = view.byteOffset + accessor.byteOffset;
    // The count test keeps (count - 1) * stride + element from overflowing. Example: 3 VEC3 floats
    // give element 12 and stride 12, so the last one ends at byteOffset + 2 * 12 + 12 = byteOffset
    // + 36, which must not pass byteLength.
    if (stride < element || count > (SIZE_MAX - element) / stride ||
        accessor.byteOffset + (count - 1) * stride + element > view.byteLength ||
        view.byteOffset + view.byteLength > buffer.size())
        Fail(where + ": accessor " + std::to_string(index) + " runs past its buffer");
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = buffer.data() + start + i * stride;
        for (int c = 0; c < width; ++c) {
            const unsigned char* q = p + c * componentSize;
            double value = 0.0;
            switch (type) {
                case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                    float f;
                    std::memcpy(&f, q, 4);
                    value = f;
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                    // As an index the raw byte is kept; as data it maps 0..255 onto 0..1.
                    value = asIndices ? q[0] : q[0] / 255.0;
                    break;
                case TINYGLTF_COMPONENT_TYPE_BYTE:
                    // Signed values divide by 127, and the clamp turns -128 (-1.0079) into exactly
                    // -1.
                    value = std::fmax(static_cast<int8_t>(q[0]) / 127.0, -1.0);
                    break;
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                    uint16_t s;
                    std::memcpy(&s, q, 2);
                    value = asIndices ? s : s / 65535.0;
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_SHORT: {
                    int16_t s;
                    std::memcpy(&s, q, 2);
                    // Same mapping as for bytes: -32768 clamps to -1 and 32767 gives 1.
                    value = std::fmax(s / 32767.0, -1.0);
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                    uint32_t u;
                    std::memcpy(&u, q, 4);
                    value = u;
                    break;
                }
                default:
                    // Any other component type, such as a normalised double, ends here.
                    Fail(where + ": accessor " + std::to_string(index) + " has an unusable component type");
            }
            // Only float data can hold NaN or infinity; one such value refuses the whole accessor.
            if (!std::isfinite(value))
                Fail(where + ": accessor " + std::to_string(index) + " holds a value that is not finite");
            out[i * width + c] = value;
        }
    }
    return out;
}

// Shared state for a walk of one glTF model. Node and MeshOf recurse over the scene, Primitive
// appends one Mesh per triangle primitive to out and fixes the single material, and Textures runs
// last to add that material's textures.
struct Converter {
    const tinygltf::Model& model;
    const std::string& baseDir;
    Model& out;
    // -2 marks no material seen yet, because glTF's own -1 already means a primitive without a
    // material.
    int material = -2;  // -2: none seen yet
    // Holds only the nodes on the current recursion path. A node reached twice along the same path
    // is a cycle.
    std::set<int> visiting;

    void Node(int index, const Matrix& parent, int depth)
    {
        if (index < 0 || static_cast<size_t>(index) >= model.nodes.size())
            Fail("node " + std::to_string(index) + " does not exist");
        // The depth limit of 64 bounds the recursion even without a cycle.
        if (depth > 64 || !visiting.insert(index).second)
            Fail("node " + std::to_string(index) + " is part of a cycle or nests too deep");
        const tinygltf::Node& node = model.nodes[index];
        // The child's local transform is applied first and the parent's after it.
        const Matrix world = Multiply(parent, NodeMatrix(node));
        if (node.mesh >= 0)
            MeshOf(node.mesh, world);
        for (int child : node.children)
            Node(child, world, depth + 1);
        // Erasing on return lets a node shared by two parents be converted once per parent, each
        // time with that parent's transform.
        visiting.erase(index);
    }

    void MeshOf(int index, const Matrix& world)
    {
        // Node calls this only when mesh >= 0, so only the upper bound needs checking.
        if (static_cast<size_t>(index) >= model.meshes.size())
            Fail("mesh " + std::to_string(index) + " does not exist");
        const tinygltf::Mesh& mesh = model.meshes[index];
        for (size_t p = 0; p < mesh.primitives.size(); ++p)
            Primitive(mesh.primitives[p], world, "mesh " + std::to_string(index) + " (" + mesh.name + ") primitive " +
                                                     std::to_string(p));
    }

    void Primitive(const tinygltf::Primitive& primitive, const Matrix& world, const std::string& where)
    {
        // Mode -1 means no mode was given, which is read as triangles.
        if (primitive.mode != -1 && primitive.mode != TINYGLTF_MODE_TRIANGLES)
            Fail(where + ": only triangle lists are read");
        // The first primitive fixes the material, and -1 (none) counts as a value of its own: a
        // primitive without a material next to one with material 0 is refused.
        if (material == -2)
            material = primitive.material;
        else if (material != primitive.material)
            Fail(where + " uses material " + std::to_string(primitive.material) + ", not " + std::to_string(material) +
                 ": the meshes of an environment model share one texture list");
        // Returns -1 when the attribute is absent.
        auto attribute = [&](const char* name) {
            auto it = primitive.attributes.find(name);
            return it == primitive.attributes.end() ? -1 : it->second;
        };
        const int position = attribute("POSITION");
        if (position < 0)
            Fail(where + " has no POSITION");
        const int normal = attribute("NORMAL");
        // TANGENT is ignored unless NORMAL is present.
        const int tangent = normal >= 0 ? attribute("TANGENT") : -1;
        const int uv0 = attribute("TEXCOORD_0");
        const int uv1 = attribute("TEXCOORD_1");
        uint32_t flags = 0;
        flags |= uv0 >= 0 ? kTexCoords : 0u;
        flags |= normal >= 0 ? kNormals : 0u;
        flags |= tangent >= 0 ? kTangents : 0u;
        flags |= uv1 >= 0 ? kLightmap : 0u;
        // The flag set is checked by VertexFormat before any data is read, so an unusable
        // combination fails early.
        if (!VertexFormat(flags, nullptr, nullptr))
            Fail(where + ": Invalid vertex format in static mesh, lightmap with no uv.");

        const std::vector<double> positions = ReadAccessor(model, position, 3, false, where);
        const size_t count = positions.size() / 3;
        if (count == 0)
            Fail(where + " has no vertices");
        Vertices v;
        v.positions.resize(count * 3);
        for (size_t i = 0; i < count; ++i)
            for (int r = 0; r < 3; ++r)
                v.positions[3 * i + r] = static_cast<float>(world[r] * positions[3 * i] + world[4 + r] * positions[3 * i + 1] +
                                                            world[8 + r] * positions[3 * i + 2] + world[12 + r]);
        // Every other attribute must hold exactly as many vertices as POSITION.
        auto sameCount = [&](const std::vector<double>& values, int width, const char* name) {
            if (values.size() != count * width)
                Fail(where + ": " + name + " has another vertex count than POSITION");
        };
        if (normal >= 0) {
            const std::vector<double> normals = ReadAccessor(model, normal, 3, false, where);
            sameCount(normals, 3, "NORMAL");
            const std::array<double, 9> n = NormalMatrix(world);
            v.normals.resize(count * 3);
            for (size_t i = 0; i < count; ++i) {
                double out[3];
                for (int r = 0; r < 3; ++r)
                    out[r] = n[r * 3] * normals[3 * i] + n[r * 3 + 1] * normals[3 * i + 1] + n[r * 3 + 2] * normals[3 * i + 2];
                // The result is renormalised, because scale in the transform changes its length; a
                // vector shorter than 1e-12 is written as zero.
                const double length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
                for (int r = 0; r < 3; ++r)
                    v.normals[3 * i + r] = static_cast<float>(length > 1e-12 ? out[r] / length : 0.0);
            }
        }
        if (tangent >= 0) {
            const std::vector<double> tangents = ReadAccessor(model, tangent, 4, false, where);
            sameCount(tangents, 4, "TANGENT");
            v.tangents.resize(count * 4);
            for (size_t i = 0; i < count; ++i) {
                double out[3];
                for (int r = 0; r < 3; ++r)
                    out[r] = world[r] * tangents[4 * i] + world[4 + r] * tangents[4 * i + 1] + world[8 + r] * tangents[4 * i + 2];
                const double length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
                for (int r = 0; r < 3; ++r)
                    v.tangents[4 * i + r] = static_cast<float>(length > 1e-12 ? out[r] / length : 0.0);
                // Only the sign of w is kept as the handedness, so a w of 0 becomes +1.
                v.tangents[4 * i + 3] = tangents[4 * i + 3] < 0.0 ? -1.0f : 1.0f;
            }
        }
        auto readUV = [&](int accessor, std::vector<float>& uv, const char* name) {
            if (accessor < 0)
                return;
            const std::vector<double> values = ReadAccessor(model, accessor, 2, false, where);
            sameCount(values, 2, name);
            // Texture coordinates are copied unchanged, without any transform.
            uv.assign(values.begin(), values.end());
        };
        readUV(uv0, v.uv0, "TEXCOORD_0");
        readUV(uv1, v.uv1, "TEXCOORD_1");

        std::vector<uint32_t> indices;
        if (primitive.indices >= 0) {
            const std::vector<double> values = ReadAccessor(model, primitive.indices, 1, true, where);
            indices.reserve(values.size());
            for (double value : values) {
                // Indices at or past the vertex count are refused; with 4 vertices, index 4 fails.
                if (value >= static_cast<double>(count))
                    Fail(where + ": an index is past its " + std::to_string(count) + " vertices");
                indices.push_back(static_cast<uint32_t>(value));
            }
        } else {
            // Without an index accessor the vertices are taken three at a time in order. 4
            // vertices give 4 indices and then fail the whole-triangle check below.
            for (size_t i = 0; i < count; ++i)
                indices.push_back(static_cast<uint32_t>(i));
        }
        if (indices.empty() || indices.size() % 3 != 0)
            Fail(where + ": the indices do not make whole triangles");
        // Swapping the last two indices reverses a triangle: (0, 1, 2) becomes (0, 2, 1). A
        // determinant of exactly 0 counts as not mirroring.
        if (Determinant3(world) >= 0.0)
            for (size_t t = 0; t < indices.size(); t += 3)
                std::swap(indices[t + 1], indices[t + 2]);
        Mesh mesh;
        std::string error;
        if (!MakeMesh(flags, v, indices, mesh, &error))
            Fail(where + ": " + error);
        out.meshes.push_back(std::move(mesh));
    }

    void AddTexture(int textureIndex, int32_t channel, const std::string& what)
    {
        // Looks up the texture, then its image, which must already be decoded to RGBA8 as
        // DecodeImage leaves every PNG.
        if (textureIndex < 0 || static_cast<size_t>(textureIndex) >= model.textures.size())
            Fail(what + ": texture " + std::to_string(textureIndex) + " does not exist");
        const int source = model.textures[textureIndex].source;
        if (source < 0 || static_cast<size_t>(source) >= model.images.size())
            Fail(what + ": texture " + std::to_string(textureIndex) + " has no image");
        const tinygltf::Image& image = model.images[source];
        if (image.image.empty() || image.component != 4 || image.bits != 8 || image.width <= 0 || image.height <= 0 ||
            image.image.size() != static_cast<size_t>(image.width) * image.height * 4)
            Fail(what + ": image " + std::to_string(source) + " is not RGBA8 pixels");
        AddPixels(image.image, static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), channel,
                  what + ": image " + std::to_string(source));
    }

    void AddPixels(const std::vector<unsigned char>& rgba, uint32_t width, uint32_t height, int32_t channel,
                   const std::string& what)
    {
        // DXT stores 4 x 4 pixel blocks, so both sides must be multiples of 4.
        if (width % 4 != 0 || height % 4 != 0 || width > 16384 || height > 16384)
            Fail(what + " is " + std::to_string(width) + " x " + std::to_string(height) +
                 " (sides must be multiples of 4, at most 16384)");
        bool opaque = true;
        // Scans alpha bytes (every fourth, starting at 3) and stops at the first one below 255.
        for (size_t p = 3; p < rgba.size() && opaque; p += 4)
            opaque = rgba[p] == 255;
        Texture texture;
        texture.channelId = channel;
        texture.width = width;
        texture.height = height;
        // dxt1 records the same choice as the format passed to EncodeImage.
        texture.dxt1 = opaque;
        std::string error;
        if (!bvtex::EncodeImage(rgba.data(), width, height, opaque ? bvtex::kFormatDXT1 : bvtex::kFormatDXT5,
                                texture.blocks, &error))
            Fail(what + ": " + error);
        out.textures.push_back(std::move(texture));
    }

    // Runs after the whole scene, when material holds the one shared material or -1. At least one
    // mesh exists by then, so the -2 value is gone.
    void Textures()
    {
        const tinygltf::Material* m = nullptr;
        if (material >= 0) {
            if (static_cast<size_t>(material) >= model.materials.size())
                Fail("material " + std::to_string(material) + " does not exist");
            m = &model.materials[material];
        }
        const std::string what = "material " + std::to_string(material);
        if (m && m->pbrMetallicRoughness.baseColorTexture.index >= 0) {
            AddTexture(m->pbrMetallicRoughness.baseColorTexture.index, kChannelDiffuse, what + " base colour");
        } else {
            std::array<double, 4> colour = {1, 1, 1, 1};
            if (m && m->pbrMetallicRoughness.baseColorFactor.size() == 4)
                for (int i = 0; i < 4; ++i)
                    colour[i] = m->pbrMetallicRoughness.baseColorFactor[i];
            // 4 x 4 pixels of 4 bytes each; p % 4 picks the colour channel. Example: a factor of
            // (0.5, 0, 0, 1) clamps and rounds to (128, 0, 0, 255), since 0.5 * 255 = 127.5 rounds
            // up.
            std::vector<unsigned char> rgba(4 * 4 * 4);
            for (size_t p = 0; p < rgba.size(); ++p)
                rgba[p] = static_cast<unsigned char>(std::lround(std::fmin(std::fmax(colour[p % 4], 0.0), 1.0) * 255.0));
            AddPixels(rgba, 4, 4, kChannelDiffuse, what + " base colour factor");
        }
        if (m && m->emissiveTexture.index >= 0)
            AddTexture(m->emissiveTexture.index, kChannelGlow, what + " emissive");
    }
};

// Takes the place of tinygltf's image decoding. It asks stb for 4 channels whatever the PNG holds,
// so every decoded image is RGBA8 as AddTexture requires. The unnamed parameters are unused.
bool DecodeImage(tinygltf::Image* image, const int index, std::string* error, std::string*, int, int,
                 const unsigned char* bytes, int size, void*)
{
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load_from_memory(bytes, size, &width, &height, &channels, 4);
    if (!pixels) {
        // The message ends in a newline, which ConvertFile strips from the end of the loader's
        // error.
        if (error)
            *error += "image " + std::to_string(index) + " is not a readable PNG\n";
        return false;
    }
    image->width = width;
    image->height = height;
    image->component = 4;
    image->bits = 8;
    image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    // The pixels are copied into the image before stb's buffer is freed.
    image->image.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return true;
}

}  // namespace

bool ConvertModel(const tinygltf::Model& source, const std::string& baseDir, const std::string& name, Model& out,
                  std::string& error)
{
    // out is reset first, so nothing from an earlier model remains, and on failure it is reset
    // again.
    out = Model();
    out.name = name;
    Converter converter{source, baseDir, out, -2, {}};
    try {
        std::vector<int> roots;
        // defaultScene if given, else scene 0 if there is any scene. A default scene that is out
        // of range, e.g. 3 with two scenes, falls through to the root search below.
        int scene = source.defaultScene >= 0 ? source.defaultScene : (source.scenes.empty() ? -1 : 0);
        if (scene >= 0 && static_cast<size_t>(scene) < source.scenes.size()) {
            roots = source.scenes[scene].nodes;
        } else {
            // Roots are the nodes that no node lists as a child; out-of-range child indices are
            // skipped here and refused later by Node.
            std::vector<bool> child(source.nodes.size(), false);
            for (const tinygltf::Node& node : source.nodes)
                for (int c : node.children)
                    if (c >= 0 && static_cast<size_t>(c) < child.size())
                        child[c] = true;
            for (size_t i = 0; i < source.nodes.size(); ++i)
                if (!child[i])
                    roots.push_back(static_cast<int>(i));
        }
        for (int root : roots)
            converter.Node(root, Identity(), 0);
        if (out.meshes.empty())
            Fail("the scene holds no mesh");
        // Textures must follow the scene walk, because only the walk settles which material the
        // primitives share.
        converter.Textures();
    } catch (const SourceError& e) {
        error = e.text;
        out = Model();
        return false;
    } catch (const std::exception& e) {
        error = e.what();
        out = Model();
        return false;
    }
    return true;
}

bool ConvertFile(const std::string& path, const std::string& name, Model& out, std::string& error)
{
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(DecodeImage, nullptr);
    tinygltf::Model model;
    std::string err, warn;
    bool loaded = false;
    // Only .glb or .GLB selects the binary loader; any other name, mixed case included, is read as
    // text glTF.
    const bool binary = path.size() >= 4 && (path.compare(path.size() - 4, 4, ".glb") == 0 ||
                                             path.compare(path.size() - 4, 4, ".GLB") == 0);
    try {
        loaded = binary ? loader.LoadBinaryFromFile(&model, &err, &warn, path)
                        : loader.LoadASCIIFromFile(&model, &err, &warn, path);
    } catch (const std::exception& e) {
        // An exception from the loader is turned into the error text, and loaded stays false.
        err = e.what();
    }
    if (!loaded) {
        while (!err.empty() && err.back() == '\n')
            err.pop_back();
        error = path + ": " + (err.empty() ? "not a glTF file" : err);
        return false;
    }
    const size_t slash = path.find_last_of('/');
    // The folder is the part before the last forward slash, e.g. "models/a.gltf" gives "models",
    // and "." without a slash.
    const std::string baseDir = slash == std::string::npos ? "." : path.substr(0, slash);
    if (!ConvertModel(model, baseDir, name, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace bvenvmesh
