// The items: float and unsigned editing limits and steps, value texts, bool
// and action items and their callbacks.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "memory/qmMemory.h"
#include "tweak/qmTweakManager.h"

namespace {
const f32 kItemInf = std::numeric_limits<f32>::infinity();
const f32 kItemNaN = std::numeric_limits<f32>::quiet_NaN();

// FormatValue writes into a qmTweakText::kMaxText buffer, which the returned string copies.
std::string ValueText(const qmTweakBase& item)
{
    char text[qmTweakText::kMaxText];
    item.FormatValue(text, sizeof(text));
    return text;
}

class TweakItems : public testing::Test {
protected:
    // Each test gets its own 64 KiB heap, which the items are given as their allocator.
    qmHeap heap{64 * 1024, "Tweak item test heap", 1024};
};

// Each Hear callback stores the last value passed and counts its calls, so a test can check both
// what was heard and how often.
f32 s_heardFloat = 0.0f;
int s_heardFloatCount = 0;
void HearFloat(f32 value)
{
    s_heardFloat = value;
    ++s_heardFloatCount;
}

u32 s_heardUInt = 0;
int s_heardUIntCount = 0;
void HearUInt(u32 value)
{
    s_heardUInt = value;
    ++s_heardUIntCount;
}

bool s_heardBool = false;
int s_heardBoolCount = 0;
void HearBool(bool value)
{
    s_heardBool = value;
    ++s_heardBoolCount;
}

// CountingAction counts Execute calls and keeps the base GetText; LabelledAction adds its own
// label on top of that.
class CountingAction : public qmTweakActionHandler {
public:
    void Execute() override { ++runs; }
    int runs = 0;
};

class LabelledAction : public CountingAction {
public:
    const char* GetText() const override { return "Reload"; }
};
}  // namespace

TEST_F(TweakItems, FloatUpAndDownAtTheEdgesOfTheRange)
{
    struct Case {
        f32 start;
        u32 key;
        f32 expected;
    };
    // A step toward the finite range clamps an infinity to FLT_MAX or -FLT_MAX, while a step away
    // leaves it. NaN becomes 0 on either step, FLT_MAX stays at FLT_MAX on Up, the default step of
    // 1 moves 1.5 to 2.5 or 0.5, and Left leaves the value.
    const Case cases[] = {
        {kItemInf, kTweakKey_Down, FLT_MAX},  {kItemInf, kTweakKey_Up, kItemInf},
        {-kItemInf, kTweakKey_Up, -FLT_MAX},  {-kItemInf, kTweakKey_Down, -kItemInf},
        {kItemNaN, kTweakKey_Up, 0.0f},       {kItemNaN, kTweakKey_Down, 0.0f},
        {FLT_MAX, kTweakKey_Up, FLT_MAX},     {1.5f, kTweakKey_Up, 2.5f},
        {1.5f, kTweakKey_Down, 0.5f},         {1.5f, kTweakKey_Left, 1.5f},
    };
    for (const Case& c : cases) {
        f32 value = c.start;
        qmTweakFloat item(&heap, "f", &value);
        // HandleInput returns true when it leaves the key to the parent. Select starts editing and
        // is consumed, and while editing the arrow key is consumed too.
        EXPECT_TRUE(item.HandleInput(c.key)) << "not editing: the key goes to the parent";
        EXPECT_FALSE(item.HandleInput(kTweakKey_Select));
        EXPECT_FALSE(item.HandleInput(c.key));
        EXPECT_EQ(value, c.expected) << c.start << " key " << c.key;
    }
}

TEST_F(TweakItems, FloatStepsStopWhereTenToTheExponentStopsBeingAUsableFloat)
{
    f32 value = 0.0f;
    qmTweakFloat item(&heap, "f", &value);
    item.HandleInput(kTweakKey_Select);
    item.HandleInput(kTweakKey_StepDown);
    // One StepDown from the default exponent 0 gives exponent -1 and a step of 0.1.
    EXPECT_EQ(item.GetStepExponent(), -1);
    EXPECT_EQ(item.GetStep(), 0.1f);
    item.HandleInput(kTweakKey_Up);
    EXPECT_EQ(value, 0.1f);

    // 10^39 overflows a float, so 10^-39 (its reciprocal) is 0: the finest
    // step is 10^-38 and the coarsest 10^38.
    for (int i = 0; i < 60; ++i)
        item.HandleInput(kTweakKey_StepDown);
    // Sixty StepDowns and then a hundred StepUps are more than either direction needs, showing
    // that both ends stop at 38.
    EXPECT_EQ(item.GetStepExponent(), -38);
    EXPECT_GT(item.GetStep(), 0.0f);
    EXPECT_NEAR(item.GetStep() / 1e-38f, 1.0f, 1e-5f);
    for (int i = 0; i < 100; ++i)
        item.HandleInput(kTweakKey_StepUp);
    EXPECT_EQ(item.GetStepExponent(), 38);
    EXPECT_NEAR(item.GetStep() / 1e38f, 1.0f, 1e-5f);

    // Back ends editing; the next key goes to the parent again.
    EXPECT_FALSE(item.HandleInput(kTweakKey_Back));
    EXPECT_FALSE(item.IsActive());
    EXPECT_TRUE(item.HandleInput(kTweakKey_Up));
}

TEST_F(TweakItems, FloatCallbackHearsEveryKeyWhileEditing)
{
    f32 value = 2.0f;
    qmTweakFloat item(&heap, "f", &value);
    item.SetChangeCallback(&HearFloat);
    s_heardFloatCount = 0;
    item.HandleInput(kTweakKey_Up);      // not editing: not heard
    item.HandleInput(kTweakKey_Select);  // starts editing: not heard
    EXPECT_EQ(s_heardFloatCount, 0);
    // While editing, every key calls the callback with the current value, even None and Right,
    // which leave it unchanged. Only Up changes it, from 2 to 3, for a count of 3.
    item.HandleInput(kTweakKey_None);
    item.HandleInput(kTweakKey_Right);
    item.HandleInput(kTweakKey_Up);
    EXPECT_EQ(s_heardFloatCount, 3);
    EXPECT_EQ(s_heardFloat, 3.0f);
    item.HandleInput(kTweakKey_Select);  // ends editing: heard once more
    EXPECT_EQ(s_heardFloatCount, 4);
}

TEST_F(TweakItems, UnsignedStaysInRangeAndItsStepStopsAtOneBillion)
{
    // Editing starts at digit index 1, the last digit, with step 1. Each Left moves one digit up
    // and multiplies the step by 10, up to index 10 and a step of 10^9; 15 Lefts are more than the
    // 9 needed.
    u32 value = 0;
    qmTweakUInt item(&heap, "u", &value);
    item.SetChangeCallback(&HearUInt);
    s_heardUIntCount = 0;
    item.HandleInput(kTweakKey_Select);
    item.HandleInput(kTweakKey_Down);
    EXPECT_EQ(value, 0u);
    item.HandleInput(kTweakKey_Up);
    EXPECT_EQ(value, 1u);
    item.HandleInput(kTweakKey_Right);  // already on the last digit
    EXPECT_EQ(item.GetStep(), 1u);
    EXPECT_EQ(item.GetDigitIndex(), 1);
    for (int i = 0; i < 15; ++i)
        item.HandleInput(kTweakKey_Left);
    EXPECT_EQ(item.GetStep(), 1000000000u);
    EXPECT_EQ(item.GetDigitIndex(), 10);
    // A step that would wrap below 0 or past 4294967295 is refused and the value kept. Four Ups
    // reach 1 + 4*10^9 = 4000000001, and the fifth is refused.
    item.HandleInput(kTweakKey_Down);  // 1 - 10^9 would wrap
    EXPECT_EQ(value, 1u);
    for (int i = 0; i < 5; ++i)
        item.HandleInput(kTweakKey_Up);  // 4000000001, then 5000000001 would wrap
    EXPECT_EQ(value, 4000000001u);
    item.HandleInput(kTweakKey_Right);
    EXPECT_EQ(item.GetStep(), 100000000u);
    // Every key while editing is heard, refused steps included: Down, Up, Right, 15 Lefts, Down, 5
    // Ups and Right make 25.
    EXPECT_EQ(s_heardUIntCount, 25);
    EXPECT_EQ(s_heardUInt, 4000000001u);

    // The value is changed directly; the item reads it through its pointer, so Up at the maximum
    // is refused.
    value = 4294967295u;
    item.HandleInput(kTweakKey_Up);
    EXPECT_EQ(value, 4294967295u);
    // Back does not end editing an unsigned item; Select does.
    item.HandleInput(kTweakKey_Back);
    EXPECT_TRUE(item.IsActive());
    item.HandleInput(kTweakKey_Select);
    EXPECT_FALSE(item.IsActive());
}

TEST_F(TweakItems, ValueTexts)
{
    struct FloatCase {
        f32 value;
        s32 stepDowns;  // <0: not editing
        const char* text;
    };
    // Outside editing a float shows its value, with NaN, Inf and -Inf spelled out. While editing,
    // ", " and the step follow, so zero StepDowns show step 1 and two show 0.01.
    const FloatCase floats[] = {
        {1.5f, -1, "1.5"},       {0.1f, -1, "0.1"},           {1e10f, -1, "1e+10"},
        {-2.25f, -1, "-2.25"},   {123456.7f, -1, "123456.7"}, {kItemNaN, -1, "NaN"},
        {kItemInf, -1, "Inf"},   {-kItemInf, -1, "-Inf"},     {1.5f, 0, "1.5, 1"},
        {kItemNaN, 1, "NaN, 0.1"}, {-kItemInf, 2, "-Inf, 0.01"},
    };
    for (const FloatCase& c : floats) {
        f32 value = c.value;
        qmTweakFloat item(&heap, "f", &value);
        if (c.stepDowns >= 0) {
            item.HandleInput(kTweakKey_Select);
            for (s32 i = 0; i < c.stepDowns; ++i)
                item.HandleInput(kTweakKey_StepDown);
        }
        EXPECT_EQ(ValueText(item), c.text);
    }

    struct UIntCase {
        u32 value;
        s32 lefts;  // <0: not editing
        const char* text;
    };
    // While editing, the selected digit stands between bars. Zeros pad the left when the selected
    // digit lies beyond the value's digits: 7 with three Lefts selects the thousands and shows
    // "|0|007", and 0 with none shows "|0|".
    const UIntCase uints[] = {
        {42, -1, "42"},       {0, -1, "0"},          {42, 0, "4|2|"},
        {42, 1, "|4|2"},      {42, 2, "|0|42"},      {0, 0, "|0|"},
        {7, 3, "|0|007"},     {2147483647u, -1, "2147483647"},
        {2147483648u, -1, "-2147483648"},            {4294967295u, 9, "-|4|294967295"},
    };
    for (const UIntCase& c : uints) {
        u32 value = c.value;
        qmTweakUInt item(&heap, "u", &value);
        if (c.lefts >= 0) {
            item.HandleInput(kTweakKey_Select);
            for (s32 i = 0; i < c.lefts; ++i)
                item.HandleInput(kTweakKey_Left);
        }
        EXPECT_EQ(ValueText(item), c.text) << c.value << " lefts " << c.lefts;
    }

    // A bool shows "true" or "false" from the pointed-to value at the moment it is formatted.
    bool on = true;
    qmTweakBool flag(&heap, "b", &on);
    EXPECT_EQ(ValueText(flag), "true");
    on = false;
    EXPECT_EQ(ValueText(flag), "false");

    CountingAction plain;
    LabelledAction labelled;
    // An action shows "Go!" unless its handler's GetText supplies a label.
    EXPECT_EQ(ValueText(qmTweakAction(&heap, "a", &plain)), "Go!");
    EXPECT_EQ(ValueText(qmTweakAction(&heap, "a", &labelled)), "Reload");
}

TEST_F(TweakItems, BoolsFlipAndActionsRunOnSelectOnly)
{
    bool value = false;
    u8 flag = 1;
    qmTweakBool plain(&heap, "b", &value);
    // A bool item can also point at a u8 and take a change callback as a fourth argument; flipping
    // 1 gives 0, and the callback hears false.
    qmTweakBool byte(&heap, "f", &flag, &HearBool);
    s_heardBoolCount = 0;
    // A bool item has no editing state. Every key but Select is passed on, and Select flips the
    // value at once and is consumed.
    for (u32 key : {kTweakKey_Up, kTweakKey_Down, kTweakKey_Back, kTweakKey_Left})
        EXPECT_TRUE(plain.HandleInput(key));
    EXPECT_FALSE(plain.HandleInput(kTweakKey_Select));
    EXPECT_TRUE(value);
    EXPECT_FALSE(plain.IsActive());

    EXPECT_FALSE(byte.HandleInput(kTweakKey_Select));
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(s_heardBoolCount, 1);
    EXPECT_FALSE(s_heardBool);
    byte.HandleInput(kTweakKey_Select);
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(s_heardBool);

    CountingAction handler;
    qmTweakAction action(&heap, "a", &handler);
    // An action also passes other keys on. It runs its handler on every Select, two Selects giving
    // two runs, and never stays active.
    EXPECT_TRUE(action.HandleInput(kTweakKey_Right));
    EXPECT_FALSE(action.HandleInput(kTweakKey_Select));
    EXPECT_FALSE(action.HandleInput(kTweakKey_Select));
    EXPECT_EQ(handler.runs, 2);
    EXPECT_FALSE(action.IsActive());
}
