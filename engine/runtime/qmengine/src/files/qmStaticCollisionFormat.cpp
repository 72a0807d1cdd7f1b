/*
 * Checks a static collision record set against its own length, then reads its records, shape
 * blocks and arrays in place. Check goes through the header, then each record's shape block, then
 * that block's vertex and triangle arrays, and returns the first problem text. Validate reports
 * that text. The getters assume a set that passed Check.
 */
#include "files/qmStaticCollisionFormat.h"

#include <cmath>

#include "base/qmAssert.h"
#include "base/qmLittleEndian.h"

const char* qmStaticCollisionFormat::Check(const u8* data, u32 size, u32* recordCount)
{
    if (!data || size < kHeaderSize)
        return "the record set is shorter than its header";
    // Counts and offsets are widened to u64, so products such as count * 32 and the offset sums
    // cannot wrap before they are compared with size.
    const u64 count = qmReadU32(data + kHeader_Count);
    const u64 records = qmReadU32(data + kHeader_Records);
    if (records + count * kRecordSize > size)
        return "the record array lies outside the file";
    for (u64 i = 0; i < count; ++i) {
        const u8* record = data + records + i * kRecordSize;
        const u64 shape = qmReadU32(record + kRecord_Shape);
        // Only the shape header is bounded here; the array offsets inside it count from the block,
        // hence the shape + offset sums below.
        if (shape + kShapeHeaderSize > size)
            return "a shape block lies outside the file";
        const u8* block = data + shape;
        const u64 vertexCount = qmReadU32(block + kShape_VertexCount);
        const u64 vertices = shape + qmReadU32(block + kShape_Vertices);
        const u64 triangleCount = qmReadU32(block + kShape_TriangleCount);
        const u64 triangles = shape + qmReadU32(block + kShape_Triangles);
        if (vertices + vertexCount * kVertexSize > size)
            return "a vertex array lies outside the file";
        if (triangles + triangleCount * kTriangleSize > size)
            return "a triangle array lies outside the file";
        if (vertices % 4 != 0 || triangles % 4 != 0)
            return "a vertex or triangle array is not on a 4-byte boundary";
        // Each vertex is three floats, so vertexCount * 3 values are tested; NaN or infinity
        // fails.
        for (u64 v = 0; v < vertexCount * 3; ++v)
            if (!std::isfinite(qmReadF32(data + vertices + v * 4)))
                return "a vertex is not a finite number";
        // Indices are compared with the block's own vertex count, so a shape with no vertices
        // passes only when it also has no triangles.
        for (u64 t = 0; t < triangleCount * 3; ++t)
            if (qmReadU32(data + triangles + t * 4) >= vertexCount)
                return "a triangle names a vertex that does not exist";
    }
    // recordCount is written only when every check passes, and it may be null.
    if (recordCount)
        *recordCount = static_cast<u32>(count);
    return nullptr;
}

bool qmStaticCollisionFormat::Validate(const u8* data, u32 size, u32* recordCount, const char* caller)
{
    const char* problem = Check(data, size, recordCount);
    const char* who = caller ? caller : "qmStaticCollisionFormat::Validate";
    QM_ASSERT_TEXT(problem == nullptr, who, "%s(ERROR) Bad static collision records: %s\n", who,
                   problem ? problem : "");
    return problem == nullptr;
}

const u8* qmStaticCollisionFormat::GetRecord(const u8* data, u32 index)
{
    // Relies on a set that passed Check and an index below the count; the index is widened so that
    // index * 32 cannot wrap.
    return data + qmReadU32(data + kHeader_Records) + static_cast<u64>(index) * kRecordSize;
}

u32 qmStaticCollisionFormat::GetCollideAs(const u8* record)
{
    return qmReadU32(record + kRecord_CollideAs);
}

u8 qmStaticCollisionFormat::GetFlags(const u8* record)
{
    return record[kRecord_Flags];
}

const u8* qmStaticCollisionFormat::GetShapeBlock(const u8* data, const u8* record)
{
    return data + qmReadU32(record + kRecord_Shape);
}

qmStaticCollisionFormat::Shape qmStaticCollisionFormat::ReadShape(const u8* block)
{
    Shape shape;
    shape.vertexCount = qmReadU32(block + kShape_VertexCount);
    // The vertex and triangle offsets count from the block, matching how Check added them to the
    // shape offset.
    shape.vertices = reinterpret_cast<const f32*>(block + qmReadU32(block + kShape_Vertices));
    shape.triangleCount = qmReadU32(block + kShape_TriangleCount);
    shape.indices = reinterpret_cast<const u32*>(block + qmReadU32(block + kShape_Triangles));
    return shape;
}
