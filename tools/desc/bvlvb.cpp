// bvlvb: writes a level layout (.lvb) from its text form, or lists one.
//
//   bvlvb IN.txt OUT.lvb     the layout (text form: desc/LayoutWriter.h);
//                            written only once the engine's own check of
//                            it passes
//   bvlvb --list FILE.lvb    a layout as text, once the engine's check
//                            (frSpawnController::ValidateLayout) passes; a
//                            refused file gets the engine's report
#include <cstdio>
#include <string>
#include <vector>

#include "check/EngineCheck.h"
#include "desc/LayoutWriter.h"
#include "framework/frSpawnController.h"
#include "pak/PakWriter.h"
#include "pak/SourceTool.h"

namespace {

int Usage()
{
    fprintf(stderr, "usage: bvlvb IN.txt OUT.lvb\n       bvlvb --list FILE.lvb\n");
    return 2;
}

// The engine's check, on a copy: it marks the splines it passes.
bool EngineAccepts(const std::vector<u8>& bytes, std::string* report)
{
    if (!bvtools::FitsEngineSize(bytes.size(), "the layout", report))
        return false;
    // The check sorts every table entry, 24 bytes each, 8 bytes a table entry.
    bvtools::InitMiscHeap(bytes.size() * 3 + 4096);
    std::vector<u8> copy = bvtools::PaddedCopy(bytes.data(), bytes.size(), 1);
    return bvtools::RunEngineCheck(
        [&] { return frSpawnController::ValidateLayout(copy.data(), static_cast<u32>(bytes.size())); }, report);
}

int List(const char* path)
{
    std::vector<u8> bytes;
    std::string error;
    if (!bvtools::ReadWholeFile(path, &bytes, &error)) {
        fprintf(stderr, "bvlvb: %s\n", error.c_str());
        return 1;
    }
    std::string report;
    if (!EngineAccepts(bytes, &report)) {
        fputs(report.c_str(), stderr);
        return 1;
    }
    std::string text;
    if (!bvdesc::FormatLayoutFile(bytes.data(), bytes.size(), text, error)) {
        fprintf(stderr, "bvlvb: %s: %s\n", path, error.c_str());
        return 1;
    }
    fputs(text.c_str(), stdout);
    return 0;
}

int Write(const char* in, const char* out)
{
    std::vector<u8> text;
    std::string error;
    if (!bvtools::ReadWholeFile(in, &text, &error)) {
        fprintf(stderr, "bvlvb: %s\n", error.c_str());
        return 1;
    }
    std::vector<u8> layout;
    if (!bvdesc::BuildLayoutFile(std::string(text.begin(), text.end()), layout, error)) {
        fprintf(stderr, "bvlvb: %s: %s\n", in, error.c_str());
        return 1;
    }
    std::string report;
    if (!EngineAccepts(layout, &report)) {
        fprintf(stderr, "bvlvb: %s: the engine refuses the layout: %s", in, report.c_str());
        return 1;
    }
    if (!bvtools::WriteWholeFile(out, layout, &error)) {
        fprintf(stderr, "bvlvb: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int Run(int argc, char** argv)
{
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc == 3 && first == "--list")
        return List(argv[2]);
    if (argc == 3 && first.compare(0, 2, "--") != 0)
        return Write(argv[1], argv[2]);
    return Usage();
}

}  // namespace

int main(int argc, char** argv)
{
    return bvtools::RunToolMain("bvlvb", [&] { return Run(argc, argv); });
}
