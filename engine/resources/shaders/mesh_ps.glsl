// Meshes: the diffuse texture s0 times the primary colour c0.
//@constant PrimaryColour c0
//@constant Diffuse s0
uniform sampler2D s0;
in vec4 v_color;
in vec2 v_uv;
in vec4 v_clip;
out vec4 o_color;
void main()
{
    o_color = texture(s0, v_uv) * dx_PC[0];
}
