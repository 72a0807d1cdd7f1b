// bvspline: compiles the text source of a spline into a spline record, or
// lists a record.
//
//   bvspline SOURCE.txt OUT.spl
//   bvspline --list FILE.spl
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pak/PakWriter.h"
#include "spline/SplineWriter.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bvspline SOURCE.txt OUT.spl\n       bvspline --list FILE.spl\n");
        return 2;
    }
    const bool list = strcmp(argv[1], "--list") == 0;
    const char* input = list ? argv[2] : argv[1];
    std::vector<uint8_t> bytes;
    std::string error;
    if (!bvtools::ReadWholeFile(input, &bytes, &error)) {
        fprintf(stderr, "bvspline: %s\n", error.c_str());
        return 1;
    }
    bvtools::SplineRecord record;
    if (list) {
        if (!bvtools::ReadSplineRecord(bytes.data(), bytes.size(), &record, &error)) {
            fprintf(stderr, "bvspline: %s: %s\n", input, error.c_str());
            return 1;
        }
        fputs(bvtools::FormatSplineRecord(record).c_str(), stdout);
        return 0;
    }
    if (!bvtools::ParseSplineSource(std::string(bytes.begin(), bytes.end()), &record, &error)) {
        fprintf(stderr, "bvspline: %s: %s\n", input, error.c_str());
        return 1;
    }
    if (!bvtools::WriteWholeFile(argv[2], bvtools::BuildSplineRecord(record), &error)) {
        fprintf(stderr, "bvspline: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
