// Writes an envmesh_fuzz seed: the texture list or the model file of an
// environment mesh written from a glTF source by the writer.
//   bv_fuzz_envmesh_seed SOURCE.gltf ibf|qmmdl OUT
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "envmesh/EnvMeshSource.h"
#include "envmesh/EnvMeshWriter.h"
#include "pak/PakWriter.h"

int main(int argc, char** argv)
{
    if (argc != 4 || (std::strcmp(argv[2], "ibf") != 0 && std::strcmp(argv[2], "qmmdl") != 0)) {
        std::fprintf(stderr, "usage: bv_fuzz_envmesh_seed SOURCE.gltf ibf|qmmdl OUT\n");
        return 2;
    }
    bvenvmesh::Model model;
    std::string error;
    if (!bvenvmesh::ConvertFile(argv[1], "seed", model, error)) {
        std::fprintf(stderr, "bv_fuzz_envmesh_seed: %s\n", error.c_str());
        return 1;
    }
    const std::vector<uint8_t> bytes = std::strcmp(argv[2], "ibf") == 0 ? bvenvmesh::WriteTextureList(model)
                                                                       : bvenvmesh::WriteModelFile(model);
    if (!bvtools::WriteWholeFile(argv[3], bytes, &error)) {
        std::fprintf(stderr, "bv_fuzz_envmesh_seed: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
