// Shader variants of the Granny mesh render object: batch inputs -> selector,
// feature mask and program number. The program numbers are worked out by
// hand from the selectors' documented rules: in the ranked families a mask's
// program is the family's first program plus the number of valid masks below
// it.
#include <gtest/gtest.h>

#include "render/qmRenderObjectGAnimMesh.h"
#include "render/qmShaders.h"

namespace {

typedef qmRenderObjectGAnimMesh::ShaderInputs VariantInputs;

VariantInputs Rigid(bool tangent, u32 lights)
{
    VariantInputs in = {};
    in.rigid = true;
    in.tangent = tangent;
    in.lights = lights;
    return in;
}

VariantInputs Skinned(bool tangent, u32 lights)
{
    VariantInputs in = Rigid(tangent, lights);
    in.rigid = false;
    return in;
}

// The small families are numbered by the shader build's listing: only their
// range is known.
const s32 kInRange = -2;

struct VariantCase {
    const char* what;
    VariantInputs inputs;
    qmShaders::Selector selector;
    u32 mask;
    s32 program;
};

VariantInputs With(VariantInputs in, bool VariantInputs::*flag)
{
    in.*flag = true;
    return in;
}

VariantInputs With(VariantInputs in, bool VariantInputs::*a, bool VariantInputs::*b)
{
    return With(With(in, a), b);
}

TEST(qmRenderObjectGAnimMeshVariant, BatchInputsPickTheHandWorkedProgram)
{
    typedef VariantInputs I;
    const VariantCase cases[] = {
        // Rigid, no tangent frames (first program 136; masks with bit 6 need
        // bit 8 and nothing of 0, 1, 3, 4, 5, 7; bits 1 and 7 exclude each other).
        {"plain rigid", Rigid(false, 2), qmShaders::kSelector_Mesh, 0, 136},
        {"fog and self-illumination", With(With(Rigid(false, 0), &I::fog), &I::selfIllumination),
         qmShaders::kSelector_Mesh, 9, 145},
        {"vertex colour", With(Rigid(false, 1), &I::vertexColour), qmShaders::kSelector_Mesh, 256, 232},
        {"projected texture ignores a specular map",
         With(With(Rigid(false, 1), &I::projectedTexture, &I::vertexColour), &I::specular),
         qmShaders::kSelector_Mesh, 320, 296},
        {"deform with the coordinate offset does not exist", With(Rigid(false, 0), &I::deform, &I::texCoordOffset),
         qmShaders::kSelector_Mesh, 130, qmShaders::kNoProgram},
        // Skinned, no tangent frames: four features, every combination.
        {"skinned with overlay", With(Skinned(false, 3), &I::overlay), qmShaders::kSelector_SkinnedMesh, 4, kInRange},
        // Rigid, tangent frames (first program 346).
        {"unlit: maps cleared, no normal map", With(Rigid(true, 0), &I::normalMap, &I::specular),
         qmShaders::kSelector_TangentMesh, 1024, 602},
        {"one light, normal map only", With(Rigid(true, 1), &I::normalMap), qmShaders::kSelector_TangentMesh, 2048,
         858},
        {"three lights, no maps: normal map forced on", Rigid(true, 3), qmShaders::kSelector_TangentMesh,
         16 | 32 | 2048, 890},
        {"two lights, both maps", With(Rigid(true, 2), &I::normalMap, &I::specular),
         qmShaders::kSelector_TangentMesh, 16, 362},
        {"two layers need vertex colour", With(With(Rigid(true, 1), &I::twoLayers), &I::normalMap, &I::specular),
         qmShaders::kSelector_TangentMesh, 128, qmShaders::kNoProgram},
        // Skinned, tangent frames (first program 3802).
        {"skinned, two lights, both maps", With(Skinned(true, 2), &I::normalMap, &I::specular),
         qmShaders::kSelector_SkinnedTangentMesh, 8, 3810},
        {"skinned, unlit", With(Skinned(true, 0), &I::specular), qmShaders::kSelector_SkinnedTangentMesh, 256, 3930},
    };
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.what);
        const qmRenderObjectGAnimMesh::ShaderChoice choice = qmRenderObjectGAnimMesh::ChooseShader(c.inputs);
        EXPECT_EQ(choice.selector, c.selector);
        EXPECT_EQ(choice.mask, c.mask);
        const s32 program = qmShaders::SelectProgramIndex(choice.selector, choice.mask);
        if (c.program == kInRange) {
            const qmShaders::SelectorInfo& info = qmShaders::GetSelectorInfo(c.selector);
            EXPECT_GE(program, static_cast<s32>(info.m_firstProgram));
            EXPECT_LT(program, static_cast<s32>(info.m_firstProgram + info.m_programCount));
        } else {
            EXPECT_EQ(program, c.program);
        }
    }
}

}  // namespace
