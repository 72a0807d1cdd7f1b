// bvlz: packs files into LZ containers and unpacks them again.
//   bvlz c <input> <output> [chunk KiB]   compress into one container
//   bvlz d <input> <output>               decompress containers back to back
//   bvlz t <input>                        check containers back to back
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "lz/LzEncoder.h"
#include "qmLZBlock.h"

namespace {

// Replaces the contents of data with the whole file, read in 64 KiB pieces. fread returns 0 both
// at end of file and on an error, so the loop cannot tell them apart and ferror decides
// afterwards.
bool ReadFile(const char* path, std::vector<uint8_t>& data)
{
    FILE* f = fopen(path, "rb");
    if (f == nullptr) {
        fprintf(stderr, "bvlz: cannot open %s\n", path);
        return false;
    }
    data.clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) != 0)
        data.insert(data.end(), buffer, buffer + n);
    const bool ok = ferror(f) == 0;
    fclose(f);
    if (!ok)
        fprintf(stderr, "bvlz: cannot read %s\n", path);
    return ok;
}

bool WriteFile(const char* path, const std::vector<uint8_t>& data)
{
    FILE* f = fopen(path, "wb");
    if (f == nullptr) {
        fprintf(stderr, "bvlz: cannot create %s\n", path);
        return false;
    }
    // A short count means some bytes were not written.
    const bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose is checked as well, because buffered bytes are flushed at close and that flush can
    // fail even after every fwrite succeeded.
    if (fclose(f) != 0 || !ok) {
        fprintf(stderr, "bvlz: cannot write %s\n", path);
        return false;
    }
    return true;
}

// Decodes every container in the data, one after another.
bool DecodeAll(const std::vector<uint8_t>& data, std::vector<uint8_t>& out, size_t& containers)
{
    // Containers lie back to back, and each decoded container is appended after the previous one
    // in out. containers counts the ones decoded so far, so the error message can name the failing
    // container by its index and byte offset.
    size_t offset = 0;
    containers = 0;
    while (offset < data.size()) {
        // Validate the container before trusting its sizes for the output.
        qmLZContainer container;
        qmLZResult result = container.Open(&data[offset], data.size() - offset);
        if (result == QMLZ_OK) {
            const size_t base = out.size();
            // Space is made before decoding, so the decoder writes straight into the end of out.
            out.resize(base + container.GetDecompressedSize());
            result = qmLZDecodeContainer(&data[offset], data.size() - offset, out.data() + base,
                                         container.GetDecompressedSize());
        }
        if (result != QMLZ_OK) {
            fprintf(stderr, "bvlz: container %zu at offset %zu: %s\n", containers, offset, qmLZResultText(result));
            return false;
        }
        // The container's block size is the step to the next container in the input.
        offset += container.GetBlockSize();
        ++containers;
    }
    return true;
}

// Exit code 2 means bad arguments; the other failures return 1.
int Usage()
{
    fprintf(stderr,
            "usage: bvlz c <input> <output> [chunk KiB]\n"
            "       bvlz d <input> <output>\n"
            "       bvlz t <input>\n");
    return 2;
}

int Run(int argc, char** argv)
{
    // The mode must be exactly one character, so "cc" or an empty mode falls through to the usage
    // text.
    if (argc < 3 || strlen(argv[1]) != 1)
        return Usage();
    const char mode = argv[1][0];
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;

    if (mode == 'c' && (argc == 4 || argc == 5)) {
        bvlz::EncodeOptions options;
        if (argc == 5) {
            // Text that is not a number parses as 0 and is rejected below.
            const long kib = strtol(argv[4], nullptr, 10);
            // The range 1..1048576 KiB keeps chunkSize within 1024 B..1 GiB, which fits uint32_t.
            // For example, "64" gives 65536.
            if (kib <= 0 || kib > 1024 * 1024) {
                fprintf(stderr, "bvlz: bad chunk size %s\n", argv[4]);
                return 2;
            }
            options.chunkSize = static_cast<uint32_t>(kib) * 1024;
        }
        if (!ReadFile(argv[2], input))
            return 1;
        if (!bvlz::CompressContainer(input.data(), input.size(), output, options)) {
            // A chunk size of 0 cannot reach this point, so the message names only the two data
            // limits.
            fprintf(stderr, "bvlz: %s: cannot compress an empty file or one of 4 GiB or more\n", argv[2]);
            return 1;
        }
        printf("%s: %zu -> %zu bytes\n", argv[2], input.size(), output.size());
        return WriteFile(argv[3], output) ? 0 : 1;
    }
    // 't' decodes every container fully to check it, but writes nothing.
    if ((mode == 'd' && argc == 4) || (mode == 't' && argc == 3)) {
        if (!ReadFile(argv[2], input))
            return 1;
        size_t containers = 0;
        if (!DecodeAll(input, output, containers))
            return 1;
        if (mode == 't') {
            printf("%s: %zu container(s), %zu bytes\n", argv[2], containers, output.size());
            return 0;
        }
        return WriteFile(argv[3], output) ? 0 : 1;
    }
    return Usage();
}

}  // namespace

int main(int argc, char** argv)
{
    // No input may abort the tool: an escaping exception is an error.
    try {
        // Run returns 0, 1 or 2, and any exception ends with 1.
        return Run(argc, argv);
    } catch (const std::exception& e) {
        fprintf(stderr, "bvlz: internal error: %s\n", e.what());
    } catch (...) {
        fprintf(stderr, "bvlz: internal error\n");
    }
    return 1;
}
