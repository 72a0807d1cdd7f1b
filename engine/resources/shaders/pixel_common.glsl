// The texture coordinates of a clip-space position on the screen (v = 0 at
// the top row), for effects that read the scene behind a surface.
vec2 ScreenUV(vec4 clip)
{
    vec2 ndc = clip.xy / clip.w;
    return vec2(0.5 + 0.5 * ndc.x, 0.5 - 0.5 * ndc.y);
}
