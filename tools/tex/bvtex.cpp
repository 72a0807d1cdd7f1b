// bvtex: converts a PNG image into a ".tex" texture, writes colour-grading
// tables, or lists a texture.
//   bvtex [--format dxt1|dxt5|argb|xrgb|l8] input.png output.tex
//   bvtex --lut STRIP.png OUT.tex                 table from a PNG strip
//   bvtex --lut-identity OUT.tex|OUT.png          the identity table
//   bvtex --lut-grade CONTRAST RED GREEN BLUE OUT.tex|OUT.png
//   bvtex --list FILE.tex
// DXT1 is the default. Tables written to a ".png" name are saved as the
// 1024 x 32 strip (tex/LutWriter.h). Exit status 0 on success, 1 on failure.
//
// A texture is listed only after the engine's own check of it passes
// (qmTexture::ParseTexFile); a refused texture gets the engine's report.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check/EngineCheck.h"
#include "pak/PakWriter.h"
#include "pak/SourceTool.h"
#include "render/qmTexture.h"
#include "tex/LutWriter.h"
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
    const unsigned long long imageBytes = qmTexture::CalcImageSize(info.pixelFormat, info.width, info.height);
    const uint32_t depth = bvtex::TexDepth(bytes.data(), bytes.size());
    if (depth > 1)
        std::printf("%s: pixel format %u, %u x %u x %u volume (slices stacked in %u x %u), %llu image bytes in a "
                    "%u-byte LZ container\n",
                    path, info.pixelFormat, info.width, info.height / depth, depth, info.width, info.height,
                    imageBytes, info.containerSize);
    else
        std::printf("%s: pixel format %u, %u x %u, %llu image bytes in a %u-byte LZ container\n", path,
                    info.pixelFormat, info.width, info.height, imageBytes, info.containerSize);
    return 0;
}

// A number argument of --lut-grade; false for anything that is not one whole.
bool ParseGradeValue(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

int Fail(const std::string& error)
{
    std::fprintf(stderr, "bvtex: %s\n", error.c_str());
    return 1;
}

int RunLut(int argc, char** argv)
{
    std::string error;
    const std::string command = argv[1];
    if (command == "--lut" && argc == 4)
        return bvtex::ConvertStripToLutTex(argv[2], argv[3], &error) ? 0 : Fail(error);
    if (command == "--lut-identity" && argc == 3)
        return bvtex::WriteLut(bvtex::IdentityLut(), argv[2], &error) ? 0 : Fail(error);
    if (command == "--lut-grade" && argc == 7) {
        double values[4];
        for (int i = 0; i < 4; ++i)
            if (!ParseGradeValue(argv[2 + i], values[i]))
                return Fail(std::string("'") + argv[2 + i] + "' is not a number");
        std::vector<uint8_t> table;
        if (!bvtex::GradedLut(values[0], values + 1, table, &error) || !bvtex::WriteLut(table, argv[6], &error))
            return Fail(error);
        return 0;
    }
    return Fail("usage: bvtex " + command +
                (command == "--lut"            ? " STRIP.png OUT.tex"
                 : command == "--lut-identity" ? " OUT.tex|OUT.png"
                                               : " CONTRAST RED GREEN BLUE OUT.tex|OUT.png"));
}

int Run(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--list") == 0)
        return List(argv[2]);
    if (argc >= 2 && (std::strcmp(argv[1], "--lut") == 0 || std::strcmp(argv[1], "--lut-identity") == 0 ||
                      std::strcmp(argv[1], "--lut-grade") == 0))
        return RunLut(argc, argv);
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
                     "       bvtex --lut STRIP.png OUT.tex\n"
                     "       bvtex --lut-identity OUT.tex|OUT.png\n"
                     "       bvtex --lut-grade CONTRAST RED GREEN BLUE OUT.tex|OUT.png\n"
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
