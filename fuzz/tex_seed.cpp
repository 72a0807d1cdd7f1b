// Writes a small ".tex" seed for tex_fuzz with the texture writer: a
// gradient image of the given format and size (the demo PNGs are far too
// large to fuzz well).
//
//   tex_seed dxt1|dxt5|argb|xrgb|l8 WIDTH HEIGHT OUT.tex
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tex/TexWriter.h"

int main(int argc, char** argv)
{
    bvtex::Format format;
    const long width = argc == 5 ? std::strtol(argv[2], nullptr, 10) : 0;
    const long height = argc == 5 ? std::strtol(argv[3], nullptr, 10) : 0;
    if (argc != 5 || !bvtex::ParseFormat(argv[1], format) || width <= 0 || height <= 0 || width > 256 ||
        height > 256) {
        std::fprintf(stderr, "usage: tex_seed dxt1|dxt5|argb|xrgb|l8 WIDTH HEIGHT OUT.tex (sizes 1..256)\n");
        return 1;
    }
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>((i / 4) * 3 + (i % 4) * 64);
    std::vector<uint8_t> tex;
    std::string error;
    if (!bvtex::EncodeTex(rgba.data(), static_cast<uint32_t>(width), static_cast<uint32_t>(height), format, tex,
                          &error)) {
        std::fprintf(stderr, "tex_seed: %s\n", error.c_str());
        return 1;
    }
    std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(tex.data()), static_cast<std::streamsize>(tex.size()));
    if (!out) {
        std::fprintf(stderr, "tex_seed: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
