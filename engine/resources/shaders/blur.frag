// A 9-tap Gaussian blur of s0 (sigma about 2 texels), horizontal or VERTICAL,
// with the texel step in c0.x. The taps between texel pairs are read with
// one bilinear fetch each (offsets 1.3846 and 3.2308 texels), so five fetches
// give the nine weights.
//@constant Step c0
//@constant Source s0
uniform sampler2D s0;
in vec2 v_uv;
out vec4 o_color;
void main()
{
#ifdef VERTICAL
    vec2 stride = vec2(0.0, dx_PC[0].x);
#else
    vec2 stride = vec2(dx_PC[0].x, 0.0);
#endif
    const float offsets[3] = float[](0.0, 1.3846154, 3.2307692);
    const float weights[3] = float[](0.2270270, 0.3162162, 0.0702703);
    vec4 sum = texture(s0, v_uv) * weights[0];
    for (int i = 1; i < 3; ++i) {
        sum += texture(s0, v_uv + stride * offsets[i]) * weights[i];
        sum += texture(s0, v_uv - stride * offsets[i]) * weights[i];
    }
    o_color = sum;
}
