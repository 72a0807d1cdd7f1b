// Texture queries and copies of raw textures into a caller's pixel layout.
#include "private/GrannyInternal.h"

namespace {
// Each layout lists, for components 0 to 3, the byte they occupy in a destination pixel of
// BytesPerPixel bytes.
const granny_pixel_layout kBGRA8888 = {4, {2, 1, 0, 3}};
const granny_pixel_layout kRGBA8888 = {4, {0, 1, 2, 3}};
}  // namespace

const granny_pixel_layout* const GrannyBGRA8888PixelFormat = &kBGRA8888;
const granny_pixel_layout* const GrannyRGBA8888PixelFormat = &kRGBA8888;

bool GrannyTextureHasAlpha(const granny_texture* Texture) { return Texture && Texture->HasAlpha != 0; }

bool GrannyCopyTextureImage(const granny_texture* Texture, granny_int32 ImageIndex, granny_int32 MIPIndex,
                            const granny_pixel_layout* Layout, granny_int32 Width, granny_int32 Height,
                            granny_int32 Stride, void* Pixels) {
    // Only raw encoding is copied, and the image index must be within ImageCount; any failure
    // returns false before anything is written.
    if (!Texture || !Layout || !Pixels || Texture->Encoding != GrannyRawTextureEncoding || ImageIndex < 0 ||
        ImageIndex >= Texture->ImageCount) {
        return false;
    }
    const granny_texture_image& image = Texture->Images[ImageIndex];
    if (MIPIndex < 0 || MIPIndex >= image.MIPLevelCount) {
        return false;
    }
    const granny_texture_mip_level& level = image.MIPLevels[MIPIndex];
    // Each MIP level halves the dimension and is clamped to 1. For example, width 100 at MIP 3
    // gives 12, and width 4 at MIP 5 gives 0, which becomes 1.
    const granny_int32 levelWidth = Texture->Width >> MIPIndex > 0 ? Texture->Width >> MIPIndex : 1;
    const granny_int32 levelHeight = Texture->Height >> MIPIndex > 0 ? Texture->Height >> MIPIndex : 1;
    // The caller's size must equal the level's size exactly, and each destination row must hold
    // Width pixels of at least four bytes.
    if (!level.PixelBytes || Width != levelWidth || Height != levelHeight || Layout->BytesPerPixel < 4 ||
        Stride < Width * Layout->BytesPerPixel) {
        return false;
    }
    for (int c = 0; c < 4; ++c) {
        // Every component's byte must lie inside one pixel, so the writes below never leave the
        // pixel they address.
        if (Layout->ByteOfComponent[c] < 0 || Layout->ByteOfComponent[c] >= Layout->BytesPerPixel) {
            return false;
        }
    }
    const auto* source = static_cast<const unsigned char*>(level.PixelBytes);
    auto* dest = static_cast<unsigned char*>(Pixels);
    for (granny_int32 y = 0; y < Height; ++y) {
        const unsigned char* in = source + static_cast<size_t>(y) * level.Stride;
        unsigned char* out = dest + static_cast<size_t>(y) * Stride;
        for (granny_int32 x = 0; x < Width; ++x) {
            // Source pixels are four bytes each, with rows stepped by the level's own Stride.
            // Component 0 takes source byte 2, component 1 byte 1, component 2 byte 0 and
            // component 3 byte 3. Any extra destination bytes beyond the four components are left
            // as they were.
            const unsigned char* bgra = in + 4 * x;
            unsigned char* pixel = out + static_cast<size_t>(x) * Layout->BytesPerPixel;
            pixel[Layout->ByteOfComponent[0]] = bgra[2];
            pixel[Layout->ByteOfComponent[1]] = bgra[1];
            pixel[Layout->ByteOfComponent[2]] = bgra[0];
            pixel[Layout->ByteOfComponent[3]] = bgra[3];
        }
    }
    return true;
}
