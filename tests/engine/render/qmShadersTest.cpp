/*
 * Checks the selectors that turn a set of rendering features into an index in the shader program
 * table. A feature set is a bit mask. SelectProgramIndex maps a selector and a mask to a program
 * index, or to kNoProgram for an invalid combination. Each typed Select...Shader function takes
 * the same features as booleans and returns GetProgram of that index, or null. GetSelectorInfo
 * gives each selector its name, feature count and program range, and the tests pin chosen masks to
 * known indices, compare both selection paths, prove the ranges cover the table around the
 * built-in programs and check out-of-range requests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "render/qmShaderProgram.h"
#include "render/qmShaders.h"
#include "support/AssertRecorder.h"

namespace {

typedef qmShaders S;
// Marks a feature mask that names no program.
const s32 kNone = qmShaders::kNoProgram;

// Bit number bit of mask, as a bool. For example, B(0x9B, 3) is (0x9B >> 3) & 1 = 0x13 & 1, which
// is true.
bool B(u32 mask, u32 bit)
{
    return ((mask >> bit) & 1u) != 0;
}

// Each typed selector called with the features of a mask.
std::function<qmShaderProgram*(u32)> TypedSelector(S::Selector selector)
{
    // Argument k takes bit k, so a typed selector with n booleans only sees masks below 1 << n.
    // Anim2d's eight arguments take bits 0 to 7, and TangentMesh's fourteen take bits 0 to 13.
    switch (selector) {
        case S::kSelector_Anim2d:
            return [](u32 m) {
                return S::SelectAnim2dShader(B(m, 0), B(m, 1), B(m, 2), B(m, 3), B(m, 4), B(m, 5), B(m, 6), B(m, 7));
            };
        case S::kSelector_Particle:
            return [](u32 m) { return S::SelectParticleShader(B(m, 0), B(m, 1), B(m, 2), B(m, 3)); };
        case S::kSelector_Particle2:
            return [](u32 m) { return S::SelectParticleShader2(B(m, 0), B(m, 1), B(m, 2)); };
        case S::kSelector_Mesh:
            return [](u32 m) {
                return S::SelectMeshShader(B(m, 0), B(m, 1), B(m, 2), B(m, 3), B(m, 4), B(m, 5), B(m, 6), B(m, 7),
                                           B(m, 8));
            };
        case S::kSelector_SkinnedMesh:
            return [](u32 m) { return S::SelectSkinnedMeshShader(B(m, 0), B(m, 1), B(m, 2), B(m, 3)); };
        case S::kSelector_TangentMesh:
            return [](u32 m) {
                return S::SelectTangentMeshShader(B(m, 0), B(m, 1), B(m, 2), B(m, 3), B(m, 4), B(m, 5), B(m, 6),
                                                  B(m, 7), B(m, 8), B(m, 9), B(m, 10), B(m, 11), B(m, 12), B(m, 13));
            };
        case S::kSelector_SkinnedTangentMesh:
            return [](u32 m) {
                return S::SelectSkinnedTangentMeshShader(B(m, 0), B(m, 1), B(m, 2), B(m, 3), B(m, 4), B(m, 5),
                                                         B(m, 6), B(m, 7), B(m, 8), B(m, 9));
            };
        case S::kSelector_PostProcess:
            return [](u32 m) {
                return S::SelectPostProcessShader(B(m, 0), B(m, 1), B(m, 2), B(m, 3), B(m, 4), B(m, 5), B(m, 6));
            };
        case S::kSelector_EnvMesh:
            return [](u32 m) { return S::SelectEnvMeshShader(B(m, 0), B(m, 1), B(m, 2), B(m, 3), B(m, 4)); };
        // Any other value gives an empty function, which must not be called.
        default:
            return nullptr;
    }
}

// One expectation: a selector, a feature mask, and the program index it must select, or kNone.
struct Case {
    S::Selector selector;
    u32 mask;
    s32 program;
};

// A mask one bit past a selector's arguments (0x100 for Anim2d's eight, 16 for Particle's four)
// must give kNone. Mask 0x9B sets bits 0, 1, 3, 4 and 7 of Anim2d and selects 110, the last index
// of its range 15 to 110.
const Case kCases[] = {
    // 2-D animations: lightings 2 and 3 exclude each other, so do formats 5, 6, 7.
    {S::kSelector_Anim2d, 0x00, 15},
    {S::kSelector_Anim2d, 0x01, 16},
    {S::kSelector_Anim2d, 0x08, 23},
    {S::kSelector_Anim2d, 0x20, 39},
    {S::kSelector_Anim2d, 0x0C, kNone},
    {S::kSelector_Anim2d, 0x60, kNone},
    {S::kSelector_Anim2d, 0xA0, kNone},
    {S::kSelector_Anim2d, 0xC0, kNone},
    {S::kSelector_Anim2d, 0x9B, 110},
    {S::kSelector_Anim2d, 0x100, kNone},
    // Quad particles, the whole table: two textures exclude the combine mode.
    {S::kSelector_Particle, 0, 118},
    {S::kSelector_Particle, 1, 121},
    {S::kSelector_Particle, 2, 127},
    {S::kSelector_Particle, 3, 123},
    {S::kSelector_Particle, 4, 125},
    {S::kSelector_Particle, 5, 128},
    {S::kSelector_Particle, 6, kNone},
    {S::kSelector_Particle, 7, kNone},
    {S::kSelector_Particle, 8, 124},
    {S::kSelector_Particle, 9, 129},
    {S::kSelector_Particle, 10, 119},
    {S::kSelector_Particle, 11, 126},
    {S::kSelector_Particle, 12, 120},
    {S::kSelector_Particle, 13, 122},
    {S::kSelector_Particle, 14, kNone},
    {S::kSelector_Particle, 15, kNone},
    {S::kSelector_Particle, 16, kNone},
    // The second particle family, the whole table.
    {S::kSelector_Particle2, 0, 130},
    {S::kSelector_Particle2, 1, 135},
    {S::kSelector_Particle2, 2, 134},
    {S::kSelector_Particle2, 3, kNone},
    {S::kSelector_Particle2, 4, 133},
    {S::kSelector_Particle2, 5, 131},
    {S::kSelector_Particle2, 6, 132},
    {S::kSelector_Particle2, 7, kNone},
    {S::kSelector_Particle2, 8, kNone},
    // Rigid meshes: the projected texture (bit 6) needs vertex colour and
    // allows only bit 2 beside it; deform excludes the coordinate offset.
    {S::kSelector_Mesh, 0x000, 136},
    {S::kSelector_Mesh, 0x001, 137},
    {S::kSelector_Mesh, 0x004, 140},
    {S::kSelector_Mesh, 0x100, 232},
    {S::kSelector_Mesh, 0x040, kNone},
    {S::kSelector_Mesh, 0x140, 296},
    {S::kSelector_Mesh, 0x144, 297},
    {S::kSelector_Mesh, 0x141, kNone},
    {S::kSelector_Mesh, 0x148, kNone},
    {S::kSelector_Mesh, 0x1C0, kNone},
    {S::kSelector_Mesh, 0x082, kNone},
    {S::kSelector_Mesh, 0x1BD, 329},
    {S::kSelector_Mesh, 0x200, kNone},
    // Skinned meshes, the whole table.
    {S::kSelector_SkinnedMesh, 0, 330},
    {S::kSelector_SkinnedMesh, 1, 334},
    {S::kSelector_SkinnedMesh, 2, 335},
    {S::kSelector_SkinnedMesh, 3, 333},
    {S::kSelector_SkinnedMesh, 4, 331},
    {S::kSelector_SkinnedMesh, 5, 341},
    {S::kSelector_SkinnedMesh, 6, 340},
    {S::kSelector_SkinnedMesh, 7, 345},
    {S::kSelector_SkinnedMesh, 8, 339},
    {S::kSelector_SkinnedMesh, 9, 342},
    {S::kSelector_SkinnedMesh, 10, 332},
    {S::kSelector_SkinnedMesh, 11, 337},
    {S::kSelector_SkinnedMesh, 12, 336},
    {S::kSelector_SkinnedMesh, 13, 343},
    {S::kSelector_SkinnedMesh, 14, 338},
    {S::kSelector_SkinnedMesh, 15, 344},
    {S::kSelector_SkinnedMesh, 16, kNone},
    // Rigid tangent meshes: light counts 4..6 as consecutive bits, two layers
    // need vertex colour, 1 and 12 and 10 and 11 exclude each other.
    {S::kSelector_TangentMesh, 0x0000, 346},
    {S::kSelector_TangentMesh, 0x0001, 347},
    {S::kSelector_TangentMesh, 0x0010, 362},
    {S::kSelector_TangentMesh, 0x0030, 378},
    {S::kSelector_TangentMesh, 0x0070, 394},
    {S::kSelector_TangentMesh, 0x0020, kNone},
    {S::kSelector_TangentMesh, 0x0040, kNone},
    {S::kSelector_TangentMesh, 0x0050, kNone},
    {S::kSelector_TangentMesh, 0x0080, kNone},
    {S::kSelector_TangentMesh, 0x2080, 1562},
    {S::kSelector_TangentMesh, 0x1002, kNone},
    {S::kSelector_TangentMesh, 0x0C00, kNone},
    {S::kSelector_TangentMesh, 0x3BFD, 3801},
    {S::kSelector_TangentMesh, 0x4000, kNone},
    // Skinned tangent meshes: light counts 3..5, 8 and 9 exclude each other.
    {S::kSelector_SkinnedTangentMesh, 0x000, 3802},
    {S::kSelector_SkinnedTangentMesh, 0x001, 3803},
    {S::kSelector_SkinnedTangentMesh, 0x008, 3810},
    {S::kSelector_SkinnedTangentMesh, 0x018, 3818},
    {S::kSelector_SkinnedTangentMesh, 0x038, 3826},
    {S::kSelector_SkinnedTangentMesh, 0x010, kNone},
    {S::kSelector_SkinnedTangentMesh, 0x028, kNone},
    {S::kSelector_SkinnedTangentMesh, 0x300, kNone},
    {S::kSelector_SkinnedTangentMesh, 0x2FF, 4185},
    {S::kSelector_SkinnedTangentMesh, 0x400, kNone},
    // Post-processing: every combination.
    {S::kSelector_PostProcess, 0x00, 4189},
    {S::kSelector_PostProcess, 0x7F, 4316},
    {S::kSelector_PostProcess, 0x80, kNone},
    // Environment meshes, the whole table: light counts 1..4 as consecutive bits.
    {S::kSelector_EnvMesh, 0, 4322},
    {S::kSelector_EnvMesh, 1, 4327},
    {S::kSelector_EnvMesh, 2, 4330},
    {S::kSelector_EnvMesh, 3, 4323},
    {S::kSelector_EnvMesh, 4, kNone},
    {S::kSelector_EnvMesh, 5, kNone},
    {S::kSelector_EnvMesh, 6, 4328},
    {S::kSelector_EnvMesh, 7, 4329},
    {S::kSelector_EnvMesh, 8, kNone},
    {S::kSelector_EnvMesh, 10, kNone},
    {S::kSelector_EnvMesh, 14, 4325},
    {S::kSelector_EnvMesh, 15, 4331},
    {S::kSelector_EnvMesh, 16, kNone},
    {S::kSelector_EnvMesh, 22, kNone},
    {S::kSelector_EnvMesh, 30, 4326},
    {S::kSelector_EnvMesh, 31, 4324},
    {S::kSelector_EnvMesh, 32, kNone},
};

}  // namespace

TEST(qmShaders, FeatureMasksSelectTheirPrograms)
{
    // Each case is checked through SelectProgramIndex. When the mask fits the typed selector's
    // arguments, it is also checked through the typed call, which must return the table entry for
    // the index, or null for kNone.
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << S::GetSelectorInfo(c.selector).m_name << " mask 0x" << std::hex << c.mask);
        EXPECT_EQ(S::SelectProgramIndex(c.selector, c.mask), c.program);
        // Masks at or past 1 << featureCount have bits that no boolean argument carries, so only
        // SelectProgramIndex sees them.
        if (c.mask < (1u << S::GetSelectorInfo(c.selector).m_featureCount)) {
            qmShaderProgram* expected = (c.program == kNone) ? nullptr : S::GetProgram(c.program);
            EXPECT_EQ(TypedSelector(c.selector)(c.mask), expected);
        }
    }
}

TEST(qmShaders, TypedSelectorsPassTheirArgumentsInBitOrder)
{
    // Every mask of the smaller families, and every single and paired
    // feature of the larger ones, through the boolean arguments.
    for (int s = 0; s < S::kSelector_Count; ++s) {
        const S::Selector selector = static_cast<S::Selector>(s);
        const u32 features = S::GetSelectorInfo(selector).m_featureCount;
        const auto typed = TypedSelector(selector);
        std::vector<u32> masks;
        // With up to 10 features every mask is tried, at most 1024 of them. Beyond that, i == j
        // gives each single feature and i < j each pair, which is 105 masks for 14 features.
        if (features <= 10) {
            for (u32 m = 0; m < (1u << features); ++m) {
                masks.push_back(m);
            }
        } else {
            for (u32 i = 0; i < features; ++i) {
                for (u32 j = i; j < features; ++j) {
                    masks.push_back((1u << i) | (1u << j));
                }
            }
        }
        for (u32 m : masks) {
            // The expected pointer comes from SelectProgramIndex, so this checks argument order
            // rather than particular indices.
            const s32 index = S::SelectProgramIndex(selector, m);
            qmShaderProgram* expected = (index == kNone) ? nullptr : S::GetProgram(index);
            EXPECT_EQ(typed(m), expected) << S::GetSelectorInfo(selector).m_name << " mask " << m;
        }
    }
}

// The valid masks of each selector must reach every program of its own range exactly once.
// Together with the built-in ranges, they must cover the whole table.
TEST(qmShaders, RangesCoverTheProgramTableAroundTheBuiltIns)
{
    // owner[p]: the selector that reaches program p, -2 for a built-in.
    std::vector<int> owner(S::kProgramCount, -1);
    // Built-in programs that no selector returns: 15 + 7 + 3 + 5 + 1 = 31 indices.
    const u32 builtIns[][2] = {{0, 14}, {111, 117}, {4186, 4188}, {4317, 4321}, {4332, 4332}};
    for (const auto& range : builtIns) {
        for (u32 p = range[0]; p <= range[1]; ++p) {
            owner[p] = -2;
        }
    }
    // Valid masks per selector in enum order, summing to 4302. With the 31 built-ins this gives
    // 4333 programs, numbered 0 to 4332, and Anim2d's 96 fill 15 to 110, right after the first
    // built-ins.
    const u32 expectedCounts[S::kSelector_Count] = {96, 12, 6, 194, 16, 3456, 384, 128, 10};
    for (int s = 0; s < S::kSelector_Count; ++s) {
        const S::Selector selector = static_cast<S::Selector>(s);
        const S::SelectorInfo& info = S::GetSelectorInfo(selector);
        SCOPED_TRACE(info.m_name);
        u32 valid = 0;
        for (u32 m = 0; m < (1u << info.m_featureCount); ++m) {
            const s32 p = S::SelectProgramIndex(selector, m);
            if (p == kNone) {
                continue;
            }
            ++valid;
            // An index outside the selector's range stops the test before owner is written.
            ASSERT_GE(p, static_cast<s32>(info.m_firstProgram));
            ASSERT_LT(p, static_cast<s32>(info.m_firstProgram + info.m_programCount));
            // -1 means unclaimed, so finding a built-in (-2) or another mask's program here means
            // two owners.
            EXPECT_EQ(owner[p], -1) << "program " << p << " reached twice";
            owner[p] = s;
        }
        EXPECT_EQ(valid, expectedCounts[s]);
        // A selector's declared range is exactly as large as its set of valid masks, so no program
        // in it is unreachable.
        EXPECT_EQ(info.m_programCount, expectedCounts[s]);
    }
    // Every index must end up either built-in or reached by some selector.
    for (u32 p = 0; p < S::kProgramCount; ++p) {
        EXPECT_NE(owner[p], -1) << "program " << p << " is reached by nothing";
    }
}

// Requests outside the table or the selector list each raise one assert and return nothing. An
// unused feature bit does neither.
TEST(qmShaders, OutOfRangeRequestsAreReportedAndGiveNothing)
{
    AssertRecorder rec;
    EXPECT_EQ(S::GetProgram(-1), nullptr);
    EXPECT_EQ(S::GetProgram(static_cast<s32>(S::kProgramCount)), nullptr);
    EXPECT_EQ(rec.Count(), 2u);
    // The last index is valid, so the upper bound is exclusive.
    EXPECT_NE(S::GetProgram(static_cast<s32>(S::kProgramCount) - 1), nullptr);

    rec.Clear();
    // kSelector_Count is one past the last selector: it selects kNone, and its info reports an
    // empty range.
    EXPECT_EQ(S::SelectProgramIndex(S::kSelector_Count, 0), kNone);
    EXPECT_EQ(S::GetSelectorInfo(S::kSelector_Count).m_programCount, 0u);
    EXPECT_EQ(rec.Count(), 2u);

    // A mask past the features is an invalid combination, not an error.
    rec.Clear();
    // With all 32 bits set, the bits above Anim2d's eight features make the mask invalid, which
    // gives kNone without an assert.
    EXPECT_EQ(S::SelectProgramIndex(S::kSelector_Anim2d, 0xFFFFFFFFu), kNone);
    EXPECT_EQ(rec.Count(), 0u);
}
