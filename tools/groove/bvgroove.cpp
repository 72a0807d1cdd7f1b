// bvgroove: builds a level's groove files from a text description and PNG
// images.
//   bvgroove DESCRIPTION.txt SET.lgb TREE.lqb STREAM.ltb
// The files are written only once the engine's own checks of them pass
// (qmGrooveManager::CheckGrooveSet and CheckTileTrees, with the stream's
// size); files the engine would refuse get the engine's report instead.
// Exit status 0 on success, 1 on failure.
#include <cstdio>
#include <string>

#include "base/qmLittleEndian.h"
#include "check/EngineCheck.h"
#include "groove/GrooveWriter.h"
#include "pak/PakWriter.h"
#include "pak/SourceTool.h"
#include "render/qmGrooveManager.h"

namespace {

// The engine's checks of the three files; false with the engine's report.
bool EngineAccepts(const bvgroove::Output& out, std::string* report)
{
    if (!bvtools::FitsEngineSize(out.grooveSet.size(), "the groove set", report) ||
        !bvtools::FitsEngineSize(out.tileTree.size(), "the tile tree", report) ||
        !bvtools::FitsEngineSize(out.tileStream.size(), "the tile stream", report))
        return false;
    // The tree check marks each tree's nodes and tiles in scratch memory.
    bvtools::InitMiscHeap(out.tileTree.size());
    return bvtools::RunEngineCheck(
        [&] {
            if (!qmGrooveManager::CheckGrooveSet(out.grooveSet.data(), static_cast<u32>(out.grooveSet.size())))
                return false;
            return qmGrooveManager::CheckTileTrees(out.tileTree.data(), static_cast<u32>(out.tileTree.size()),
                                                   qmReadU32(out.grooveSet.data()),
                                                   static_cast<u32>(out.tileStream.size()));
        },
        report);
}

int Run(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: bvgroove DESCRIPTION.txt SET.lgb TREE.lqb STREAM.ltb\n");
        return 1;
    }
    bvgroove::Output out;
    std::string error;
    if (!bvgroove::BuildFromDescription(argv[1], out, &error)) {
        std::fprintf(stderr, "bvgroove: %s\n", error.c_str());
        return 1;
    }
    std::string report;
    if (!EngineAccepts(out, &report)) {
        std::fprintf(stderr, "bvgroove: %s: the engine refuses the files it describes:\n%s", argv[1], report.c_str());
        return 1;
    }
    if (!bvtools::WriteWholeFile(argv[2], out.grooveSet, &error) ||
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
