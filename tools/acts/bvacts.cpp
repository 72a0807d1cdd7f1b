// bvacts: compiles the text source of a button configuration into an .acts
// file, or lists an .acts file as source text.
//
//   bvacts SOURCE.txt OUT.acts
//   bvacts --list FILE.acts
//
// A file is listed only after the engine's own check of it passes
// (qmController::ValidateButtonConfig); a refused file gets the engine's
// report.
#include "acts/ActsWriter.h"
#include "check/EngineCheck.h"
#include "input/qmController.h"
#include "pak/SourceTool.h"

int main(int argc, char** argv)
{
    bvtools::SourceTool tool;
    tool.name = "bvacts";
    tool.usage = "usage: bvacts SOURCE.txt OUT.acts\n       bvacts --list FILE.acts\n";
    tool.compile = [](const std::string& source, std::vector<uint8_t>* out, std::string* error) {
        bvtools::ActsConfig config;
        if (!bvtools::ParseActsSource(source, &config, error)) return false;
        *out = bvtools::BuildActs(config);
        return true;
    };
    tool.list = [](const uint8_t* data, size_t size, std::string* text, std::string* error) {
        bvtools::ActsConfig config;
        if (!bvtools::ReadActs(data, size, &config, error)) return false;
        *text = bvtools::FormatActsSource(config);
        return true;
    };
    tool.check = [](const uint8_t* data, size_t size, const char* path, std::string* report) {
        return bvtools::FitsEngineSize(size, path, report) &&
               bvtools::RunEngineCheck(
                   [&] { return qmController::ValidateButtonConfig(data, static_cast<u32>(size), path); }, report);
    };
    return bvtools::RunSourceTool(tool, argc, argv);
}
