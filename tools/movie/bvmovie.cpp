// bvmovie: writes the demo clip, OUT.ivf (VP8) and its soundtrack OUT.mp3, or
// only the clip to FILE.
//
//   bvmovie demo OUT
//   bvmovie ivf FILE
#include <cstdio>
#include <string>
#include <vector>

#include "movie/MovieWriter.h"

namespace {

// Writes the bytes to path and fails if the file cannot be opened, if fwrite stores fewer bytes
// than asked, or if fclose fails. The close result matters because buffered bytes are only flushed
// there.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    // Any argument count other than two leaves mode empty, so the command falls through to the
    // usage text and exits with status 2.
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "demo" && mode != "ivf") {
        std::fprintf(stderr, "usage: bvmovie demo OUT   (writes OUT.ivf and OUT.mp3)\n       bvmovie ivf FILE\n");
        return 2;
    }
    std::vector<uint8_t> ivf, mp3;
    std::string error;
    // Both the clip and its soundtrack are made in either mode; only the writing step below
    // differs.
    if (!bvtools::MakeDemoClip(ivf, mp3, error)) {
        std::fprintf(stderr, "bvmovie: %s\n", error.c_str());
        return 1;
    }
    const std::string out = argv[2];
    if (mode == "ivf") {
        if (WriteFile(out, ivf))
            return 0;
        std::fprintf(stderr, "bvmovie: cannot write %s\n", out.c_str());
        return 1;
    }
    // Demo mode appends the two extensions to OUT, so an OUT of clip writes clip.ivf and then
    // clip.mp3, stopping at the first file that cannot be written.
    for (const auto& [path, bytes] : {std::pair{out + ".ivf", &ivf}, std::pair{out + ".mp3", &mp3}}) {
        if (!WriteFile(path, *bytes)) {
            std::fprintf(stderr, "bvmovie: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
