// The runtime's own objects behind the opaque types of granny.h, the
// allocator and log used by every source, and the small matrix helpers.
#pragma once

#include <cmath>
#include <cstring>
#include <string>

#include "granny/granny.h"

namespace granny_internal {

// ---------------------------------------------------------------- memory
void* Allocate(uintptr_t size, uintptr_t alignment, const char* file, int line);
void Free(void* memory, const char* file, int line);
#define GRANNY_ALLOC(size, align) ::granny_internal::Allocate((size), (align), __FILE__, __LINE__)
#define GRANNY_FREE(memory) ::granny_internal::Free((memory), __FILE__, __LINE__)

template <typename T>
T* NewObject() {
    void* memory = GRANNY_ALLOC(sizeof(T), alignof(T) < 16 ? 16 : alignof(T));
    return memory ? new (memory) T() : nullptr;
}
template <typename T>
void DeleteObject(T* object) {
    if (object) {
        object->~T();
        GRANNY_FREE(object);
    }
}

// Bump allocation in blocks taken through the hook; released whole.
class Arena {
public:
    void* Alloc(size_t size, size_t alignment = 16);
    template <typename T>
    T* AllocArray(size_t count) {
        return count ? static_cast<T*>(Alloc(sizeof(T) * count, alignof(T) < 16 ? 16 : alignof(T))) : nullptr;
    }
    char* CopyString(const std::string& text);
    void Release();
    bool Empty() const { return m_head == nullptr; }

private:
    struct Block {
        Block* next;
        size_t size;
        size_t used;
    };
    Block* m_head = nullptr;
};

// ---------------------------------------------------------------- log
void LogError(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------- vertices
enum VertexComponent : granny_uint32 {
    kComponentPosition = 0,
    kComponentNormal,
    kComponentTangent,
    kComponentBinormal,
    kComponentDiffuseColor0,
    kComponentTextureCoordinates0,
    kComponentTextureCoordinates1,
    kComponentBoneWeights,
    kComponentBoneIndices,
    kComponentCount
};

// One vertex with every component the runtime knows, as read from the file.
struct StoredVertex {
    float position[3];
    float normal[3];
    float tangent[3];
    float binormal[3];
    float uv0[2];
    float uv1[2];
    granny_uint8 color[4];    // R, G, B, A
    granny_uint8 weights[4];  // sum 255
    granny_uint8 indices[4];  // bone binding indices
};

const char* ComponentName(granny_uint32 component);
// Writes `count` components of one vertex value in the member's encoding.
void WriteMember(const granny_data_type_definition& member, const float* values, int count, unsigned char* out);
granny_int32 MemberSize(const granny_data_type_definition& member);
granny_int32 MemberAlignment(const granny_data_type_definition& member);
uint16_t FloatToHalf(float value);
float HalfToFloat(uint16_t half);

// ---------------------------------------------------------------- math (row-vector 4x4)
void Identity4x4(float* m);
void Multiply4x4(const float* a, const float* b, float* out);  // out = a * b (apply a first)
bool Invert4x4(const float* m, float* out);
void IdentityTransform(granny_transform& t);

inline bool IsAffine4x4(const float* m) { return m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f; }

// out = a * b for affine a and b; out must be neither.
__attribute__((always_inline)) inline void MultiplyAffine4x4(const float* __restrict a, const float* __restrict b,
                                                              float* __restrict out) {
    for (int row = 0; row < 4; ++row) {
        const float x = a[row * 4 + 0], y = a[row * 4 + 1], z = a[row * 4 + 2];
        const float w = row == 3 ? 1.0f : 0.0f;
        for (int c = 0; c < 4; ++c) {
            out[row * 4 + c] = x * b[c] + y * b[4 + c] + z * b[8 + c] + w * b[12 + c];
        }
    }
}

// Scale-shear, then rotation, then translation (row vectors: p * S * R * T).
__attribute__((always_inline)) inline void ComposeTransform(const granny_transform& t, float* __restrict out) {
    const float x = t.Orientation[0], y = t.Orientation[1], z = t.Orientation[2], w = t.Orientation[3];
    // Rows of the row-vector rotation (the transpose of the column-vector one).
    const float r[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
        {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
        {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)},
    };
    const auto& ss = t.ScaleShear;
    if (ss[0][1] == 0.0f && ss[0][2] == 0.0f && ss[1][0] == 0.0f && ss[1][2] == 0.0f && ss[2][0] == 0.0f &&
        ss[2][1] == 0.0f) {
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                out[row * 4 + col] = ss[row][row] * r[row][col];
            }
        }
    } else {
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                out[row * 4 + col] = ss[row][0] * r[0][col] + ss[row][1] * r[1][col] + ss[row][2] * r[2][col];
            }
        }
    }
    out[3] = out[7] = out[11] = 0.0f;
    out[12] = t.Position[0];
    out[13] = t.Position[1];
    out[14] = t.Position[2];
    out[15] = 1.0f;
}

}  // namespace granny_internal

// ---------------------------------------------------------------- runtime objects
struct granny_vertex_data {
    granny_int32 VertexCount;
    granny_uint32 ComponentMask;  // bits of VertexComponent
    granny_data_type_definition* VertexType;
    granny_internal::StoredVertex* Vertices;  // null once its section is freed
    granny_int32 Section;
};

struct granny_tri_topology {
    granny_int32 GroupCount;
    granny_tri_material_group* Groups;
    granny_int32 IndexCount;
    granny_int32 BytesPerIndex;
    void* Indices;  // null once its section is freed
    granny_int32 Section;
};

struct granny_file {
    granny_internal::Arena Sections[GrannyStandardSectionCount];
    granny_file_info* Info = nullptr;
};

struct granny_local_pose {
    granny_int32 BoneCount;
    granny_transform* Transforms;
};

struct granny_world_pose {
    granny_int32 BoneCount;
    granny_real32* Matrices;  // 16 per bone
};

struct granny_mesh_binding {
    const granny_mesh* Mesh;
    const granny_skeleton* ToSkeleton;
    granny_int32 BoneCount;
    granny_int32* ToBoneIndices;
};

struct granny_control {
    granny_model_instance* Instance = nullptr;
    const granny_animation* Animation = nullptr;
    granny_int32* TrackOfBone = nullptr;  // per skeleton bone: track index or -1
    granny_real32 LocalClock = 0.0f;
    granny_real32 LastModelClock = 0.0f;
    granny_real32 Speed = 1.0f;
    granny_real32 Weight = 1.0f;
    granny_int32 LoopCount = 1;
    bool Clamped = false;
    bool FreeOnceUnused = false;
    granny_control* Prev = nullptr;
    granny_control* Next = nullptr;
};

struct granny_model_instance {
    const granny_model* Model = nullptr;
    granny_control* FirstControl = nullptr;
    granny_real32 Clock = 0.0f;
};
