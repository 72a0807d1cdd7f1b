// bvpak: builds a package from folders of files, or lists one.
//
//   bvpak OUT.pak DIR [PREFIX=DIR ...]
//       Packs every file below DIR as "<package>:<relative path>", where the
//       package is OUT's file name without ".pak"; each PREFIX=DIR adds the
//       files below that DIR as "<PREFIX>:<relative path>".
//   bvpak --list FILE.pak
//       Prints the package's directory, once the engine's own check of the
//       package (qmManagedPackage::Validate) passes; a refused package gets
//       the engine's report.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check/EngineCheck.h"
#include "files/qmManagedPackage.h"
#include "pak/Lookup3.h"
#include "pak/PakReader.h"
#include "pak/PakWriter.h"
#include "pak/SourceTool.h"

namespace {

int Usage()
{
    fprintf(stderr,
            "usage: bvpak OUT.pak DIR [PREFIX=DIR ...]\n"
            "       bvpak --list FILE.pak\n");
    return 2;
}

int List(const char* path)
{
    std::vector<uint8_t> image;
    std::string error;
    if (!bvtools::ReadWholeFile(path, &image, &error)) {
        fprintf(stderr, "bvpak: %s\n", error.c_str());
        return 1;
    }
    std::string report;
    if (!bvtools::FitsEngineSize(image.size(), path, &report)) {
        fputs(report.c_str(), stderr);
        return 1;
    }
    // The check sorts the slots of an unordered directory, 16 bytes a file;
    // a directory has at most one file per 32 bytes.
    bvtools::InitMiscHeap(image.size() / 2);
    const u32 size = static_cast<u32>(image.size());
    if (!bvtools::RunEngineCheck([&] { return qmManagedPackage::Validate(image.data(), size, path); }, &report)) {
        fputs(report.c_str(), stderr);
        return 1;
    }
    bvtools::PakDirectory dir;
    if (!bvtools::ReadPakDirectory(image, &dir, &error)) {
        fprintf(stderr, "bvpak: %s: %s\n", path, error.c_str());
        return 1;
    }
    printf("%s: %zu bytes, data area at %u, %u files\n", path, image.size(), dir.dataOffset, dir.fileCount);
    printf("%-10s %-10s %-10s %s\n", "hash", "slot", "size", "name");
    for (const bvtools::PakDirEntry& e : dir.entries)
        printf("0x%08x %-10u %-10u %s\n", bvtools::NameHash(e.name), e.slotOffset, e.size, e.name.c_str());
    return 0;
}

int Run(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "--list") == 0)
        return List(argv[2]);
    if (argc < 3 || argv[1][0] == '-')
        return Usage();

    const std::string out = argv[1];
    bvtools::PakWriter writer;
    std::string error;
    if (!writer.AddFolder(argv[2], bvtools::PackageNameOf(out), &error)) {
        fprintf(stderr, "bvpak: %s\n", error.c_str());
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const char* eq = strchr(argv[i], '=');
        if (!eq || eq == argv[i] || eq[1] == '\0')
            return Usage();
        const std::string prefix(argv[i], static_cast<size_t>(eq - argv[i]));
        if (!writer.AddFolder(eq + 1, prefix, &error)) {
            fprintf(stderr, "bvpak: %s\n", error.c_str());
            return 1;
        }
    }
    if (!writer.Write(out, &error)) {
        fprintf(stderr, "bvpak: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return bvtools::RunToolMain("bvpak", [&] { return Run(argc, argv); });
}
