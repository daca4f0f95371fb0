/*
 * Checks how user input turns into parameter movement: stepping a value along a grid, turning
 * mouse wheel deltas into whole steps, and reading modifier keys for fine drags and resets. A
 * FeelSpec describes the grid and is handed to stepOnGrid on each call, while WheelStepper keeps a
 * remainder between events, so the order and time stamps of its events matter. Each part is tested
 * apart from the others, mostly through tables of inputs and expected results.
 */
#include "shared/toolkit/StepFeel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using trelo4::ui::FeelSpec;

namespace
{
// Kind 0 steps by a fraction of the range, 1 by plain units and 2 by a ratio; kinds 1 and 2 count
// their grid lines from the anchor.
FeelSpec feelOf (int kind, double coarse, double fine, double anchor)
{
    FeelSpec feel;
    feel.kind = kind;
    feel.step = { coarse, fine };
    feel.anchor = anchor;
    return feel;
}

// Twelve of these multiply up to 2, one octave.
const double semitone = std::pow (2.0, 1.0 / 12.0);
} // namespace

TEST (StepOnGrid, MovesByWholeGridSteps)
{
    struct Case
    {
        const char* what;
        FeelSpec feel;
        double value;
        int steps;
        bool fine;
        double min, max, expected;
    };
    // A step of 0.05 means 5 % of the range: over 0 to 1000, two steps from 100 give 200.
    const auto proportional = feelOf (0, 0.05, 0.01, 0.0);
    const auto halves = feelOf (1, 0.5, 0.1, 0.0);
    // Fine is a tenth of a semitone. From 1000, which is 14.2 semitones above 440, one coarse step
    // down lands on semitone 14, about 987.8.
    const auto semitones = feelOf (2, semitone, std::pow (2.0, 1.0 / 120.0), 440.0);
    // A value between lines uses up the whole move on reaching the next line in that direction, so
    // 0.52 with three steps gives 0.55, not 0.65. Results are clamped to the bounds, which may be
    // given in either order. A ratio of 1 or below, a zero step or an unknown kind gives no grid
    // to move on, and the value stays.
    const Case cases[] {
        { "on a line, up one", proportional, 0.50, 1, false, 0.0, 1.0, 0.55 },
        { "off the grid, up to the next line", proportional, 0.52, 1, false, 0.0, 1.0, 0.55 },
        { "off the grid, down to the line below", proportional, 0.52, -1, false, 0.0, 1.0, 0.50 },
        { "off the grid, three steps still stop at the first line", proportional, 0.52, 3, false, 0.0, 1.0, 0.55 },
        { "fine step", proportional, 0.50, 1, true, 0.0, 1.0, 0.51 },
        { "a fraction of a wider range", proportional, 100.0, 2, false, 0.0, 1000.0, 200.0 },
        { "held at the top", proportional, 1.0, 4, false, 0.0, 1.0, 1.0 },
        { "empty range gives the value clamped", proportional, 0.7, 1, false, 0.3, 0.3, 0.3 },
        { "reversed bounds", proportional, 0.52, 1, false, 1.0, 0.0, 0.55 },
        { "linear, off the grid up", halves, -3.2, 1, false, -10.0, 10.0, -3.0 },
        { "linear, on the grid down two", halves, 2.0, -2, false, -10.0, 10.0, 1.0 },
        { "linear from an anchor", feelOf (1, 0.5, 0.1, 0.25), 1.0, 1, false, -10.0, 10.0, 1.25 },
        { "linear clamped, reversed bounds", halves, 9.8, 1, false, 10.0, -10.0, 10.0 },
        { "semitone up from A", semitones, 440.0, 1, false, 20.0, 20000.0, 440.0 * semitone },
        { "1000 down to the semitone below", semitones, 1000.0, -1, false, 20.0, 20000.0,
          440.0 * std::pow (2.0, 14.0 / 12.0) },
        { "zero climbs from the grid's bottom into the range", semitones, 0.0, 1, false, 20.0, 20000.0, 20.0 },
        { "anchor 0 is anchor 1", feelOf (2, 2.0, 1.5, 0.0), 3.0, 1, false, 0.0, 100.0, 4.0 },
        { "ratio of 1 never moves", feelOf (2, 1.0, 1.0, 440.0), 500.0, 1, false, 20.0, 20000.0, 500.0 },
        { "ratio below 1 never moves", feelOf (2, 0.5, 0.5, 440.0), 500.0, -1, false, 20.0, 20000.0, 500.0 },
        { "unknown kind leaves the value", feelOf (7, 1.0, 1.0, 0.0), 5.5, 1, false, 0.0, 10.0, 5.5 },
        { "zero step leaves the value", feelOf (1, 0.0, 0.0, 0.0), 5.5, 1, false, 0.0, 10.0, 5.5 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (trelo4::ui::stepOnGrid (c.value, c.steps, c.feel, c.fine, c.min, c.max), c.expected, 1e-9)
            << c.what;

    // The anchor-1 grid gives the same answer as anchor 0.
    EXPECT_EQ (trelo4::ui::stepOnGrid (3.0, 1, feelOf (2, 2.0, 1.5, 1.0), false, 0.0, 100.0),
               trelo4::ui::stepOnGrid (3.0, 1, feelOf (2, 2.0, 1.5, 0.0), false, 0.0, 100.0));
}

TEST (StepOnGrid, StaysInRangeForAnyInput)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The step counts include the smallest int, which has no positive counterpart, and the values
    // include some that can overflow once scaled.
    for (int kind = 0; kind < 3; ++kind)
        for (double value : { nan, inf, -inf, -1e300, 1e300 })
            for (int steps : { 1, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min() })
            {
                const double r = trelo4::ui::stepOnGrid (value, steps, feelOf (kind, 1.5, 1.1, 1.0), false, -2.0, 5.0);
                // A NaN result fails both comparisons, so this catches it as well as values out of
                // range.
                EXPECT_TRUE (r >= -2.0 && r <= 5.0) << "kind " << kind << " value " << value << " steps " << steps;
            }
}

TEST (WheelStepper, TurnsDeltasIntoWholeSteps)
{
    struct Event
    {
        float deltaX, deltaY;
        bool smooth, reversed;
        juce::int64 timeMs;
        int expectedSteps;
    };
    struct Scenario
    {
        const char* what;
        std::vector<Event> events;
        // What is left in accumulated after the last event, in wheel delta units, not steps.
        float remainder;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A smooth step takes 0.06 of delta: 0.05 + 0.05 gives one step and leaves 0.04. A notch is
    // divided by 0.42 and its rest dropped, but it gives at least one step: 1.0 / 0.42 = 2.38
    // gives 2, and 0.1 gives 1. Rightward movement counts as negative and the reversed flag turns
    // the sign, so a reversed deltaX of -0.13 gives -2 with -0.01 left. Past 100 steps the excess
    // is dropped, or the last event would not leave just -0.05.
    const Scenario scenarios[] {
        { "smooth deltas add up", { { 0, 0.05f, true, false, 10000, 0 }, { 0, 0.05f, true, false, 10400, 1 } }, 0.04f },
        { "a pause over 500 ms drops the remainder",
          { { 0, 0.05f, true, false, 10000, 0 }, { 0, 0.05f, true, false, 10501, 0 } },
          0.05f },
        { "a reversal drops the remainder",
          { { 0, 0.05f, true, false, 10000, 0 }, { 0, -0.05f, true, false, 10100, 0 } },
          -0.05f },
        { "notches step at least once, one a 0.42",
          { { 0, 0.1f, false, false, 10000, 1 },
            { 0, 1.0f, false, false, 10100, 2 },
            { 0, -0.9f, false, false, 10200, -2 },
            { 0, 0.84f, false, false, 10300, 2 },
            { 0, 50.0f / 256.0f, false, false, 10400, 1 } },
          0.0f },
        { "a sideways swipe to the right counts as down", { { 0.13f, 0.0f, true, false, 10000, -2 } }, -0.01f },
        { "reversed scrolling", { { 0, 0.1f, false, true, 10000, -1 }, { -0.13f, 0, true, true, 10100, -2 } }, -0.01f },
        { "a notch clears the smooth remainder",
          { { 0, 0.05f, true, false, 10000, 0 }, { 0, 0.3f, false, false, 10100, 1 } },
          0.0f },
        { "zero and non-finite deltas are no step and leave the state",
          { { 0, 0.05f, true, false, 10000, 0 },
            { 0, 0, true, false, 10100, 0 },
            { nan, 0.05f, true, false, 10200, 0 },
            { 0, inf, false, false, 10300, 0 },
            { 0, 0.05f, true, false, 10400, 1 } },
          0.04f },
        { "a huge delta gives at most 100 steps",
          { { 0, 1e9f, false, false, 10000, 100 },
            { 0, -1e30f, true, false, 10100, -100 },
            { 0, -0.05f, true, false, 10200, 0 } },
          -0.05f },
    };
    for (const auto& scenario : scenarios)
    {
        // One stepper per scenario, since it carries a remainder and a sense of elapsed time from
        // call to call.
        trelo4::ui::WheelStepper wheel;
        for (size_t i = 0; i < scenario.events.size(); ++i)
        {
            const auto& e = scenario.events[i];
            juce::MouseWheelDetails details {};
            details.deltaX = e.deltaX;
            details.deltaY = e.deltaY;
            details.isSmooth = e.smooth;
            details.isReversed = e.reversed;
            details.isInertial = false;
            EXPECT_EQ (wheel.step (details, juce::Time (e.timeMs)), e.expectedSteps)
                << scenario.what << ", event " << i;
        }
        EXPECT_NEAR (wheel.accumulated, scenario.remainder, 1e-6f) << scenario.what;
    }
}

TEST (HostModifiers, FineAndResetKeysInBothHostKinds)
{
    using juce::ModifierKeys;
    const int left = ModifierKeys::leftButtonModifier, right = ModifierKeys::rightButtonModifier;
    const int ctrl = ModifierKeys::ctrlModifier, shift = ModifierKeys::shiftModifier;
    const int alt = ModifierKeys::altModifier;
    // In these cases reset needs the left button and its key with no other modifier held, while
    // fine needs only its own key. So in Pro Tools Alt with Ctrl is fine but no reset.
    struct Case
    {
        const char* what;
        bool proTools;
        int flags;
        bool fine, reset;
    };
    // Off macOS the framework's command key is Ctrl.
    const Case cases[] {
        { "Ctrl-click resets", false, left | ctrl, false, true },
        { "Ctrl-Shift-click is a fine drag, no reset", false, left | ctrl | shift, true, false },
        { "Shift drags finely", false, left | shift, true, false },
        { "Alt-click is neither", false, left | alt, false, false },
        { "a right click never resets", false, right | ctrl, false, false },
        { "a plain click is neither", false, left, false, false },
        { "Pro Tools: Alt-click resets", true, left | alt, false, true },
        { "Pro Tools: Cmd drags finely", true, left | ctrl, true, false },
        { "Pro Tools: Shift is no fine key", true, left | shift, false, false },
        { "Pro Tools: Alt-Shift is no reset", true, left | alt | shift, false, false },
        { "Pro Tools: Alt with Ctrl is no reset", true, left | alt | ctrl, true, false },
        { "Pro Tools: an Alt right click never resets", true, right | alt, false, false },
    };
    for (const auto& c : cases)
    {
        // The host kind is passed in, so both key sets are tested whatever process runs the test.
        const auto modifiers = trelo4::ui::modifiersForHost (c.proTools);
        const ModifierKeys mods (c.flags);
        EXPECT_EQ (modifiers.isFine (mods), c.fine) << c.what;
        EXPECT_EQ (modifiers.isReset (mods), c.reset) << c.what;
    }

    // This test process is no Pro Tools.
    const auto here = trelo4::ui::hostModifiers();
    // The fields hold modifier flags: outside Pro Tools, Shift for fine and the command key for
    // reset.
    EXPECT_EQ (here.fine, ModifierKeys::shiftModifier);
    EXPECT_EQ (here.reset, ModifierKeys::commandModifier);
}
