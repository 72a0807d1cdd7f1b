// Writes model files (".gr2": binary glTF with the extras the model runtime
// reads) from glTF sources, and lists them.
//
// A source is a glTF 2.0 scene (.gltf with its .bin files and PNG textures)
// using these extras, all checked here:
// - images: "qmEncoding" "S3TC" (default) or "raw"; "qmSubFormat" 1 (DXT1)
//   or 3 (DXT5; the default for a PNG with alpha below 255). S3TC textures
//   get every mip level down to 4 x 4 pixels (sides must be multiples of 4);
//   raw ones one level of B, G, R, A bytes. The image's name (else its file
//   name) is the texture's name.
// - materials: "qmMaps" [{"usage": U, "texture": T} | {"usage": U, "material": M}]
//   with U one of "color", "Diffuse color", "Normal map", "Bump", "Specular
//   Color", "Specular Level", "Self-Illumination", "Mat. <n>".
// - meshes, materials, animations: "qmExtendedData" {...}: "typeName" text,
//   "qmStartTime" a number, "VertexTransform_4x3" 12 numbers,
//   "MinPosition[<n>]"/"MaxPosition[<n>]" 3 numbers (animations: one point,
//   [[x, y, z]]), and on meshes "qmProperties" {"tracks": [{"type": n,
//   "name": text, "times": [...], "values": [bytes...] | "strings": [...]}]},
//   packed into the property-track block.
// The written file is read back through the model runtime before it is
// accepted, so a file the runtime refuses is never written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tinygltf {
class Model;
}

namespace bvmodel {

// glTF source file -> model file bytes. False with a message naming the fault.
bool WriteModelFromFile(const std::string& gltfPath, std::vector<uint8_t>& out, std::string& error);

// A source already in memory. Images either carry RGBA8 pixels (image,
// width, height, component 4) or a uri of a PNG below baseDir.
bool WriteModel(const tinygltf::Model& source, const std::string& baseDir, std::vector<uint8_t>& out,
                std::string& error);

// Packs property tracks into the block layout: u32 count, then per track
// (4-byte aligned) type, name, key count, padding, key times, value length,
// values, padding.
struct PropertyTrack {
    uint8_t type = 0;
    std::string name;
    std::vector<float> times;
    std::vector<uint8_t> values;
};
bool PackPropertyTracks(const std::vector<PropertyTrack>& tracks, std::vector<uint8_t>& out, std::string& error);

// A readable summary of a model file, as the runtime reads it; false (with the
// runtime's message) when it refuses the file.
bool ListModel(const std::vector<uint8_t>& file, std::string& text, std::string& error);

}  // namespace bvmodel
