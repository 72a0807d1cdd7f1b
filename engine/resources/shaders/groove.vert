// Groove tiles; c4 holds the parallax scale (x, y).
//@constant GrooveParallax c4
#include "transformed_vs.glsl"
