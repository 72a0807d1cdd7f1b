// Vertex records of the typed vertex buffers, one per vertex id that has a
// typed buffer. Each lays its components out at the byte offsets of the
// device's vertex declaration of the same id, so a record's size is that
// layout's stride.
//
// Component encodings: positions are three floats; normals, tangents and
// binormals are four 16-bit halves; mesh texture coordinates are two halves;
// colours are packed ARGB words; bone weights are four normalised bytes and
// bone indices four bytes.
#pragma once

#include <cstddef>

#include "base/qmTypes.h"

// Id 0: position only.
struct qmVertexPos {
    static constexpr s32 kVertexId = 0;
    f32 x, y, z;
};

// Id 3: position, a float texture coordinate pair and a colour.
struct qmVertexPosUVColor {
    static constexpr s32 kVertexId = 3;
    f32 x, y, z;
    f32 u, v;
    u32 color;
};

// Id 4: position and a float texture coordinate pair.
struct qmVertexPosUV {
    static constexpr s32 kVertexId = 4;
    f32 x, y, z;
    f32 u, v;
};

// Id 5: position and two float texture coordinate pairs in one float4.
struct qmVertexPosUV2 {
    static constexpr s32 kVertexId = 5;
    f32 x, y, z;
    f32 u0, v0, u1, v1;
};

// Id 12: position and a colour.
struct qmVertexPosColor {
    static constexpr s32 kVertexId = 12;
    f32 x, y, z;
    u32 color;
};

// Rigid mesh vertices.
struct qmVertexT1N1 {
    static constexpr s32 kVertexId = 8;
    f32 position[3];
    u16 normal[4];
    u16 uv0[2];
};

struct qmVertexT1N1C1 {
    static constexpr s32 kVertexId = 9;
    f32 position[3];
    u16 normal[4];
    u32 color;
    u16 uv0[2];
};

struct qmVertexT1N1TN1BTN1 {
    static constexpr s32 kVertexId = 10;
    f32 position[3];
    u16 normal[4];
    u16 tangent[4];
    u16 binormal[4];
    u16 uv0[2];
};

struct qmVertexT1N1TN1BTN1C1 {
    static constexpr s32 kVertexId = 11;
    f32 position[3];
    u16 normal[4];
    u16 tangent[4];
    u16 binormal[4];
    u32 color;
    u16 uv0[2];
};

struct qmVertexT2N1 {
    static constexpr s32 kVertexId = 22;
    f32 position[3];
    u16 normal[4];
    u16 uv0[2];
    u16 uv1[2];
};

struct qmVertexT2N1TN1BTN1 {
    static constexpr s32 kVertexId = 23;
    f32 position[3];
    u16 normal[4];
    u16 tangent[4];
    u16 binormal[4];
    u16 uv0[2];
    u16 uv1[2];
};

struct qmVertexT2N1C1 {
    static constexpr s32 kVertexId = 24;
    f32 position[3];
    u16 normal[4];
    u32 color;
    u16 uv0[2];
    u16 uv1[2];
};

struct qmVertexT2N1TN1BTN1C1 {
    static constexpr s32 kVertexId = 25;
    f32 position[3];
    u16 normal[4];
    u16 tangent[4];
    u16 binormal[4];
    u32 color;
    u16 uv0[2];
    u16 uv1[2];
};

// Skinned mesh vertices.
struct qmVertexB4N1T1 {
    static constexpr s32 kVertexId = 18;
    f32 position[3];
    u8 boneWeights[4];
    u8 boneIndices[4];
    u16 normal[4];
    u16 uv0[2];
};

struct qmVertexB4N1T1TN1BTN1 {
    static constexpr s32 kVertexId = 19;
    f32 position[3];
    u8 boneWeights[4];
    u8 boneIndices[4];
    u16 normal[4];
    u16 tangent[4];
    u16 binormal[4];
    u16 uv0[2];
};

struct qmVertexB4N1T2 {
    static constexpr s32 kVertexId = 20;
    f32 position[3];
    u8 boneWeights[4];
    u8 boneIndices[4];
    u16 normal[4];
    u16 uv0[2];
    u16 uv1[2];
};

struct qmVertexB4N1T2TN1BTN1 {
    static constexpr s32 kVertexId = 21;
    f32 position[3];
    u8 boneWeights[4];
    u8 boneIndices[4];
    u16 normal[4];
    u16 tangent[4];
    u16 binormal[4];
    u16 uv0[2];
    u16 uv1[2];
};

static_assert(sizeof(qmVertexPos) == 12 && sizeof(qmVertexPosUVColor) == 24 && sizeof(qmVertexPosUV) == 20 &&
                  sizeof(qmVertexPosUV2) == 28 && sizeof(qmVertexPosColor) == 16,
              "plain vertex records must match their layouts' strides");
static_assert(sizeof(qmVertexT1N1) == 24 && sizeof(qmVertexT1N1C1) == 28 && sizeof(qmVertexT1N1TN1BTN1) == 40 &&
                  sizeof(qmVertexT1N1TN1BTN1C1) == 44 && sizeof(qmVertexT2N1) == 28 &&
                  sizeof(qmVertexT2N1TN1BTN1) == 44 && sizeof(qmVertexT2N1C1) == 32 &&
                  sizeof(qmVertexT2N1TN1BTN1C1) == 48,
              "rigid mesh vertex records must match their layouts' strides");
static_assert(sizeof(qmVertexB4N1T1) == 32 && sizeof(qmVertexB4N1T1TN1BTN1) == 48 && sizeof(qmVertexB4N1T2) == 36 &&
                  sizeof(qmVertexB4N1T2TN1BTN1) == 52,
              "skinned mesh vertex records must match their layouts' strides");
