// The mesh manager's building blocks: a model's meshes turned into the
// engine's vertex formats, vertex and index buffers, material texture
// layers (plain and composite) and property tracks.
#include "render/qmMeshManager.h"

#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "containers/qmString.h"
#include "granny/granny.h"
#include "render/qmIndexBuffer.h"
#include "render/qmTexture.h"
#include "render/qmVertexBufferBase.h"
#include "render/private/qmMeshData.h"

using qmMeshData::FindStringMember;
using qmMeshData::MeshName;

namespace {

// ---------------------------------------------------------------- vertex formats

#define QM_VTX_POS {GrannyReal32Member, "Position", nullptr, 3}
// Normals and each tangent-frame vector are four 16-bit reals, 8 bytes each. Position is three
// 32-bit reals (12 bytes) and each UV set is two 16-bit reals (4 bytes).
#define QM_VTX_NORMAL {GrannyReal16Member, "Normal", nullptr, 4}
#define QM_VTX_TANGENT {GrannyReal16Member, "Tangent", nullptr, 4}, {GrannyReal16Member, "Binormal", nullptr, 4}
// Four normalised bytes, 4 bytes in all; CreateVertexBuffer later reorders them for the device.
#define QM_VTX_COLOUR {GrannyNormalUInt8Member, "DiffuseColor0", nullptr, 4}
#define QM_VTX_UV0 {GrannyReal16Member, "TextureCoordinates0", nullptr, 2}
#define QM_VTX_UV1 {GrannyReal16Member, "TextureCoordinates1", nullptr, 2}
// Skinned layouts add four normalised weight bytes and four index bytes, 8 bytes together.
#define QM_VTX_BONES {GrannyNormalUInt8Member, "BoneWeights", nullptr, 4}, {GrannyUInt8Member, "BoneIndices", nullptr, 4}
#define QM_VTX_END {GrannyEndMember, nullptr, nullptr, 0}

// Each table lists members in byte order and ends with QM_VTX_END. Granny converts a mesh's own
// vertices into whichever table CreateVertexBuffer passes it, so the order here fixes the offsets
// recorded in kVertexFormats.
const granny_data_type_definition kT1N1[] = {QM_VTX_POS, QM_VTX_NORMAL, QM_VTX_UV0, QM_VTX_END};
const granny_data_type_definition kT1N1C1[] = {QM_VTX_POS, QM_VTX_NORMAL, QM_VTX_COLOUR, QM_VTX_UV0, QM_VTX_END};
const granny_data_type_definition kT1N1TN1BTN1[] = {QM_VTX_POS, QM_VTX_NORMAL, QM_VTX_TANGENT, QM_VTX_UV0, QM_VTX_END};
const granny_data_type_definition kT1N1TN1BTN1C1[] = {QM_VTX_POS, QM_VTX_NORMAL, QM_VTX_TANGENT, QM_VTX_COLOUR,
                                                      QM_VTX_UV0, QM_VTX_END};
const granny_data_type_definition kT2N1[] = {QM_VTX_POS, QM_VTX_NORMAL, QM_VTX_UV0, QM_VTX_UV1, QM_VTX_END};
const granny_data_type_definition kT2N1TN1BTN1[] = {QM_VTX_POS, QM_VTX_NORMAL, QM_VTX_TANGENT, QM_VTX_UV0, QM_VTX_UV1,
                                                    QM_VTX_END};
const granny_data_type_definition kT2N1C1[] = {QM_VTX_POS, QM_VTX_NORMAL, QM_VTX_COLOUR, QM_VTX_UV0, QM_VTX_UV1,
                                               QM_VTX_END};
const granny_data_type_definition kT2N1TN1BTN1C1[] = {QM_VTX_POS, QM_VTX_NORMAL, QM_VTX_TANGENT, QM_VTX_COLOUR,
                                                      QM_VTX_UV0, QM_VTX_UV1, QM_VTX_END};
const granny_data_type_definition kB4N1T1[] = {QM_VTX_POS, QM_VTX_BONES, QM_VTX_NORMAL, QM_VTX_UV0, QM_VTX_END};
const granny_data_type_definition kB4N1T1TN1BTN1[] = {QM_VTX_POS,     QM_VTX_BONES, QM_VTX_NORMAL,
                                                      QM_VTX_TANGENT, QM_VTX_UV0,   QM_VTX_END};
const granny_data_type_definition kB4N1T2[] = {QM_VTX_POS, QM_VTX_BONES, QM_VTX_NORMAL, QM_VTX_UV0, QM_VTX_UV1,
                                               QM_VTX_END};
const granny_data_type_definition kB4N1T2TN1BTN1[] = {QM_VTX_POS, QM_VTX_BONES, QM_VTX_NORMAL, QM_VTX_TANGENT,
                                                      QM_VTX_UV0, QM_VTX_UV1,   QM_VTX_END};

// One row of kVertexFormats. id is the value SelectVertexFormat returns, and stride must equal the
// byte size Granny computes for type, which CreateVertexBuffer asserts.
struct VertexFormat {
    s32 id;
    u32 stride;
    u32 colourOffset;  // 0: no colour
    const granny_data_type_definition* type;
    const char* debugName;
};

// Strides and colour offsets are sums of the member sizes above. For example, id 9 is position 12
// + normal 8 + colour 4 + UV 4 = 28 bytes, with colour at 12 + 8 = 20; id 11 puts the 16
// tangent-frame bytes before colour, so colour starts at 36. Skinned rows have no colour member
// and keep offset 0.
const VertexFormat kVertexFormats[] = {
    {8, 24, 0, kT1N1, "Mesh (Rigid) qmVertexT1N1"},
    {9, 28, 20, kT1N1C1, "Mesh (Rigid) qmVertexT1N1C1"},
    {10, 40, 0, kT1N1TN1BTN1, "Mesh (Rigid) qmVertexT1N1TN1BTN1"},
    {11, 44, 36, kT1N1TN1BTN1C1, "Mesh (Rigid) qmVertexT1N1TN1BTN1C1"},
    {22, 28, 0, kT2N1, "Mesh (Rigid) qmVertexT2N1"},
    {23, 44, 0, kT2N1TN1BTN1, "Mesh (Rigid) qmVertexT2N1TN1BTN1"},
    {24, 32, 20, kT2N1C1, "Mesh (Rigid) qmVertexT2N1C1"},
    {25, 48, 36, kT2N1TN1BTN1C1, "Mesh (Rigid) qmVertexT2N1TN1BTN1C1"},
    {18, 32, 0, kB4N1T1, "Mesh (Bone) qmVertexB4N1T1"},
    {19, 48, 0, kB4N1T1TN1BTN1, "Mesh (Bone) qmVertexB4N1T1TN1BTN1"},
    {20, 36, 0, kB4N1T2, "Mesh (Bone) qmVertexB4N1T2"},
    {21, 52, 0, kB4N1T2TN1BTN1, "Mesh (Bone) qmVertexB4N1T2TN1BTN1"},
};

// Linear search by id; an id absent from the table gives nullptr, and CreateVertexBuffer then
// builds no buffer.
const VertexFormat* FindVertexFormat(s32 id)
{
    for (const VertexFormat& format : kVertexFormats)
        if (format.id == id)
            return &format;
    return nullptr;
}

// ---------------------------------------------------------------- materials

// One layer from a material's maps.
void FillLayer(const granny_material* material, const qmMeshManager::TextureSet* textures,
               qmMaterialTextures& layer, bool& tangentFrames)
{
    // A null material, or one without maps, leaves layer and tangentFrames as they were.
    if (!material || !material->Maps || material->MapCount <= 0)
        return;
    // Usages are compared without case and unknown ones are skipped; a later map of the same kind
    // overwrites the texture an earlier one set.
    for (s32 i = 0; i < material->MapCount; ++i) {
        const granny_material_map& map = material->Maps[i];
        const granny_material* mapMaterial = map.Material;
        if (!map.Usage || !mapMaterial)
            continue;
        const granny_texture* texture = mapMaterial->Texture;
        // The texture is looked up in the set by its source file name; with no texture, no file
        // name or no set, found stays null.
        qmTexture* found = texture && texture->SourceFileName && textures
                               ? textures->FindTexture(texture->SourceFileName)
                               : nullptr;
        if (qmString::EqualsNoCase(map.Usage, "color") || qmString::EqualsNoCase(map.Usage, "Diffuse color")) {
            // A missing texture leaves the slot's earlier value rather than clearing it.
            if (found)
                layer.m_diffuse = found;
        } else if (qmString::EqualsNoCase(map.Usage, "Normal map") || qmString::EqualsNoCase(map.Usage, "Bump")) {
            // A map of maps: its first sub-map's texture.
            if (!texture && mapMaterial->Maps && mapMaterial->MapCount > 0 && mapMaterial->Maps[0].Material) {
                const granny_texture* nested = mapMaterial->Maps[0].Material->Texture;
                if (nested && nested->SourceFileName && textures)
                    found = textures->FindTexture(nested->SourceFileName);
            }
            if (found) {
                // The flag is set on the qmTexture held by the set, so it holds for every other
                // user of that texture too.
                found->SetFlags(qmTexture::kFlag_NormalMap, true);
                layer.m_normalMap = found;
            }
            // Tangent frames are requested even when no texture was found, so the vertex format
            // still gets tangents and binormals.
            tangentFrames = true;
        } else if (qmString::EqualsNoCase(map.Usage, "Specular Color") || qmString::EqualsNoCase(map.Usage, "Specular Level")) {
            if (found)
                layer.m_specular = found;
            // Specular maps also request tangent frames; self-illumination below does not.
            tangentFrames = true;
        } else if (qmString::EqualsNoCase(map.Usage, "Self-Illumination")) {
            if (found)
                layer.m_selfIllumination = found;
        }
    }
}

// A composite material's layer number, from a usage "... Mat. <n> ..."; -1
// when the usage names none.
s32 LayerNumber(const char* usage)
{
    // Only the first "Mat. " in the usage counts, and a digit must follow it directly: "Mat. 2
    // Diffuse" gives 2, "Mat. x" gives -1.
    const char* at = usage ? std::strstr(usage, "Mat. ") : nullptr;
    if (!at)
        return -1;
    at += 5;
    if (*at < '0' || *at > '9')
        return -1;
    s32 n = 0;
    // The loop stops once n reaches 1000, so at most four digits are read and n cannot overflow:
    // "Mat. 12345" gives 1234.
    for (; *at >= '0' && *at <= '9' && n < 1000; ++at)
        n = n * 10 + (*at - '0');
    return n;
}

}  // namespace

// ---------------------------------------------------------------- building blocks

bool qmMeshManager::BuildMaterials(const granny_mesh* mesh, const TextureSet* textures, qmMaterialTextures* slots,
                                   u32* layerCounts, qmTexture** overlay, bool* ok)
{
    // slots holds two entries per binding, slots[i * 2] and slots[i * 2 + 1] for binding i's two
    // layers. Both arrays are cleared so unused layers and skipped bindings read as empty.
    std::memset(slots, 0, sizeof(qmMaterialTextures) * kMaxMaterialsPerMesh * 2);
    std::memset(layerCounts, 0, sizeof(u32) * kMaxMaterialsPerMesh);
    // ok tells a rejected mesh apart from one that needs no tangent frames, since both return
    // false.
    if (ok)
        *ok = true;
    bool tangentFrames = false;
    const s32 numBindings = mesh->MaterialBindingCount;
    // A negative count is rejected too, and the mesh then has no layers at all.
    if (numBindings > static_cast<s32>(kMaxMaterialsPerMesh) || numBindings < 0) {
        QM_ASSERT_MSG(0, "qmMeshManager::BuildMaterials(ERROR) Mesh \"%s\" has %d material bindings, at most %u are "
                         "allowed; the mesh is not built\n",
                      MeshName(mesh), numBindings, kMaxMaterialsPerMesh);
        if (ok)
            *ok = false;
        return false;
    }
    // A null binding array skips the loop, leaving every layer count 0.
    for (s32 i = 0; mesh->MaterialBindings && i < numBindings; ++i) {
        const granny_material* material = mesh->MaterialBindings[i].Material;
        // A binding without a material keeps layer count 0.
        if (!material)
            continue;
        const char* typeName = FindStringMember(material->ExtendedData, "typeName");
        // Any material whose "typeName" is missing or not "Composite" fills one layer, in the
        // binding's first slot.
        if (!typeName || !qmString::EqualsNoCase(typeName, "Composite")) {
            FillLayer(material, textures, slots[i * 2], tangentFrames);
            layerCounts[i] = 1;
            continue;
        }
        // A layered material: "Mat. 1" and "Mat. 2" maps are its layers,
        // "Mat. 3" carries the overlay texture.
        u32 layers = 0;
        // Numbered maps below 3, "Mat. 0" included, fill the two slots in map order whatever their
        // numbers. Maps past the second are reported and left out, and numbers above 3 are
        // ignored.
        for (s32 j = 0; material->Maps && j < material->MapCount; ++j) {
            const granny_material_map& map = material->Maps[j];
            const s32 n = LayerNumber(map.Usage);
            if (n < 0)
                continue;
            if (n < 3) {
                if (layers < 2) {
                    FillLayer(map.Material, textures, slots[i * 2 + layers], tangentFrames);
                    ++layers;
                } else {
                    qmSystem::DebugPrint("qmMeshManager::BuildMaterials(ERROR) Mesh \"%s\": material \"%s\" has "
                                         "more than two layers; \"%s\" is left out\n",
                                         MeshName(mesh), material->Name ? material->Name : "", map.Usage);
                }
            } else if (n == 3 && overlay && map.Material && map.Material->Maps && map.Material->MapCount > 0) {
                // The overlay is the texture of the first sub-map of the "Mat. 3" map. overlay is
                // written only here, so a later composite binding's overlay replaces an earlier
                // one, and a lookup that finds nothing writes null.
                const granny_material* first = map.Material->Maps[0].Material;
                const granny_texture* texture = first ? first->Texture : nullptr;
                if (texture && texture->SourceFileName && textures)
                    *overlay = textures->FindTexture(texture->SourceFileName);
            }
        }
        // A composite material without numbered maps gets layer count 0.
        layerCounts[i] = layers;
    }
    // True when any layer of any binding had a normal, bump or specular map.
    return tangentFrames;
}

s32 qmMeshManager::SelectVertexFormat(const granny_mesh* mesh, bool tangentFrames)
{
    // The rigid index packs tangent frames in bit 0, colour in bit 1 and a second UV set in bit 2.
    // For example, tangents and colour without UV1 give 1 + 2 = 3, which is id 11, the
    // kT1N1TN1BTN1C1 layout. Skinned formats carry no colour, so their index uses bit 0 for
    // tangents and bit 1 for UV1.
    static const s32 kRigid[8] = {8, 10, 9, 11, 22, 23, 24, 25};
    static const s32 kSkinned[4] = {18, 19, 20, 21};
    const granny_data_type_definition* type = GrannyGetMeshVertexType(mesh);
    // Colour and a second UV set are kept only when the mesh's own vertex type has them; a mesh
    // without a vertex type gets neither.
    const bool colour = type && GrannyGetVertexComponentIndex("DiffuseColor0", type) != -1;
    const bool uv1 = type && GrannyGetVertexComponentIndex("TextureCoordinates1", type) != -1;
    if (GrannyMeshIsRigid(mesh))
        return kRigid[(tangentFrames ? 1 : 0) + 2 * (colour ? 1 : 0) + 4 * (uv1 ? 1 : 0)];
    return kSkinned[(tangentFrames ? 1 : 0) + 2 * (uv1 ? 1 : 0)];
}

qmVertexBufferBase* qmMeshManager::CreateVertexBuffer(const granny_mesh* mesh, bool tangentFrames,
                                                      const char* debugName)
{
    const s32 count = GrannyGetMeshVertexCount(mesh);
    const VertexFormat* format = FindVertexFormat(SelectVertexFormat(mesh, tangentFrames));
    QM_ASSERT_TEXT(format, "0", "This shouldn't happen!");
    // No buffer for an unknown format or a mesh without vertices.
    if (!format || count <= 0)
        return nullptr;
    QM_ASSERT(GrannyGetVertexTypeStride(format->type) == static_cast<s32>(format->stride));
    qmVertexBufferBase* buffer = QM_NEW(g_engineHeap) qmVertexBufferBase();
    if (!buffer)
        return nullptr;
    // debugName, when given, replaces the format's own name.
    buffer->Init(format->id, static_cast<u32>(count), format->stride, 0, debugName ? debugName : format->debugName);
    if (u8* vertices = static_cast<u8*>(buffer->Lock(0))) {
        // Granny writes count vertices of format->stride bytes each, converted from the mesh's own
        // layout into format->type.
        GrannyCopyMeshVertices(mesh, format->type, vertices);
        // Colours arrive R, G, B, A; the device reads B, G, R, A.
        if (format->colourOffset && GrannyMeshIsRigid(mesh))
            for (s32 i = 0; i < count; ++i) {
                // Vertex i's colour sits at i * stride + colourOffset. For id 9 (stride 28, offset
                // 20), vertex 2's colour is at byte 76; swapping bytes 0 and 2 turns R, G, B, A
                // into B, G, R, A. Only rigid formats carry colour, hence the rigid test.
                u8* colour = vertices + static_cast<size_t>(i) * format->stride + format->colourOffset;
                const u8 red = colour[0];
                colour[0] = colour[2];
                colour[2] = red;
            }
        buffer->Unlock();
    }
    return buffer;
}

qmIndexBuffer* qmMeshManager::CreateIndexBuffer(const granny_mesh* mesh)
{
    const s32 count = GrannyGetMeshIndexCount(mesh);
    if (count <= 0)
        return nullptr;
    // Any index size other than 2 bytes is treated as 32-bit indices.
    const bool wide = GrannyGetMeshBytesPerIndex(mesh) != 2;
    qmIndexBuffer* buffer = QM_NEW(g_engineHeap) qmIndexBuffer();
    if (!buffer)
        return nullptr;
    buffer->Create(wide, static_cast<u32>(count), 0);
    const void* indices = GrannyGetMeshIndices(mesh);
    if (void* bits = buffer->Lock(0)) {
        // Indices are copied as they stand, 2 or 4 bytes each; null Granny indices leave the
        // locked buffer unwritten.
        if (indices)
            std::memcpy(bits, indices, static_cast<size_t>(count) * (wide ? 4 : 2));
        buffer->Unlock();
    }
    return buffer;
}

// Parses a little-endian block laid out as follows. First comes a u32 track count. Each track then
// has a type byte, a NUL-terminated name and a key-count byte, padded to 4 bytes. These are
// followed by key-count f32 key times, a u32 value byte count, and that many value bytes padded to
// 4. Names, key times and values point into block, so block must outlive the returned array.
qmMeshPropertyTrack* qmMeshManager::ParsePropertyTracks(const u8* block, u32 size, u32* count, const char* meshName)
{
    *count = 0;
    auto fail = [&](const char* what) -> qmMeshPropertyTrack* {
        QM_ASSERT_MSG(0, "qmMeshManager::ParsePropertyTracks(ERROR) Mesh \"%s\": the property block %s; the mesh has "
                         "no property tracks\n",
                      meshName ? meshName : "", what);
        return nullptr;
    };
    // Reads byte by byte, so the result is little-endian on any host: bytes 02 00 00 00 give 2.
    auto readU32 = [&](u32 at) {
        return static_cast<u32>(block[at]) | static_cast<u32>(block[at + 1]) << 8 |
               static_cast<u32>(block[at + 2]) << 16 | static_cast<u32>(block[at + 3]) << 24;
    };
    if (!block || size < 4)
        return fail("is shorter than its header");
    // Example: a 20-byte block holds at most (20 - 4) / 8 = 2 tracks; this cap also bounds the
    // allocation below.
    const u32 numTracks = readU32(0);
    // Each track takes at least 8 bytes (header and value length).
    if (numTracks > (size - 4) / 8)
        return fail("counts more tracks than it holds");
    // From a 4-aligned start every field offset stays a multiple of 4, which the f32 key-time
    // pointers rely on.
    if (reinterpret_cast<uintptr_t>(block) % 4 != 0)
        return fail("is not aligned to 4 bytes");
    qmMeshPropertyTrack* tracks = numTracks ? static_cast<qmMeshPropertyTrack*>(
                                                  QM_ALLOC(g_engineHeap, sizeof(qmMeshPropertyTrack) * numTracks))
                                            : nullptr;
    // An allocation failure returns null without a message. A count of 0 tracks also returns null,
    // with count 0, and is not a failure.
    if (numTracks && !tracks)
        return nullptr;
    u32 at = 4;
    for (u32 t = 0; t < numTracks; ++t) {
        qmMeshPropertyTrack& track = tracks[t];
        if (at + 1 > size) {
            // Each failure after the allocation frees the array before reporting.
            QM_FREE(tracks);
            return fail("ends inside a track header");
        }
        track.m_type = block[at];
        const u8* name = block + at + 1;
        // The name must end within the block.
        const void* end = std::memchr(name, 0, size - (at + 1));
        if (!end) {
            QM_FREE(tracks);
            return fail("has a track name without its end");
        }
        const u32 length = static_cast<u32>(static_cast<const u8*>(end) - name);
        // Requires room for the key-count byte after the NUL.
        if (at + length + 3 > size) {
            QM_FREE(tracks);
            return fail("ends inside a track header");
        }
        track.m_name = reinterpret_cast<const char*>(name);
        track.m_numKeys = block[at + length + 2];
        // Type, name, NUL and key count take length + 3 bytes, rounded up to 4: a 5-character name
        // takes 8 bytes, and a 2-character name takes 5, rounded to 8.
        at += (length + 3 + 3) & ~3u;
        // m_numKeys comes from one byte, so there are at most 255 keys (1020 bytes); the check
        // also counts the 4-byte value length.
        const u64 keyBytes = 4ull * track.m_numKeys;
        if (static_cast<u64>(at) + keyBytes + 4 > size) {
            QM_FREE(tracks);
            return fail("ends inside a track's keys");
        }
        track.m_keyTimes = reinterpret_cast<const f32*>(block + at);
        at += static_cast<u32>(keyBytes);
        const u32 valueBytes = readU32(at);
        at += 4;
        // at is at most size here, so size - at cannot wrap.
        if (valueBytes > size - at) {
            QM_FREE(tracks);
            return fail("ends inside a track's values");
        }
        track.m_values = block + at;
        track.m_valueBytes = valueBytes;
        // Padding after the last values may run past the block's end. at is clamped, so a
        // following track's header check fails rather than reading beyond size.
        at += (valueBytes + 3) & ~3u;
        if (at > size)
            at = size;
    }
    *count = numTracks;
    return tracks;
}
