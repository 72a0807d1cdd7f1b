// qmRenderShared: resources many render objects share, made on the render
// thread when the device exists and released at the end of the render job:
// four static vertex buffers with full-screen shapes (clip-space positions)
// and four small DXT1 textures.
#pragma once

#include "base/qmTypes.h"

class qmTexture;
class qmVertexBufferBase;

class qmRenderShared {
public:
    // Render thread (the render manager's services).
    static void CreateSharedResources();
    static void ReleaseSharedResources();

    // Two triangles over the screen: position only (layout 0), with
    // texture coordinates (layout 4), with texture coordinates and a corner
    // index (layout 7).
    static qmVertexBufferBase* GetQuad() { return s_quad; }
    static qmVertexBufferBase* GetQuadUV() { return s_quadUV; }
    static qmVertexBufferBase* GetQuadCorner() { return s_quadCorner; }
    // One triangle covering the screen, texture coordinates 0..2 (layout 4).
    static qmVertexBufferBase* GetFullScreenTriangle() { return s_fullScreenTriangle; }

    static qmTexture* GetWhiteTexture() { return s_white; }
    static qmTexture* GetBlackTexture() { return s_black; }
    // 0x007F7FFF with the normal-map flag.
    static qmTexture* GetFlatNormalTexture() { return s_flatNormal; }
    // 32 x 32, a colour per level (blue, green, yellow, red); this device
    // keeps only the first level.
    static qmTexture* GetMipLevelColoursTexture() { return s_mipColours; }

    // A DXT1 block that decodes to one colour (ARGB) everywhere.
    static void MakeSolidDXT1Block(u32 colour, u8 block[8]);

private:
    static qmVertexBufferBase* s_quad;
    static qmVertexBufferBase* s_quadUV;
    static qmVertexBufferBase* s_quadCorner;
    static qmVertexBufferBase* s_fullScreenTriangle;
    static qmTexture* s_white;
    static qmTexture* s_black;
    static qmTexture* s_flatNormal;
    static qmTexture* s_mipColours;
};
