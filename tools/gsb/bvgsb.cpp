// bvgsb: compiles the text source of a game-state table into a .gsb file, or
// lists a .gsb file as source text.
//
//   bvgsb SOURCE.txt OUT.gsb
//   bvgsb --list FILE.gsb
//
// A table is listed only after the engine's own check of it passes
// (qmGameFlow::ValidateStateTable); a refused table gets the engine's report.
#include "check/EngineCheck.h"
#include "framework/qmGameFlow.h"
#include "gsb/GsbWriter.h"
#include "pak/SourceTool.h"

int main(int argc, char** argv)
{
    bvtools::SourceTool tool;
    tool.name = "bvgsb";
    tool.usage = "usage: bvgsb SOURCE.txt OUT.gsb\n       bvgsb --list FILE.gsb\n";
    tool.compile = [](const std::string& source, std::vector<uint8_t>* out, std::string* error) {
        std::vector<bvtools::GsbState> states;
        return bvtools::ParseGsbSource(source, &states, error) && bvtools::BuildGsb(states, out, error);
    };
    tool.list = [](const uint8_t* data, size_t size, std::string* text, std::string* error) {
        std::vector<bvtools::GsbState> states;
        if (!bvtools::ReadGsb(data, size, &states, error)) return false;
        *text = bvtools::FormatGsbSource(states);
        return true;
    };
    tool.check = [](const uint8_t* data, size_t size, const char* path, std::string* report) {
        if (!bvtools::FitsEngineSize(size, path, report))
            return false;
        // The check sorts the record offsets of a table whose records are
        // out of order, 4 bytes a state; a state takes at least 200 bytes.
        bvtools::InitMiscHeap(size / 50);
        return bvtools::RunEngineCheck([&] { return qmGameFlow::ValidateStateTable(data, static_cast<u32>(size)); },
                                       report);
    };
    return bvtools::RunSourceTool(tool, argc, argv);
}
