// bvnav: builds a level's navigation file from its collision triangles, or
// lists a navigation file.
//
//   bvnav COLLISION OUT.nav     COLLISION: the level's .clb.txt source or a
//                               compiled .clb set
//   bvnav --list FILE.nav
//
// A file is written, and listed, only once the engine's own reader accepts it
// (NavigationFile::BuildMesh, as the level loads it); a refused file gets the
// engine's report.
#include <cstring>

#include <DetourNavMesh.h>

#include "check/EngineCheck.h"
#include "clb/ClbWriter.h"
#include "game/NavigationFile.h"
#include "nav/NavWriter.h"
#include "pak/SourceTool.h"

namespace {

bool EngineAccepts(const uint8_t* data, size_t size, const char* path, std::string* report)
{
    if (!bvtools::FitsEngineSize(size, path, report))
        return false;
    return bvtools::RunEngineCheck(
        [&] {
            dtNavMesh* mesh = NavigationFile::BuildMesh(data, static_cast<u32>(size));
            dtFreeNavMesh(mesh);
            return mesh != nullptr;
        },
        report);
}

// A compiled set starts with its 12-byte header, whose bytes include zeros;
// source text has none.
bool IsCompiledSet(const std::string& input) { return input.find('\0') != std::string::npos; }

}  // namespace

int main(int argc, char** argv)
{
    bvtools::SourceTool tool;
    tool.name = "bvnav";
    tool.usage = "usage: bvnav COLLISION.clb.txt|COLLISION.clb OUT.nav\n       bvnav --list FILE.nav\n";
    tool.compile = [](const std::string& input, std::vector<uint8_t>* out, std::string* error) {
        std::vector<bvtools::ClbRecord> records;
        if (IsCompiledSet(input)) {
            if (!bvtools::ReadClb(reinterpret_cast<const uint8_t*>(input.data()), input.size(), &records, error))
                return false;
        } else if (!bvtools::ParseClbSource(input, &records, error)) {
            return false;
        }
        return bvtools::BuildNavFile(records, bvtools::NavBuildOptions(), out, error);
    };
    tool.list = [](const uint8_t* data, size_t size, std::string* text, std::string* error) {
        return bvtools::FormatNavFile(data, size, text, error);
    };
    tool.check = EngineAccepts;
    tool.checkOutput = true;
    return bvtools::RunSourceTool(tool, argc, argv);
}
