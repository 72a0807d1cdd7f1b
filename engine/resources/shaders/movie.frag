// Movie frames: luma in s0 and the two chroma planes in s1 and s2 (one
// channel each), turned into RGB.
//@constant Luma s0
//@constant ChromaU s1
//@constant ChromaV s2
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
in vec4 v_color;
in vec2 v_uv;
in vec4 v_clip;
out vec4 o_color;
void main()
{
    float y = texture(s0, v_uv).r;
    float u = texture(s1, v_uv).r - 0.5;
    float v = texture(s2, v_uv).r - 0.5;
    o_color = vec4(y + 1.402 * v, y - 0.344 * u - 0.714 * v, y + 1.772 * u, 1.0) * v_color;
}
