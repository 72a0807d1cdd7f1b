// Feeds arbitrary bytes to the environment-mesh checks as the loader runs
// them on a loaded pair (qmEnvMeshFileMaster::CheckTextureList on the
// ".ibf", CheckModel on the ".qmmdl"); the same bytes go to both. What
// passes is read as the loader reads it: every texture's pixels and every
// mesh's vertices and indices lie inside the file, every index is below its
// mesh's vertex count, the format is one the table gives.
#include <cstdint>
#include <cstring>

#include "FuzzEngine.h"
#include "render/qmEnvMeshFileMaster.h"
#include "render/qmTexture.h"

namespace {

// Touches the first and last byte of a range (AddressSanitizer sees a read
// past the exact copy).
u32 Touch(const uint8_t* data, u32 offset, u32 size)
{
    return size ? data[offset] + data[offset + size - 1] : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto copy = bvfuzz::TakeInput(data, size);
    if (!copy)
        return 0;
    const uint8_t* bytes = copy.get();
    const u32 size32 = static_cast<u32>(size);
    volatile u32 sink = 0;

    if (qmEnvMeshFileMaster::CheckTextureList(bytes, size32, "fuzz.ibf")) {
        const u32 count = qmEnvMeshFileMaster::GetTextureCount(bytes);
        BV_FUZZ_CHECK(count > 0 && count <= qmEnvMeshFileMaster::kMaxTextures);
        bool diffuse = false;
        for (u32 i = 0; i < count; ++i) {
            const qmEnvMeshFileMaster::TextureInfo t = qmEnvMeshFileMaster::GetTexture(bytes, i);
            BV_FUZZ_CHECK(t.pixelFormat == QM_DXT1 || t.pixelFormat == QM_DXT5);
            BV_FUZZ_CHECK(t.width > 0 && t.height > 0 && t.width % 4 == 0 && t.height % 4 == 0);
            BV_FUZZ_CHECK(t.dataSize == qmTexture::CalcImageSize(t.pixelFormat, t.width, t.height));
            BV_FUZZ_CHECK(u64(t.dataOffset) + t.dataSize <= size);
            sink = sink + Touch(bytes, t.dataOffset, t.dataSize);
            BV_FUZZ_CHECK(qmEnvMeshFileMaster::GetChannelSlot(t.channelId) <= qmEnvMeshFileMaster::kSlotIgnored);
            diffuse = diffuse || qmEnvMeshFileMaster::GetChannelSlot(t.channelId) == 0;
        }
        BV_FUZZ_CHECK(diffuse);
    }

    if (qmEnvMeshFileMaster::CheckModel(bytes, size32, "fuzz.qmmdl")) {
        const u32 count = qmEnvMeshFileMaster::GetMeshCount(bytes);
        BV_FUZZ_CHECK(count > 0 && count <= qmEnvMeshFileMaster::kMaxMeshes);
        const char* name = qmEnvMeshFileMaster::GetModelName(bytes);
        BV_FUZZ_CHECK(name >= reinterpret_cast<const char*>(bytes) &&
                      name < reinterpret_cast<const char*>(bytes) + size);
        BV_FUZZ_CHECK(std::memchr(name, 0, size - static_cast<size_t>(name - reinterpret_cast<const char*>(bytes))));
        for (u32 m = 0; m < count; ++m) {
            const qmEnvMeshFileMaster::MeshInfo mesh = qmEnvMeshFileMaster::GetMesh(bytes, m);
            s32 id = -1;
            u32 stride = 0;
            BV_FUZZ_CHECK(qmEnvMeshFileMaster::GetVertexFormat(mesh.vertexFlags, &id, &stride));
            BV_FUZZ_CHECK(id == mesh.vertexId && stride == mesh.stride);
            BV_FUZZ_CHECK(mesh.vertexCount > 0 && mesh.indexCount > 0 && mesh.indexCount % 3 == 0);
            const u64 vertexBytes = u64(mesh.vertexCount) * mesh.stride;
            const u64 indexBytes = u64(mesh.indexCount) * 4;
            BV_FUZZ_CHECK(mesh.vertexOffset + vertexBytes <= size);
            BV_FUZZ_CHECK(mesh.indexOffset + indexBytes <= size);
            sink = sink + Touch(bytes, mesh.vertexOffset, static_cast<u32>(vertexBytes));
            for (u32 i = 0; i < mesh.indexCount; ++i) {
                u32 index;
                std::memcpy(&index, bytes + mesh.indexOffset + 4u * i, 4);
                BV_FUZZ_CHECK(index < mesh.vertexCount);
            }
            for (u32 axis = 0; axis < 3; ++axis)
                BV_FUZZ_CHECK(mesh.boxMin[axis] <= mesh.boxMax[axis]);
        }
    }
    (void)sink;
    return 0;
}
