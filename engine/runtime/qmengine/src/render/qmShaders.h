// qmShaders: the program table and the permutation selectors.
//
// The 4,333 shader programs are the compiled permutations of a few
// uber-shaders. Each selector owns one contiguous range of programs: its
// features, passed as booleans, form an index (feature i is bit i) and a
// generated table maps every valid index to one program of the range; an
// invalid combination gives null. Programs outside all ranges are built-ins
// bound by number.
//
// Within the larger ranges the programs follow their valid indices in
// ascending order, so the shader build lists the permutations of a family
// in that order (SelectProgramIndex enumerates it).
//
// The render thread fills the table once at start from the package
// "_qmshaders.pak": its list "_qmshaders:initstrings.bin" names the vertex
// and pixel shader of every program, in program order; each record is
// (u8 length, vertex shader asset name, u8 length, pixel shader asset name),
// the lengths counting the names' terminating zeros.
#pragma once

#include "base/qmTypes.h"

struct qmShaderProgram;

class qmShaders {
public:
    static constexpr u32 kProgramCount = 4333;
    // SelectProgramIndex's result for a combination that does not exist.
    static constexpr s32 kNoProgram = -1;

    enum Selector {
        kSelector_Anim2d = 0,
        kSelector_Particle,
        kSelector_Particle2,
        kSelector_Mesh,
        kSelector_SkinnedMesh,
        kSelector_TangentMesh,
        kSelector_SkinnedTangentMesh,
        kSelector_PostProcess,
        kSelector_EnvMesh,
        kSelector_Count
    };

    struct SelectorInfo {
        const char* m_name;
        u32 m_featureCount;
        u32 m_firstProgram;
        u32 m_programCount;  // the number of valid combinations
    };

    // The shape of a selector; an unknown selector is reported and gives a
    // record with no features and no programs.
    static const SelectorInfo& GetSelectorInfo(Selector selector);
    // The program number for a feature mask (bit i = feature i), or
    // kNoProgram for an invalid combination, a mask with bits past the
    // selector's features, or an unknown selector (reported).
    static s32 SelectProgramIndex(Selector selector, u32 featureMask);

    // Entry i of the program table; an index past the table is reported and
    // gives null.
    static qmShaderProgram* GetProgram(s32 index);

    // 2-D animations: (unused, colour override, 2D lighting, 3D lighting,
    // UV sub-rectangle, format 4, format 5, format 6). The two lightings
    // exclude each other, and so do the three formats.
    static qmShaderProgram* SelectAnim2dShader(bool f0, bool colourOverride, bool lighting2d, bool lighting3d,
                                               bool uvSubRect, bool format4, bool format5, bool format6);
    // Quad particles: (camera-facing variant, two textures, combine mode,
    // render pass 2); two textures and the combine mode exclude each other.
    static qmShaderProgram* SelectParticleShader(bool cameraFacing, bool twoTextures, bool combineMode,
                                                 bool pass2);
    // Features 0 and 1 exclude each other.
    static qmShaderProgram* SelectParticleShader2(bool f0, bool f1, bool f2);
    // Rigid meshes without tangent frames: (fog, deform, unused, self-
    // illumination, overlay, mip-level view, projected texture, texture-
    // coordinate offset, vertex colour). The projected texture stands alone
    // (only the unused feature beside it) and needs vertex colour; deform
    // and the coordinate offset exclude each other.
    static qmShaderProgram* SelectMeshShader(bool fog, bool deform, bool f2, bool selfIllumination, bool overlay,
                                             bool mipLevelView, bool projectedTexture, bool texCoordOffset,
                                             bool vertexColour);
    // Skinned meshes without tangent frames: (fog, unused, overlay, mip-level
    // view); every combination exists.
    static qmShaderProgram* SelectSkinnedMeshShader(bool fog, bool f1, bool overlay, bool mipLevelView);
    // Rigid meshes with tangent frames: (fog, deform, unused, self-
    // illumination, lights > 1, lights > 2, lights > 3, two layers, overlay,
    // mip-level view, no normal map, lit without specular, texture-coordinate
    // offset, vertex colour). The light counts are consecutive bits; two
    // layers need vertex colour; deform excludes the coordinate offset and no
    // normal map excludes lit without specular.
    static qmShaderProgram* SelectTangentMeshShader(bool fog, bool deform, bool f2, bool selfIllumination,
                                                    bool lightsAbove1, bool lightsAbove2, bool lightsAbove3,
                                                    bool twoLayers, bool overlay, bool mipLevelView,
                                                    bool noNormalMap, bool litWithoutSpecular, bool texCoordOffset,
                                                    bool vertexColour);
    // Skinned meshes with tangent frames: (fog, unused, self-illumination,
    // lights > 1, lights > 2, lights > 3, overlay, mip-level view, no normal
    // map, lit without specular), with the same rules.
    static qmShaderProgram* SelectSkinnedTangentMeshShader(bool fog, bool f1, bool selfIllumination,
                                                           bool lightsAbove1, bool lightsAbove2, bool lightsAbove3,
                                                           bool overlay, bool mipLevelView, bool noNormalMap,
                                                           bool litWithoutSpecular);
    // The post-processing combine: (bloom, current LUT, LUT blend, depth of
    // field, FXAA, hue/saturation, tint); every combination exists.
    static qmShaderProgram* SelectPostProcessShader(bool bloom, bool currentLut, bool lutBlend, bool depthOfField,
                                                    bool fxaa, bool hueSaturation, bool tint);
    // Environment meshes: (flag, lights > 0, lights > 1, lights > 2,
    // lights > 3), the light counts as consecutive bits.
    static qmShaderProgram* SelectEnvMeshShader(bool flag, bool lightsAbove0, bool lightsAbove1, bool lightsAbove2,
                                                bool lightsAbove3);

    // ---------------------------------------------------------------- loading
    static constexpr const char* kPackagePath = "_qmshaders.pak";
    static constexpr const char* kListName = "_qmshaders:initstrings.bin";

    // One record of the list: the asset names of a program's two shaders.
    struct ProgramNames {
        const char* m_vertexShader;
        const char* m_pixelShader;
    };
    // Checks a list whole (exactly kProgramCount records, each name at least
    // one character, zero-terminated at its length, nothing after the last
    // record) and points names[0..kProgramCount-1] into it. A damaged list is
    // reported and gives false.
    static bool ReadProgramList(const void* data, u32 size, ProgramNames* names);
    // Sets every program from the list and binds each on the render device
    // once. A damaged list is reported and sets nothing.
    static bool LoadProgramList(const void* data, u32 size);
    // Render thread, once at start: loads the package, fills the table from
    // its list, marks the table initialised and unloads the package again.
    // A missing or damaged package or list is reported; the table then stays
    // empty, counts as initialised and HasFailed answers true: the game
    // cannot draw without its programs, so start-up ends there. Gives up
    // waiting for the package when the job pool quits.
    static void LoadPrograms();
    static bool IsInitialized();
    static bool HasFailed();

    // kind 0 replaces the program's vertex shader, kind 1 its pixel shader,
    // with the shader of that asset name; other kinds do nothing.
    static void SetProgramShader(qmShaderProgram* program, u32 kind, const char* name);
    // Releases both shaders of a program and clears them.
    static void ReleaseProgram(qmShaderProgram* program);
    // Render thread, at the end: every program released; the table is no
    // longer initialised.
    static void ReleaseAll();

private:
    static qmShaderProgram* Select(Selector selector, u32 featureMask);
};
