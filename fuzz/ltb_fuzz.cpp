// Feeds arbitrary bytes to the string-table check as a loader runs it on a
// loaded file (qmLtbFormat::Relocate on the file's own bytes), and to the
// reader of bvltb --list; both must give the same verdict. A table that
// passes is read through the engine's lookups: every string id and region
// by name, every text by index, each compared with the reader's.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzEngine.h"
#include "ltb/LtbWriter.h"
#include "text/qmLtbFormat.h"

namespace {

void WalkTable(const qmLtbFormat* table, const bvtools::LtbTable& expected)
{
    const u32 ids = static_cast<u32>(expected.ids.size());
    const u32 regions = static_cast<u32>(expected.regions.size());
    BV_FUZZ_CHECK(table->GetStringCount() == ids && table->GetTextCount() == ids * regions);
    // A name given twice finds the first entry of its bucket: one with that name.
    for (u32 s = 0; s < ids; ++s) {
        const s32 found = table->GetStringIndex(expected.ids[s].c_str());
        BV_FUZZ_CHECK(found >= 0 && static_cast<u32>(found) < ids && expected.ids[found] == expected.ids[s]);
    }
    for (u32 r = 0; r < regions; ++r) {
        const s32 found = table->GetRegionIndex(expected.regions[r].c_str());
        BV_FUZZ_CHECK(found >= 0 && static_cast<u32>(found) < regions &&
                      expected.regions[found] == expected.regions[r]);
    }
    for (u32 r = 0; r < regions; ++r) {
        for (u32 s = 0; s < ids; ++s)
            BV_FUZZ_CHECK(expected.texts[r][s] == table->GetText(static_cast<s32>(s), static_cast<s32>(r)));
    }
    BV_FUZZ_CHECK(strcmp(table->GetText(static_cast<s32>(ids), 0), qmLtbFormat::kTextNotFound) == 0);
    BV_FUZZ_CHECK(strcmp(table->GetText(0, static_cast<s32>(regions)), qmLtbFormat::kTextNotFound) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto image = bvfuzz::TakeInput(data, size);
    if (!image)
        return 0;
    qmLtbFormat* table = qmLtbFormat::FromImage(image.get());
    const bool relocated = table->Relocate(static_cast<u32>(size));

    bvtools::LtbTable expected;
    std::string error;
    BV_FUZZ_CHECK(bvtools::ReadLtb(data, size, &expected, &error) == relocated);
    if (!relocated)
        return 0;
    BV_FUZZ_CHECK(table->IsRelocated());
    // The check changed nothing but the flag byte, and runs again the same.
    BV_FUZZ_CHECK(memcmp(image.get() + 1, data + 1, size - 1) == 0);
    BV_FUZZ_CHECK(table->Relocate(static_cast<u32>(size)));
    WalkTable(table, expected);
    return 0;
}
