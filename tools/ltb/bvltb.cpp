// bvltb: compiles the text source of a string table into an .ltb file.
//
//   bvltb SOURCE.txt OUT.ltb
#include <cstdio>
#include <string>
#include <vector>

#include "ltb/LtbWriter.h"
#include "pak/PakWriter.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bvltb SOURCE.txt OUT.ltb\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!bvtools::ReadWholeFile(argv[1], &bytes, &error)) {
        fprintf(stderr, "bvltb: %s\n", error.c_str());
        return 1;
    }
    bvtools::LtbTable table;
    if (!bvtools::ParseLtbSource(std::string(bytes.begin(), bytes.end()), &table, &error)) {
        fprintf(stderr, "bvltb: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!bvtools::WriteWholeFile(argv[2], bvtools::BuildLtb(table), &error)) {
        fprintf(stderr, "bvltb: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
