// Writes a groove_fuzz seed: u32 groove set size, u32 tile stream size, the
// groove set, the tile tree. From a groove description (the demo level's)
// or, with "tiny", two grooves of one small image each.
//   bv_fuzz_groove_seed DESCRIPTION.txt|tiny OUT
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "groove/GrooveWriter.h"
#include "pak/PakWriter.h"

namespace {

// Tiny builds the grooves and layers in memory and hands them to BuildGrooveFiles, so it fills the
// same Output that the description path fills.
bool Tiny(bvgroove::Output& out, std::string* error)
{
    bvgroove::SetHeader header;
    std::vector<bvgroove::Groove> grooves(2);
    // The first groove gets a parallax of 0.5 on x and a depth of 20; the second keeps the default
    // parallax and depth but gets format 5.
    grooves[0].name = "far", grooves[0].parallaxX = 0.5f, grooves[0].depth = 20.0f;
    grooves[1].name = "main", grooves[1].format = 5;
    std::vector<bvgroove::Layer> layers(2);
    for (uint32_t i = 0; i < 2; ++i) {
        layers[i].groove = i;
        // Each layer is 2 * 62 + 10 = 134 pixels wide and 70 high, so it holds 134 * 70 * 4 =
        // 37520 RGBA bytes.
        layers[i].width = 2 * 62 + 10, layers[i].height = 70;
        layers[i].rgba.assign(size_t(layers[i].width) * layers[i].height * 4, 0);
        // Every fourth byte (p % 4 == 3) is alpha, fixed at 255. The other bytes take p * 13 + i
        // truncated to a byte, so the two layers' colour bytes differ by one: byte 1 is 13 in
        // layer 0 and 14 in layer 1.
        for (size_t p = 0; p < layers[i].rgba.size(); ++p)
            layers[i].rgba[p] = static_cast<uint8_t>(p % 4 == 3 ? 255 : p * 13 + i);
    }
    return bvgroove::BuildGrooveFiles(header, grooves, layers, out, error, 2);
}

// Appends v low byte first, so 0x01020304 becomes 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bv_fuzz_groove_seed DESCRIPTION.txt|tiny OUT\n");
        return 2;
    }
    bvgroove::Output out;
    std::string error;
    // Only the exact argument "tiny" picks the built-in set; any other argument is read as a
    // description path.
    const bool built = std::string(argv[1]) == "tiny" ? Tiny(out, &error)
                                                      : bvgroove::BuildFromDescription(argv[1], out, &error);
    if (!built) {
        std::fprintf(stderr, "bv_fuzz_groove_seed: %s\n", error.c_str());
        return 1;
    }
    std::vector<uint8_t> seed;
    // The seed carries only the tile stream's size, not its bytes, so the fuzzer checks tile
    // offsets against that size alone.
    PutU32(seed, static_cast<uint32_t>(out.grooveSet.size()));
    PutU32(seed, static_cast<uint32_t>(out.tileStream.size()));
    seed.insert(seed.end(), out.grooveSet.begin(), out.grooveSet.end());
    seed.insert(seed.end(), out.tileTree.begin(), out.tileTree.end());
    if (!bvtools::WriteWholeFile(argv[2], seed, &error)) {
        std::fprintf(stderr, "bv_fuzz_groove_seed: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
