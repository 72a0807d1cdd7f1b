#include "mesh_ps.glsl"
