// bvtex: converts a PNG image into a ".tex" texture.
//   bvtex [--format dxt1|dxt5|argb|xrgb|l8] input.png output.tex
// DXT1 is the default. Exit status 0 on success, 1 on failure.
#include <cstdio>
#include <cstring>
#include <string>

#include "tex/TexWriter.h"

int main(int argc, char** argv)
{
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
        std::fprintf(stderr, "usage: bvtex [--format dxt1|dxt5|argb|xrgb|l8] input.png output.tex\n");
        return 1;
    }
    std::string error;
    if (!bvtex::ConvertPngToTex(argv[arg], argv[arg + 1], format, &error)) {
        std::fprintf(stderr, "bvtex: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
