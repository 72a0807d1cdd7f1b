// The allocator hook, the error log, arenas, half floats, member encodings
// and the row-vector matrix helpers shared by the runtime.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "private/GrannyInternal.h"

namespace {

// Ignores file and line. Alignments below the pointer size are raised to it, since posix_memalign
// needs a multiple of sizeof(void*). A zero size asks for one byte, so success always yields a
// distinct pointer. Failure returns null rather than throwing.
void* DefaultAllocate(const char*, granny_int32, uintptr_t alignment, uintptr_t size) {
    if (alignment < sizeof(void*)) {
        alignment = sizeof(void*);
    }
    void* memory = nullptr;
    if (posix_memalign(&memory, alignment, size ? size : 1) != 0) {
        return nullptr;
    }
    return memory;
}

void DefaultDeallocate(const char*, granny_int32, void* memory) { std::free(memory); }

// Allocate and Free below route every runtime allocation through this pair, so memory must go back
// to the hook that gave it.
granny_allocate_callback* g_allocate = DefaultAllocate;
granny_deallocate_callback* g_deallocate = DefaultDeallocate;
// Null sends LogError's text to stderr.
granny_log_callback* g_log = nullptr;
void* g_logUser = nullptr;

}  // namespace

// The hooks change only as a pair: if either is null, both defaults come back, so an allocator is
// never paired with another deallocator.
void GrannySetAllocator(granny_allocate_callback* AllocateCallback, granny_deallocate_callback* DeallocateCallback) {
    if (AllocateCallback && DeallocateCallback) {
        g_allocate = AllocateCallback;
        g_deallocate = DeallocateCallback;
    } else {
        g_allocate = DefaultAllocate;
        g_deallocate = DefaultDeallocate;
    }
}

void GrannyGetAllocator(granny_allocate_callback** AllocateCallback, granny_deallocate_callback** DeallocateCallback) {
    if (AllocateCallback) {
        *AllocateCallback = g_allocate;
    }
    if (DeallocateCallback) {
        *DeallocateCallback = g_deallocate;
    }
}

void GrannySetLogCallback(granny_log_callback* Callback, void* UserData) {
    g_log = Callback;
    g_logUser = UserData;
}

namespace granny_internal {

// The hook takes file, line, alignment and size, the reverse of this wrapper's size-first order.
void* Allocate(uintptr_t size, uintptr_t alignment, const char* file, int line) {
    return g_allocate(file, line, alignment, size);
}

// Null is dropped here, so the deallocate hook never sees it.
void Free(void* memory, const char* file, int line) {
    if (memory) {
        g_deallocate(file, line, memory);
    }
}

// Builds "function(ERROR) : message" in 512 bytes and cuts longer text. If the prefix fails or
// fills the buffer, used drops to 0 and the message starts at the front instead. The callback gets
// the line without a newline; stderr gets it with one.
void LogError(const char* function, const char* format, ...) {
    char text[512];
    int used = std::snprintf(text, sizeof(text), "%s(ERROR) : ", function);
    if (used < 0 || used >= static_cast<int>(sizeof(text))) {
        used = 0;
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + used, sizeof(text) - used, format, args);
    va_end(args);
    if (g_log) {
        g_log(text, g_logUser);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
}

// ---------------------------------------------------------------- arena
void* Arena::Alloc(size_t size, size_t alignment) {
    // Alignment is at least 16, and the masks below assume a power of two.
    if (alignment < 16) {
        alignment = 16;
    }
    const size_t header = (sizeof(Block) + 15) & ~size_t(15);
    // Only the newest block is tried, so space left in older blocks is not reused. Example: used
    // 100 and alignment 16 give start 112, which fits if 112 + size stays within the block.
    if (m_head) {
        size_t start = (m_head->used + alignment - 1) & ~(alignment - 1);
        if (start + size <= m_head->size) {
            m_head->used = start + size;
            // Memory handed out is zero-filled, here and for new blocks.
            std::memset(reinterpret_cast<char*>(m_head) + start, 0, size);
            return reinterpret_cast<char*>(m_head) + start;
        }
    }
    // header + size + alignment leaves room to align the start past the header. Small requests
    // share 64 KiB blocks; a larger one gets a block of exactly want bytes.
    size_t want = header + size + alignment;
    size_t blockSize = want < 65536 ? 65536 : want;
    auto* block = static_cast<Block*>(GRANNY_ALLOC(blockSize, 16));
    if (!block) {
        // Failure throws instead of returning null.
        throw std::bad_alloc();
    }
    // New blocks go in front, and Release walks the chain through next.
    block->next = m_head;
    block->size = blockSize;
    size_t start = (header + alignment - 1) & ~(alignment - 1);
    block->used = start + size;
    m_head = block;
    std::memset(reinterpret_cast<char*>(block) + start, 0, size);
    return reinterpret_cast<char*>(block) + start;
}

char* Arena::CopyString(const std::string& text) {
    char* out = static_cast<char*>(Alloc(text.size() + 1, 16));
    if (out) {
        std::memcpy(out, text.c_str(), text.size() + 1);
    }
    return out;
}

// Frees every block, newest first, and leaves the arena empty, so a second call does nothing.
void Arena::Release() {
    while (m_head) {
        Block* next = m_head->next;
        GRANNY_FREE(m_head);
        m_head = next;
    }
}

// ---------------------------------------------------------------- components
const char* ComponentName(granny_uint32 component) {
    // An index at or past kComponentCount gives an empty string.
    static const char* const kNames[kComponentCount] = {
        GrannyVertexPositionName, GrannyVertexNormalName,  GrannyVertexTangentName,
        GrannyVertexBinormalName, "DiffuseColor0",         "TextureCoordinates0",
        "TextureCoordinates1",    GrannyVertexBoneWeightsName, GrannyVertexBoneIndicesName};
    return component < kComponentCount ? kNames[component] : "";
}

// The size within an object is ArrayWidth scalars, one pointer for a string, or one array
// reference for a reference member. An ArrayWidth of 0 or less counts as 1, and other types take
// no bytes.
granny_int32 MemberSize(const granny_data_type_definition& member) {
    granny_int32 width = member.ArrayWidth > 0 ? member.ArrayWidth : 1;
    switch (member.Type) {
        case GrannyReal32Member:
            return 4 * width;
        case GrannyReal16Member:
            return 2 * width;
        case GrannyUInt8Member:
        case GrannyNormalUInt8Member:
            return width;
        case GrannyStringMember:
            return sizeof(const char*);
        case GrannyReferenceToArrayMember:
            return sizeof(granny_array_reference);
        default:
            return 0;
    }
}

granny_int32 MemberAlignment(const granny_data_type_definition& member) {
    switch (member.Type) {
        case GrannyReal32Member:
            return 4;
        case GrannyReal16Member:
            return 2;
        case GrannyStringMember:
        case GrannyReferenceToArrayMember:
            return alignof(void*);
        default:
            return 1;
    }
}

// Rounds to nearest, ties to even. The exponent is rebased from bias 127 to 15: 1.0f has exponent
// 127, which becomes 15, giving 0x3C00.
uint16_t FloatToHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    uint32_t sign = (bits >> 16) & 0x8000u;
    int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = bits & 0x7FFFFFu;
    // Infinity stays infinity; a NaN keeps a mantissa bit so it stays a NaN.
    if (((bits >> 23) & 0xFF) == 0xFF) {  // inf or NaN
        return static_cast<uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u : 0u));
    }
    if (exponent >= 31) {
        return static_cast<uint16_t>(sign | 0x7C00u);
    }
    // For a subnormal half, the implicit bit is restored and the mantissa shifted by 14 -
    // exponent. Example: 2^-15 gives exponent 0 and shift 14, and 0x800000 >> 14 = 0x200, that is
    // 512 × 2^-24. Below -10 the value is under half the smallest subnormal and becomes a signed
    // zero.
    if (exponent <= 0) {
        if (exponent < -10) {
            return static_cast<uint16_t>(sign);
        }
        mantissa |= 0x800000u;
        uint32_t shift = static_cast<uint32_t>(14 - exponent);
        uint32_t half = mantissa >> shift;
        uint32_t rest = mantissa & ((1u << shift) - 1);
        uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u))) {
            ++half;
        }
        return static_cast<uint16_t>(sign | half);
    }
    // In the normal range, the top 10 mantissa bits are kept and the 13 dropped bits round the
    // result.
    uint32_t half = (static_cast<uint32_t>(exponent) << 10) | (mantissa >> 13);
    uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) {
        ++half;  // may carry into the exponent, which is the right rounding
    }
    return static_cast<uint16_t>(sign | half);
}

float HalfToFloat(uint16_t half) {
    uint32_t sign = (half & 0x8000u) << 16;
    uint32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            float value = std::ldexp(static_cast<float>(mantissa), -24);
            return sign ? -value : value;
        }
    } else if (exponent == 31) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    }
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// out must hold MemberSize(member) bytes. Values past count are written as 0, and unknown types
// write nothing.
void WriteMember(const granny_data_type_definition& member, const float* values, int count, unsigned char* out) {
    int width = member.ArrayWidth > 0 ? member.ArrayWidth : 1;
    for (int i = 0; i < width; ++i) {
        float v = i < count ? values[i] : 0.0f;
        switch (member.Type) {
            case GrannyReal32Member:
                std::memcpy(out + 4 * i, &v, 4);
                break;
            case GrannyReal16Member: {
                uint16_t h = FloatToHalf(v);
                std::memcpy(out + 2 * i, &h, 2);
                break;
            }
            case GrannyUInt8Member: {
                float c = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
                out[i] = static_cast<unsigned char>(c + 0.5f);
                break;
            }
            case GrannyNormalUInt8Member: {
                float c = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
                // 0..1 maps to 0..255 after clamping, so 0.5 gives 0.5 × 255 + 0.5 = 128.
                out[i] = static_cast<unsigned char>(c * 255.0f + 0.5f);
                break;
            }
            default:
                break;
        }
    }
}

// ---------------------------------------------------------------- math
void Identity4x4(float* m) {
    for (int i = 0; i < 16; ++i) {
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
}

// Computes the row-major product a × b; with row vectors, a applies first. The general path builds
// the result in r, so out may alias a or b. The affine path runs only when out is distinct from
// both.
void Multiply4x4(const float* a, const float* b, float* out) {
    if (IsAffine4x4(a) && IsAffine4x4(b) && out != a && out != b) {
        MultiplyAffine4x4(a, b, out);
        return;
    }
    float r[16];
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            r[row * 4 + col] = a[row * 4 + 0] * b[0 * 4 + col] + a[row * 4 + 1] * b[1 * 4 + col] +
                               a[row * 4 + 2] * b[2 * 4 + col] + a[row * 4 + 3] * b[3 * 4 + col];
        }
    }
    std::memcpy(out, r, sizeof(r));
}

// Uses Gauss-Jordan elimination with partial pivoting on [m | I] in double, and the right half
// ends as the inverse. A pivot below 1e-12 returns false with out untouched. m is copied first, so
// out may alias it.
bool Invert4x4(const float* m, float* out) {
    double a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[r * 4 + c];
            a[r][c + 4] = (r == c) ? 1.0 : 0.0;
        }
    }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) {
                pivot = r;
            }
        }
        if (std::fabs(a[pivot][c]) < 1e-12) {
            return false;
        }
        if (pivot != c) {
            for (int k = 0; k < 8; ++k) {
                std::swap(a[c][k], a[pivot][k]);
            }
        }
        double inv = 1.0 / a[c][c];
        for (int k = 0; k < 8; ++k) {
            a[c][k] *= inv;
        }
        // Column c is cleared in every other row, above and below, so no back substitution is
        // needed.
        for (int r = 0; r < 4; ++r) {
            if (r != c && a[r][c] != 0.0) {
                double f = a[r][c];
                for (int k = 0; k < 8; ++k) {
                    a[r][k] -= f * a[c][k];
                }
            }
        }
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out[r * 4 + c] = static_cast<float>(a[r][c + 4]);
        }
    }
    return true;
}

void IdentityTransform(granny_transform& t) {
    t.Flags = 0;
    t.Position[0] = t.Position[1] = t.Position[2] = 0.0f;
    t.Orientation[0] = t.Orientation[1] = t.Orientation[2] = 0.0f;
    // w is element 3, so (0, 0, 0, 1) is no rotation.
    t.Orientation[3] = 1.0f;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            t.ScaleShear[r][c] = (r == c) ? 1.0f : 0.0f;
        }
    }
}

}  // namespace granny_internal

void GrannyBuildCompositeTransform4x4(const granny_transform* Transform, granny_real32* Composite4x4) {
    // A null output does nothing; a null transform gives the identity.
    if (!Composite4x4) {
        return;
    }
    if (!Transform) {
        granny_internal::Identity4x4(Composite4x4);
        return;
    }
    granny_internal::ComposeTransform(*Transform, Composite4x4);
}
