// A ground slab in a physics scene with a gameplay environment over it, for
// the player's tests, and a Player whose controller input, acting status and
// state entries the test controls and records.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "framework/frEnvironment.h"
#include "game/Player.h"
#include "memory/qmMemory.h"
#include "physics/qmPhysicsScene.h"
#include "support/AssertRecorder.h"
#include "support/PhysicsTestBodies.h"

// Reads its controls from `controls` (cleared of presses after each
// update, as a pad's pressed values last one frame) and answers acting from
// `hasActComponent` / `acting`; records every state it enters.
class ScriptedPlayer : public Player {
public:
    ScriptedPlayer(qmPhysicsScene* scene, qmEnvironment* environment, qmSceneQuery* sceneQuery = nullptr)
        : Player(nullptr, environment ? environment->GetRootEntity() : nullptr, scene, sceneQuery, environment)
    {
    }

    void OnEnterState() override
    {
        entered.push_back(GetState());
        Player::OnEnterState();
    }

    Controls controls;
    bool hasActComponent = false;
    bool acting = false;
    std::vector<s32> entered;

protected:
    void ReadControls(Controls& out) override
    {
        out = controls;
        for (f32& pressed : controls.pressed)
            pressed = 0.0f;
    }
    bool GetActingStatus(bool& out) const override
    {
        out = acting;
        return hasActComponent;
    }
};

class PlayerTestEnvironment : public frEnvironment {
public:
    explicit PlayerTestEnvironment(qmPhysicsScene* scene) : frEnvironment(nullptr, nullptr, scene, nullptr)
    {
        SetFullTeardown(true);
    }
};

// The ground's top is at kGroundTop over x -50..50 and z -1..1; the player
// is made standing on it at the origin's x. Step runs the player's update
// and the physics step.
struct PlayerTestWorld {
    static constexpr f32 kGroundTop = 0.0f;
    static constexpr f32 kStep = 1.0f / 60.0f;

    PlayerTestWorld() : ground(kGroundTop, -50.0f, 50.0f, -1.0f, 1.0f)
    {
        level.reset(scene.CreateStaticMesh(nullptr, ground.Mesh(), qmCollisionMask(0x1, ~0ull), 0.0f, false));
        environment = QM_NEW(g_engineHeap) PlayerTestEnvironment(&scene);
    }
    ~PlayerTestWorld()
    {
        QM_DELETE(player);
        QM_DELETE(environment);
    }

    // A player standing on the ground, updated until it stands (state 0).
    ScriptedPlayer* MakePlayer()
    {
        player = QM_NEW(g_engineHeap) ScriptedPlayer(&scene, environment);
        player->SetPosition(qmVec(0.0f, kGroundTop + Player::kHalfHeight + 0.05f, 0.0f));
        for (int frame = 0; frame < 30 && !(player->GetState() == Player::kState_Stand && player->IsOnGround());
             ++frame)
            Step();
        EXPECT_EQ(player->GetState(), Player::kState_Stand);
        return player;
    }

    void Step(u32 frames = 1)
    {
        for (u32 i = 0; i < frames; ++i) {
            player->Update(kStep);
            scene.Step(kStep);
        }
    }

    qmPhysicsScene scene{nullptr};
    PhysicsTestSlab ground;
    PhysicsBodyPtr level;
    PlayerTestEnvironment* environment = nullptr;
    ScriptedPlayer* player = nullptr;
};
