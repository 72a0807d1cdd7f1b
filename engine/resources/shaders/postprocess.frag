// The post-process combine of the scene (s0) with the blurred scene (s1):
// BLOOM adds the blur scaled by c6.x; TINT mixes in the colour c5.rgb by c5.a.
//@constant FxaaFrame c0 5
//@constant HueSaturationOrTint c5
//@constant BloomIntensity c6
//@constant LutPercentage c7
//@constant Scene s0
//@constant Blurred s1
uniform sampler2D s0;
uniform sampler2D s1;
in vec2 v_uv;
out vec4 o_color;
void main()
{
    vec4 c = texture(s0, v_uv);
#ifdef BLOOM
    c.rgb += texture(s1, v_uv).rgb * dx_PC[6].x;
#endif
#ifdef TINT
    c.rgb = mix(c.rgb, dx_PC[5].rgb, dx_PC[5].a);
#endif
    o_color = c;
}
