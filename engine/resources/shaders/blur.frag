// A 9-tap Gaussian blur of s0, horizontal or VERTICAL, with the texel step in
// c0.x.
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
    const float weights[5] = float[](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);
    vec4 sum = texture(s0, v_uv) * weights[0];
    for (int i = 1; i < 5; ++i) {
        sum += texture(s0, v_uv + stride * float(i)) * weights[i];
        sum += texture(s0, v_uv - stride * float(i)) * weights[i];
    }
    o_color = sum;
}
