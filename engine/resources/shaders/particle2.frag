#include "textured_ps.glsl"
