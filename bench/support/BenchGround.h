// The demo level's ground as the physics benchmarks stand on it: top at
// y = 0.62 over x -170..170, z -2.5..0.5, cut into 34 strips along x. The
// same triangles feed the engine's static mesh and raw Bullet's
// btTriangleIndexVertexArray (12-byte strides).
#pragma once

#include <vector>

#include "base/qmTypes.h"
#include "physics/qmPhysicsScene.h"

struct BenchGround {
    static constexpr f32 kTop = 0.62f;

    BenchGround()
    {
        const int strips = 34;
        for (int i = 0; i <= strips; ++i) {
            const f32 x = -170.0f + 340.0f * static_cast<f32>(i) / strips;
            vertices.insert(vertices.end(), {x, kTop, -2.5f, x, kTop, 0.5f});
        }
        for (int i = 0; i < strips; ++i) {
            const u32 a = 2 * i, b = 2 * i + 1, c = 2 * i + 3, d = 2 * i + 2;
            indices.insert(indices.end(), {a, b, c, a, c, d});
        }
    }

    // The engine's view of the same triangles (valid while this lives).
    qmStaticCollisionMesh Mesh()
    {
        qmStaticCollisionMesh mesh;
        mesh.vertexCount = static_cast<u32>(vertices.size() / 3);
        mesh.vertices = vertices.data();
        mesh.triangleCount = static_cast<u32>(indices.size() / 3);
        mesh.indices = indices.data();
        return mesh;
    }

    std::vector<f32> vertices;
    std::vector<u32> indices;
};
