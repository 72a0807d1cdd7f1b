// bvenvmesh: turns a glTF source into an environment mesh (a texture list
// and a model file), or lists such files.
//   bvenvmesh [--name NAME] SOURCE.gltf|SOURCE.glb OUT    writes OUT.ibf and OUT.qmmdl
//   bvenvmesh --list FILE.ibf|FILE.qmmdl...
// The model name stored in the file is NAME, else OUT's file name. Exit
// status 0 on success, 1 on failure, 2 for a wrong command line.
//
// Written files and listed files pass the engine's own check first
// (qmEnvMeshFileMaster::CheckTextureList / CheckModel); a file the engine
// refuses gets the engine's report and is neither written nor listed.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check/EngineCheck.h"
#include "envmesh/EnvMeshSource.h"
#include "envmesh/EnvMeshWriter.h"
#include "pak/PakWriter.h"
#include "pak/SourceTool.h"
#include "render/qmEnvMeshFileMaster.h"

namespace {

// True when text ends with tail. A text shorter than tail gives false instead of a compare out of
// range, and an empty tail always matches.
bool EndsWith(const std::string& text, const char* tail)
{
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The engine's check of a file's bytes; prints the engine's report when it
// refuses them.
bool Check(const std::vector<uint8_t>& bytes, const std::string& path, bool model)
{
    // The size test runs first and || stops there, so a file it refuses never reaches the engine
    // check. Either test fills report, and the report is printed once.
    std::string report;
    if (!bvtools::FitsEngineSize(bytes.size(), path.c_str(), &report) ||
        !bvtools::RunEngineCheck(
            [&] {
                const u32 size = static_cast<u32>(bytes.size());
                return model ? qmEnvMeshFileMaster::CheckModel(bytes.data(), size, path.c_str())
                             : qmEnvMeshFileMaster::CheckTextureList(bytes.data(), size, path.c_str());
            },
            &report)) {
        std::fputs(report.c_str(), stderr);
        return false;
    }
    return true;
}

// Reads the file, picks the kind by extension, and runs the engine's check before any accessor
// reads the bytes, since the accessors take only the data pointer without a size. Returns 1 on any
// failure and 0 after printing.
int List(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!bvtools::ReadWholeFile(path, &bytes, &error)) {
        std::fprintf(stderr, "bvenvmesh: %s\n", error.c_str());
        return 1;
    }
    // Only the suffix of the file name decides which check and which listing apply.
    const bool model = EndsWith(path, ".qmmdl");
    if (!model && !EndsWith(path, ".ibf")) {
        std::fprintf(stderr, "bvenvmesh: %s is neither a .ibf nor a .qmmdl file\n", path.c_str());
        return 1;
    }
    if (!Check(bytes, path, model))
        return 1;
    if (!model) {
        const u32 count = qmEnvMeshFileMaster::GetTextureCount(bytes.data());
        std::printf("%s: %u textures\n", path.c_str(), count);
        for (u32 i = 0; i < count; ++i) {
            const qmEnvMeshFileMaster::TextureInfo t = qmEnvMeshFileMaster::GetTexture(bytes.data(), i);
            const u32 slot = qmEnvMeshFileMaster::GetChannelSlot(t.channelId);
            char where[32];
            // Channels that the engine maps to no slot are printed as not drawn instead of with a
            // slot number.
            if (slot == qmEnvMeshFileMaster::kSlotIgnored)
                std::snprintf(where, sizeof(where), "not drawn");
            else
                std::snprintf(where, sizeof(where), "slot %u", slot);
            std::printf("texture %u channel 0x%X (%s) %u x %u %s, %u bytes at %u\n", i,
                        static_cast<unsigned>(t.channelId), where, t.width, t.height, t.pixelFormat == 4 ? "DXT1" : "DXT5",
                        t.dataSize, t.dataOffset);
        }
        return 0;
    }
    const u32 count = qmEnvMeshFileMaster::GetMeshCount(bytes.data());
    std::printf("%s: model '%s', %u meshes\n", path.c_str(), qmEnvMeshFileMaster::GetModelName(bytes.data()), count);
    for (u32 m = 0; m < count; ++m) {
        const qmEnvMeshFileMaster::MeshInfo mesh = qmEnvMeshFileMaster::GetMesh(bytes.data(), m);
        std::printf("mesh %u flags 0x%X code %u format %d (stride %u) %u vertices at %u, %u indices at %u, box (%g %g "
                    "%g) .. (%g %g %g)\n",
                    m, mesh.vertexFlags, qmEnvMeshFileMaster::GetVertexCode(mesh.vertexFlags), mesh.vertexId, mesh.stride,
                    mesh.vertexCount, mesh.vertexOffset, mesh.indexCount, mesh.indexOffset, mesh.boxMin[0],
                    mesh.boxMin[1], mesh.boxMin[2], mesh.boxMax[0], mesh.boxMax[1], mesh.boxMax[2]);
    }
    return 0;
}

// Converts the source, encodes both files and checks both before writing either, so a source the
// engine would refuse leaves no new file behind.
int Write(const std::string& source, const std::string& out, std::string name)
{
    // Without --name, the stored name is the last part of OUT's path: "maps/level" gives "level",
    // and "level" stays "level".
    if (name.empty()) {
        const size_t slash = out.find_last_of('/');
        name = slash == std::string::npos ? out : out.substr(slash + 1);
    }
    bvenvmesh::Model model;
    std::string error;
    if (!bvenvmesh::ConvertFile(source, name, model, error)) {
        std::fprintf(stderr, "bvenvmesh: %s\n", error.c_str());
        return 1;
    }
    const std::vector<uint8_t> textures = bvenvmesh::WriteTextureList(model);
    const std::vector<uint8_t> meshes = bvenvmesh::WriteModelFile(model);
    const std::string ibfPath = out + ".ibf";
    const std::string modelPath = out + ".qmmdl";
    if (!Check(textures, ibfPath, false) || !Check(meshes, modelPath, true))
        return 1;
    // The texture list is written first, and the model file is written only after that succeeds.
    if (!bvtools::WriteWholeFile(ibfPath, textures, &error) || !bvtools::WriteWholeFile(modelPath, meshes, &error)) {
        std::fprintf(stderr, "bvenvmesh: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int Run(int argc, char** argv)
{
    // --list needs at least one file. Every file is listed even after one fails, and the status is
    // 1 if any of them failed. A bare "bvenvmesh --list" falls through to the usage text.
    if (argc >= 3 && std::strcmp(argv[1], "--list") == 0) {
        int status = 0;
        for (int i = 2; i < argc; ++i)
            status = List(argv[i]) != 0 ? 1 : status;
        return status;
    }
    int arg = 1;
    std::string name;
    // --name is recognised only directly after the program name, and exactly two operands must
    // follow: "--name X a.gltf out" has argc 5 and arg 3, which leaves 2.
    if (arg + 1 < argc && std::strcmp(argv[arg], "--name") == 0) {
        name = argv[arg + 1];
        arg += 2;
    }
    if (argc - arg != 2) {
        std::fprintf(stderr,
                     "usage: bvenvmesh [--name NAME] SOURCE.gltf|SOURCE.glb OUT   (writes OUT.ibf and OUT.qmmdl)\n"
                     "       bvenvmesh --list FILE.ibf|FILE.qmmdl...\n");
        return 2;
    }
    return Write(argv[arg], argv[arg + 1], name);
}

}  // namespace

int main(int argc, char** argv)
{
    return bvtools::RunToolMain("bvenvmesh", [&] { return Run(argc, argv); });
}
