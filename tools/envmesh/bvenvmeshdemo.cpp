// bvenvmeshdemo OUTDIR: writes the glTF source of the demo level's geometry
// into OUTDIR/level/ (level.gltf, level.bin, level_stone.png). The source is
// kept in data/envmesh/; run this only to change it.
//
// The level: a ground slab whose top is at y = 0.62, x -170..170, z
// -2.5..0.5 (the lane the demo's crates and character stand in, at z = -1);
// low steps and blocks on it, and pillars behind it. Four meshes sharing one
// procedural stone texture with brass bands; texture coordinates are world
// units from each box's corner, so the texture repeats once a unit.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "model/ModelSource.h"

namespace {

using bvmodel::SourceBuilder;

constexpr float kGroundTop = 0.62f;
constexpr float kGroundBottom = -0.6f;
constexpr float kHalfLength = 170.0f;
constexpr float kFront = -2.5f;
constexpr float kBack = 0.5f;
constexpr int kTexture = 128;

bool KeepUri(const std::string*, const std::string*, const tinygltf::Image*, bool, std::string*, void*)
{
    return false;
}

// Adds a box from lo to hi with outward normals and world-unit texture
// coordinates on each face (glTF winding: counter-clockwise from outside).
void AddBox(SourceBuilder::Vertices& v, std::vector<uint32_t>& indices, std::array<float, 3> lo,
            std::array<float, 3> hi)
{
    struct Face {
        int axis;
        float sign;
    };
    const Face faces[6] = {{0, -1}, {0, 1}, {1, -1}, {1, 1}, {2, -1}, {2, 1}};
    for (const Face& face : faces) {
        const int a = face.axis;
        const int u = (a + 1) % 3;
        const int w = (a + 2) % 3;
        const float plane = face.sign > 0 ? hi[a] : lo[a];
        const uint32_t first = static_cast<uint32_t>(v.positions.size() / 3);
        const float corners[4][2] = {{lo[u], lo[w]}, {hi[u], lo[w]}, {hi[u], hi[w]}, {lo[u], hi[w]}};
        for (const auto& c : corners) {
            std::array<float, 3> p{};
            p[a] = plane;
            p[u] = c[0];
            p[w] = c[1];
            v.positions.insert(v.positions.end(), p.begin(), p.end());
            std::array<float, 3> n{};
            n[a] = face.sign;
            v.normals.insert(v.normals.end(), n.begin(), n.end());
            // Texture axes: x along the lane wherever it lies in the face,
            // else the face's first axis; the other one down the face.
            // (From the box's low corner, so that the halves stored for them
            // stay exact.)
            const float s = (a != 0) ? p[0] - lo[0] : p[2] - lo[2];
            const float t = (a == 1) ? p[2] - lo[2] : hi[1] - p[1];
            v.uv0.push_back(s);
            v.uv0.push_back(t);
        }
        // (u, w, a) is right-handed: corners 0-1-2-3 turn counter-clockwise
        // seen from +a.
        if (face.sign > 0)
            indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
        else
            indices.insert(indices.end(), {first, first + 2, first + 1, first, first + 3, first + 2});
    }
}

// Stone blocks with mortar joints, a brass band across the middle.
std::vector<uint8_t> StoneTexture()
{
    std::vector<uint8_t> rgba(kTexture * kTexture * 4);
    for (int y = 0; y < kTexture; ++y)
        for (int x = 0; x < kTexture; ++x) {
            const int row = y / 32;
            const int shifted = (x + (row % 2) * 32) % kTexture;
            const bool joint = (y % 32) < 2 || (shifted % 64) < 2;
            const unsigned noise = (static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u) ^
                                   (static_cast<unsigned>(row) * 83492791u);
            const int grain = static_cast<int>(noise % 23u) - 11;
            int r = 118 + grain, g = 112 + grain, b = 104 + grain;
            if (joint) {
                r = 58;
                g = 54;
                b = 50;
            }
            if (y >= 60 && y < 68) {
                // The brass band, lit along its top edge.
                const int shine = y < 62 ? 40 : 0;
                r = 181 + shine;
                g = 140 + shine;
                b = 66 + shine / 2;
            }
            uint8_t* p = &rgba[(static_cast<size_t>(y) * kTexture + x) * 4];
            p[0] = static_cast<uint8_t>(std::min(std::max(r, 0), 255));
            p[1] = static_cast<uint8_t>(std::min(std::max(g, 0), 255));
            p[2] = static_cast<uint8_t>(std::min(std::max(b, 0), 255));
            p[3] = 255;
        }
    return rgba;
}

bool Save(SourceBuilder& source, const std::string& dir, const std::string& name)
{
    mkdir(dir.c_str(), 0755);
    for (tinygltf::Image& image : source.model.images) {
        const std::string file = image.name;
        if (!stbi_write_png((dir + "/" + file).c_str(), image.width, image.height, 4, image.image.data(),
                            image.width * 4)) {
            std::fprintf(stderr, "bvenvmeshdemo: cannot write %s/%s\n", dir.c_str(), file.c_str());
            return false;
        }
        image.uri = file;
        image.image.clear();
        image.extras = tinygltf::Value();
        image.width = image.height = image.component = image.bits = -1;
    }
    source.model.buffers[0].uri = name + ".bin";
    tinygltf::TinyGLTF writer;
    writer.SetImageWriter(KeepUri, nullptr);
    if (!writer.WriteGltfSceneToFile(&source.model, dir + "/" + name + ".gltf", false, false, true, false)) {
        std::fprintf(stderr, "bvenvmeshdemo: cannot write %s/%s.gltf\n", dir.c_str(), name.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bvenvmeshdemo OUTDIR\n");
        return 2;
    }
    SourceBuilder source;
    const int texture = source.AddTexture("level_stone.png", kTexture, kTexture, StoneTexture(), "raw");
    const int material = source.AddMaterial("stone", {{"Diffuse color", texture}});
    const int root = source.AddNode("level", -1);

    auto mesh = [&](const char* name, auto build) {
        SourceBuilder::Vertices v;
        std::vector<uint32_t> indices;
        build(v, indices);
        const int node = source.AddNode(name, root);
        source.AddMesh(name, node, v, {{indices, material}});
    };
    mesh("ground", [](SourceBuilder::Vertices& v, std::vector<uint32_t>& i) {
        AddBox(v, i, {-kHalfLength, kGroundBottom, kFront}, {kHalfLength, kGroundTop, kBack});
    });
    // Low steps along the lane, every 24 units, and a wider block now and then.
    mesh("steps", [](SourceBuilder::Vertices& v, std::vector<uint32_t>& i) {
        for (int k = -7; k <= 7; ++k) {
            const float x = 24.0f * k + 3.0f;
            AddBox(v, i, {x, kGroundTop, -0.2f}, {x + 1.2f, kGroundTop + 0.12f, kBack});
            AddBox(v, i, {x + 0.3f, kGroundTop + 0.12f, 0.05f}, {x + 1.2f, kGroundTop + 0.24f, kBack});
        }
    });
    mesh("blocks", [](SourceBuilder::Vertices& v, std::vector<uint32_t>& i) {
        for (int k = -5; k <= 5; ++k) {
            const float x = 31.0f * k - 9.0f;
            AddBox(v, i, {x, kGroundTop, 0.0f}, {x + 0.8f, kGroundTop + 0.45f, 0.6f});
        }
    });
    mesh("pillars", [](SourceBuilder::Vertices& v, std::vector<uint32_t>& i) {
        for (int k = -8; k <= 8; ++k) {
            const float x = 20.0f * k + 11.0f;
            AddBox(v, i, {x, kGroundBottom, 1.5f}, {x + 0.5f, 3.5f, 2.0f});
            AddBox(v, i, {x - 0.1f, 3.5f, 1.4f}, {x + 0.6f, 3.7f, 2.1f});
        }
    });
    return Save(source, std::string(argv[1]) + "/level", "level") ? 0 : 1;
}
