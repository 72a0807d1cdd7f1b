// Copies s0; DOWNSAMPLE averages four taps half a texel (v_step) around.
//@constant Source s0
uniform sampler2D s0;
in vec2 v_uv;
in vec2 v_step;
out vec4 o_color;
void main()
{
#ifdef DOWNSAMPLE
    vec2 h = 0.5 * v_step;
    o_color = 0.25 * (texture(s0, v_uv + vec2(-h.x, -h.y)) + texture(s0, v_uv + vec2(h.x, -h.y)) +
                      texture(s0, v_uv + vec2(-h.x, h.y)) + texture(s0, v_uv + vec2(h.x, h.y)));
#else
    o_color = texture(s0, v_uv);
#endif
}
