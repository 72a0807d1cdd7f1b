// Feeds arbitrary bytes to the entity template check, as the spawn
// controller checks "autoload:entitytypesdescdef.edb" (qmValidateTemplateFile),
// and to the reader of bvdesc --list, which must read every file the check
// passes; each template's description then passes qmValidateDesc, and the
// listing is canonical: compiled back and listed again it reads the same.
// The same bytes, read as description text, must never compile to a
// template file the engine refuses.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzEngine.h"
#include "base/qmLittleEndian.h"
#include "desc/DescWriter.h"
#include "framework/qmEntityDesc.h"

namespace {

// Records longer than this cannot be written back from a listing.
const size_t kMaxWrittenRecord = 64 * 1024;

void WalkTemplates(const uint8_t* data, u32 size)
{
    std::vector<bvdesc::DescRecord> records;
    std::string error;
    BV_FUZZ_CHECK(bvdesc::ReadTemplateFile(data, size, records, error));
    BV_FUZZ_CHECK(records.size() == qmReadU32(data + 4));
    bool writable = true;
    for (const bvdesc::DescRecord& record : records) {
        BV_FUZZ_CHECK(qmValidateDesc(static_cast<u32>(record.typeId), record.bytes.data(),
                                     static_cast<u32>(record.bytes.size())));
        writable = writable && record.bytes.size() <= kMaxWrittenRecord;
    }
    const std::string listing = bvdesc::FormatDescText(records);
    if (!writable)
        return;
    std::vector<bvdesc::DescRecord> parsed;
    BV_FUZZ_CHECK(bvdesc::ParseDescText(listing, parsed, error));
    std::vector<uint8_t> rebuilt;
    BV_FUZZ_CHECK(bvdesc::BuildTemplateFile(parsed, rebuilt, error));
    BV_FUZZ_CHECK(qmValidateTemplateFile(rebuilt.data(), static_cast<u32>(rebuilt.size())));
    std::vector<bvdesc::DescRecord> again;
    BV_FUZZ_CHECK(bvdesc::ReadTemplateFile(rebuilt.data(), rebuilt.size(), again, error));
    BV_FUZZ_CHECK(bvdesc::FormatDescText(again) == listing);
}

void CompileText(const uint8_t* data, size_t size)
{
    std::vector<bvdesc::DescRecord> records;
    std::string error;
    if (!bvdesc::ParseDescText(std::string(reinterpret_cast<const char*>(data), size), records, error))
        return;
    for (const bvdesc::DescRecord& record : records)
        BV_FUZZ_CHECK(qmValidateDesc(static_cast<u32>(record.typeId), record.bytes.data(),
                                     static_cast<u32>(record.bytes.size())));
    std::vector<uint8_t> file;
    if (!bvdesc::BuildTemplateFile(records, file, error))
        return;
    BV_FUZZ_CHECK(qmValidateTemplateFile(file.data(), static_cast<u32>(file.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto copy = bvfuzz::TakeInput(data, size);
    if (!copy)
        return 0;
    if (qmValidateTemplateFile(copy.get(), static_cast<u32>(size)))
        WalkTemplates(copy.get(), static_cast<u32>(size));
    CompileText(data, size);
    return 0;
}
