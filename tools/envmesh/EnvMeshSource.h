// glTF sources (.gltf with its buffers and PNG images beside it, or .glb)
// turned into an environment mesh (EnvMeshWriter.h).
//
// - Every triangle primitive of every mesh reached from the scene (the
//   default scene, else scene 0, else every root node) becomes one mesh of
//   the model, in node order, with the node's world transform applied
//   (normals by its inverse transpose, tangents by its rotation part).
// - Vertex flags from the attributes present: TEXCOORD_0 texture
//   coordinates, NORMAL normals, TANGENT (with NORMAL) tangent frames,
//   TEXCOORD_1 lightmap coordinates. NORMAL and TEXCOORD_1 without
//   TEXCOORD_0 is refused as the engine refuses it.
// - Triangles are written with their winding reversed: glTF fronts turn
//   counter-clockwise as the engine draws them, and the environment render
//   object culls clockwise triangles. A mirroring node transform keeps the
//   winding.
// - All primitives share one texture list, so they must use one material
//   (or none). Its base colour texture becomes the diffuse texture (channel
//   0x2), else a 4 x 4 texture of its base colour factor (white without a
//   material); its emissive texture becomes the glow texture (channel 0x800).
//   Images are PNG (a uri beside the source, a data uri, or a buffer view),
//   sides multiples of 4 and at most 16384; fully opaque images are stored
//   DXT1, others DXT5, one level.
#pragma once

#include <string>
#include <vector>

#include "envmesh/EnvMeshWriter.h"

namespace tinygltf {
class Model;
}

namespace bvenvmesh {

// A loaded glTF model (images as RGBA8 or still encoded) -> Model. baseDir
// names the folder of uri images.
bool ConvertModel(const tinygltf::Model& source, const std::string& baseDir, const std::string& name, Model& out,
                  std::string& error);

// Reads the file (.glb by its extension, else .gltf) and converts it.
bool ConvertFile(const std::string& path, const std::string& name, Model& out, std::string& error);

}  // namespace bvenvmesh
