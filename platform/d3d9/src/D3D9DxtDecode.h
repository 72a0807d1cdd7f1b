// DXT1 / DXT5 block decoding, for GL contexts that cannot store the blocks
// compressed: the texture is kept as RGBA8 instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "d3d9/D3D9Types.h"

namespace d3d9 {

// Bytes of one 4x4 block: 8 for DXT1, 16 for DXT5; 0 for any other format.
size_t DxtBlockBytes(D3DFORMAT format);

// One 4x4 block to 16 RGBA8 texels (64 bytes), row by row from the top left.
// DXT1 blocks whose first colour is not above the second have three colours
// and a transparent black; DXT5 colour blocks always have four colours and
// take their alpha from the first 8 bytes.
void DecodeDxt1Block(const uint8_t* block, uint8_t* rgba);
void DecodeDxt5Block(const uint8_t* block, uint8_t* rgba);

// A width x height image of blocks (rows of blocks top to bottom, the edge
// blocks covering sizes that are not multiples of 4) to RGBA8 texels, top
// row first, width * 4 bytes a row; texels of edge blocks outside the image
// are dropped. False, writing nothing, for another format, an empty size or
// fewer than the image's bytes of blocks.
bool DecodeDxt(D3DFORMAT format, const uint8_t* blocks, size_t size, UINT width, UINT height, uint8_t* rgba);

// False while SetCompressedTexturesAllowed(false) holds.
bool CompressedTexturesAllowed();

}  // namespace d3d9
