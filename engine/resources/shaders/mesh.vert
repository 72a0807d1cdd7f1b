// Rigid meshes without tangent frames, lit per vertex.
//@constant WorldView c0 4
//@constant Projection c4 4
//@constant Lights c8 17
//@constant ActiveLights b0 4
//@constant MipScale c26
//@constant Fog c27
//@constant Projected c28
//@constant Deform c29 2
//@constant TexCoordOffset c31
#include "mesh_lit_vs.glsl"
