// Skinned meshes with tangent frames, lit per pixel.
//@constant WorldView c0 4
//@constant Projection c4 4
//@constant WorldViewTranspose c8 4
//@constant Lights c12 12
//@constant MipScale c26
//@constant Fog c27
//@constant Bones c29 204
#define SKINNED 1
#define TANGENT_FRAMES 1
#include "mesh_lit_vs.glsl"
