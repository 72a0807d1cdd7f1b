// Refracting 2D animation frames: the frame's red and green (one half is no
// shift) are written as a screen offset into the pass's target, covered by
// the texture's alpha times the colour c0's alpha; the post-processing reads
// the scene through it.
//@constant Colour c0
//@constant Diffuse s0
uniform sampler2D s0;
in vec2 v_uv;
out vec4 o_color;
void main()
{
    vec4 t = texture(s0, v_uv);
    o_color = vec4(t.rg, 0.5, t.a * dx_PC[0].a);
}
