// Movie frames: luma in s0 and the two chroma planes in s1 and s2 (one
// channel each, half size), turned into RGB by BT.601 with video levels
// (luma 16..235, chroma 16..240).
//@constant Luma s0
//@constant ChromaU s1
//@constant ChromaV s2
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
in vec4 v_color;
in vec2 v_uv;
out vec4 o_color;
void main()
{
    float y = 1.164 * (texture(s0, v_uv).r - 16.0 / 255.0);
    float u = texture(s1, v_uv).r - 0.5;
    float v = texture(s2, v_uv).r - 0.5;
    vec3 rgb = vec3(y + 1.596 * v, y - 0.392 * u - 0.813 * v, y + 2.017 * u);
    o_color = vec4(clamp(rgb, 0.0, 1.0), 1.0) * v_color;
}
