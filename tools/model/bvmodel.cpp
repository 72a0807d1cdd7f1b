// bvmodel: glTF source -> model file (.gr2), and --list to print one.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/ModelWriter.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: bvmodel SOURCE.gltf OUT.gr2   write a model file\n"
                 "       bvmodel --list FILE.gr2       print a model file\n");
    return 2;
}

bool ReadFile(const char* path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--list") == 0) {
        std::vector<uint8_t> bytes;
        if (!ReadFile(argv[2], bytes)) {
            std::fprintf(stderr, "bvmodel: cannot read %s\n", argv[2]);
            return 1;
        }
        if (bytes.size() > 0x7FFFFFFFu) {
            std::fprintf(stderr, "bvmodel: %s is too large\n", argv[2]);
            return 1;
        }
        std::string text, error;
        if (!bvmodel::ListModel(bytes, text, error)) {
            std::fprintf(stderr, "bvmodel: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    if (argc != 3 || argv[1][0] == '-') {
        return Usage();
    }
    std::vector<uint8_t> out;
    std::string error;
    if (!bvmodel::WriteModelFromFile(argv[1], out, error)) {
        std::fprintf(stderr, "bvmodel: %s\n", error.c_str());
        return 1;
    }
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file) {
        std::fprintf(stderr, "bvmodel: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
