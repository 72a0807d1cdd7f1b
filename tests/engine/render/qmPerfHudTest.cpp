#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "../../support/AssertRecorder.h"
#include "render/qmPerfHud.h"
#include "win32/Win32.h"

namespace {

long PerfHudReadNothing(char*, size_t, void*) { return -1; }

// A display fed by a processor monitor of its own (fixtures, no timer
// thread), so that no test depends on this machine's load.
struct PerfHudFixture {
    std::unique_ptr<qmPerfHud> hud = std::make_unique<qmPerfHud>();
    win32::ProcessorIdleMonitor monitor;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);

    PerfHudFixture()
    {
        // The timer thread only reads an unreadable source; the tests feed it.
        monitor.Start(event, 60000, &PerfHudReadNothing);
        hud->SetProcessorMonitor(&monitor, event);
    }
    ~PerfHudFixture()
    {
        monitor.Stop();
        CloseHandle(event);
    }

    void Update(f32 game, f32 render, bool renderRunning, bool pal = false)
    {
        qmPerfHud::FrameTimes times;
        times.m_gameFrameTime = game;
        times.m_renderFrameTime = render;
        times.m_renderRunning = renderRunning;
        times.m_pal = pal;
        hud->Update(times);
    }
    // The updates before the display first shows.
    void UpdateHidden() { for (u32 i = 1; i < qmPerfHud::kFirstShownUpdate; ++i) Update(1.0f / 64.0f, 0.0f, false); }
    std::string Text() const { return hud->GetText(); }
    std::string MarkerBlock() const
    {
        const std::string text = Text();
        const size_t at = text.find("user markers ");
        return at == std::string::npos ? std::string() : text.substr(at);
    }
};

}  // namespace

TEST(PerfHud, ShownFromTheTenthUpdateAndHiddenAtOnceWhenDisabled)
{
    PerfHudFixture f;
    for (u32 i = 1; i < 10; ++i) {
        f.Update(0.016f, 0.016f, true);
        EXPECT_FALSE(f.hud->IsShown()) << "update " << i;
    }
    EXPECT_STREQ(f.hud->GetText(), "");
    f.Update(0.016f, 0.016f, true);
    EXPECT_TRUE(f.hud->IsShown());
    EXPECT_NE(f.Text().find("fps [ gameplay: "), std::string::npos);
    f.hud->SetEnabled(false);
    f.Update(0.016f, 0.016f, true);
    EXPECT_FALSE(f.hud->IsShown());
    f.hud->SetEnabled(true);
    f.Update(0.016f, 0.016f, true);
    EXPECT_TRUE(f.hud->IsShown());
}

TEST(PerfHud, GraphSamplesAreWholeMillisecondsUpToFifty)
{
    const struct {
        f32 seconds;
        u32 ms;
    } cases[] = {{0.120f, 50}, {0.050f, 50}, {0.0499f, 49}, {0.0169f, 16}, {0.0f, 0}, {-0.001f, 50}, {NAN, 50}};
    for (const auto& c : cases)
        EXPECT_EQ(qmPerfHud::ToGraphMs(c.seconds), c.ms) << c.seconds;
}

TEST(PerfHud, GraphDrawsTheLongerBarBlueAndTheShorterGreen)
{
    PerfHudFixture f;
    f.UpdateHidden();
    // The newest column is the rightmost (x = -1); its four vertices are the
    // last of the 1400 column vertices.
    const qmVertexPosColor* v = f.hud->GetVertices() + 1396;

    // 120 ms and a stopped render thread: both bars at 50 ms (100 pixels).
    f.Update(0.120f, 0.004f, false);
    EXPECT_EQ(f.hud->GetNewestGameSample(), 50u);
    EXPECT_EQ(f.hud->GetNewestRenderSample(), 50u);
    EXPECT_EQ(v[1].y, 100.0f);
    EXPECT_EQ(v[3].y, 100.0f);

    // Gameplay 10 ms, render 30 ms: blue to 60, then green to 20.
    f.Update(0.010f, 0.030f, true);
    EXPECT_EQ(v[0].x, -1.0f);
    EXPECT_EQ(v[0].y, 0.0f);
    EXPECT_EQ(v[1].y, 60.0f);
    EXPECT_EQ(v[1].color, 0xFF0000FFu);
    EXPECT_EQ(v[3].y, 20.0f);
    EXPECT_EQ(v[3].color, 0xFF00FF00u);
    // The column before holds the previous frame; the oldest column, never
    // written, stays at zero height.
    EXPECT_EQ(v[-3].y, 100.0f);
    EXPECT_EQ(f.hud->GetVertices()[1].y, 0.0f);
    EXPECT_EQ(f.hud->GetVertices()[0].x, -350.0f);

    // Scale lines at 10, 20 and 30 pixels across the graph; then the safe
    // frames, the outer one at 0.9 of the half-screen in red.
    const qmVertexPosColor* scale = f.hud->GetVertices() + 1400;
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(scale[2 * i].x, -350.0f);
        EXPECT_EQ(scale[2 * i + 1].x, 0.0f);
        EXPECT_EQ(scale[2 * i].y, 10.0f * (i + 1));
        EXPECT_EQ(scale[2 * i].color, 0x7FFFFF00u);
    }
    const qmVertexPosColor* safe = f.hud->GetVertices() + qmPerfHud::kVertexCount - qmPerfHud::kSafeFrameVertices;
    EXPECT_FLOAT_EQ(safe[0].x, -864.0f);
    EXPECT_FLOAT_EQ(safe[0].y, -486.0f);
    EXPECT_EQ(safe[0].color, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(safe[23].x, -768.0f);  // the inner one, at 0.8, closes where it began
    EXPECT_EQ(safe[23].color, 0xFFFFFF00u);
}

TEST(PerfHud, FrameRateLineAveragesTenFramesAndColoursSlowness)
{
    // Gameplay at 64 fps and render at 32 fps, ten shown updates: the rings
    // fill 64/10, 128/10, ... so the shown gameplay values are 7, 13, 20,
    // 26, 32, 39, 45, 52, 58 (nine updates below 60: counter 9) and then 64
    // (counter 9 - 2 = 7, a = 140, blue 255 ^ 140 = 0x73). Render never
    // reaches 60: counter 10, a = 200, blue 255 ^ 200 = 0x37.
    PerfHudFixture f;
    f.UpdateHidden();
    for (int i = 0; i < 9; ++i)
        f.Update(1.0f / 64.0f, 1.0f / 32.0f, true);
    f.Update(1.0f / 64.0f, 1.0f / 32.0f, true, true);
    const std::string text = f.Text();
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "fps [ gameplay: <f color=0xffff73> 64</f> | render: <f color=0xffff37> 32</f> ] [PAL]\n");

    // The render thread stopped: render shows 0 once its ring has emptied,
    // and 16 more slow updates (counter 26, a = 520) make it red.
    for (int i = 0; i < 16; ++i)
        f.Update(1.0f / 64.0f, 1.0f / 32.0f, false);
    const std::string stopped = f.Text();
    EXPECT_NE(stopped.find("| render: <f color=0xff0000>  0</f> ]\n"), std::string::npos) << stopped;
}

TEST(PerfHud, ColourRamps)
{
    // Slowness: a = counter x 20; green 255 ^ ((a + 1) & 255) from a = 255,
    // blue 255 ^ a below it.
    const struct {
        u32 counter;
        u32 colour;
    } slow[] = {{0, 0xFFFFFF}, {1, 0xFFFFEB}, {12, 0xFFFF0F}, {13, 0xFFFA00},
                {25, 0xFF0A00}, {26, 0xFF0000}, {60, 0xFF0000}};
    for (const auto& c : slow)
        EXPECT_EQ(qmPerfHud::SlownessColour(c.counter), c.colour) << c.counter;

    // Heap fill: white to one half, then t = (f - 0.5) x 1020 takes blue
    // down to 0 and green after it.
    const struct {
        f32 fraction;
        u32 colour;
    } fill[] = {{0.0f, 0xFFFFFF}, {0.5f, 0xFFFFFF},  {0.6f, 0xFFFF99}, {0.625f, 0xFFFF80},
                {0.75f, 0xFFFF00}, {0.875f, 0xFF8000}, {1.0f, 0xFF0000}};
    for (const auto& c : fill)
        EXPECT_EQ(qmPerfHud::FillColour(c.fraction), c.colour) << c.fraction;

    const struct {
        u32 counter;
        s32 fps;
        u32 next;
    } steps[] = {{0, 59, 1}, {60, 30, 60}, {5, 60, 3}, {1, 60, 0}, {0, 75, 0}};
    for (const auto& c : steps)
        EXPECT_EQ(qmPerfHud::NextSlowness(c.counter, c.fps), c.next) << c.counter << " at " << c.fps;
}

TEST(PerfHud, MarkersShowEightToALineAndFreeTheirSlots)
{
    PerfHudFixture f;
    f.UpdateHidden();  // "PerfHUD" holds the last slot from the first update
    static const char* const names[] = {"m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8"};
    for (s32 i = 0; i < 8; ++i)
        f.hud->SetInt(names[i], i + 1);
    f.hud->SetPercent("pct", 0.25f);
    f.Update(0.016f, 0.016f, true);
    // Slots are taken from the end, so the markers show newest first.
    EXPECT_EQ(f.MarkerBlock(),
              "user markers [ pct: 25% | m8: 8 | m7: 7 | m6: 6 | m5: 5 | m4: 4 | m3: 3 | m2: 2 ]\n"
              "[ m1: 1 | PerfHUD: 0.00ms ]\n\n");

    // Shown integer and percentage markers are gone; a section timed twice
    // shows the sum; the block keeps three lines.
    f.hud->BeginMarker("cull");
    f.hud->EndMarker("cull");
    f.hud->BeginMarker("cull");
    f.hud->EndMarker("cull");
    f.Update(0.016f, 0.016f, true);
    const std::string block = f.MarkerBlock();
    EXPECT_EQ(block.rfind("user markers [ cull: ", 0), 0u) << block;
    EXPECT_NE(block.find("ms | PerfHUD: "), std::string::npos) << block;
    EXPECT_EQ(block.substr(block.size() - 7), "ms ]\n\n\n");
    EXPECT_EQ(block.find("m1"), std::string::npos);
    const size_t lineFeeds = static_cast<size_t>(std::count(block.begin(), block.end(), '\n'));
    EXPECT_EQ(lineFeeds, 3u);
}

TEST(PerfHud, MarkerMisuseIsReportedAndStaysInsideTheSlots)
{
    PerfHudFixture f;
    f.UpdateHidden();
    AssertRecorder asserts;
    f.hud->EndMarker("never begun");
    EXPECT_TRUE(asserts.Saw("marker"));
    asserts.Clear();
    f.hud->BeginMarker("twice");
    f.hud->EndMarker("twice");
    f.hud->EndMarker("twice");
    EXPECT_TRUE(asserts.Saw("marker->active"));
    asserts.Clear();
    f.hud->SetInt("count", 3);
    f.hud->EndMarker("count");
    EXPECT_TRUE(asserts.Saw("marker->type == UserMarker::TYPE_TIME"));
    asserts.Clear();
    f.hud->SetInt(nullptr, 1);
    EXPECT_TRUE(asserts.Saw("name"));
    asserts.Clear();

    // 32 slots: "PerfHUD", "twice", "count" and 29 more fill them; the 33rd
    // marker is refused and changes nothing.
    static char names[40][8];
    for (u32 i = 0; i < 30; ++i) {
        snprintf(names[i], sizeof(names[i]), "n%02u", i);
        f.hud->SetInt(names[i], static_cast<s32>(i));
    }
    EXPECT_EQ(asserts.Count(), 1u);
    EXPECT_TRUE(asserts.Saw("marker"));
    f.hud->BeginMarker("overflow");
    f.hud->SetPercent("overflow2", 0.5f);
    EXPECT_EQ(asserts.Count(), 3u);
    f.Update(0.016f, 0.016f, true);
    const std::string block = f.MarkerBlock();
    EXPECT_NE(block.find("n28: 28"), std::string::npos);
    EXPECT_EQ(block.find("n29"), std::string::npos);
    EXPECT_EQ(block.find("overflow"), std::string::npos);
    // 32 markers: four lines of eight.
    EXPECT_EQ(static_cast<size_t>(std::count(block.begin(), block.end(), '[')), 4u);
    // The state beside the slots is intact: the next frame still renders.
    asserts.Clear();
    f.Update(0.016f, 0.016f, true);
    EXPECT_EQ(asserts.Count(), 0u);
    EXPECT_EQ(f.Text().rfind("fps [ gameplay: ", 0), 0u);
}

TEST(PerfHud, ProcessorLineSkipsTheFirstSampleAndShowsLoad)
{
    // Loads: cpu0 idle 75 of 100 -> 25 %, cpu1 idle 10 of 100 -> 90 %,
    // cpu2 idle 95 of 100 -> 5 %.
    const char a[] = "cpu  0 0 0 300\ncpu0 0 0 0 100\ncpu1 0 0 0 100\ncpu2 0 0 0 100\n";
    const char b[] = "cpu  0 0 0 300\ncpu0 25 0 0 175\ncpu1 90 0 0 110\ncpu2 5 0 0 195\n";
    PerfHudFixture f;
    f.UpdateHidden();
    ASSERT_TRUE(f.monitor.Feed(a, strlen(a)));
    f.Update(0.016f, 0.016f, true);
    EXPECT_STREQ(f.hud->GetProcessorLine(), "");
    ASSERT_TRUE(f.monitor.Feed(b, strlen(b)));
    f.Update(0.016f, 0.016f, true);
    EXPECT_STREQ(f.hud->GetProcessorLine(), "cpu [ 25% 90%  5% ]\n");
    EXPECT_NE(f.Text().find("cpu [ 25% 90%  5% ]\n"), std::string::npos);
    // Malformed text signals nothing: the line stays as it was.
    EXPECT_FALSE(f.monitor.Feed("cpu0 x\n", 7));
    f.Update(0.016f, 0.016f, true);
    EXPECT_STREQ(f.hud->GetProcessorLine(), "cpu [ 25% 90%  5% ]\n");
}

TEST(PerfHud, MemoryLineNamesSixHeaps)
{
    PerfHudFixture f;
    f.UpdateHidden();
    f.Update(0.016f, 0.016f, true);
    const std::string line = f.hud->GetMemoryLine();
    EXPECT_EQ(line.rfind("mem [ engine: <f color=0x", 0), 0u) << line;
    for (const char* name : {"| misc: ", "| sound: ", "| physics: ", "| lua: ", "| network: <f color=0xffffff> 0%</f> ]\n"})
        EXPECT_NE(line.find(name), std::string::npos) << name << " in " << line;
}
