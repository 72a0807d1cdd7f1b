// bvspline: compiles the text source of a spline into a spline record, or
// lists a record.
//
//   bvspline SOURCE.txt OUT.spl
//   bvspline --list FILE.spl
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
    return bvtools::RunSourceTool(tool, argc, argv);
}
