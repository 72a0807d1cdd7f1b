// The post-process combine: the scene (s0), the blurred scene (s1, with
// BLOOM or DEPTH_OF_FIELD) and up to two 32 x 32 x 32 colour tables (the
// next samplers) make the finished picture, in this order:
//   FXAA            edge anti-aliasing of the scene (c0 = one pixel,
//                   c1 = the half-pixel diagonals, c2 = two pixels);
//   DEPTH_OF_FIELD  the blur mixed in by the scene's alpha, which holds the
//                   sharpness the opaque shaders wrote (1 in focus, 0 fully
//                   blurred; the opaque clear leaves 0, so what only the
//                   translucent passes drew is out of focus);
//   BLOOM           the blur added where its alpha (the blurred bloom mask
//                   of the downsample: what is bright nearby) says, scaled
//                   by c6.x; areas with nothing bright nearby stay as they are;
//   HUE_SATURATION  c5 = (hue shift in turns, saturation multiplier,
//                   intensity): the adjusted colour mixed in by intensity;
//   TINT            c5 = (red, green, blue, intensity): the colour's
//                   luminance in the tint colour, mixed in by intensity;
//   CURRENT_LUT     the colour looked up in the table (red along x, green
//                   along y, blue along the slices); LUT_BLEND mixes in the
//                   next table's answer by c7.x.
// Alpha is not written.
//@constant Fxaa c0 5
//@constant HueSaturationOrTint c5
//@constant BloomIntensity c6
//@constant LutPercentage c7
//@constant Scene s0
//@constant Blurred s1
//@constant Lut s2
//@constant NextLut s3
uniform sampler2D s0;
#if defined(BLOOM) || defined(DEPTH_OF_FIELD)
uniform sampler2D s1;
#define BLUR_SAMPLER s1
#define LUT_SAMPLER s2
#define NEXT_LUT_SAMPLER s3
#else
#define LUT_SAMPLER s1
#define NEXT_LUT_SAMPLER s2
#endif
#ifdef CURRENT_LUT
uniform sampler3D LUT_SAMPLER;
#endif
#ifdef LUT_BLEND
uniform sampler3D NEXT_LUT_SAMPLER;
#endif
in vec2 v_uv;
out vec4 o_color;

const float kLutSize = 32.0;

float Luma(vec3 c)
{
    return dot(c, vec3(0.299, 0.587, 0.114));
}

#ifdef FXAA
// Finds the local edge from the four diagonal neighbours (each a bilinear
// average of four pixels) and blurs along it: a short pair of taps and a
// longer pair, keeping the longer result only while it stays inside the
// neighbourhood's luminance range. Flat areas come back unchanged.
vec3 Fxaa(vec2 uv, vec3 centre)
{
    float lumaNW = Luma(texture(s0, uv + dx_PC[1].xy).rgb);
    float lumaNE = Luma(texture(s0, uv + dx_PC[1].zy).rgb);
    float lumaSW = Luma(texture(s0, uv + dx_PC[1].xw).rgb);
    float lumaSE = Luma(texture(s0, uv + dx_PC[1].zw).rgb);
    float lumaM = Luma(centre);
    float lumaMin = min(lumaM, min(min(lumaNW, lumaNE), min(lumaSW, lumaSE)));
    float lumaMax = max(lumaM, max(max(lumaNW, lumaNE), max(lumaSW, lumaSE)));
    if (lumaMax - lumaMin < max(0.05, lumaMax * 0.125))
        return centre;

    vec2 dir = vec2((lumaSW + lumaSE) - (lumaNW + lumaNE), (lumaNW + lumaSW) - (lumaNE + lumaSE));
    float dirLength = length(dir);
    if (dirLength < 1e-5)
        return centre;
    vec2 dir1 = dir / dirLength;
    vec3 rgbN1 = texture(s0, uv - dir1 * dx_PC[0].xy).rgb;
    vec3 rgbP1 = texture(s0, uv + dir1 * dx_PC[0].xy).rgb;
    float dirAbsMin = max(min(abs(dir1.x), abs(dir1.y)) * 8.0, 1e-3);
    vec2 dir2 = clamp(dir1 / dirAbsMin, -1.0, 1.0) * dx_PC[2].zw;
    vec3 rgbN2 = texture(s0, uv - dir2).rgb;
    vec3 rgbP2 = texture(s0, uv + dir2).rgb;

    vec3 rgbA = 0.5 * (rgbN1 + rgbP1);
    vec3 rgbB = 0.5 * rgbA + 0.25 * (rgbN2 + rgbP2);
    float lumaB = Luma(rgbB);
    return (lumaB < lumaMin || lumaB > lumaMax) ? rgbA : rgbB;
}
#endif

#ifdef HUE_SATURATION
vec3 RgbToHsv(vec3 c)
{
    float maxC = max(c.r, max(c.g, c.b));
    float minC = min(c.r, min(c.g, c.b));
    float delta = maxC - minC;
    float h = 0.0;
    if (delta > 1e-6) {
        if (maxC == c.r)
            h = (c.g - c.b) / delta;
        else if (maxC == c.g)
            h = 2.0 + (c.b - c.r) / delta;
        else
            h = 4.0 + (c.r - c.g) / delta;
        h = fract(h / 6.0);
    }
    float s = maxC > 1e-6 ? delta / maxC : 0.0;
    return vec3(h, s, maxC);
}

vec3 HsvToRgb(vec3 hsv)
{
    vec3 k = clamp(abs(fract(hsv.x + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0, 0.0, 1.0);
    return hsv.z * mix(vec3(1.0), k, hsv.y);
}
#endif

void main()
{
    vec4 scene = texture(s0, v_uv);
    vec3 c = scene.rgb;
#ifdef FXAA
    c = Fxaa(v_uv, c);
#endif
#if defined(BLOOM) || defined(DEPTH_OF_FIELD)
    vec4 blurred = texture(BLUR_SAMPLER, v_uv);
#endif
#ifdef DEPTH_OF_FIELD
    c = mix(c, blurred.rgb, clamp(1.0 - scene.a, 0.0, 1.0));
#endif
#ifdef BLOOM
    c += blurred.rgb * (blurred.a * dx_PC[6].x);
#endif
#ifdef HUE_SATURATION
    vec3 hsv = RgbToHsv(clamp(c, 0.0, 1.0));
    hsv.x = fract(hsv.x + dx_PC[5].x);
    hsv.y = clamp(hsv.y * dx_PC[5].y, 0.0, 1.0);
    c = mix(c, HsvToRgb(hsv), clamp(dx_PC[5].z, 0.0, 1.0));
#endif
#ifdef TINT
    c = mix(c, Luma(c) * dx_PC[5].rgb, clamp(dx_PC[5].a, 0.0, 1.0));
#endif
#ifdef CURRENT_LUT
    vec3 coord = clamp(c, 0.0, 1.0) * ((kLutSize - 1.0) / kLutSize) + 0.5 / kLutSize;
    vec3 graded = texture(LUT_SAMPLER, coord).rgb;
#ifdef LUT_BLEND
    graded = mix(graded, texture(NEXT_LUT_SAMPLER, coord).rgb, clamp(dx_PC[7].x, 0.0, 1.0));
#endif
    c = graded;
#endif
    o_color = vec4(c, scene.a);
}
