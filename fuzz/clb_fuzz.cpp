// Feeds arbitrary bytes to a static collision record set, as the level loader
// checks one (qmStaticCollisionFormat::Validate on the file's bytes), and to
// the reader of bvclb --list; both must give the same verdict. An accepted
// set is walked the way the level's collision is built from it: each
// record's shape block, its vertex and triangle arrays read in place. The
// listing of an accepted set, and the same bytes read as a source, must
// compile to sets the engine accepts.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzEngine.h"
#include "clb/ClbWriter.h"
#include "files/qmStaticCollisionFormat.h"

namespace {

void WalkSet(const uint8_t* data, u32 count, const std::vector<bvtools::ClbRecord>& records)
{
    BV_FUZZ_CHECK(records.size() == count);
    for (u32 i = 0; i < count; ++i) {
        const uint8_t* record = qmStaticCollisionFormat::GetRecord(data, i);
        const qmStaticCollisionFormat::Shape shape =
            qmStaticCollisionFormat::ReadShape(qmStaticCollisionFormat::GetShapeBlock(data, record));
        BV_FUZZ_CHECK(qmStaticCollisionFormat::GetCollideAs(record) == records[i].collideAs);
        BV_FUZZ_CHECK(shape.vertexCount * 3ull == records[i].vertices.size());
        BV_FUZZ_CHECK(shape.triangleCount * 3ull == records[i].indices.size());
        for (u64 v = 0; v < shape.vertexCount * 3ull; ++v)
            BV_FUZZ_CHECK(std::isfinite(shape.vertices[v]) && shape.vertices[v] == records[i].vertices[v]);
        for (u64 t = 0; t < shape.triangleCount * 3ull; ++t)
            BV_FUZZ_CHECK(shape.indices[t] < shape.vertexCount && shape.indices[t] == records[i].indices[t]);
    }
}

// A source that compiles must give a set the engine accepts.
void CompileSource(const std::string& source)
{
    std::vector<bvtools::ClbRecord> records;
    std::string error;
    if (!bvtools::ParseClbSource(source, &records, &error))
        return;
    const std::vector<uint8_t> bytes = bvtools::BuildClb(records);
    u32 count = 0;
    BV_FUZZ_CHECK(qmStaticCollisionFormat::Validate(bytes.data(), static_cast<u32>(bytes.size()), &count));
    BV_FUZZ_CHECK(count == records.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> bytes = bvfuzz::TakeInput(data, size);
    if (!bytes)
        return 0;
    u32 count = 0;
    const bool engine = qmStaticCollisionFormat::Validate(bytes.get(), static_cast<u32>(size), &count);
    std::vector<bvtools::ClbRecord> records;
    std::string error;
    BV_FUZZ_CHECK(bvtools::ReadClb(bytes.get(), size, &records, &error) == engine);
    if (engine) {
        WalkSet(bytes.get(), count, records);
        CompileSource(bvtools::FormatClb(records));
    }
    CompileSource(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
