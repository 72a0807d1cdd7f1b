// qmRenderObjectAnim2d: draws the frame a qmAnimInstance shows (a
// qmAnimFrame's quads and textures) with a tint, blending and lighting
// options.
//
// Pack writes nothing without a frame or while the colour's alpha byte is 0.
// Otherwise its commands sit in a skip block that runs only once the frame's
// textures exist. Samplers: s0 the colour texture, s1 the second texture of
// image formats 4 to 6. Vertex constants: c0-c3 view x world, c4-c7 the
// projection (with the view depth offset applied), with 3D lighting the
// receiver's lights from c8 (17 registers, active-light mask in b0-b3), with
// the UV sub-rectangle c25 the frame's (x0, y0, width, height). Pixel
// constants: c0 the colour, c1 the second colour, c2 the UV extents, c3 the
// 2D lighting (value, level, 0, 0). The pass's colour write, blending and
// depth test come back after the draw.
//
// The refraction flag selects the one refraction program and allows no
// other flag. The performance HUD's shading view is an input of its own
// module: the HUD sets it each update (SetShowShading).
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "render/qmLightManager.h"
#include "render/qmRenderObject.h"

class qmAnimFrame;
struct qmShaderProgram;

class qmRenderObjectAnim2d : public qmRenderObject {
public:
    enum DrawFlags : u32 {
        eDrawFlag_BlendOn = 0x1,
        eDrawFlag_BlendOff = 0x2,
        eDrawFlag_ColorWriteOn = 0x4,
        eDrawFlag_ColorWriteOff = 0x8,  // wins over eDrawFlag_ColorWriteOn
        eDrawFlag_Additive = 0x10,
        eDrawFlag_ColorOverride = 0x20,
        eDrawFlag_Refraction = 0x40,
        eDrawFlag_NoDepthTest = 0x80,
        eDrawFlag_3DLighting = 0x100,
        eDrawFlag_2DLighting = 0x200,
        eDrawFlag_UVSubRect = 0x400,
    };
    // The built-in program of the refraction flag.
    static constexpr s32 kRefractionProgram = 14;
    // Registers of the constants above.
    static constexpr u32 kFirstLightRegister = 8;
    static constexpr u32 kFrameRectRegister = 25;

    // The features handed to the selector, in its argument order.
    struct ShaderFeatures {
        bool f0;
        bool colourOverride;
        bool lighting2d;
        bool lighting3d;
        bool uvSubRect;
        bool format4;
        bool format5;
        bool format6;
        // Feature i as bit i.
        u32 GetMask() const;
    };
    // What a frame of the image format draws with under the draw flags; the
    // shading view clears the format features of lit objects.
    static ShaderFeatures GetShaderFeatures(u32 drawFlags, u32 imageFormat, bool showShading);
    // The program of the draw flags and image format: the refraction program
    // for eDrawFlag_Refraction, else the selector's (null for a combination
    // it has no program for).
    static qmShaderProgram* SelectShader(u32 drawFlags, u32 imageFormat, bool showShading);

    qmRenderObjectAnim2d();
    ~qmRenderObjectAnim2d() override;

    void Pack(qmRenderPass* pass, qmRenderCommandList& list) override;

    // The performance HUD's shading view (off until the HUD sets it).
    static void SetShowShading(bool on) { s_showShading = on; }
    static bool GetShowShading() { return s_showShading; }

    qmAnimFrame* m_frame;
    u32 m_drawFlags;
    u32 m_color;        // tint (qmColor word); alpha 0: not drawn
    u32 m_secondColor;  // the shader's second colour
    f32 m_dofMultiplier;
    f32 m_2dLightingValue;
    s32 m_quadStart;  // -1: every quad; else the first index of the one quad drawn
    f32 m_uvExtents[4];  // u minimum, u maximum, v minimum, v maximum
    f32 m_viewZOffset;
    u8 m_viewZOffsetMode;
    u8 m_2dLightingLevel;
    qmLightReceiver m_lightReceiver;

private:
    // The commands inside the skip block.
    void PackFrame(qmRenderPass* pass, qmRenderCommandList& list);

    u8 m_reportedQuad;  // a quad start past the frame's indices was reported
    static bool s_showShading;
};
