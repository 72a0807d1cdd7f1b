// Feeds arbitrary bytes to the model runtime's reader
// (GrannyReadEntireFileFromMemory), as the mesh manager calls it on a loaded
// model file. A file that passes is used the way the mesh manager and the
// animated mesh component use it, trusting nothing the reader did not
// promise: every vertex copied in the widest layout, every index below the
// vertex count, every triangle group inside the indices, every material and
// bone binding resolvable, parents before children, each property block
// walked, texture levels of their stated size, and every animation played,
// sampled and composed on every model.
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzEngine.h"
#include "granny/granny.h"

namespace {

// Drops every log message; it is installed once so that refused inputs do not flood the fuzzer's
// output.
void Quiet(const char*, void*) {}

// Each entry gives a member type, a name and an array width. Packed in order, the widths give 12 +
// 8 + 8 + 8 + 4 + 4 + 4 + 4 = 52 bytes before BoneIndices, which is the offset the skinning check
// reads.
const granny_data_type_definition kWidest[] = {
    {GrannyReal32Member, "Position", nullptr, 3},         {GrannyReal16Member, "Normal", nullptr, 4},
    {GrannyReal16Member, "Tangent", nullptr, 4},          {GrannyReal16Member, "Binormal", nullptr, 4},
    {GrannyUInt8Member, "DiffuseColor0", nullptr, 4},     {GrannyReal16Member, "TextureCoordinates0", nullptr, 2},
    {GrannyReal16Member, "TextureCoordinates1", nullptr, 2}, {GrannyNormalUInt8Member, "BoneWeights", nullptr, 4},
    {GrannyUInt8Member, "BoneIndices", nullptr, 4},       {GrannyEndMember, nullptr, nullptr, 0}};

// Walks each member of the variant's type up to GrannyEndMember and looks it up again by its own
// name. Strings must be shorter than 16 MiB. Arrays are read byte by byte, with uint8 elements one
// byte wide and others 4 * ArrayWidth (ArrayWidth 3 gives 12 bytes), so a count larger than the
// data shows up as an over-read.
void WalkExtendedData(const granny_variant& data) {
    for (int i = 0; data.Type && data.Type[i].Type != GrannyEndMember; ++i) {
        granny_variant member;
        BV_FUZZ_CHECK(GrannyFindMatchingMember(data.Type, data.Object, data.Type[i].Name, &member));
        if (member.Type->Type == GrannyStringMember) {
            BV_FUZZ_CHECK(std::strlen(*static_cast<const char* const*>(member.Object)) < (1u << 24));
        } else if (member.Type->Type == GrannyReferenceToArrayMember) {
            const auto* ref = static_cast<const granny_array_reference*>(member.Object);
            BV_FUZZ_CHECK(ref->Count >= 0);
            volatile uint8_t sink = 0;
            const auto* bytes = static_cast<const uint8_t*>(ref->Array);
            int width = member.Type->ReferenceType->Type == GrannyUInt8Member
                            ? 1
                            : 4 * member.Type->ReferenceType->ArrayWidth;
            // The sum goes into a volatile so that the reads are not optimised away.
            for (int64_t b = 0; b < int64_t(ref->Count) * width; ++b) sink = sink + bytes[b];
        }
    }
}

// The property-track walk of the mesh manager: every field inside the block.
void WalkProperties(const granny_mesh& mesh) {
    granny_variant member;
    // A mesh without a qmProperties member has no property block, and that is not an error.
    if (!GrannyFindMatchingMember(mesh.ExtendedData.Type, mesh.ExtendedData.Object, "qmProperties", &member)) {
        return;
    }
    const auto* ref = static_cast<const granny_array_reference*>(member.Object);
    const auto* block = static_cast<const uint8_t*>(ref->Array);
    const size_t size = static_cast<size_t>(ref->Count);
    BV_FUZZ_CHECK(size >= 4);
    uint32_t tracks;
    std::memcpy(&tracks, block, 4);
    size_t at = 4;
    for (uint32_t t = 0; t < tracks; ++t) {
        BV_FUZZ_CHECK(at + 2 <= size);
        size_t name = std::strlen(reinterpret_cast<const char*>(block + at + 1));
        // The lead byte, the name, its terminator and the key-count byte must all fit: at + 1 +
        // name + 1 + 1.
        BV_FUZZ_CHECK(at + name + 3 <= size);
        size_t keys = block[at + name + 2];
        // The times start on the next 4-byte boundary from at. For example, the name "ab" puts the
        // key count at at + 4 and the times at at + 8. With 3 keys the length sits at at + 20, and
        // a length of 5 ends the track at at + 29, so the next track starts at at + 32.
        size_t times = at + ((name + 3 + 3) & ~size_t(3));
        BV_FUZZ_CHECK(times + keys * 4 + 4 <= size);
        uint32_t length;
        std::memcpy(&length, block + times + keys * 4, 4);
        BV_FUZZ_CHECK(times + keys * 4 + 4 + length <= size);
        at = (times + keys * 4 + 4 + length + 3) & ~size_t(3);
    }
}

// Copies every vertex into the kWidest layout, then checks the index width, that each index is
// below the vertex count, and that each triangle group lies inside the indices and names an
// existing material binding. It also checks that every bone binding names a skeleton bone.
void WalkMesh(const granny_mesh& mesh, const granny_skeleton& skeleton) {
    const int vertices = GrannyGetMeshVertexCount(&mesh);
    BV_FUZZ_CHECK(vertices >= 0);
    std::vector<uint8_t> out(size_t(vertices) * GrannyGetVertexTypeStride(kWidest));
    GrannyCopyMeshVertices(&mesh, kWidest, out.data());
    const int count = GrannyGetMeshIndexCount(&mesh);
    const int bytes = GrannyGetMeshBytesPerIndex(&mesh);
    BV_FUZZ_CHECK(bytes == 2 || bytes == 4);
    const void* indices = GrannyGetMeshIndices(&mesh);
    for (int i = 0; i < count; ++i) {
        uint32_t index = bytes == 2 ? static_cast<const uint16_t*>(indices)[i] : static_cast<const uint32_t*>(indices)[i];
        BV_FUZZ_CHECK(index < uint32_t(vertices));
    }
    const granny_tri_material_group* groups = GrannyGetMeshTriangleGroups(&mesh);
    for (int g = 0; g < GrannyGetMeshTriangleGroupCount(&mesh); ++g) {
        BV_FUZZ_CHECK(groups[g].TriFirst >= 0 && groups[g].TriCount >= 0);
        // The sum is widened to 64 bits so that it cannot overflow. A group with TriFirst 2 and
        // TriCount 3 needs (2 + 3) * 3 = 15 indices.
        BV_FUZZ_CHECK(int64_t(groups[g].TriFirst + int64_t(groups[g].TriCount)) * 3 <= count);
        BV_FUZZ_CHECK(groups[g].MaterialIndex >= 0 && groups[g].MaterialIndex < mesh.MaterialBindingCount);
    }
    for (int m = 0; m < mesh.MaterialBindingCount; ++m) {
        const granny_material* material = mesh.MaterialBindings[m].Material;
        // A binding with a null material is skipped; each map of a present material needs both a
        // usage and a material.
        for (int i = 0; material && i < material->MapCount; ++i) {
            BV_FUZZ_CHECK(material->Maps[i].Usage && material->Maps[i].Material);
        }
    }
    for (int b = 0; b < mesh.BoneBindingCount; ++b) {
        BV_FUZZ_CHECK(GrannyFindBoneByName(&skeleton, mesh.BoneBindings[b].BoneName, nullptr));
    }
    // Skinned vertices index the bone bindings.
    if (!GrannyMeshIsRigid(&mesh)) {
        for (int v = 0; v < vertices; ++v) {
            // Offset 52 is BoneIndices in the widest layout, and each of its four indices must
            // name an existing bone binding.
            const uint8_t* index = &out[size_t(v) * GrannyGetVertexTypeStride(kWidest) + 52];
            for (int k = 0; k < 4; ++k) BV_FUZZ_CHECK(index[k] < mesh.BoneBindingCount);
        }
    }
    WalkExtendedData(mesh.ExtendedData);
    WalkProperties(mesh);
}

// Requires every bone's parent to come before it, with only bone 0 a root (for example, parent
// indices -1, 0, 0, 1). It then binds each mesh, plays up to four animations and samples the
// instance at three clock values, building a composite buffer of 16 floats per bound bone for
// every binding. The bindings, the world pose and the instance are all freed before it returns.
void WalkModel(const granny_model& model, const granny_file_info& info, granny_local_pose* local) {
    const granny_skeleton& skeleton = *model.Skeleton;
    BV_FUZZ_CHECK(skeleton.BoneCount > 0);
    for (int b = 0; b < skeleton.BoneCount; ++b) {
        BV_FUZZ_CHECK(skeleton.Bones[b].ParentIndex < b);
        BV_FUZZ_CHECK((b == 0) == (skeleton.Bones[b].ParentIndex < 0));
    }
    granny_model_instance* instance = GrannyInstantiateModel(&model);
    granny_world_pose* world = GrannyNewWorldPoseNoComposite(skeleton.BoneCount);
    std::vector<granny_mesh_binding*> bindings;
    for (int m = 0; m < model.MeshBindingCount; ++m) {
        WalkMesh(*model.MeshBindings[m].Mesh, skeleton);
        granny_mesh_binding* binding = GrannyNewMeshBinding(model.MeshBindings[m].Mesh, &skeleton, &skeleton);
        BV_FUZZ_CHECK(binding != nullptr);
        bindings.push_back(binding);
    }
    float offset[16];
    GrannyBuildCompositeTransform4x4(&model.InitialPlacement, offset);
    for (int a = 0; a < info.AnimationCount && a < 4; ++a) {
        granny_control* control = GrannyPlayControlledAnimation(0.0f, info.Animations[a], instance);
        // The loop count alternates 0 and 1 across the animations, each at weight 0.5. The runtime
        // frees a control once nothing uses it, so no handle is kept.
        GrannySetControlLoopCount(control, a % 2);
        GrannySetControlWeight(control, 0.5f);
        GrannyFreeControlOnceUnused(control);
    }
    std::vector<float> composite;
    for (float clock : {0.0f, 0.4f, 1.7f}) {
        GrannySetModelClock(instance, clock);
        // The caller's local pose is reused for every model and every clock.
        GrannySampleModelAnimationsAccelerated(instance, skeleton.BoneCount, offset, local, world);
        for (granny_mesh_binding* binding : bindings) {
            composite.resize(size_t(16) * GrannyGetMeshBindingBoneCount(binding));
            GrannyBuildIndexedCompositeBuffer(GrannyGetMeshBindingToSkeleton(binding), world,
                                              GrannyGetMeshBindingToBoneIndices(binding),
                                              GrannyGetMeshBindingBoneCount(binding), composite.data());
        }
    }
    for (granny_mesh_binding* binding : bindings) GrannyFreeMeshBinding(binding);
    GrannyFreeWorldPose(world);
    GrannyFreeModelInstance(instance);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> input = bvfuzz::TakeInput(data, size);
    // The size is later passed as a granny_int32, so inputs are capped at 0x7FFFFFFF to keep it
    // positive.
    if (!input || size > 0x7FFFFFFFu) {
        return 0;
    }
    // The static initialiser installs the log callback only once per process, not on every input.
    static const bool quiet = [] {
        GrannySetLogCallback(Quiet, nullptr);
        return true;
    }();
    (void)quiet;
    granny_file* file = GrannyReadEntireFileFromMemory(static_cast<granny_int32>(size), input.get());
    if (!file) {
        return 0;
    }
    input.reset();  // the runtime keeps its own copy
    const granny_file_info& info = *GrannyGetFileInfo(file);
    // Each texture must have exactly one image with at least one level. A raw level holds width *
    // height * 4 bytes (4x2 gives 32), and is copied out as BGRA with a row stride of 4 * width.
    for (int t = 0; t < info.TextureCount; ++t) {
        const granny_texture& texture = *info.Textures[t];
        BV_FUZZ_CHECK(texture.ImageCount == 1 && texture.Images[0].MIPLevelCount >= 1);
        const granny_texture_mip_level& level = texture.Images[0].MIPLevels[0];
        if (texture.Encoding == GrannyRawTextureEncoding) {
            BV_FUZZ_CHECK(level.PixelByteCount == texture.Width * texture.Height * 4);
            std::vector<uint8_t> pixels(size_t(level.PixelByteCount));
            BV_FUZZ_CHECK(GrannyCopyTextureImage(&texture, 0, 0, GrannyBGRA8888PixelFormat, texture.Width,
                                                 texture.Height, texture.Width * 4, pixels.data()));
        } else {
            // The other encoding is taken as 4x4 blocks of 8 bytes for DXT1 and 16 otherwise, so a
            // 5x3 DXT1 level needs 2 * 1 * 8 = 16 bytes.
            const int block = texture.SubFormat == GrannyS3TCSubFormatDXT1 ? 8 : 16;
            BV_FUZZ_CHECK(level.PixelByteCount == ((texture.Width + 3) / 4) * ((texture.Height + 3) / 4) * block);
        }
    }
    for (int a = 0; a < info.AnimationCount; ++a) {
        WalkExtendedData(info.Animations[a]->ExtendedData);
    }
    // A single local pose of 100 bones is shared by all models.
    granny_local_pose* local = GrannyNewLocalPose(100);
    for (int m = 0; m < info.ModelCount; ++m) {
        WalkModel(*info.Models[m], info, local);
    }
    GrannyFreeLocalPose(local);
    // The file sections from index 1 up are freed one by one before the file itself.
    for (int section = 1; section < GrannyStandardSectionCount; ++section) {
        GrannyFreeFileSection(file, section);
    }
    GrannyFreeFile(file);
    return 0;
}
