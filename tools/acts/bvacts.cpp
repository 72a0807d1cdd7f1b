// bvacts: compiles the text source of a button configuration into an .acts
// file, or lists an .acts file as source text.
//
//   bvacts SOURCE.txt OUT.acts
//   bvacts --list FILE.acts
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "acts/ActsWriter.h"
#include "pak/PakWriter.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bvacts SOURCE.txt OUT.acts\n       bvacts --list FILE.acts\n");
        return 2;
    }
    const bool list = strcmp(argv[1], "--list") == 0;
    const char* input = list ? argv[2] : argv[1];
    std::vector<uint8_t> bytes;
    std::string error;
    if (!bvtools::ReadWholeFile(input, &bytes, &error)) {
        fprintf(stderr, "bvacts: %s\n", error.c_str());
        return 1;
    }
    bvtools::ActsConfig config;
    if (list) {
        if (!bvtools::ReadActs(bytes.data(), bytes.size(), &config, &error)) {
            fprintf(stderr, "bvacts: %s: %s\n", input, error.c_str());
            return 1;
        }
        fputs(bvtools::FormatActsSource(config).c_str(), stdout);
        return 0;
    }
    if (!bvtools::ParseActsSource(std::string(bytes.begin(), bytes.end()), &config, &error)) {
        fprintf(stderr, "bvacts: %s: %s\n", input, error.c_str());
        return 1;
    }
    if (!bvtools::WriteWholeFile(argv[2], bvtools::BuildActs(config), &error)) {
        fprintf(stderr, "bvacts: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
