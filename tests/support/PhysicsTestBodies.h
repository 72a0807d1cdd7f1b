// Bodies for the physics tests: owning pointers to the components a scene
// makes (destroyed before the scene when declared after it), triangle meshes
// (a flat ground slab among them), and a recorder of the contacts a component gets.
#pragma once

#include <memory>
#include <vector>

#include "memory/qmMemory.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"

struct PhysicsBodyDeleter {
    void operator()(qmRigidBodyComponent* component) const { QM_DELETE(component); }
};
using PhysicsBodyPtr = std::unique_ptr<qmRigidBodyComponent, PhysicsBodyDeleter>;

// Triangles for a static collision mesh; the arrays live as long as the
// object.
struct PhysicsTestMesh {
    qmStaticCollisionMesh Mesh() const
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

// A slab of triangles, its top at y = top over [x0, x1] x [z0, z1], two
// units deep. The top is cut into strips at most 10 units wide along x (as
// level meshes are: Bullet's convex-triangle contacts lose precision on
// triangles hundreds of times larger than the body); the arrays live as long
// as the slab.
struct PhysicsTestSlab : PhysicsTestMesh {
    PhysicsTestSlab(f32 top, f32 x0, f32 x1, f32 z0, f32 z1)
    {
        const f32 bottom = top - 2.0f;
        const u32 strips = static_cast<u32>((x1 - x0) / 10.0f) + 1;
        // Top vertices: a pair (z0, z1) at each strip boundary.
        for (u32 i = 0; i <= strips; ++i) {
            const f32 x = x0 + (x1 - x0) * static_cast<f32>(i) / static_cast<f32>(strips);
            vertices.insert(vertices.end(), {x, top, z0, x, top, z1});
        }
        for (u32 i = 0; i < strips; ++i) {
            const u32 a = 2 * i, b = 2 * i + 1, c = 2 * i + 3, d = 2 * i + 2;
            // Wound so that the normal points up.
            indices.insert(indices.end(), {a, b, c, a, c, d});
        }
        // The bottom corners, then the four sides and the bottom face.
        const u32 n = static_cast<u32>(vertices.size() / 3);
        vertices.insert(vertices.end(), {x0, bottom, z0, x1, bottom, z0, x1, bottom, z1, x0, bottom, z1});
        const u32 t00 = 0, t01 = 1, t10 = 2 * strips, t11 = 2 * strips + 1;
        const u32 b00 = n, b10 = n + 1, b11 = n + 2, b01 = n + 3;
        indices.insert(indices.end(), {t00, t10, b10, t00, b10, b00, t01, b01, b11, t01, b11, t11,
                                       t00, b00, b01, t00, b01, t01, t10, t11, b11, t10, b11, b10,
                                       b00, b10, b11, b00, b11, b01});
    }
};

// Every contact handed to the components it listens to, in order.
struct PhysicsContactLog {
    void Listen(qmRigidBodyComponent* component) { component->SetContactCallback(&PhysicsContactLog::Add, this); }
    static void Add(void* user, const qmPhysicsContact& contact)
    {
        static_cast<PhysicsContactLog*>(user)->contacts.push_back(contact);
    }
    std::vector<qmPhysicsContact> contacts;
};
