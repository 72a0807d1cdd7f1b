#include "screen_vs.glsl"
