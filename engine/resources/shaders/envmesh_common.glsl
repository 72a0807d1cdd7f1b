// What the environment-mesh stages pass between them. ENV_LIGHTS is the
// variant's light count (LIGHTS_ABOVE_0 .. LIGHTS_ABOVE_3 set as consecutive
// bits); FLAG selects the depth-of-field output.
#if defined(LIGHTS_ABOVE_3)
#define ENV_LIGHTS 4
#elif defined(LIGHTS_ABOVE_2)
#define ENV_LIGHTS 3
#elif defined(LIGHTS_ABOVE_1)
#define ENV_LIGHTS 2
#elif defined(LIGHTS_ABOVE_0)
#define ENV_LIGHTS 1
#else
#define ENV_LIGHTS 0
#endif

#ifdef ENV_VERTEX_STAGE
#define ENV_VARYING out
#else
#define ENV_VARYING in
#endif

ENV_VARYING vec2 v_uv;
ENV_VARYING vec3 v_viewPos;
ENV_VARYING vec3 v_normal;
#if ENV_LIGHTS > 0
flat ENV_VARYING vec4 v_light0[ENV_LIGHTS];
flat ENV_VARYING vec4 v_light1[ENV_LIGHTS];
flat ENV_VARYING vec4 v_light2[ENV_LIGHTS];
#endif
#ifdef FLAG
flat ENV_VARYING vec4 v_dof;
#endif
