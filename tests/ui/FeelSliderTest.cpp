/*
 * Drives a FeelSlider with made-up mouse, wheel and key events and checks the parameter behind it,
 * the gesture log and the number of onBeforeGesture calls. Input passes through the slider and its
 * attachment to the parameter; in the log b begins a gesture, v is a value change and e ends it. A
 * drag has a gesture of its own, while keys and wheel share a step gesture that stays open until
 * 400 ms pass without a step or something closes it. Expected logs and counts cover only what
 * follows the latest startAt.
 */
#include "shared/toolkit/FeelSlider.h"
#include "support/MessagePump.h"
#include "ui/ParameterHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using trelo4::ui::FeelSlider;
using trelo4::ui::FeelSpec;
using trelo4::ui::modifiersForHost;
using vlk::test::HostLog;
using vlk::test::mouseEventOn;

namespace
{
using Mods = juce::ModifierKeys;
using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;

// Ctrl is the reset key outside Pro Tools and the fine key in it.
using namespace vlk::test::keys;

const juce::Point<float> centre { 60.0f, 60.0f };

// In the tests below a deltaY of 0.42 is worth one step and 0.84 two.
juce::MouseWheelDetails notch (float deltaY)
{
    return vlk::test::wheelDelta (deltaY, false);
}

// Opens the step timer's clock, so the hold boundary can be driven directly.
struct ProbeSlider : FeelSlider
{
    using FeelSlider::lastStepMs;
    using FeelSlider::timerCallback;
};

class FeelSliderTest : public ::testing::Test, protected vlk::test::GainHost
{
protected:
    FeelSliderTest()
    {
        prepare (slider);
        // Attaching gives the slider the parameter's range and value, so the feel is set on a
        // slider that already has them.
        attachment = std::make_unique<Attachment> (processor.apvts, "gain", slider);
        slider.setFeel (trimFeel());
        slider.onBeforeGesture = [this] { ++hookRuns; };
    }

    static void prepare (FeelSlider& s)
    {
        s.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s.setBounds (0, 0, 120, 120);
    }

    // Presses the centre with pressMods, moves up by each step (pixels, with its keys), releases.
    void drag (int pressMods, std::initializer_list<std::pair<float, int>> moves)
    {
        slider.mouseDown (mouseEventOn (slider, centre, pressMods, centre, nextTime()));
        auto at = centre;
        for (const auto& [up, mods] : moves)
        {
            // Component y grows downwards, so moving up subtracts, and the moves add up from the
            // centre.
            at.y -= up;
            slider.mouseDrag (mouseEventOn (slider, at, mods, centre, nextTime()));
        }
        slider.mouseUp (mouseEventOn (slider, at, pressMods, centre, nextTime()));
    }

    ProbeSlider slider;
    // Declared after the slider it refers to, so that it is destroyed first.
    std::unique_ptr<Attachment> attachment;
};
} // namespace

// 250 pixels cover the whole -24..24 range, so a pixel is 0.192 dB; the parameter keeps 0.01 dB.
TEST_F (FeelSliderTest, DragTable)
{
    // A detent at 0.5 with radius 0.6 separates the two rules: 2 - 6 * 0.192 = 0.848 is 0.348 away
    // from it and is caught before the grid can round to 1.
    auto detentAtHalf = trimFeel();
    detentAtHalf.detentValue = 0.5;
    detentAtHalf.detentRadius = 0.6;

    struct Case
    {
        const char* what;
        FeelSpec feel;
        float start;
        std::initializer_list<std::pair<float, int>> moves;
        float expected;
    };
    // A fine pixel is 0.0192 dB: 5 pixels up from 5.0 give 5.096, kept as 5.10, and 40 down from
    // 1.0 give 0.232, kept as 0.23. A move of zero pixels with only the button held stands for
    // letting go of Shift: the value is worked out again under the plain rules with no further
    // travel.
    const Case cases[] {
        { "a plain drag lands on the snap grid (5.96)", trimFeel(), 5.0f, { { 5.0f, left } }, 6.0f },
        { "a fine drag moves a tenth and ignores the grid", trimFeel(), 5.0f, { { 5.0f, left | shift } }, 5.1f },
        { "releasing the fine key mid-drag brings the grid back",
          trimFeel(),
          5.0f,
          { { 5.0f, left | shift }, { 0.0f, left } },
          5.0f },
        { "a plain drag is caught by the detent (0.232)", trimFeel(), 1.0f, { { -4.0f, left } }, 0.0f },
        { "a fine drag ignores the detent", trimFeel(), 1.0f, { { -40.0f, left | shift } }, 0.23f },
        { "releasing the fine key mid-drag brings the detent back",
          trimFeel(),
          1.0f,
          { { -40.0f, left | shift }, { 0.0f, left } },
          0.0f },
        { "the detent comes before the grid (0.848: the grid would say 1)",
          detentAtHalf,
          2.0f,
          { { -6.0f, left } },
          0.5f },
        { "beyond the tolerance the value stays off the grid", trimFeel(), 5.0f, { { 2.0f, left } }, 5.38f },
    };
    for (const auto& c : cases)
    {
        slider.setFeel (c.feel);
        startAt (c.start);
        // The press is plain in every case and Shift appears only in the moves, so the fine mode
        // has to follow the keys of each drag event, not those of the press.
        drag (left, c.moves);
        EXPECT_NEAR (gainValue(), c.expected, 1e-4f) << c.what;
        EXPECT_EQ (log.gestures(), "bve") << c.what << ": one gesture";
        EXPECT_EQ (hookRuns, 1) << c.what;
    }
}

// Each case follows an ordinary drag, so the framework holds a finished drag's state.
TEST_F (FeelSliderTest, ClickTable)
{
    struct Case
    {
        const char* what;
        bool proTools;
        int mods;
        bool resetValue; // the slider has a double-click value
        float expected;  // after the press, a move 10 pixels up with the same keys, the release
        const char* gestures;
        int hookRuns;
    };
    // Ten pixels up from 5.0 give 6.92 in a coarse drag, which snaps to 7.0, and 5.192 in a fine
    // one, kept as 5.19.
    const Case cases[] {
        { "Ctrl-click resets; moving after it changes nothing", false, left | ctrl, true, 0.0f, "bve", 1 },
        { "Alt-click reaches the framework, which resets too", false, left | alt, true, 0.0f, "bve", 1 },
        { "Ctrl-Shift-click is no reset but a fine drag", false, left | ctrl | shift, true, 5.19f, "bve", 1 },
        { "a right click does nothing", false, right, true, 5.0f, "", 0 },
        { "Ctrl with the right button does nothing", false, right | ctrl, true, 5.0f, "", 0 },
        { "the reset click without a reset value is an ordinary drag", false, left | ctrl, false, 7.0f, "bve", 1 },
        { "in Pro Tools Alt-click resets", true, left | alt, true, 0.0f, "bve", 1 },
        { "in Pro Tools Ctrl (the command key) drags fine", true, left | ctrl, true, 5.19f, "bve", 1 },
        { "in Pro Tools Shift drags coarse", true, left | shift, true, 7.0f, "bve", 1 },
    };
    for (const auto& c : cases)
    {
        // Both settings persist on the shared slider, so each case sets them again.
        slider.setHostModifiers (modifiersForHost (c.proTools));
        slider.setDoubleClickReturnValue (c.resetValue, 0.0);
        startAt (2.0f);
        drag (left, { { 3.0f, left } });

        // Starting again keeps the first drag out of the log and the hook count checked below.
        startAt (5.0f);
        drag (c.mods, { { 10.0f, c.mods } });
        EXPECT_NEAR (gainValue(), c.expected, 1e-4f) << c.what;
        EXPECT_EQ (log.gestures(), c.gestures) << c.what;
        EXPECT_EQ (hookRuns, c.hookRuns) << c.what;
    }
}

// The second press of a double click drags as usual; the double click then resets in a gesture
// of its own, the hook run once for it.
TEST_F (FeelSliderTest, ADoubleClickResetsInAGestureOfItsOwn)
{
    startAt (5.0f);
    // A press and release without movement logs "be"; the double click then adds "bve".
    drag (left, {});
    slider.mouseDoubleClick (mouseEventOn (slider, centre, left, centre, nextTime(), 2));
    EXPECT_NEAR (gainValue(), 0.0f, 1e-5f);
    EXPECT_EQ (log.gestures(), "bebve");
    EXPECT_EQ (hookRuns, 2);

    startAt (5.0f);
    slider.mouseDoubleClick (mouseEventOn (slider, centre, right, centre, nextTime(), 2));
    EXPECT_NEAR (gainValue(), 5.0f, 1e-5f) << "the right button does nothing";
    EXPECT_EQ (hookRuns, 0);
}

// The gesture ends 400 ms after the last press, read on a 60 ms timer (the boundary itself is
// checked exactly below).
TEST_F (FeelSliderTest, ThreeArrowPressesAHundredMillisecondsApartAreOneGesture)
{
    juce::uint32 quietMs = 0;
    EXPECT_TRUE (vlk::test::onTime (
        [&]
        {
            // Closes a step gesture that may still be open, so the body begins the same way
            // however often it runs.
            slider.endStepGesture();
            startAt (0.0f);
            const auto lastPressMs = vlk::test::pressApart (
                3, 100, 390, [&] { EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey))); });
            if (lastPressMs == 0)
                return false;
            EXPECT_EQ (log.heard(), "bvvv");
            EXPECT_NEAR (gainValue(), 1.5f, 1e-4f);
            EXPECT_EQ (hookRuns, 1) << "the hook runs once, before the gesture opens";

            EXPECT_TRUE (vlk::test::pumpUntil ([&] { return log.total ('e') > 0; }, 3000));
            EXPECT_EQ (log.heard(), "bvvve");
            quietMs = log.lastEndMs - lastPressMs;
            EXPECT_GE (quietMs, 400u);
            // The hold of 400 ms plus at most one timer period of 60 ms makes 460; the slack
            // raises the limit to 520.
            return quietMs <= 460u + 60u; // a little slack for the delivery of the callback
        }))
        << "the gesture ended " << quietMs << " ms after the last press";
}

TEST_F (FeelSliderTest, TheStepGestureEndsExactlyAtTheHoldTime)
{
    ASSERT_TRUE (vlk::test::withinOneMillisecond (
        [&] (juce::uint32 now)
        {
            slider.endStepGesture();
            startAt (0.0f);
            slider.keyPressed (juce::KeyPress (juce::KeyPress::downKey, Mods::shiftModifier, 0));
            // Overwrites the time of the press just made, so that it is 399 ms old. This works
            // only while the clock still reads now: one millisecond more would make the age 400
            // and end the gesture.
            slider.lastStepMs = now - 399;
            slider.timerCallback();
        }));
    EXPECT_NEAR (gainValue(), -0.1f, 1e-4f) << "Shift steps fine";
    EXPECT_TRUE (slider.isStepGestureOpen());
    EXPECT_EQ (log.heard(), "bv");

    // From 400 ms on the gesture ends, so a clock that moves on before the callback changes
    // nothing and this half needs no timing guard.
    slider.lastStepMs = juce::Time::getMillisecondCounter() - 400;
    slider.timerCallback();
    EXPECT_FALSE (slider.isStepGestureOpen());
    EXPECT_EQ (log.heard(), "bve");
}

TEST_F (FeelSliderTest, AClickAfterAKeyPressClosesTheStepGestureFirst)
{
    // The click comes 200 ms after the press, while the step gesture is open.
    ASSERT_TRUE (vlk::test::onTime (
        [&]
        {
            slider.endStepGesture();
            startAt (0.0f);
            slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
            const auto pressedMs = juce::Time::getMillisecondCounter();
            vlk::test::pumpFor (200);
            // Below 390 ms the hold of 400 ms cannot have run out, so the gesture is still open
            // for the click.
            return juce::Time::getMillisecondCounter() - pressedMs < 390;
        }));
    ASSERT_EQ (log.heard(), "bv");

    slider.mouseDown (mouseEventOn (slider, centre, left, centre, nextTime()));
    EXPECT_EQ (log.heard(), "bveb") << "the step gesture ends before the drag's begins";
    EXPECT_EQ (hookRuns, 2);
    slider.mouseUp (mouseEventOn (slider, centre, left, centre, nextTime()));
    EXPECT_EQ (log.heard(), "bvebe");
}

TEST_F (FeelSliderTest, WheelEventsStepOnTheGridOnce)
{
    startAt (0.0f);
    // Built once so that both calls below carry the same event time; the later calls take fresh
    // times and count as events of their own.
    const auto tick = mouseEventOn (slider, centre, {}, centre, nextTime());
    slider.mouseWheelMove (tick, notch (0.42f));
    slider.mouseWheelMove (tick, notch (0.42f)); // the same event delivered twice
    EXPECT_NEAR (gainValue(), 0.5f, 1e-4f);

    slider.mouseWheelMove (mouseEventOn (slider, centre, left, centre, nextTime()), notch (0.42f));
    EXPECT_NEAR (gainValue(), 0.5f, 1e-4f) << "a held button stops the wheel";

    slider.mouseWheelMove (mouseEventOn (slider, centre, shift, centre, nextTime()), notch (-0.84f));
    EXPECT_NEAR (gainValue(), 0.3f, 1e-4f) << "two fine steps down";

    // A smooth roll worth less than a step keeps the gesture open: it counts as a step for the hold.
    const auto rolledMs = juce::Time::getMillisecondCounter();
    // Ages the last step to 390 ms, so the check on lastStepMs passes only if the roll stamps it
    // anew.
    slider.lastStepMs = rolledMs - 390;
    slider.mouseWheelMove (mouseEventOn (slider, centre, {}, centre, nextTime()), { 0.0f, 0.01f, false, true, false });
    EXPECT_GE (slider.lastStepMs, rolledMs);
    EXPECT_TRUE (slider.isStepGestureOpen());

    // Nothing above pumps messages, so the timer has not ended the gesture and this call supplies
    // the e. The two v come from the first notch and the pair of fine steps; the repeat, the held
    // button and the roll add none.
    slider.endStepGesture();
    EXPECT_EQ (log.heard(), "bvve");
    EXPECT_EQ (hookRuns, 1);
}

TEST_F (FeelSliderTest, KeysStepOnTheFeelGrid)
{
    auto& freq = processor.parameter ("freq");
    struct Case
    {
        const char* what;
        const char* id;
        FeelSpec feel;
        float start;
        juce::KeyPress key;
        // The expected result of keyPressed; false leaves the key for other components to handle.
        bool used;
        float expected;
    };
    // A step goes to the next grid line instead of adding a fixed amount: right from 0.3 gives
    // 0.5, not 0.8. For freq, 632 lies at about half the travel, so one step up reaches 0.50 +
    // 0.05 = 0.55, converted through the parameter's own range.
    const Case cases[] {
        { "up half a dB", "gain", trimFeel(), 0.0f, juce::KeyPress (juce::KeyPress::upKey), true, 0.5f },
        { "left a tenth with Shift", "gain", trimFeel(), 0.0f,
          juce::KeyPress (juce::KeyPress::leftKey, Mods::shiftModifier, 0), true, -0.1f },
        { "off the grid, right lands on the next line", "gain", trimFeel(), 0.3f,
          juce::KeyPress (juce::KeyPress::rightKey), true, 0.5f },
        { "Ctrl with an arrow is no step", "gain", trimFeel(), 0.3f,
          juce::KeyPress (juce::KeyPress::upKey, Mods::ctrlModifier, 0), false, 0.3f },
        { "proportional steps are 5 % of the knob's travel on a skewed range", "freq", FeelSpec {}, 632.0f,
          juce::KeyPress (juce::KeyPress::upKey), true, freq.convertFrom0to1 (0.55f) },
    };
    for (const auto& c : cases)
    {
        auto& parameter = processor.parameter (c.id);
        // The call takes a position from 0 to 1, hence the conversion. It comes before the knob is
        // attached, and the attachment then hands the value to the knob.
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (c.start));
        FeelSlider knob;
        prepare (knob);
        const Attachment bound (processor.apvts, c.id, knob);
        knob.setFeel (c.feel);
        EXPECT_EQ (knob.keyPressed (c.key), c.used) << c.what;
        EXPECT_NEAR (parameter.convertFrom0to1 (parameter.getValue()), c.expected, 0.01f) << c.what;
        // Ends the gesture while the attachment still exists to pass the end on.
        knob.endStepGesture();
    }
}

// The hook may rebuild the panel, deleting the slider and its attachment.
TEST_F (FeelSliderTest, AHookThatDeletesTheSliderStopsThere)
{
    // Each entry begins a gesture by a different route. The slider is gone when the inner call
    // returns, so the lambdas must not touch s after it.
    const std::vector<std::pair<const char*, std::function<void (FeelSlider&)>>> actions {
        { "arrow key", [] (FeelSlider& s) { s.keyPressed (juce::KeyPress (juce::KeyPress::upKey)); } },
        { "wheel",
          [&] (FeelSlider& s) { s.mouseWheelMove (mouseEventOn (s, centre, {}, centre, nextTime()), notch (0.42f)); } },
        { "press", [&] (FeelSlider& s) { s.mouseDown (mouseEventOn (s, centre, left, centre, nextTime())); } },
        { "reset click",
          [&] (FeelSlider& s) { s.mouseDown (mouseEventOn (s, centre, left | ctrl, centre, nextTime())); } },
        { "double click",
          [&] (FeelSlider& s) { s.mouseDoubleClick (mouseEventOn (s, centre, left, centre, nextTime(), 2)); } },
    };
    // Unbinds the fixture's slider from gain, leaving the parameter to the slider made in each
    // round.
    attachment.reset();
    for (const auto& [what, action] : actions)
    {
        startAt (3.0f);
        auto owned = std::make_unique<FeelSlider>();
        prepare (*owned);
        auto bound = std::make_unique<Attachment> (processor.apvts, "gain", *owned);
        owned->setFeel (trimFeel());
        // The attachment goes first because its destructor still removes itself from the slider.
        // Deleting the slider can destroy the running function too, so that has to be its last
        // step.
        owned->onBeforeGesture = [&]
        {
            bound.reset();
            owned.reset();
        };
        action (*owned);
        EXPECT_EQ (owned, nullptr) << what;
        // The hook runs before the gesture opens, so not even a b may be logged once the slider is
        // gone.
        EXPECT_EQ (log.heard(), "") << what;
        EXPECT_NEAR (gainValue(), 3.0f, 1e-4f) << what;
    }

    // The host deletes the owner while the step gesture begins: nothing is touched afterwards
    // (the end went with the attachment, which alone could send it).
    startAt (3.0f);
    auto owned = std::make_unique<FeelSlider>();
    prepare (*owned);
    auto bound = std::make_unique<Attachment> (processor.apvts, "gain", *owned);
    owned->setFeel (trimFeel());
    log.onBegin = [&]
    {
        bound.reset();
        owned.reset();
    };
    owned->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    // The callback refers to the local pointers above, so it is cleared before they go out of
    // scope.
    log.onBegin = nullptr;
    EXPECT_EQ (owned, nullptr);
    EXPECT_EQ (log.heard(), "b");
}
