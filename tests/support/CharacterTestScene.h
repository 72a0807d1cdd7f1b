// A physics scene with static boxes and box characters for the character
// tests: boxes are given by their top face (every box is a static body that
// meets every category), characters by their half extents and feet height.
// Everything made here goes before the scene.
#pragma once

#include <memory>
#include <vector>

#include "memory/qmMemory.h"
#include "physics/qmBoxCharacterComponent.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"
#include "support/PhysicsTestBodies.h"

struct CharacterTestScene {
    static constexpr f32 kStep = 1.0f / 60.0f;
    static constexpr u64 kSolid = 1;
    static constexpr u64 kCharacter = 2;

    CharacterTestScene() : scene(nullptr) {}
    ~CharacterTestScene()
    {
        characters.clear();
        boxes.clear();
    }

    // A static box from x0 to x1, its top at top, half thickness halfY, z
    // from -5 to 5; collide-as the given categories, meeting everything.
    qmRigidBodyComponent* AddBox(f32 x0, f32 x1, f32 top, f32 halfY = 1.0f, u64 collideAs = kSolid)
    {
        PhysicsBodyPtr box(scene.CreateBoxBody(nullptr, (x1 - x0) * 0.5f, halfY, 5.0f, false));
        box->SetCollisionMask(qmCollisionMask(collideAs, ~0ull));
        box->SetPosition(qmVec((x0 + x1) * 0.5f, top - halfY, 0.0f));
        boxes.push_back(std::move(box));
        return boxes.back().get();
    }

    // A character whose feet rest one skin above feet, at x.
    qmBoxCharacterComponent* AddCharacter(f32 x, f32 feet, qmVec half = qmVec(0.5f, 1.0f, 0.5f),
                                          f32 stepHeight = 1.0f, u64 collideWith = kSolid | kCharacter,
                                          u32 priority = 0)
    {
        characters.emplace_back(new qmBoxCharacterComponent(nullptr, &scene));
        qmBoxCharacterComponent* c = characters.back().get();
        c->SetCollisionMask(qmCollisionMask(kCharacter, collideWith));
        qmCharacterControllerDesc desc;
        desc.stepHeight = stepHeight;
        desc.priority = priority;
        desc.halfExtents = half;
        c->CreateController(desc);
        c->SetPosition(qmVec(x, feet + half.y + qmPhysicsCharacterController::kSkin, 0.0f));
        return c;
    }

    // One frame: every character's Update, then the scene step.
    void Frame(f32 t = kStep)
    {
        for (auto& c : characters)
            c->Update(t);
        scene.Step(t);
    }

    static qmVec PositionOf(const qmBoxCharacterComponent* c)
    {
        qmVec p;
        c->GetPosition(p);
        return p;
    }

    qmPhysicsScene scene;
    std::vector<PhysicsBodyPtr> boxes;
    std::vector<std::unique_ptr<qmBoxCharacterComponent>> characters;
};
