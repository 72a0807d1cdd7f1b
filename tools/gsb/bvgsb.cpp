// bvgsb: compiles the text source of a game-state table into a .gsb file, or
// lists a .gsb file as source text.
//
//   bvgsb SOURCE.txt OUT.gsb
//   bvgsb --list FILE.gsb
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gsb/GsbWriter.h"
#include "pak/PakWriter.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bvgsb SOURCE.txt OUT.gsb\n       bvgsb --list FILE.gsb\n");
        return 2;
    }
    const bool list = strcmp(argv[1], "--list") == 0;
    const char* input = list ? argv[2] : argv[1];
    std::vector<uint8_t> bytes;
    std::string error;
    if (!bvtools::ReadWholeFile(input, &bytes, &error)) {
        fprintf(stderr, "bvgsb: %s\n", error.c_str());
        return 1;
    }
    std::vector<bvtools::GsbState> states;
    if (list) {
        if (!bvtools::ReadGsb(bytes.data(), bytes.size(), &states, &error)) {
            fprintf(stderr, "bvgsb: %s: %s\n", input, error.c_str());
            return 1;
        }
        fputs(bvtools::FormatGsbSource(states).c_str(), stdout);
        return 0;
    }
    std::vector<uint8_t> table;
    if (!bvtools::ParseGsbSource(std::string(bytes.begin(), bytes.end()), &states, &error) ||
        !bvtools::BuildGsb(states, &table, &error)) {
        fprintf(stderr, "bvgsb: %s: %s\n", input, error.c_str());
        return 1;
    }
    if (!bvtools::WriteWholeFile(argv[2], table, &error)) {
        fprintf(stderr, "bvgsb: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
