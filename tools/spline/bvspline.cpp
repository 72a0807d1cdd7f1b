// bvspline: compiles the text source of a spline into a spline record, or
// lists a record.
//
//   bvspline SOURCE.txt OUT.spl
//   bvspline --list FILE.spl
//
// A record is listed only after the engine's own check of it passes
// (qmSpline::Relocate, on a copy); a refused record gets the engine's report.
#include "check/EngineCheck.h"
#include "framework/qmSpline.h"
#include "pak/SourceTool.h"
#include "spline/SplineWriter.h"

int main(int argc, char** argv)
{
    bvtools::SourceTool tool;
    tool.name = "bvspline";
    tool.usage = "usage: bvspline SOURCE.txt OUT.spl\n       bvspline --list FILE.spl\n";
    tool.compile = [](const std::string& source, std::vector<uint8_t>* out, std::string* error) {
        bvtools::SplineRecord record;
        if (!bvtools::ParseSplineSource(source, &record, error)) return false;
        *out = bvtools::BuildSplineRecord(record);
        return true;
    };
    tool.list = [](const uint8_t* data, size_t size, std::string* text, std::string* error) {
        bvtools::SplineRecord record;
        if (!bvtools::ReadSplineRecord(data, size, &record, error)) return false;
        *text = bvtools::FormatSplineRecord(record);
        return true;
    };
    tool.check = [](const uint8_t* data, size_t size, const char* path, std::string* report) {
        if (!bvtools::FitsEngineSize(size, path, report))
            return false;
        std::vector<uint8_t> copy = bvtools::PaddedCopy(data, size, qmSpline::kHeaderSize);
        return bvtools::RunEngineCheck(
            [&] { return qmSpline::FromData(copy.data())->Relocate(static_cast<u32>(size)); }, report);
    };
    return bvtools::RunSourceTool(tool, argc, argv);
}
