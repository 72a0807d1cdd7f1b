// bvdesc: writes entity description records from their text form, or lists
// a template file.
//
//   bvdesc IN.txt OUT.bin      the records back to back (each padded to 4
//                              bytes); prints type, offset and size of each;
//                              an OUT named *.edb gets a template file
//   bvdesc --templates IN.txt OUT.edb
//                              a template file (every entity names its
//                              template)
//   bvdesc --list FILE.edb     a template file as text (each template by its
//                              name hash)
//   bvdesc --fields CLASS      the field names of a class (engine or game)
//
// A template file is listed only after the engine's own check of it passes
// (qmValidateTemplateFile); a refused file gets the engine's report.
#include <cstdio>
#include <string>
#include <vector>

#include "check/EngineCheck.h"
#include "desc/DescWriter.h"
#include "framework/qmEntityDesc.h"
#include "pak/PakWriter.h"
#include "pak/SourceTool.h"

namespace {

int Usage()
{
    fprintf(stderr,
            "usage: bvdesc IN.txt OUT.bin\n       bvdesc --templates IN.txt OUT.edb\n       bvdesc --list FILE.edb\n"
            "       bvdesc --fields CLASS\n");
    return 2;
}

int List(const char* path)
{
    std::vector<u8> bytes;
    std::string error;
    if (!bvtools::ReadWholeFile(path, &bytes, &error)) {
        fprintf(stderr, "bvdesc: %s\n", error.c_str());
        return 1;
    }
    std::string report;
    if (!bvtools::FitsEngineSize(bytes.size(), path, &report)) {
        fputs(report.c_str(), stderr);
        return 1;
    }
    // The check sorts the templates' offsets and hashes, 8 bytes a template;
    // a template takes at least 80 bytes.
    bvtools::InitMiscHeap(bytes.size() / 10);
    if (!bvtools::RunEngineCheck(
            [&] { return qmValidateTemplateFile(bytes.data(), static_cast<u32>(bytes.size())); }, &report)) {
        fputs(report.c_str(), stderr);
        return 1;
    }
    std::vector<bvdesc::DescRecord> records;
    if (!bvdesc::ReadTemplateFile(bytes.data(), bytes.size(), records, error)) {
        fprintf(stderr, "bvdesc: %s: %s\n", path, error.c_str());
        return 1;
    }
    fputs(bvdesc::FormatDescText(records).c_str(), stdout);
    return 0;
}

int Fields(const char* className)
{
    const s32 type = qmFindEntityType(className);
    const bool described = type >= ENTITYTYPE_ENGINE_COUNT || (type >= 0 && qmGetEngineDescSize(type) != 0);
    if (!described) {
        fprintf(stderr, "bvdesc: %s has no description\n", className);
        return 1;
    }
    for (const std::string& name : bvdesc::FieldNames(type))
        printf("%s\n", name.c_str());
    return 0;
}

// The records of the text file as packed records or as a template file.
int Write(const char* in, const char* out, bool templates)
{
    std::vector<u8> text;
    std::string error;
    if (!bvtools::ReadWholeFile(in, &text, &error)) {
        fprintf(stderr, "bvdesc: %s\n", error.c_str());
        return 1;
    }
    std::vector<bvdesc::DescRecord> records;
    if (!bvdesc::ParseDescText(std::string(text.begin(), text.end()), records, error)) {
        fprintf(stderr, "bvdesc: %s: %s\n", in, error.c_str());
        return 1;
    }
    std::vector<u32> offsets;
    std::vector<u8> packed;
    if (templates) {
        if (!bvdesc::BuildTemplateFile(records, packed, error)) {
            fprintf(stderr, "bvdesc: %s: %s\n", in, error.c_str());
            return 1;
        }
    } else {
        packed = bvdesc::PackRecords(records, &offsets);
    }
    if (!bvtools::WriteWholeFile(out, packed, &error)) {
        fprintf(stderr, "bvdesc: %s\n", error.c_str());
        return 1;
    }
    if (templates)
        return 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const char* name = qmGetEntityTypeName(records[i].typeId);
        printf("%-18s type %3d  offset %6u  size %4zu\n", name ? name : "(game type)", (int)records[i].typeId,
               (unsigned)offsets[i], records[i].bytes.size());
    }
    return 0;
}

int Run(int argc, char** argv)
{
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc == 3 && first == "--fields")
        return Fields(argv[2]);
    if (argc == 3 && first == "--list")
        return List(argv[2]);
    if (argc == 4 && first == "--templates")
        return Write(argv[2], argv[3], true);
    if (argc == 3 && first.compare(0, 2, "--") != 0) {
        const std::string out = argv[2];
        const bool templates = out.size() >= 4 && out.compare(out.size() - 4, 4, ".edb") == 0;
        return Write(argv[1], argv[2], templates);
    }
    return Usage();
}

}  // namespace

int main(int argc, char** argv)
{
    return bvtools::RunToolMain("bvdesc", [&] { return Run(argc, argv); });
}
