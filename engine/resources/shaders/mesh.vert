#include "transformed_vs.glsl"
