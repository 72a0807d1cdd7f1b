// bvtex: converts a PNG image into a ".tex" texture, or lists one.
//   bvtex [--format dxt1|dxt5|argb|xrgb|l8] input.png output.tex
//   bvtex --list FILE.tex
// DXT1 is the default. Exit status 0 on success, 1 on failure.
//
// A texture is listed only after the engine's own check of it passes
// (qmTexture::ParseTexFile); a refused texture gets the engine's report.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check/EngineCheck.h"
#include "pak/PakWriter.h"
#include "pak/SourceTool.h"
#include "render/qmTexture.h"
#include "tex/TexWriter.h"

namespace {

int List(const char* path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!bvtools::ReadWholeFile(path, &bytes, &error)) {
        std::fprintf(stderr, "bvtex: %s\n", error.c_str());
        return 1;
    }
    qmTexFileInfo info{};
    std::string report;
    if (!bvtools::RunEngineCheck([&] { return qmTexture::ParseTexFile(bytes.data(), bytes.size(), info, path); },
                                 &report)) {
        std::fputs(report.c_str(), stderr);
        return 1;
    }
    std::printf("%s: pixel format %u, %u x %u, %llu image bytes in a %u-byte LZ container\n", path, info.pixelFormat,
                info.width, info.height,
                static_cast<unsigned long long>(qmTexture::CalcImageSize(info.pixelFormat, info.width, info.height)),
                info.containerSize);
    return 0;
}

int Run(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--list") == 0)
        return List(argv[2]);
    bvtex::Format format = bvtex::kFormatDXT1;
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--format") == 0) {
        if (!bvtex::ParseFormat(argv[arg + 1], format)) {
            std::fprintf(stderr, "bvtex: unknown format '%s'\n", argv[arg + 1]);
            return 1;
        }
        arg += 2;
    }
    if (argc - arg != 2) {
        std::fprintf(stderr,
                     "usage: bvtex [--format dxt1|dxt5|argb|xrgb|l8] input.png output.tex\n"
                     "       bvtex --list FILE.tex\n");
        return 1;
    }
    std::string error;
    if (!bvtex::ConvertPngToTex(argv[arg], argv[arg + 1], format, &error)) {
        std::fprintf(stderr, "bvtex: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return bvtools::RunToolMain("bvtex", [&] { return Run(argc, argv); });
}
