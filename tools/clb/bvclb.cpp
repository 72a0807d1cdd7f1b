// bvclb: compiles OBJ-style triangles into a static collision record set, or
// lists a set back as source text.
//
//   bvclb SOURCE.clb.txt OUT.clb
//   bvclb --list FILE.clb
//
// A set is written, and listed, only once the engine's own check of it passes
// (qmStaticCollisionFormat::Validate); a refused set gets the engine's report.
#include "check/EngineCheck.h"
#include "clb/ClbWriter.h"
#include "files/qmStaticCollisionFormat.h"
#include "pak/SourceTool.h"

namespace {

bool EngineAccepts(const uint8_t* data, size_t size, const char* path, std::string* report)
{
    if (!bvtools::FitsEngineSize(size, path, report))
        return false;
    return bvtools::RunEngineCheck(
        [&] {
            u32 count = 0;
            return qmStaticCollisionFormat::Validate(data, static_cast<u32>(size), &count);
        },
        report);
}

}  // namespace

int main(int argc, char** argv)
{
    bvtools::SourceTool tool;
    tool.name = "bvclb";
    tool.usage = "usage: bvclb SOURCE.clb.txt OUT.clb\n       bvclb --list FILE.clb\n";
    tool.compile = [](const std::string& source, std::vector<uint8_t>* out, std::string* error) {
        std::vector<bvtools::ClbRecord> records;
        if (!bvtools::ParseClbSource(source, &records, error))
            return false;
        *out = bvtools::BuildClb(records);
        return true;
    };
    tool.list = [](const uint8_t* data, size_t size, std::string* text, std::string* error) {
        std::vector<bvtools::ClbRecord> records;
        if (!bvtools::ReadClb(data, size, &records, error))
            return false;
        *text = bvtools::FormatClb(records);
        return true;
    };
    tool.check = EngineAccepts;
    tool.checkOutput = true;
    return bvtools::RunSourceTool(tool, argc, argv);
}
