// A 4 x 4 box filter of s0 (the target is a quarter of the source each way):
// four bilinear taps, each on the corner between four source texels of the
// block. Alpha becomes the bloom mask: how much of the block is bright (its
// luminance from kBrightStart up to full at 1, so that saturated colours such
// as a deep blue sky do not count as bright).
//@constant Source s0
uniform sampler2D s0;
in vec2 v_uv;
in vec2 v_texel;
out vec4 o_color;

const float kBrightStart = 0.85;

float Bright(vec3 c)
{
    return smoothstep(kBrightStart, 1.0, dot(c, vec3(0.299, 0.587, 0.114)));
}

void main()
{
    vec2 corner = v_uv - 0.5 * v_texel;
    vec3 a = texture(s0, corner + v_texel * vec2(1.0, 1.0)).rgb;
    vec3 b = texture(s0, corner + v_texel * vec2(3.0, 1.0)).rgb;
    vec3 c = texture(s0, corner + v_texel * vec2(1.0, 3.0)).rgb;
    vec3 d = texture(s0, corner + v_texel * vec2(3.0, 3.0)).rgb;
    o_color = vec4(0.25 * (a + b + c + d), 0.25 * (Bright(a) + Bright(b) + Bright(c) + Bright(d)));
}
