// Skinned meshes without tangent frames.
//@constant PrimaryColour c0
//@constant SecondaryColour c1
//@constant Shading c2
//@constant Ambient c3
//@constant LightColours c4 4
//@constant FogColour c8
//@constant ProjectedValues c9 2
//@constant Textures s0 10
#include "mesh_lit_ps.glsl"
