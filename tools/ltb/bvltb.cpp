// bvltb: compiles the text source of a string table into an .ltb file, or
// lists an .ltb file as source text.
//
//   bvltb SOURCE.txt OUT.ltb
//   bvltb --list FILE.ltb
//
// A table is listed only after the engine's own check of it passes
// (qmLtbFormat::Relocate, on a copy); a refused table gets the engine's
// report.
#include "check/EngineCheck.h"
#include "ltb/LtbWriter.h"
#include "pak/SourceTool.h"
#include "text/qmLtbFormat.h"

int main(int argc, char** argv)
{
    bvtools::SourceTool tool;
    tool.name = "bvltb";
    tool.usage = "usage: bvltb SOURCE.txt OUT.ltb\n       bvltb --list FILE.ltb\n";
    tool.compile = [](const std::string& source, std::vector<uint8_t>* out, std::string* error) {
        bvtools::LtbTable table;
        if (!bvtools::ParseLtbSource(source, &table, error)) return false;
        *out = bvtools::BuildLtb(table);
        return true;
    };
    tool.list = [](const uint8_t* data, size_t size, std::string* text, std::string* error) {
        bvtools::LtbTable table;
        if (!bvtools::ReadLtb(data, size, &table, error)) return false;
        *text = bvtools::FormatLtbSource(table);
        return true;
    };
    tool.check = [](const uint8_t* data, size_t size, const char* path, std::string* report) {
        if (!bvtools::FitsEngineSize(size, path, report))
            return false;
        std::vector<uint8_t> copy = bvtools::PaddedCopy(data, size, qmLtbFormat::kHeaderSize);
        // The check marks each string id and region in a bitmap: a bit a byte at most.
        bvtools::InitMiscHeap(size / 8 + 16);
        return bvtools::RunEngineCheck(
            [&] { return qmLtbFormat::FromImage(copy.data())->Relocate(static_cast<u32>(size)); }, report);
    };
    return bvtools::RunSourceTool(tool, argc, argv);
}
