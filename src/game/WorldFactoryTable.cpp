// The game's world factory table, one row a world type.
#include "game/WorldFactoryTable.h"

#include "framework/envTestWorld.h"
#include "framework/qmBlankWorld.h"
#include "framework/qmDevBootWorld.h"
#include "framework/qmFlashWorld.h"
#include "framework/qmQuitScreen.h"
#include "framework/qmStdWorld.h"
#include "game/DemoMovieWorld.h"
#include "game/geWorld.h"

namespace {

const qmWorldCreator<qmFlashWorld> s_flashWorldCreator;
const qmWorldCreator<qmDevBootWorld> s_devBootWorldCreator;
const qmWorldCreator<geWorld> s_gameWorldCreator;
const qmWorldCreator<qmStdWorld> s_stdWorldCreator;
const qmWorldCreator<qmWorld> s_worldCreator;
const qmWorldCreator<qmChipEmulatorWorld> s_chipEmulatorWorldCreator;
const qmWorldCreator<DemoMovieWorld> s_menuWorldCreator;  // the demo's menu state plays a movie
const qmWorldCreator<qmQuitScreen> s_quitScreenCreator;
const qmWorldCreator<qmBlankWorld> s_blankWorldCreator;
const qmWorldCreator<envTestWorld> s_envTestWorldCreator;

}  // namespace

const qmWorldFactory* const WorldFactoryTable[GAMESTATETYPE_COUNT] = {
    &s_flashWorldCreator,        // 0 qmFlashWorld
    &s_devBootWorldCreator,      // 1 qmDevBootWorld
    &s_gameWorldCreator,         // 2 geWorld
    &s_stdWorldCreator,          // 3 qmStdWorld
    &s_worldCreator,             // 4 qmWorld
    &s_chipEmulatorWorldCreator, // 5 qmChipEmulatorWorld
    &s_menuWorldCreator,         // 6 MenuWorld
    &s_quitScreenCreator,        // 7 qmQuitScreen
    nullptr,                     // 8 GalleryWorld
    &s_blankWorldCreator,        // 9 qmBlankWorld
    &s_envTestWorldCreator,      // 10 envTestWorld
};
