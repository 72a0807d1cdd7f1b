// Static collision record sets written byte by byte for the tests: a 12-byte
// header, the 32-byte records in a row, then each record's shape block (a
// 28-byte header, its vertices, its triangles). Offsets are hand-placed here,
// independent of the engine's reader, so that a test can also damage them.
#pragma once

#include <cstring>
#include <vector>

#include "base/qmTypes.h"
#include "support/PhysicsTestBodies.h"

struct StaticCollisionTestRecord {
    u32 collideAs = 0;
    u8 flags = 0;
    PhysicsTestMesh mesh;
};

// The set in u32 words, so that its arrays lie on 4-byte boundaries as a
// loaded file's do. Byte offsets of the fields are noted where written.
struct StaticCollisionTestSet {
    explicit StaticCollisionTestSet(const std::vector<StaticCollisionTestRecord>& records)
    {
        const u32 count = static_cast<u32>(records.size());
        u32 size = 12 + 32 * count;
        std::vector<u32> shapeAt;
        for (const StaticCollisionTestRecord& r : records) {
            shapeAt.push_back(size);
            size += 28 + static_cast<u32>(r.mesh.vertices.size() * 4 + r.mesh.indices.size() * 4);
        }
        words.assign(size / 4, 0);
        Put(4, count);   // record count
        Put(8, 12);      // record array offset
        for (u32 i = 0; i < count; ++i) {
            const StaticCollisionTestRecord& r = records[i];
            const u32 record = 12 + 32 * i;
            Put(record + 16, r.collideAs);
            Bytes()[record + 20] = r.flags;
            Put(record + 24, shapeAt[i]);
            const u32 block = shapeAt[i];
            const u32 vertexBytes = static_cast<u32>(r.mesh.vertices.size() * 4);
            Put(block + 4, static_cast<u32>(r.mesh.vertices.size() / 3));  // vertex count
            Put(block + 8, 28);                                           // vertices, from the block
            Put(block + 20, static_cast<u32>(r.mesh.indices.size() / 3));  // triangle count
            Put(block + 24, 28 + vertexBytes);                            // triangles, from the block
            if (vertexBytes)
                std::memcpy(Bytes() + block + 28, r.mesh.vertices.data(), vertexBytes);
            if (!r.mesh.indices.empty())
                std::memcpy(Bytes() + block + 28 + vertexBytes, r.mesh.indices.data(), r.mesh.indices.size() * 4);
        }
    }

    u8* Bytes() { return reinterpret_cast<u8*>(words.data()); }
    const u8* Bytes() const { return reinterpret_cast<const u8*>(words.data()); }
    u32 Size() const { return static_cast<u32>(words.size() * 4); }
    void Put(u32 offset, u32 value) { std::memcpy(Bytes() + offset, &value, 4); }
    // Byte offset of record i's shape block.
    u32 ShapeOffset(u32 i) const
    {
        u32 value;
        std::memcpy(&value, Bytes() + 12 + 32 * i + 24, 4);
        return value;
    }

    std::vector<u32> words;
};
