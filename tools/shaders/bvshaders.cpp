// bvshaders: the shader build and the live shader update.
//
//   bvshaders build SOURCE_DIR OUT_DIR
//       writes every shader file and initstrings.bin into OUT_DIR (packed into
//       _qmshaders.pak by bvpak afterwards).
//   bvshaders update SOURCE_DIR DATA_DIR
//       rebuilds the shaders and writes those that differ from what the
//       running game has (the loose copy from an earlier update, else the one
//       in DATA_DIR/_qmshaders.pak) as loose files DATA_DIR/_qmshaders/<file>,
//       lists them in DATA_DIR/shaderupdate.sub and touches
//       DATA_DIR/shaderupdate.mtime, which the game polls every 3 seconds.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pak/PakReader.h"
#include "pak/PakWriter.h"
#include "pak/SourceTool.h"
#include "shaders/ShaderBuild.h"

namespace {

// Runs the two shader commands. Build writes every file that BuildShaders produces into a folder.
// Update rebuilds the shaders and compares each one with the game's current copy, looking first in
// the loose folder and then in the package that PackagedFiles reads. It writes only the differing
// files, then writes the change list and, last, the timestamp file. kPackage serves as the package
// name passed to BuildShaders, the name of the loose folder and the prefix of the paths in the
// change list.
const char* kPackage = "_qmshaders";

// Exit status 2 marks a wrong command line, kept apart from the 1 returned for build or write
// failures.
int Usage()
{
    std::fprintf(stderr,
                 "usage: bvshaders build SOURCE_DIR OUT_DIR\n"
                 "       bvshaders update SOURCE_DIR DATA_DIR\n");
    return 2;
}

int Build(const std::string& sourceDir, const std::string& outDir)
{
    bvshaders::ShaderBuildResult result;
    std::string error;
    if (!bvshaders::BuildShaders(sourceDir, kPackage, &result, &error)) {
        std::fprintf(stderr, "bvshaders: %s\n", error.c_str());
        return 1;
    }
    // The directory error is not reported here; if the folder is still missing, the first
    // WriteWholeFile fails and its message is printed instead.
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    for (const auto& file : result.files) {
        if (!bvtools::WriteWholeFile(outDir + "/" + file.first, file.second, &error)) {
            std::fprintf(stderr, "bvshaders: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

// The packaged files by file name (without the package part).
std::map<std::string, std::vector<uint8_t>> PackagedFiles(const std::string& pakPath)
{
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<uint8_t> image;
    bvtools::PakDirectory directory;
    std::string error;
    // An unreadable or malformed package yields an empty map, so every shader without a loose copy
    // is then reported as new.
    if (!bvtools::ReadWholeFile(pakPath, &image, &error) || !bvtools::ReadPakDirectory(image, &directory, &error))
        return files;
    const std::string prefix = std::string(kPackage) + ":";
    for (const bvtools::PakDirEntry& entry : directory.entries) {
        // Only entries of this package count; "_qmshaders:basic.vs" is stored under "basic.vs",
        // the same key form as result.files.
        if (entry.name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const uint8_t* data = image.data() + entry.DataOffset(directory.dataOffset);
        files[entry.name.substr(prefix.size())] = std::vector<uint8_t>(data, data + entry.size);
    }
    return files;
}

int Update(const std::string& sourceDir, const std::string& dataDir)
{
    bvshaders::ShaderBuildResult result;
    std::string error;
    if (!bvshaders::BuildShaders(sourceDir, kPackage, &result, &error)) {
        std::fprintf(stderr, "bvshaders: %s\n", error.c_str());
        return 1;
    }
    const std::map<std::string, std::vector<uint8_t>> packaged = PackagedFiles(dataDir + "/" + kPackage + ".pak");
    const std::string looseDir = dataDir + "/" + kPackage;
    std::error_code ec;
    std::filesystem::create_directories(looseDir, ec);

    std::vector<std::string> changed;
    for (const auto& file : result.files) {
        // The program list takes no part in the live update; only shader files are compared.
        if (file.first == "initstrings.bin")
            continue;
        std::vector<uint8_t> current;
        std::string ignored;
        // A loose copy from an earlier update is what the game now runs, so it takes precedence
        // over the packaged copy.
        if (!bvtools::ReadWholeFile(looseDir + "/" + file.first, &current, &ignored)) {
            auto found = packaged.find(file.first);
            // A file found in neither place has nothing the game could reload, so it is skipped
            // rather than written loose.
            if (found == packaged.end()) {
                std::printf("bvshaders: %s is new; it takes effect with the next package build\n",
                            file.first.c_str());
                continue;
            }
            current = found->second;
        }
        if (current == file.second)
            continue;
        if (!bvtools::WriteWholeFile(looseDir + "/" + file.first, file.second, &error)) {
            std::fprintf(stderr, "bvshaders: %s\n", error.c_str());
            return 1;
        }
        changed.push_back(std::string(kPackage) + "/" + file.first);
    }
    if (changed.empty()) {
        std::printf("bvshaders: no shader changed\n");
        return 0;
    }
    std::vector<uint8_t> list;
    // shaderupdate.sub is a little-endian u32 count followed by each path and a terminating zero
    // byte; two changes give the bytes 02 00 00 00 and then both strings.
    const uint32_t count = static_cast<uint32_t>(changed.size());
    for (int i = 0; i < 4; ++i)
        list.push_back(static_cast<uint8_t>(count >> (8 * i)));
    for (const std::string& path : changed) {
        list.insert(list.end(), path.begin(), path.end());
        list.push_back(0);
        std::printf("bvshaders: %s\n", path.c_str());
    }
    const std::string stamp =
        std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "\n";
    // The list is written before the stamp, so by the time shaderupdate.mtime changes, the list it
    // announces is complete; the || stops at the first failed write.
    if (!bvtools::WriteWholeFile(dataDir + "/shaderupdate.sub", list, &error) ||
        !bvtools::WriteWholeFile(dataDir + "/shaderupdate.mtime", std::vector<uint8_t>(stamp.begin(), stamp.end()),
                                 &error)) {
        std::fprintf(stderr, "bvshaders: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int Run(int argc, char** argv)
{
    // Both commands take exactly two folder arguments; any other count or an unknown command
    // prints the usage.
    if (argc != 4)
        return Usage();
    const std::string command = argv[1];
    if (command == "build")
        return Build(argv[2], argv[3]);
    if (command == "update")
        return Update(argv[2], argv[3]);
    return Usage();
}

}  // namespace

int main(int argc, char** argv)
{
    return bvtools::RunToolMain("bvshaders", [&] { return Run(argc, argv); });
}
