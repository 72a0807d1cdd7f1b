// qmEnvMeshFileMaster: the file records of one environment mesh, read from
// its pair of files, and the one check of those files that the loader and
// the bvenvmesh inspector share.
//
// Texture list "NAME.ibf" (little-endian, offsets from the file's start):
//   0   8 bytes not read
//   8   u32 offset T of the texture table area
//   12  u32 texture count N
//   T   4 x N bytes not read, then N records of 16 bytes:
//       4 bytes not read, u16 compression (1 DXT1, else DXT5), s16 channel
//       id, s16 width, s16 height, u32 offset of the pixel data (one level)
// Model "NAME.qmmdl":
//   0   12 bytes not read
//   12  u32 mesh count M
//   16  u32 offset of the model name (zero-terminated)
//   20  u32 offset V of the vertex data area
//   24  u32 offset I of the index data area (32-bit indices)
//   28  M mesh records of 100 bytes: 12 not read, u32 vertex flags, 4 not
//       read, u32 index count, u32 vertex count, 12 not read, f32 box minimum
//       x, y, z, f32 box maximum x, y, z, 36 not read
//
// Several meshes a model: the meshes' vertex data follow each other in the
// vertex area and their index data in the index area, in record order, so
// mesh i's vertices start at V plus the vertex bytes (count x stride of its
// format) of the meshes before it, and its indices at I plus 4 x their index
// counts. Indices count from the mesh's own first vertex. A model of one mesh
// reads as it always did.
//
// Both files are checked whole before anything is made from them (counts,
// offsets and sizes against the file's length, texture sizes, vertex formats,
// every index below its mesh's vertex count, finite boxes, a diffuse texture
// in the list); a file that fails is refused whole with a
// "qmEnvMeshFileMaster::...(ERROR)" report and nothing is made from it.
//
// Each mesh record becomes a file record of its own: the vertex and index
// buffers of that mesh, references to the model's textures, and its box.
// Everything lives on the Miscellaneous heap. Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "render/qmEnvMesh.h"

struct qmEnvMeshFileRecord {
    qmEnvMeshFileRecord();
    // Releases the holders and frees the name.
    ~qmEnvMeshFileRecord();
    qmEnvMeshFileRecord(const qmEnvMeshFileRecord&) = delete;
    qmEnvMeshFileRecord& operator=(const qmEnvMeshFileRecord&) = delete;

    u32 m_nameHash;  // of the model name text
    char* m_name;    // own copy
    qmEnvMeshVertexBufferHolder* m_vertexBuffer;
    qmEnvMeshIndexBufferHolder* m_indexBuffer;
    qmEnvMeshTextureHolder** m_textures;  // m_textureCount entries
    u32 m_textureCount;
    f32 m_boxMin[3];
    f32 m_boxMax[3];
    qmListNode<qmEnvMeshFileRecord> m_node;
};

class qmEnvMeshFileMaster {
public:
    static constexpr u32 kIbfHeaderSize = 16;
    static constexpr u32 kTextureRecordSize = 16;
    static constexpr u32 kModelHeaderSize = 28;
    static constexpr u32 kMeshRecordSize = 100;
    // Limits of the check (a content tool never comes near them).
    static constexpr u32 kMaxTextures = 256;
    static constexpr u32 kMaxMeshes = 4096;

    enum VertexFlags : u32 {
        kVertex_Normals = 0x04,
        kVertex_Tangents = 0x08,
        kVertex_TangentsAlt = 0x10,
        kVertex_TexCoords = 0x20,
        kVertex_Lightmap = 0x40,
    };
    // The channel id of the diffuse texture (render object slot 0).
    static constexpr s32 kChannel_Diffuse = 0x2;
    // The slot of a channel id that is not drawn.
    static constexpr u32 kSlotIgnored = 7;

    // 1 + 2 (texture coordinates) + 4 (normals) + 8 (tangent frames) + 16
    // (lightmap coordinates).
    static u32 GetVertexCode(u32 vertexFlags);
    // The vertex format of the flags' code; false for code 21 (lightmap
    // coordinates and normals without texture coordinates).
    static bool GetVertexFormat(u32 vertexFlags, s32* vertexId, u32* stride);
    // The render object slot of a texture's channel id (kSlotIgnored when
    // the id is not drawn or not in the table).
    static u32 GetChannelSlot(s32 channelId);

    // One texture record of a checked list.
    struct TextureInfo {
        u32 pixelFormat;  // QM_DXT1 or QM_DXT5
        s32 channelId;
        u32 width;
        u32 height;
        u32 dataOffset;
        u32 dataSize;
    };
    // One mesh record of a checked model, with its data's place.
    struct MeshInfo {
        u32 vertexFlags;
        s32 vertexId;
        u32 stride;
        u32 indexCount;
        u32 vertexCount;
        u32 vertexOffset;  // of its first vertex
        u32 indexOffset;   // of its first index
        f32 boxMin[3];
        f32 boxMax[3];
    };

    // The whole check of a texture list / model file of size bytes; a file
    // that fails is reported, naming it, and gives false.
    static bool CheckTextureList(const void* data, u32 size, const char* name);
    static bool CheckModel(const void* data, u32 size, const char* name);
    // Readers of checked files (index below the count).
    static u32 GetTextureCount(const void* data);
    static TextureInfo GetTexture(const void* data, u32 index);
    static u32 GetMeshCount(const void* data);
    static MeshInfo GetMesh(const void* data, u32 index);
    static const char* GetModelName(const void* data);

    qmEnvMeshFileMaster();
    // Destroys every record.
    ~qmEnvMeshFileMaster();
    qmEnvMeshFileMaster(const qmEnvMeshFileMaster&) = delete;
    qmEnvMeshFileMaster& operator=(const qmEnvMeshFileMaster&) = delete;

    // Reads "NAME.ibf" and "NAME.qmmdl" and appends one record a mesh.
    // Missing, unloaded or damaged files are reported and add nothing
    // (false).
    bool Load(const char* name);
    void DestroyRecords();

    const qmList<qmEnvMeshFileRecord>& GetRecords() const { return m_records; }
    u32 GetRecordCount() const { return m_records.GetSize(); }

private:
    qmList<qmEnvMeshFileRecord> m_records;
};
