// bvdesc: writes entity description records from their text form.
//
//   bvdesc IN.txt OUT.bin      the records back to back (each padded to 4
//                              bytes); prints type, offset and size of each
//   bvdesc --fields CLASS      the field names of a class
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desc/DescWriter.h"
#include "framework/qmEntityDesc.h"
#include "pak/SourceTool.h"

namespace {

int Usage()
{
    fprintf(stderr, "usage: bvdesc IN.txt OUT.bin\n       bvdesc --fields CLASS\n");
    return 2;
}

int Run(int argc, char** argv)
{
    if (argc != 3)
        return Usage();
    const std::string first = argv[1];
    if (first == "--fields") {
        const s32 type = qmFindEngineType(argv[2]);
        if (type < 0 || qmGetEngineDescSize(type) == 0) {
            fprintf(stderr, "bvdesc: %s has no description\n", argv[2]);
            return 1;
        }
        for (const std::string& name : bvdesc::FieldNames(type))
            printf("%s\n", name.c_str());
        return 0;
    }

    std::ifstream in(first, std::ios::binary);
    if (!in) {
        fprintf(stderr, "bvdesc: cannot read %s\n", first.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<bvdesc::DescRecord> records;
    std::string error;
    if (!bvdesc::ParseDescText(text.str(), records, error)) {
        fprintf(stderr, "bvdesc: %s: %s\n", first.c_str(), error.c_str());
        return 1;
    }
    std::vector<u32> offsets;
    const std::vector<u8> packed = bvdesc::PackRecords(records, &offsets);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    out.close();
    if (!out) {
        fprintf(stderr, "bvdesc: cannot write %s\n", argv[2]);
        return 1;
    }
    for (size_t i = 0; i < records.size(); ++i) {
        const char* name = qmGetEngineTypeName(records[i].typeId);
        printf("%-18s type %3d  offset %6u  size %4zu\n", name ? name : "(game type)", (int)records[i].typeId,
               (unsigned)offsets[i], records[i].bytes.size());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return bvtools::RunToolMain("bvdesc", [&] { return Run(argc, argv); });
}
