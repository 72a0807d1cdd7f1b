// GameMain: the game's entry and the three callbacks it installs in the
// foundation job (init, per-frame update, shutdown), and the game's heaps.
#pragma once

class qmHeap;
class qmWorldFactory;

class GameMain {
public:
    // The game's entry, called by WinMain with the command line as a list of
    // texts: starts the system, runs the engine's message pump and shuts
    // everything down again. Returns the pump's result (0 = success).
    static int Run(int count, char** list);

    // Foundation job callbacks (game thread).
    static void InitCallback();
    static void UpdateCallback();
    static void ShutdownCallback();

    // Creates the game's heaps; run once before the main loop.
    static void SetUpHeaps();

    // The world factory table the game flow makes worlds with, indexed by
    // world type (GAMESTATETYPE_COUNT entries; types the game has no world
    // for are null).
    static const qmWorldFactory* const* GetWorldFactoryTable();
    // The state the game enters first: the one named by the "gamestate"
    // command-line option when the table has it, else the first state; when
    // that one cannot be entered (its world type has no world), the blank
    // state; -1 when there is none to enter.
    static int GetFirstGameState();
    static constexpr const char* kBlankStateName = "BlankState";

    static qmHeap* GetStringHeap() { return s_stringHeap; }
    static qmHeap* GetTransitionHeap() { return s_transitionHeap; }
    static qmHeap* GetPauseHeap() { return s_pauseHeap; }

    static const unsigned kStringHeapSize = 0x1e000;
    static const unsigned kTransitionHeapSize = 0x40000;
    static const unsigned kPauseHeapSize = 204800;

private:
    static qmHeap* s_stringHeap;
    static qmHeap* s_transitionHeap;
    static qmHeap* s_pauseHeap;
};
