// The menu input filter: which signals a press, a release and a stick report
// give, the auto-repeat timing of held directions over hand-worked time
// steps, pad and stick held together, and a disabled filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "MenuTestSupport.h"
#include "input/qmControllerData.h"
#include "menu/frMenuInputFilter.h"
#include "support/AssertRecorder.h"

namespace {

// Writes every signal of one filter as a line: "dir+ 0", "dir- 0",
// "cmd+ 1", "cmd- 1", "raw+ 14", "raw- 5", "stick -1,0", "reset".
class FilterListener : public MenuSignalLog {
public:
    explicit FilterListener(frMenuInputFilter& filter)
    {
        filter.m_directionPressedSignal.Connect(this, &FilterListener::OnDirectionPressed);
        filter.m_actionSignal.Connect(this, &FilterListener::OnCommandPressed);
        filter.m_rawButtonReleasedSignal.Connect(this, &FilterListener::OnRawReleased);
        filter.m_directionReleasedSignal.Connect(this, &FilterListener::OnDirectionReleased);
        filter.m_actionReleasedSignal.Connect(this, &FilterListener::OnCommandReleased);
        filter.m_rawButtonPressedSignal.Connect(this, &FilterListener::OnRawPressed);
        filter.m_rawStickSignal.Connect(this, &FilterListener::OnStick);
        filter.m_resetSignal.Connect(this, &FilterListener::OnReset);
    }
    void OnDirectionPressed(s32 d) { Add("dir+ " + std::to_string(d)); }
    void OnDirectionReleased(s32 d) { Add("dir- " + std::to_string(d)); }
    void OnCommandPressed(s32 c) { Add("cmd+ " + std::to_string(c)); }
    void OnCommandReleased(s32 c) { Add("cmd- " + std::to_string(c)); }
    void OnRawPressed(s32 b) { Add("raw+ " + std::to_string(b)); }
    void OnRawReleased(s32 b) { Add("raw- " + std::to_string(b)); }
    void OnStick(f32 x, f32 y) { Add("stick " + std::to_string(int(x)) + "," + std::to_string(int(y))); }
    void OnReset() { Add("reset"); }
};

typedef std::vector<std::string> Lines;

class frMenuInputFilterTest : public MenuComponentTest {};

}  // namespace

// Every button of the default table, and one outside it: what its press and
// its release give (the table: up, down, left, right on the pad, then
// Cross, Square, Circle as commands 0, 1, 2).
TEST_F(frMenuInputFilterTest, PressesAndReleasesFollowTheButtonTable)
{
    struct Case {
        s32 button;
        Lines press;
        Lines release;
    };
    const Case cases[] = {
        {QMBUTTON_DPAD_UP, {"dir+ 0", "raw+ 0"}, {"dir- 0", "raw- 0"}},
        {QMBUTTON_DPAD_DOWN, {"dir+ 1", "raw+ 2"}, {"dir- 1", "raw- 2"}},
        {QMBUTTON_DPAD_LEFT, {"dir+ 2", "raw+ 3"}, {"dir- 2", "raw- 3"}},
        {QMBUTTON_DPAD_RIGHT, {"dir+ 3", "raw+ 1"}, {"dir- 3", "raw- 1"}},
        {QMBUTTON_CROSS, {"cmd+ 0", "raw+ 6"}, {"cmd- 0", "raw- 6"}},
        {QMBUTTON_SQUARE, {"cmd+ 1", "raw+ 7"}, {"cmd- 1", "raw- 7"}},
        {QMBUTTON_CIRCLE, {"cmd+ 2", "raw+ 5"}, {"cmd- 2", "raw- 5"}},
        // Outside the table: the press is passed on raw, the release not at all.
        {QMBUTTON_START, {"raw+ 14"}, {}},
        {-3, {"raw+ -3"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        frMenuInputFilter filter;
        FilterListener log(filter);
        filter.OnButtonPressed(c.button);
        EXPECT_EQ(log.Take(), c.press);
        filter.OnButtonReleased(c.button);
        EXPECT_EQ(log.Take(), c.release);
        // A second release finds nothing held.
        filter.OnButtonReleased(c.button);
        EXPECT_TRUE(log.Take().empty());
        EXPECT_EQ(filter.GetHeldMask(), 0u);
    }
}

TEST_F(frMenuInputFilterTest, ResetForgetsWhatIsHeld)
{
    frMenuInputFilter filter(2);
    EXPECT_EQ(filter.GetSubId(), 2);
    FilterListener log(filter);
    filter.OnButtonPressed(QMBUTTON_DPAD_LEFT);
    filter.OnButtonPressed(QMBUTTON_CROSS);
    EXPECT_EQ(filter.GetHeldMask(), 0x14u);  // entries 2 (left) and 4 (Cross)
    log.Take();
    filter.Reset();
    EXPECT_EQ(log.Take(), Lines{"reset"});
    EXPECT_EQ(filter.GetHeldMask(), 0u);
    EXPECT_EQ(filter.GetDigitalDirectionsHeld(), 0u);
    // Neither repeats nor releases afterwards.
    filter.Update(2.0f);
    filter.OnButtonReleased(QMBUTTON_DPAD_LEFT);
    filter.OnButtonReleased(QMBUTTON_CROSS);
    EXPECT_TRUE(log.Take().empty());
}

// Repeat timing, one table per source. Each row is one update: its time
// step and how many repeated presses of the held direction it gives. The
// comment on each row is the time since the press at its end; a pad
// direction repeats at 0.5 s, then every 1/7 s (0.643, 0.786, 0.929, 1.071,
// 1.214, 1.357 ...), a stick direction every 2/9 s (0.222, 0.444, 0.667
// ...), each on the first update at or after its time and at most once per
// update. The steps are sums of powers of two, so each time is exact.
TEST_F(frMenuInputFilterTest, HeldDirectionsRepeatOnTheirSchedule)
{
    struct Step {
        f32 seconds;
        int repeats;
    };
    struct Case {
        const char* what;
        bool stick;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"pad up",
         false,
         {
             {0.25f, 0},        // 0.25
             {0.2421875f, 0},   // 0.4921875: not yet 0.5
             {0.0078125f, 1},   // 0.5: the first repeat
             {0.125f, 0},       // 0.625 < 0.643
             {0.03125f, 1},     // 0.65625
             {0.125f, 0},       // 0.78125 < 0.786
             {0.0078125f, 1},   // 0.7890625
             {0.5f, 1},         // 1.2890625: three repeat times passed, one repeat
             {0.0625f, 0},      // 1.3515625 < 1.357
             {0.0078125f, 1},   // 1.359375
         }},
        {"stick up",
         true,
         {
             {0.125f, 0},      // 0.125
             {0.0625f, 0},     // 0.1875
             {0.0625f, 1},     // 0.25 >= 0.222: no 0.5 s wait for the stick
             {0.1875f, 0},     // 0.4375 < 0.444
             {0.015625f, 1},   // 0.453125
             {0.25f, 1},       // 0.703125
         }},
        // A frame longer than the first delay: one repeat, and whole first
        // delays come off the timer, so 0.25 s counts towards the next
        // interval (times here are since the last repeat).
        {"pad up, one long frame",
         false,
         {
             {1.25f, 1},      // 0.25 left over
             {0.0625f, 1},    // 0.3125 >= 1/7: 0.0268 left over
             {0.0625f, 0},    // 0.0893
             {0.0625f, 1},    // 0.1518
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frMenuInputFilter filter;
        FilterListener log(filter);
        if (c.stick)
            filter.OnStick(0.0f, 1.0f);
        else
            filter.OnButtonPressed(QMBUTTON_DPAD_UP);
        // At once.
        Lines atOnce = log.Take();
        EXPECT_EQ(std::count(atOnce.begin(), atOnce.end(), "dir+ 0"), 1);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            filter.Update(c.steps[i].seconds);
            EXPECT_EQ(log.Take(), Lines(c.steps[i].repeats, "dir+ 0"));
        }
        // Let go: one release, no repeat after it.
        if (c.stick)
            filter.OnStick(0.0f, 0.0f);
        else
            filter.OnButtonReleased(QMBUTTON_DPAD_UP);
        Lines released = log.Take();
        EXPECT_EQ(std::count(released.begin(), released.end(), "dir- 0"), 1);
        filter.Update(1.0f);
        EXPECT_TRUE(log.Take().empty());
        EXPECT_EQ(filter.GetRepeatingMask(), 0u);
    }
}

TEST_F(frMenuInputFilterTest, CommandsDoNotRepeatAndEachHoldStartsItsOwnTiming)
{
    frMenuInputFilter filter;
    FilterListener log(filter);
    filter.OnButtonPressed(QMBUTTON_CROSS);
    log.Take();
    filter.Update(3.0f);
    EXPECT_TRUE(log.Take().empty());

    // Held 0.375 s, let go and pressed again in the same frame: the new hold
    // waits its own 0.5 s.
    filter.OnButtonPressed(QMBUTTON_DPAD_DOWN);
    filter.Update(0.375f);
    filter.OnButtonReleased(QMBUTTON_DPAD_DOWN);
    filter.OnButtonPressed(QMBUTTON_DPAD_DOWN);
    log.Take();
    filter.Update(0.25f);
    EXPECT_TRUE(log.Take().empty());
    filter.Update(0.25f);
    EXPECT_EQ(log.Take(), Lines{"dir+ 1"});

    // Bad frame times advance nothing.
    for (f32 bad : {-1.0f, std::numeric_limits<f32>::infinity(), std::numeric_limits<f32>::quiet_NaN()})
        filter.Update(bad);
    filter.Update(0.125f);
    EXPECT_TRUE(log.Take().empty());
    filter.Update(0.03125f);  // 0.15625 since the repeat: 1/7 s passed
    EXPECT_EQ(log.Take(), Lines{"dir+ 1"});
}

// The stick checks left, right, up, down in that order; 0 lets a direction
// go, a value of the other sign leaves it held.
TEST_F(frMenuInputFilterTest, StickReportsPressAndReleaseDirections)
{
    struct Report {
        f32 x, y;
        Lines expected;
    };
    const Report reports[] = {
        {-1.0f, 0.0f, {"stick -1,0", "dir+ 2"}},
        {-0.5f, 0.0f, {"stick 0,0"}},  // still left: nothing new
        {0.0f, 0.75f, {"stick 0,0", "dir- 2", "dir+ 0"}},
        {1.0f, -1.0f, {"stick 1,-1", "dir+ 3", "dir+ 1"}},  // up stays held under a negative y
        {0.0f, 0.0f, {"stick 0,0", "dir- 3", "dir- 0", "dir- 1"}},
    };
    frMenuInputFilter filter;
    FilterListener log(filter);
    for (size_t i = 0; i < sizeof(reports) / sizeof(reports[0]); ++i) {
        SCOPED_TRACE(i);
        filter.OnStick(reports[i].x, reports[i].y);
        EXPECT_EQ(log.Take(), reports[i].expected);
    }
    EXPECT_EQ(filter.GetAnalogDirectionsHeld(), 0u);

    // Without stick navigation (flag bit 1) the stick is only passed on raw.
    filter.SetFlags(frMenuInputFilter::kUpdateFlag);
    filter.OnStick(1.0f, 0.0f);
    EXPECT_EQ(log.Take(), Lines{"stick 1,0"});
    EXPECT_EQ(filter.GetHeldMask(), 0u);
}

// Pad and stick never hold directions at the same time: whichever holds one
// first has the directions until it lets go.
TEST_F(frMenuInputFilterTest, PadAndStickTogether)
{
    AssertRecorder asserts;
    frMenuInputFilter filter;
    FilterListener log(filter);

    // Pad up held: the stick up does nothing but its raw report.
    filter.OnButtonPressed(QMBUTTON_DPAD_UP);
    log.Take();
    filter.OnStick(0.0f, 1.0f);
    EXPECT_EQ(log.Take(), Lines{"stick 0,1"});
    EXPECT_EQ(filter.GetAnalogDirectionsHeld(), 0u);

    // The pad lets go; the stick, still up, presses up on its next report,
    // in stick repeat mode.
    filter.OnButtonReleased(QMBUTTON_DPAD_UP);
    EXPECT_EQ(log.Take(), (Lines{"dir- 0", "raw- 0"}));
    filter.OnStick(0.0f, 1.0f);
    EXPECT_EQ(log.Take(), (Lines{"stick 0,1", "dir+ 0"}));
    EXPECT_EQ(filter.GetAnalogDirectionsHeld(), 1u);
    filter.Update(0.25f);
    EXPECT_EQ(log.Take(), Lines{"dir+ 0"});

    // Stick up held: a pad direction is ignored both ways (only its raw press
    // goes out), a pad command is not.
    filter.OnButtonPressed(QMBUTTON_DPAD_DOWN);
    EXPECT_EQ(log.Take(), Lines{"raw+ 2"});
    filter.OnButtonPressed(QMBUTTON_CROSS);
    EXPECT_EQ(log.Take(), (Lines{"cmd+ 0", "raw+ 6"}));
    filter.OnButtonReleased(QMBUTTON_DPAD_DOWN);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(filter.GetDigitalDirectionsHeld(), 0u);

    // The stick lets go; now the pad has the directions again.
    filter.OnStick(0.0f, 0.0f);
    EXPECT_EQ(log.Take(), (Lines{"stick 0,0", "dir- 0"}));
    filter.OnButtonPressed(QMBUTTON_DPAD_DOWN);
    EXPECT_EQ(log.Take(), (Lines{"dir+ 1", "raw+ 2"}));
    filter.Update(0.25f);
    EXPECT_TRUE(log.Take().empty());  // pad timing: 0.5 s first
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(frMenuInputFilterTest, DisabledFilterEmitsNothingButKeepsTrack)
{
    frMenuInputFilter filter;
    FilterListener log(filter);
    filter.SetEnabled(false);
    filter.OnButtonPressed(QMBUTTON_DPAD_UP);
    filter.OnButtonPressed(QMBUTTON_SQUARE);
    filter.OnStick(0.5f, 0.0f);
    filter.Update(2.0f);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(filter.GetHeldMask(), 0x21u);  // up and Square
    EXPECT_EQ(filter.GetRepeatingMask(), 0u);

    // Released while disabled: nothing goes out and nothing stays held.
    filter.OnButtonReleased(QMBUTTON_SQUARE);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(filter.GetHeldMask(), 0x01u);

    // Enabled again with up still held: the repeat waits a whole first
    // delay from the enabling update on, with no press of its own.
    filter.SetEnabled(true);
    filter.Update(0.25f);
    EXPECT_TRUE(log.Take().empty());
    filter.Update(0.25f);
    EXPECT_EQ(log.Take(), Lines{"dir+ 0"});

    // Disabled in the middle of repeating: no repeats, and the repeat mode
    // is over when enabled again.
    filter.SetEnabled(false);
    filter.Update(0.25f);
    EXPECT_TRUE(log.Take().empty());
    filter.SetEnabled(true);
    filter.Update(0.25f);
    EXPECT_TRUE(log.Take().empty());
    filter.OnButtonReleased(QMBUTTON_DPAD_UP);
    EXPECT_EQ(log.Take(), (Lines{"dir- 0", "raw- 0"}));
    filter.ReportAction(1);
    filter.SetEnabled(false);
    filter.ReportAction(2);
    EXPECT_EQ(log.Take(), Lines{"cmd+ 1"});
}

// Without flag bit 0 updates run no repeats and leave the timers alone.
TEST_F(frMenuInputFilterTest, UpdateFlagGatesTheRepeats)
{
    frMenuInputFilter filter;
    FilterListener log(filter);
    filter.SetFlags(frMenuInputFilter::kStickNavigationFlag);
    filter.OnButtonPressed(QMBUTTON_DPAD_RIGHT);
    log.Take();
    filter.Update(5.0f);
    EXPECT_TRUE(log.Take().empty());
    filter.SetFlags(frMenuInputFilter::kUpdateFlag | frMenuInputFilter::kStickNavigationFlag);
    filter.Update(0.25f);
    EXPECT_TRUE(log.Take().empty());
    filter.Update(0.25f);
    EXPECT_EQ(log.Take(), Lines{"dir+ 3"});
}
