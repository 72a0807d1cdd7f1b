// The model runtime: model files, meshes, skeletons, mesh bindings, model
// instances, animation controls, sampling with blends, composite buffers,
// texture copies and the allocator hook.
//
// A model file is a binary glTF 2.0 container (written by tools/model,
// `bvmodel`). GrannyReadEntireFileFromMemory checks the whole file (every
// accessor, buffer view, index, joint and parent link) and converts it into
// the structures below, all allocated through the allocator hook; the caller's
// bytes are not used after it returns. A file that fails any check is refused
// whole: the call returns null and reports one line through the log callback.
//
// Conventions:
// - Matrices are 16 floats in row-vector order: a point transforms as p * M,
//   the translation sits in elements 12, 13 and 14 (the transpose of the
//   engine's qmMatrix44 layout).
// - Quaternions are (x, y, z, w).
// - A model is one root node of the file's scene; its skeleton is the node
//   tree under it, parents before children, the root node being bone 0. Its
//   initial placement is the identity (the root node's own transform is bone
//   0's local transform).
// - A mesh's bone bindings name the bones its vertices follow: the skin's
//   joints for a skinned mesh, the node it hangs from for a rigid one. Vertex
//   bone indices index the bone bindings. Each binding's box (OBBMin, OBBMax)
//   holds the vertices it moves, in that bone's rest space.
// - Every mesh's vertices are in model space at the rest pose (a rigid mesh's
//   are moved there from the node it hangs from), so the composite matrix of
//   a mesh's bone moves them with the posed bone.
// - A composite matrix is the bone's InverseWorld4x4 times its world-pose
//   matrix: it moves a rest-pose vertex to where the posed bone takes it.
#pragma once

#include <cstddef>
#include <cstdint>

typedef float granny_real32;
typedef int32_t granny_int32;
typedef uint32_t granny_uint32;
typedef uint8_t granny_uint8;
typedef uint16_t granny_real16;

// ---------------------------------------------------------------- data types
// Member kinds of a data type definition (vertex layouts and extended data).
enum granny_member_type : granny_int32 {
    GrannyEndMember = 0,
    GrannyReal32Member,            // ArrayWidth floats
    GrannyReal16Member,            // ArrayWidth 16-bit halves
    GrannyUInt8Member,             // ArrayWidth bytes, as values
    GrannyNormalUInt8Member,       // ArrayWidth bytes, 0..255 standing for 0..1
    GrannyStringMember,            // a `const char*` to zero-terminated text
    GrannyReferenceToArrayMember,  // a granny_array_reference of ReferenceType elements
};

// One member of a type; a type is an array of members ended by GrannyEndMember.
struct granny_data_type_definition {
    granny_member_type Type;
    const char* Name;
    const granny_data_type_definition* ReferenceType;  // element type of a reference-to-array member
    granny_int32 ArrayWidth;                           // 0 counts as 1
};

// A typed object: extended data, a member found by GrannyFindMatchingMember.
struct granny_variant {
    const granny_data_type_definition* Type;
    void* Object;
};

// The data of a reference-to-array member.
struct granny_array_reference {
    granny_int32 Count;
    void* Array;
};

// Extended data: an object without members has a null Type. The members of
// this runtime's files (all optional):
//   mesh:      "typeName" string, "VertexTransform_4x3" 12 floats, "MinPosition"
//              and "MaxPosition" 3 floats, "MinPosition<n>"/"MaxPosition<n>" 3
//              floats (bounds of triangle group n), "qmProperties" a reference
//              to an array of UInt8 (the property-track block, checked at load)
//   material:  "typeName" string ("Composite" for a layered material)
//   animation: "qmStartTime" 1 float, "MinPosition"/"MaxPosition" references
//              to arrays of 3-float points (one point each)
// Member data: a string member's Object points to its `const char*`; a float
// member's Object points to its floats; a reference member's Object points to
// its granny_array_reference.
bool GrannyFindMatchingMember(const granny_data_type_definition* SourceType, const void* SourceObject,
                              const char* DestMemberName, granny_variant* Result);

// Vertex component names of GrannyGetMeshVertexType and GrannyCopyMeshVertices.
#define GrannyVertexPositionName "Position"
#define GrannyVertexNormalName "Normal"
#define GrannyVertexTangentName "Tangent"
#define GrannyVertexBinormalName "Binormal"
#define GrannyVertexTextureCoordinatesName "TextureCoordinates"  // + "0" or "1"
#define GrannyVertexDiffuseColorName "DiffuseColor"              // + "0"
#define GrannyVertexBoneWeightsName "BoneWeights"
#define GrannyVertexBoneIndicesName "BoneIndices"

// ---------------------------------------------------------------- file data
enum granny_transform_flags : granny_uint32 {
    GrannyHasPosition = 0x1,
    GrannyHasOrientation = 0x2,
    GrannyHasScaleShear = 0x4,
};

struct granny_transform {
    granny_uint32 Flags;
    granny_real32 Position[3];
    granny_real32 Orientation[4];    // x, y, z, w
    granny_real32 ScaleShear[3][3];  // rows; a plain scale is the diagonal
};

enum granny_texture_type : granny_int32 {
    GrannyColorMapTextureType = 0,
    GrannyCubeMapTextureType = 1,
};

enum granny_texture_encoding : granny_int32 {
    GrannyRawTextureEncoding = 1,   // 32-bit B, G, R, A bytes, one level
    GrannyS3TCTextureEncoding = 2,  // DXT blocks, a level list
};

// SubFormat of an S3TC texture.
enum granny_s3tc_sub_format : granny_int32 {
    GrannyS3TCSubFormatDXT1 = 1,
    GrannyS3TCSubFormatDXT5 = 3,
};

struct granny_texture_mip_level {
    granny_int32 Stride;          // bytes per row (per row of 4x4 blocks for S3TC)
    granny_int32 PixelByteCount;  // bytes of the level
    void* PixelBytes;             // null once the texture section is freed
};

struct granny_texture_image {
    granny_int32 MIPLevelCount;
    granny_texture_mip_level* MIPLevels;  // largest first
};

struct granny_texture {
    const char* SourceFileName;  // the name materials find it by
    granny_int32 TextureType;    // granny_texture_type
    granny_int32 Width;
    granny_int32 Height;
    granny_int32 Encoding;   // granny_texture_encoding
    granny_int32 SubFormat;  // granny_s3tc_sub_format for S3TC, 0 for raw
    granny_int32 HasAlpha;   // raw: some pixel's alpha is below 255; S3TC: DXT5
    granny_int32 ImageCount;
    granny_texture_image* Images;
    granny_variant ExtendedData;
};

struct granny_material;

struct granny_material_map {
    const char* Usage;           // "Diffuse color", "Normal map", "Mat. 1", ...
    granny_material* Material;   // the map's material (for a texture map: one whose Texture is it)
};

struct granny_material {
    const char* Name;
    granny_int32 MapCount;
    granny_material_map* Maps;
    granny_texture* Texture;  // null for a material of maps
    granny_variant ExtendedData;
};

struct granny_material_binding {
    granny_material* Material;
};

struct granny_bone_binding {
    const char* BoneName;
    granny_real32 OBBMin[3];
    granny_real32 OBBMax[3];
};

// A run of triangles drawn with one material binding.
struct granny_tri_material_group {
    granny_int32 MaterialIndex;  // index into the mesh's material bindings
    granny_int32 TriFirst;
    granny_int32 TriCount;
};

struct granny_vertex_data;  // kept by the runtime; read through the calls below
struct granny_tri_topology;

struct granny_mesh {
    const char* Name;
    granny_vertex_data* PrimaryVertexData;
    granny_tri_topology* PrimaryTopology;
    granny_int32 MaterialBindingCount;
    granny_material_binding* MaterialBindings;
    granny_int32 BoneBindingCount;
    granny_bone_binding* BoneBindings;
    granny_variant ExtendedData;
};

struct granny_bone {
    const char* Name;
    granny_int32 ParentIndex;  // -1 for the root; always below the bone's own index
    granny_transform LocalTransform;
    granny_real32 InverseWorld4x4[16];  // inverse of the bone's rest world matrix
};

struct granny_skeleton {
    const char* Name;
    granny_int32 BoneCount;
    granny_bone* Bones;
};

struct granny_model_mesh_binding {
    granny_mesh* Mesh;
};

struct granny_model {
    const char* Name;
    granny_skeleton* Skeleton;
    granny_transform InitialPlacement;
    granny_int32 MeshBindingCount;
    granny_model_mesh_binding* MeshBindings;
};

// One key curve: KeyCount times, each with Width floats (3 for position and
// scale, 4 for orientation). No keys: the bone's rest value.
struct granny_curve {
    granny_int32 KeyCount;
    granny_int32 Width;
    granny_int32 Step;  // 1: hold each key until the next; 0: interpolate
    granny_real32* Times;
    granny_real32* Values;
};

// The keys of one bone, matched to a skeleton's bones by name. An
// animation's tracks are sorted by name (byte order).
struct granny_bone_track {
    const char* Name;
    granny_curve Position;
    granny_curve Orientation;
    granny_curve Scale;
};

struct granny_animation {
    const char* Name;
    granny_real32 Duration;
    granny_real32 TimeStep;
    granny_int32 TrackCount;
    granny_bone_track* Tracks;
    granny_variant ExtendedData;
};

struct granny_file_info {
    granny_int32 TextureCount;
    granny_texture** Textures;
    granny_int32 MaterialCount;
    granny_material** Materials;
    granny_int32 SkeletonCount;
    granny_skeleton** Skeletons;
    granny_int32 MeshCount;
    granny_mesh** Meshes;
    granny_int32 ModelCount;
    granny_model** Models;
    granny_int32 AnimationCount;
    granny_animation** Animations;
    granny_variant ExtendedData;
};

// ---------------------------------------------------------------- files
struct granny_file;

// Sections of a file that can be freed on their own once copied elsewhere.
enum granny_standard_section : granny_int32 {
    GrannyStandardMainSection = 0,  // everything not below
    GrannyStandardRigidVertexSection = 1,
    GrannyStandardRigidIndexSection = 2,
    GrannyStandardDeformableVertexSection = 3,
    GrannyStandardDeformableIndexSection = 4,
    GrannyStandardTextureSection = 5,
    GrannyStandardSectionCount = 6,
};

// Reads and checks a model file; null (and one logged line) when it is refused.
granny_file* GrannyReadEntireFileFromMemory(granny_int32 MemorySize, const void* Memory);
granny_file_info* GrannyGetFileInfo(granny_file* File);
void GrannyFreeFile(granny_file* File);
// Frees one section: its vertices, indices or texture pixels read as absent afterwards.
void GrannyFreeFileSection(granny_file* File, granny_int32 SectionIndex);

// ---------------------------------------------------------------- allocator and log
typedef void* granny_allocate_callback(const char* File, granny_int32 Line, uintptr_t Alignment, uintptr_t Size);
typedef void granny_deallocate_callback(const char* File, granny_int32 Line, void* Memory);

// Every allocation of the runtime goes through these (default: aligned malloc).
// Install before the first other call; null restores the default.
void GrannySetAllocator(granny_allocate_callback* AllocateCallback, granny_deallocate_callback* DeallocateCallback);
void GrannyGetAllocator(granny_allocate_callback** AllocateCallback, granny_deallocate_callback** DeallocateCallback);

// Receives each error line (no trailing newline), e.g.
// "GrannyReadEntireFileFromMemory(ERROR) : accessor 3 runs past buffer view 1".
// Default (null): the line goes to standard error.
typedef void granny_log_callback(const char* Message, void* UserData);
void GrannySetLogCallback(granny_log_callback* Callback, void* UserData);

// ---------------------------------------------------------------- meshes
bool GrannyMeshIsRigid(const granny_mesh* Mesh);  // no bone weights: follows its first bone binding
granny_int32 GrannyGetMeshVertexCount(const granny_mesh* Mesh);
// The components the mesh carries, in the order Position, Normal, Tangent,
// Binormal, DiffuseColor0, TextureCoordinates0, TextureCoordinates1,
// BoneWeights, BoneIndices (absent ones left out).
const granny_data_type_definition* GrannyGetMeshVertexType(const granny_mesh* Mesh);
// Index of the member named ComponentName in VertexType, -1 when absent.
granny_int32 GrannyGetVertexComponentIndex(const char* ComponentName, const granny_data_type_definition* VertexType);
// Writes every vertex in the layout VertexType (members packed in order,
// without padding). Members are matched by name; a component the mesh lacks
// is written as zeros (bone weights as 255, 0, 0, 0). Encodings: Real32,
// Real16, UInt8 (values), NormalUInt8 (0..1 as 0..255). Positions are three
// values, Normal/Tangent/Binormal four (the fourth is 0), texture coordinates
// two, DiffuseColor0 four in R, G, B, A order, BoneWeights four summing to 1
// (255), BoneIndices four indices into the bone bindings. Nothing is written
// once the vertex section is freed.
void GrannyCopyMeshVertices(const granny_mesh* Mesh, const granny_data_type_definition* VertexType,
                            void* DestVertices);
granny_int32 GrannyGetVertexTypeStride(const granny_data_type_definition* VertexType);
granny_int32 GrannyGetMeshBytesPerIndex(const granny_mesh* Mesh);  // 2 or 4
granny_int32 GrannyGetMeshIndexCount(const granny_mesh* Mesh);
// The index data (count * bytes per index bytes), null once its section is freed.
const void* GrannyGetMeshIndices(const granny_mesh* Mesh);
granny_int32 GrannyGetMeshTriangleGroupCount(const granny_mesh* Mesh);
const granny_tri_material_group* GrannyGetMeshTriangleGroups(const granny_mesh* Mesh);

void GrannyBuildCompositeTransform4x4(const granny_transform* Transform, granny_real32* Composite4x4);

// ---------------------------------------------------------------- skeletons, poses, bindings
struct granny_local_pose;
struct granny_world_pose;
struct granny_mesh_binding;

bool GrannyFindBoneByName(const granny_skeleton* Skeleton, const char* BoneName, granny_int32* BoneIndex);

granny_local_pose* GrannyNewLocalPose(granny_int32 BoneCount);
void GrannyFreeLocalPose(granny_local_pose* LocalPose);
granny_int32 GrannyGetLocalPoseBoneCount(const granny_local_pose* LocalPose);
granny_transform* GrannyGetLocalPoseTransform(const granny_local_pose* LocalPose, granny_int32 BoneIndex);

granny_world_pose* GrannyNewWorldPoseNoComposite(granny_int32 BoneCount);
void GrannyFreeWorldPose(granny_world_pose* WorldPose);
granny_int32 GrannyGetWorldPoseBoneCount(const granny_world_pose* WorldPose);
// The bone's world matrix (16 floats, writable); null for a bone out of range.
granny_real32* GrannyGetWorldPose4x4(const granny_world_pose* WorldPose, granny_int32 BoneIndex);

// Binds a mesh's bone bindings to the bones of the same names in ToSkeleton;
// null when one is missing there.
granny_mesh_binding* GrannyNewMeshBinding(const granny_mesh* Mesh, const granny_skeleton* FromSkeleton,
                                          const granny_skeleton* ToSkeleton);
void GrannyFreeMeshBinding(granny_mesh_binding* Binding);
granny_int32 GrannyGetMeshBindingBoneCount(const granny_mesh_binding* Binding);
const granny_skeleton* GrannyGetMeshBindingToSkeleton(const granny_mesh_binding* Binding);
const granny_int32* GrannyGetMeshBindingToBoneIndices(const granny_mesh_binding* Binding);

// For each i < IndexCount: CompositeBuffer[16 * i ...] = composite matrix of
// bone Indices[i] (InverseWorld4x4 x world pose). A null buffer writes nothing;
// an index outside the skeleton or the pose writes the identity.
void GrannyBuildIndexedCompositeBuffer(const granny_skeleton* Skeleton, const granny_world_pose* WorldPose,
                                       const granny_int32* Indices, granny_int32 IndexCount,
                                       granny_real32* CompositeBuffer);

// ---------------------------------------------------------------- instances and controls
struct granny_model_instance;
struct granny_control;

granny_model_instance* GrannyInstantiateModel(const granny_model* Model);
// Frees the instance and every control still playing on it.
void GrannyFreeModelInstance(granny_model_instance* ModelInstance);
const granny_skeleton* GrannyGetSourceSkeleton(const granny_model_instance* ModelInstance);
const granny_model* GrannyGetSourceModel(const granny_model_instance* ModelInstance);

// Advances every control of the instance by (Clock - the control's last
// clock) * its speed; a clock that went back advances nothing.
void GrannySetModelClock(granny_model_instance* ModelInstance, granny_real32 Clock);

// Samples every control's animation (tracks matched to bones by name; bones
// without a track keep their rest transform; keys interpolate linearly,
// rotations along the shorter arc), blends them by weight (controls of
// weight 0 left out; none left: the rest pose) into LocalPose, and composes
// world matrices (bone 0 times Offset4x4, or the identity when null) into
// WorldPose, for min(BoneCount, skeleton, LocalPose, WorldPose) bones.
void GrannySampleModelAnimationsAccelerated(granny_model_instance* ModelInstance, granny_int32 BoneCount,
                                            const granny_real32* Offset4x4, granny_local_pose* LocalPose,
                                            granny_world_pose* WorldPose);

// Plays Animation on the instance: raw local clock 0 at model clock StartTime,
// speed 1, weight 1, loop count 1. Null when either is null.
granny_control* GrannyPlayControlledAnimation(granny_real32 StartTime, const granny_animation* Animation,
                                              granny_model_instance* ModelInstance);
void GrannyFreeControl(granny_control* Control);
// Leaves the control to be freed with its instance.
void GrannyFreeControlOnceUnused(granny_control* Control);
void GrannySetControlLoopIndex(granny_control* Control, granny_int32 LoopIndex);
void GrannySetControlLoopCount(granny_control* Control, granny_int32 LoopCount);  // 0: forever
// Kept with the control; every control past its last loop holds the last
// frame, clamped or not.
void GrannySetControlForceClampedLooping(granny_control* Control, bool Clamped);
void GrannySetControlSpeed(granny_control* Control, granny_real32 Speed);
granny_real32 GrannyGetControlSpeed(const granny_control* Control);
void GrannySetControlRawLocalClock(granny_control* Control, granny_real32 LocalClock);
granny_real32 GrannyGetControlRawLocalClock(const granny_control* Control);
void GrannySetControlWeight(granny_control* Control, granny_real32 Weight);
granny_real32 GrannyGetControlWeight(const granny_control* Control);
granny_int32 GrannyGetControlLoopIndex(const granny_control* Control);
granny_int32 GrannyGetControlLoopCount(const granny_control* Control);
// Loop count x cycle duration - raw local clock for a finite loop count; a
// very large value for one that plays forever.
granny_real32 GrannyGetControlDurationLeft(const granny_control* Control);
granny_real32 GrannyGetControlCycleDuration(const granny_control* Control);  // the animation's Duration

// ---------------------------------------------------------------- textures
struct granny_pixel_layout {
    granny_int32 BytesPerPixel;
    granny_int32 ByteOfComponent[4];  // byte offsets of R, G, B, A in a pixel
};
extern const granny_pixel_layout* const GrannyBGRA8888PixelFormat;
extern const granny_pixel_layout* const GrannyRGBA8888PixelFormat;

bool GrannyTextureHasAlpha(const granny_texture* Texture);
// Copies one level of a raw texture into Pixels (Width x Height pixels in
// Layout, Stride bytes a row). False for an S3TC texture, a size that is not
// the level's, or freed pixels.
bool GrannyCopyTextureImage(const granny_texture* Texture, granny_int32 ImageIndex, granny_int32 MIPIndex,
                            const granny_pixel_layout* Layout, granny_int32 Width, granny_int32 Height,
                            granny_int32 Stride, void* Pixels);
