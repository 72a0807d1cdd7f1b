// qmStaticCollisionFormat: the level's static collision record set (.clb),
// little-endian, read in place through its offsets (never relocated here):
//
//   header   0 relocated flag (u8, 0 as stored), 4 record count N (u32),
//            8 offset of the record array from the start of the data (u32)
//   record   32 bytes, N in a row: 16 collide-as mask (u32), 20 flags (u8;
//            bit 0 is handed to the physics scene with the shape), 24 offset
//            of the record's shape block from the start of the data (u32)
//   shape    a triangle mesh: 4 vertex count (u32), 8 offset of the vertex
//            array from the start of the block (u32), 20 triangle count
//            (u32), 24 offset of the triangle array from the start of the
//            block (u32); 28 bytes of header
//   vertex   x, y, z (3 floats, 12 bytes); triangle: three vertex indices
//            (3 x u32, 12 bytes)
//
// Bytes not listed are not read. The engine (frEnvironment) and the bvclb
// inspector accept a set only when Check passes.
#pragma once

#include "base/qmTypes.h"

class qmStaticCollisionFormat {
public:
    enum {
        kHeaderSize = 12,
        kHeader_Count = 4,
        kHeader_Records = 8,
        kRecordSize = 32,
        kRecord_CollideAs = 16,
        kRecord_Flags = 20,
        kRecord_Shape = 24,
        kShape_VertexCount = 4,
        kShape_Vertices = 8,
        kShape_TriangleCount = 20,
        kShape_Triangles = 24,
        kShapeHeaderSize = 28,
        kVertexSize = 12,
        kTriangleSize = 12,
    };

    // One shape block's arrays, pointing into the checked data.
    struct Shape {
        u32 vertexCount = 0;
        const f32* vertices = nullptr;
        u32 triangleCount = 0;
        const u32* indices = nullptr;
    };

    // Checks a record set of size bytes: the record array, each record's
    // shape block, its vertex and triangle arrays (on 4-byte boundaries, so
    // that they can be read as arrays in place), finite vertices and every
    // triangle's vertex indices. Null when it passes (with *recordCount set),
    // else the problem.
    static const char* Check(const u8* data, u32 size, u32* recordCount);
    // Check, reporting a problem as "<caller>(ERROR) Bad static collision
    // records: <problem>" (caller: "qmStaticCollisionFormat::Validate" when
    // null).
    static bool Validate(const u8* data, u32 size, u32* recordCount, const char* caller = nullptr);

    // Reads of a checked set; index below the record count.
    static const u8* GetRecord(const u8* data, u32 index);
    static u32 GetCollideAs(const u8* record);
    static u8 GetFlags(const u8* record);
    static const u8* GetShapeBlock(const u8* data, const u8* record);
    // The arrays of a shape block of a checked set (data 4-byte aligned).
    static Shape ReadShape(const u8* block);
};
