// WorldFactoryTable: the creator of each world (game-state) type, indexed
// by the world type of a game-state record (GAMESTATETYPE_COUNT rows). The
// game hands it to the game flow at start. GalleryWorld's row is null until
// the front end builds it; the game flow reports a state of a type without
// a creator.
//
// qmChipEmulatorWorld is built here on a plain qmWorld: its updates do
// nothing and it is always ready.
#pragma once

#include "framework/qmWorld.h"

extern const qmWorldFactory* const WorldFactoryTable[GAMESTATETYPE_COUNT];

class qmChipEmulatorWorld : public qmWorld {
public:
    qmChipEmulatorWorld(const void* description, void* unused, qmGameFlow* gameFlow)
        : qmWorld(description, unused, gameFlow)
    {
    }
    void UpdateLoading() override {}
    void Update() override {}
    bool IsReady() override { return true; }
};
