// A physics scene with its scene query for combat tests: combat entities
// made on it queue their attack shapes on its querier and are hit through
// defense bodies in it. Step runs the scene (answering the queries queued
// since the last step). The foundation stack holds an identity frame while
// in scope, as the entities' component updates expect.
//
// TestCombatant is a bare geCombatEntity on such a scene, with a docked box
// character and a defense box when asked.
//
// Everything made on the scene goes before the fixture does.
#pragma once

#include "game/geCombatEntity.h"
#include "math/qmBox.h"
#include "math/qmFoundationStack.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"
#include "physics/qmCollisionMask.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmPhysicsSystem.h"
#include "physics/qmSceneQuery.h"

struct CombatTestScene {
    static constexpr f32 kStep = 1.0f / 60.0f;

    CombatTestScene()
    {
        qmFoundationStack::Reset();
        qmFoundationStack::Push(qmVec(), qmQuaternion(), qmVec(1.0f, 1.0f, 1.0f), 0);
        const u8 id = system.CreatePhysicsScene(0, 0, 0, false, true);
        scene = system.GetPhysicsScene(id);
        sceneQuery = system.GetSceneQuery(id);
    }
    ~CombatTestScene()
    {
        system.DestroyAll();
        qmFoundationStack::Reset();
    }
    CombatTestScene(const CombatTestScene&) = delete;
    CombatTestScene& operator=(const CombatTestScene&) = delete;

    void Step(f32 t = kStep) { system.Update(t); }

    qmPhysicsSystem system;
    qmPhysicsScene* scene = nullptr;
    qmSceneQuery* sceneQuery = nullptr;
};

class TestCombatant : public geCombatEntity {
public:
    TestCombatant(CombatTestScene& test, const qmVec& position)
        : geCombatEntity(nullptr, nullptr, test.scene, test.sceneQuery, nullptr, nullptr)
    {
        SetDespawnWhenOffscreen(false);
        SetPosition(position);
    }

    // A box character of those half extents, docked as the main component.
    bool AddBody(const qmVec& half, u64 collideAs, u64 collideWith)
    {
        qmCharacterControllerDesc desc;
        desc.halfExtents = half;
        if (!GetMainBoxCharacter().CreateController(desc))
            return false;
        GetMainBoxCharacter().SetCollisionMask(qmCollisionMask(collideAs, collideWith));
        return Dock(&GetMainBoxCharacter(), false);
    }
    // A defense box of that half extent centred on the entity.
    void AddDefense(f32 halfExtent, u64 collideAs)
    {
        m_defenseBox.InitCentreExtents(qmVec(), halfExtent, halfExtent, halfExtent);
        InitDefenseCollision(&m_defenseBox, collideAs);
    }

    // The protected parts, for tests.
    using geCombatEntity::SetLandedCollideAs;
    using geCombatEntity::UpdateActing;

private:
    qmBox m_defenseBox;
};
