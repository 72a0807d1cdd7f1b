// bvmodeldemo OUTDIR: writes the glTF sources of the demo models (a crate
// prop and a skinned character with "idle" and "walk") with their PNG
// textures into OUTDIR/prop/ and OUTDIR/character/. The sources are kept in
// data/models/; run this only to change them.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "model/ModelSource.h"

namespace {

using bvmodel::SourceBuilder;

bool KeepUri(const std::string*, const std::string*, const tinygltf::Image*, bool, std::string*, void*) {
    return false;
}

std::array<float, 4> AxisAngle(float x, float y, float z, float degrees) {
    float half = degrees * 3.14159265f / 360.0f;
    float s = std::sin(half);
    return {x * s, y * s, z * s, std::cos(half)};
}

std::vector<float> Quaternions(std::initializer_list<std::array<float, 4>> keys) {
    std::vector<float> out;
    for (const auto& q : keys) out.insert(out.end(), q.begin(), q.end());
    return out;
}

// Pixels move to PNG files beside the source; the buffer to NAME.bin.
bool Save(SourceBuilder& source, const std::string& dir, const std::string& name) {
    mkdir(dir.c_str(), 0755);
    for (tinygltf::Image& image : source.model.images) {
        const std::string file = image.name;
        if (!stbi_write_png((dir + "/" + file).c_str(), image.width, image.height, 4, image.image.data(),
                            image.width * 4)) {
            std::fprintf(stderr, "bvmodeldemo: cannot write %s/%s\n", dir.c_str(), file.c_str());
            return false;
        }
        image.uri = file;
        image.image.clear();
        image.width = image.height = image.component = image.bits = -1;
    }
    source.model.buffers[0].uri = name + ".bin";
    tinygltf::TinyGLTF writer;
    writer.SetImageWriter(KeepUri, nullptr);
    if (!writer.WriteGltfSceneToFile(&source.model, dir + "/" + name + ".gltf", false, false, true, false)) {
        std::fprintf(stderr, "bvmodeldemo: cannot write %s/%s.gltf\n", dir.c_str(), name.c_str());
        return false;
    }
    return true;
}

void Fill(std::vector<uint8_t>& rgba, int size, int x0, int y0, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            uint8_t* p = &rgba[(y * size + x) * 4];
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = 255;
        }
    }
}

bool WriteProp(const std::string& dir) {
    SourceBuilder source;
    const int size = 64;
    std::vector<uint8_t> rgba(size * size * 4);
    // Planks with darker seams and a frame: a crate.
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int grain = ((x * 7 + y * 3) % 11) * 3;
            uint8_t* p = &rgba[(y * size + x) * 4];
            p[0] = static_cast<uint8_t>(150 + grain);
            p[1] = static_cast<uint8_t>(100 + grain / 2);
            p[2] = 55;
            p[3] = 255;
            if (y % 16 == 0) {
                p[0] = 90;
                p[1] = 60;
                p[2] = 30;
            }
        }
    }
    Fill(rgba, size, 0, 0, size, 6, 110, 75, 40);
    Fill(rgba, size, 0, size - 6, size, 6, 110, 75, 40);
    Fill(rgba, size, 0, 0, 6, size, 110, 75, 40);
    Fill(rgba, size, size - 6, 0, 6, size, 110, 75, 40);
    int texture = source.AddTexture("prop_diffuse.png", size, size, rgba, "S3TC", 1);
    int material = source.AddMaterial("crate", {{"Diffuse color", texture}});
    int root = source.AddNode("crate", -1);
    SourceBuilder::Vertices vertices;
    std::vector<uint32_t> indices;
    bvmodel::AppendBox(vertices, indices, {0, 0.5f, 0}, {1, 1, 1});
    source.AddMesh("crate", root, vertices, {{indices, material}});
    return Save(source, dir, "prop");
}

bool WriteCharacter(const std::string& dir) {
    SourceBuilder source;
    const int size = 64;
    std::vector<uint8_t> rgba(size * size * 4);
    // Four colour cells a row: skin, shirt, trousers, boots, with a lighter rim.
    const uint8_t cells[4][3] = {{230, 180, 140}, {60, 110, 190}, {70, 70, 80}, {90, 50, 30}};
    for (int c = 0; c < 4; ++c) {
        Fill(rgba, size, (c % 2) * 32, (c / 2) * 32, 32, 32, cells[c][0], cells[c][1], cells[c][2]);
        Fill(rgba, size, (c % 2) * 32 + 4, (c / 2) * 32 + 4, 24, 24, static_cast<uint8_t>(cells[c][0] * 0.85f),
             static_cast<uint8_t>(cells[c][1] * 0.85f), static_cast<uint8_t>(cells[c][2] * 0.85f));
    }
    int texture = source.AddTexture("character_diffuse.png", size, size, rgba, "S3TC", 1);
    int material = source.AddMaterial("character", {{"Diffuse color", texture}});

    int root = source.AddNode("character", -1);
    int hips = source.AddNode("hips", root, {0, 1.0f, 0});
    int spine = source.AddNode("spine", hips, {0, 0.25f, 0});
    int head = source.AddNode("head", spine, {0, 0.55f, 0});
    int armL = source.AddNode("arm_l", spine, {-0.3f, 0.45f, 0});
    int armR = source.AddNode("arm_r", spine, {0.3f, 0.45f, 0});
    int legL = source.AddNode("leg_l", hips, {-0.12f, 0, 0});
    int legR = source.AddNode("leg_r", hips, {0.12f, 0, 0});
    const std::vector<int> joints = {hips, spine, head, armL, armR, legL, legR};

    struct Part {
        int joint;  // index into joints
        std::array<float, 3> centre, size;
        int cell;
    };
    const Part parts[] = {
        {0, {0, 1.05f, 0}, {0.40f, 0.20f, 0.22f}, 2},   {1, {0, 1.45f, 0}, {0.45f, 0.60f, 0.25f}, 1},
        {2, {0, 1.95f, 0}, {0.28f, 0.30f, 0.28f}, 0},   {3, {-0.32f, 1.42f, 0}, {0.12f, 0.58f, 0.12f}, 1},
        {4, {0.32f, 1.42f, 0}, {0.12f, 0.58f, 0.12f}, 1}, {5, {-0.12f, 0.5f, 0}, {0.15f, 0.95f, 0.15f}, 2},
        {6, {0.12f, 0.5f, 0}, {0.15f, 0.95f, 0.15f}, 2},
    };
    SourceBuilder::Vertices vertices;
    std::vector<uint32_t> indices;
    for (const Part& part : parts) {
        size_t first = vertices.uv0.size();
        bvmodel::AppendBox(vertices, indices, part.centre, part.size);
        for (size_t i = first; i < vertices.uv0.size(); i += 2) {
            vertices.uv0[i] = (part.cell % 2) * 0.5f + 0.05f + vertices.uv0[i] * 0.4f;
            vertices.uv0[i + 1] = (part.cell / 2) * 0.5f + 0.05f + vertices.uv0[i + 1] * 0.4f;
        }
        size_t count = (vertices.uv0.size() - first) / 2;
        for (size_t v = 0; v < count; ++v) {
            vertices.joints.insert(vertices.joints.end(), {static_cast<uint8_t>(part.joint), 0, 0, 0});
            vertices.weights.insert(vertices.weights.end(), {1.0f, 0.0f, 0.0f, 0.0f});
        }
    }
    int mesh = source.AddMesh("body", root, vertices, {{indices, material}}, joints);
    (void)mesh;

    tinygltf::Value::Object bounds;
    bounds["MinPosition"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(tinygltf::Value::Array{
        tinygltf::Value(-0.5), tinygltf::Value(0.0), tinygltf::Value(-0.3)})});
    bounds["MaxPosition"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(tinygltf::Value::Array{
        tinygltf::Value(0.5), tinygltf::Value(2.15), tinygltf::Value(0.3)})});

    // idle: two seconds of breathing and a slow arm sway.
    int idle = source.AddAnimation(
        "idle", {
                    {spine, "rotation", {0, 1, 2},
                     Quaternions({AxisAngle(1, 0, 0, 0), AxisAngle(1, 0, 0, 4), AxisAngle(1, 0, 0, 0)})},
                    {armL, "rotation", {0, 1, 2},
                     Quaternions({AxisAngle(0, 0, 1, -4), AxisAngle(0, 0, 1, -9), AxisAngle(0, 0, 1, -4)})},
                    {armR, "rotation", {0, 1, 2},
                     Quaternions({AxisAngle(0, 0, 1, 4), AxisAngle(0, 0, 1, 9), AxisAngle(0, 0, 1, 4)})},
                    {hips, "translation", {0, 1, 2}, {0, 1.0f, 0, 0, 0.98f, 0, 0, 1.0f, 0}},
                });
    // walk: a one-second stride, legs and arms swinging opposite.
    const std::vector<float> times = {0, 0.25f, 0.5f, 0.75f, 1.0f};
    auto swing = [&](float degrees) {
        return Quaternions({AxisAngle(1, 0, 0, degrees), AxisAngle(1, 0, 0, 0), AxisAngle(1, 0, 0, -degrees),
                            AxisAngle(1, 0, 0, 0), AxisAngle(1, 0, 0, degrees)});
    };
    int walk = source.AddAnimation(
        "walk", {
                    {legL, "rotation", times, swing(30)},
                    {legR, "rotation", times, swing(-30)},
                    {armL, "rotation", times, swing(-25)},
                    {armR, "rotation", times, swing(25)},
                    {hips, "translation", times, {0, 1.0f, 0, 0, 1.04f, 0, 0, 1.0f, 0, 0, 1.04f, 0, 0, 1.0f, 0}},
                });
    for (int animation : {idle, walk}) {
        tinygltf::Value::Object data = bounds;
        data["qmStartTime"] = tinygltf::Value(0.0);
        SourceBuilder::SetExtendedData(source.model.animations[animation].extras, data);
    }
    return Save(source, dir, "character");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bvmodeldemo OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    mkdir(out.c_str(), 0755);
    if (!WriteProp(out + "/prop") || !WriteCharacter(out + "/character")) {
        return 1;
    }
    return 0;
}
