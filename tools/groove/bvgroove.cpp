// bvgroove: builds a level's groove files from a text description and PNG
// images.
//   bvgroove DESCRIPTION.txt SET.lgb TREE.lqb STREAM.ltb
// Exit status 0 on success, 1 on failure.
#include <cstdio>
#include <string>

#include "groove/GrooveWriter.h"
#include "pak/PakWriter.h"
#include "pak/SourceTool.h"

namespace {

int Run(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: bvgroove DESCRIPTION.txt SET.lgb TREE.lqb STREAM.ltb\n");
        return 1;
    }
    bvgroove::Output out;
    std::string error;
    if (!bvgroove::BuildFromDescription(argv[1], out, &error) ||
        !bvtools::WriteWholeFile(argv[2], out.grooveSet, &error) ||
        !bvtools::WriteWholeFile(argv[3], out.tileTree, &error) ||
        !bvtools::WriteWholeFile(argv[4], out.tileStream, &error)) {
        std::fprintf(stderr, "bvgroove: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return bvtools::RunToolMain("bvgroove", [&] { return Run(argc, argv); });
}
