/*
 * Drives a GestureCoalescer against real JUCE parameters and checks the sequence of events the
 * host side hears, written as a string of b for begin, v for value and e for end. A test binds a
 * parameter, steps it and compares that string, so one burst of steps should read as a single b,
 * its values and one e. The end can come from the hold timer, endNow, a new binding or the owner's
 * destruction, and each route is exercised. Where waiting would be too coarse, tests write
 * lastStepMs in the shared state and call timerCallback themselves.
 */
#include "shared/toolkit/GestureCoalescer.h"
#include "support/MessagePump.h"
#include "ui/ParameterHost.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using trelo4::ui::FeelSpec;
using trelo4::ui::GestureCoalescer;

namespace
{
using vlk::test::HostLog;

// A processor with a linear and a skewed parameter, so gestures reach a real host side.
class TwoParameterProcessor : public vlk::test::QuietProcessor
{
public:
    TwoParameterProcessor()
    {
        // addParameter hands ownership to the processor, so the raw pointers below are valid
        // exactly as long as it lives.
        addParameter (linear = new juce::AudioParameterFloat (juce::ParameterID { "linear", 1 }, "Linear",
                                                              juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
        juce::NormalisableRange<float> frequency (20.0f, 20000.0f);
        // Puts 632 at the normalised midpoint, so the default value starts at 0.5 and the
        // proportional test can count from there.
        frequency.setSkewForCentre (632.0f);
        addParameter (
            skewed = new juce::AudioParameterFloat (juce::ParameterID { "skewed", 1 }, "Skewed", frequency, 632.0f));
    }

    juce::AudioParameterFloat* linear = nullptr;
    juce::AudioParameterFloat* skewed = nullptr;
};

// Takes the base class because AudioParameterFloat makes its getValue override private. The result
// is the 0 to 1 position, not the value in units.
float normalised (const juce::AudioProcessorParameter& parameter)
{
    return parameter.getValue();
}

// Kind 1 steps in the parameter's own units. The pair holds the coarse step and a tenth of it;
// stepBy's last argument picks the finer one when true.
FeelSpec linearFeel (double coarse)
{
    FeelSpec feel;
    feel.kind = 1;
    feel.step = { coarse, coarse / 10.0 };
    return feel;
}

class GestureCoalescerTest : public ::testing::Test
{
protected:
    // Declaration order matters: the processor is destroyed first, while JUCE's message thread
    // still exists.
    vlk::test::FreshMessageThread fresh;
    juce::ScopedJuceInitialiser_GUI messageThread;
    TwoParameterProcessor processor;
};
} // namespace

// The gesture ends 400 ms after the last step, read on a 60 ms timer (the boundary itself is
// checked exactly below).
TEST_F (GestureCoalescerTest, StepsAHundredMillisecondsApartAreOneGesture)
{
    HostLog log (*processor.linear);
    GestureCoalescer coalescer;
    coalescer.bind (processor.linear);

    juce::uint32 quietMs = 0;
    EXPECT_TRUE (vlk::test::onTime (
        [&]
        {
            // Puts gesture, value and log back to a known start, so the attempt can be repeated
            // from the same state.
            coalescer.endNow();
            processor.linear->setValueNotifyingHost (0.5f);
            log.clear();
            const auto lastStepMs =
                vlk::test::pressApart (5, 100, 390, [&] { coalescer.stepBy (1, linearFeel (0.05), false); });
            // Zero marks an attempt whose steps were not delivered on schedule; it is abandoned
            // before its events are judged.
            if (lastStepMs == 0)
                return false;
            EXPECT_EQ (log.heard(), "bvvvvv") << "the gesture stays open between steps";
            // Five coarse steps of 0.05 from 0.5 give 0.75.
            EXPECT_NEAR (processor.linear->get(), 0.75f, 1e-6f);

            EXPECT_TRUE (vlk::test::pumpUntil ([&] { return log.total ('e') > 0; }, 3000));
            quietMs = log.lastEndMs - lastStepMs;
            vlk::test::pumpFor (200);
            EXPECT_EQ (log.heard(), "bvvvvve") << "nothing after the end";
            // Ending early is a failure outright, while ending late only makes the attempt return
            // false. The limit is 400 ms of hold plus one 60 ms timer period, plus the slack.
            EXPECT_GE (quietMs, 400u);
            return quietMs <= 460u + 60u; // a little slack for the delivery of the callback
        }))
        << "the gesture ended " << quietMs << " ms after the last step";
}

TEST_F (GestureCoalescerTest, EndsExactlyAtTheHoldTime)
{
    HostLog log (*processor.linear);
    GestureCoalescer coalescer;
    coalescer.bind (processor.linear);
    auto& state = coalescer.getState();
    ASSERT_TRUE (vlk::test::withinOneMillisecond (
        [&] (juce::uint32 now)
        {
            coalescer.endNow();
            log.clear();
            coalescer.stepBy (1, linearFeel (0.05), false);
            // The callback reads the clock again, so one tick of delay would turn 399 ms into 400
            // and end the gesture. That is why this block has to finish within one millisecond.
            state.lastStepMs = now - 399;
            state.timerCallback();
        }));
    EXPECT_TRUE (state.isTimerRunning());
    EXPECT_EQ (log.heard(), "bv");

    // The hold time is inclusive: 400 ms ends the gesture. No timing guard is needed here, since a
    // delay only makes the elapsed time longer.
    state.lastStepMs = juce::Time::getMillisecondCounter() - 400;
    state.timerCallback();
    EXPECT_EQ (log.heard(), "bve");
    EXPECT_FALSE (state.isTimerRunning());

    // Extending keeps an open gesture alive, but opens none.
    coalescer.extendGesture();
    EXPECT_FALSE (state.isTimerRunning());
}

TEST_F (GestureCoalescerTest, HostCallbacksCannotReenter)
{
    // Each flag makes one callback call back into the coalescer while stepBy is still running, and
    // events is what the host must then hear.
    struct Case
    {
        const char* what;
        bool endInBefore, endInBegin, stepInBegin, endInSet;
        const char* events; // after one step
    };
    const Case cases[] {
        { "an end asked for inside the begin follows it, and no value is set", false, true, false, false, "be" },
        { "a step asked for inside the begin is dropped", false, false, true, false, "bv" },
        { "an end asked for inside the set follows it", false, false, false, true, "bve" },
        { "an end asked for inside the owner's hook opens nothing", true, false, false, false, "" },
    };
    for (const auto& c : cases)
    {
        // Set before the log exists, so this change is not among the expected events.
        processor.linear->setValueNotifyingHost (0.5f);
        HostLog log (*processor.linear);
        GestureCoalescer coalescer;
        coalescer.bind (processor.linear);
        if (c.endInBefore)
            coalescer.getState().onBefore = [&] { coalescer.endNow(); };
        log.onBegin = [&]
        {
            if (c.endInBegin)
                coalescer.endNow();
            if (c.stepInBegin)
                coalescer.stepBy (1, linearFeel (0.05), false);
        };
        log.onSet = [&]
        {
            if (c.endInSet)
                coalescer.endNow();
        };

        coalescer.stepBy (1, linearFeel (0.05), false);
        EXPECT_EQ (log.heard(), c.events) << c.what;
        // The value may differ from 0.5 only if a v was heard, which catches a change that
        // bypasses the log.
        EXPECT_EQ (log.total ('v') == 0, processor.linear->get() == 0.5f) << c.what;

        // Nothing is left half open: the next step opens a fresh gesture that ends properly.
        coalescer.endNow();
        // The hooks must go before the follow-up step, or they would interfere with it as well.
        log.onBegin = log.onSet = nullptr;
        coalescer.getState().onBefore = nullptr;
        log.events.clear();
        coalescer.stepBy (1, linearFeel (0.05), false);
        coalescer.endNow();
        EXPECT_EQ (log.heard(), "bve") << c.what;
    }
}

TEST_F (GestureCoalescerTest, RebindingEndsTheOldGesture)
{
    HostLog linearLog (*processor.linear), skewedLog (*processor.skewed);
    GestureCoalescer coalescer;
    coalescer.bind (processor.linear);
    coalescer.stepBy (1, linearFeel (0.05), false);

    coalescer.bind (processor.linear);
    EXPECT_EQ (linearLog.heard(), "bv") << "binding the same parameter again changes nothing";

    coalescer.bind (processor.skewed);
    EXPECT_EQ (linearLog.heard(), "bve");
    // The value units grid applies to the skewed parameter too: from 632, one step of 10 down
    // lands on the line at 630, not on 622.
    coalescer.stepBy (-1, linearFeel (10.0), false);
    EXPECT_EQ (skewedLog.heard(), "bv");
    EXPECT_EQ (linearLog.heard(), "bve");
    EXPECT_NEAR (processor.skewed->get(), 630.0f, 0.01f);

    coalescer.bind (nullptr);
    EXPECT_EQ (skewedLog.heard(), "bve");
    coalescer.stepBy (1, linearFeel (10.0), false);
    EXPECT_EQ (skewedLog.heard(), "bve") << "steps with nothing bound do nothing";
}

TEST_F (GestureCoalescerTest, DestroyingTheOwnerEndsTheGesture)
{
    {
        HostLog log (*processor.linear);
        // An optional lets the test destroy the owner at a chosen moment while the log lives on to
        // hear the end.
        std::optional<GestureCoalescer> coalescer (std::in_place);
        coalescer->bind (processor.linear);
        // Two steps in one call reach the host as a single value.
        coalescer->stepBy (2, linearFeel (0.05), false);
        coalescer.reset();
        EXPECT_EQ (log.heard(), "bve");
        // Longer than the 400 ms hold plus a 60 ms timer period, so a timer left running would
        // have fired by now.
        vlk::test::pumpFor (500);
        EXPECT_EQ (log.heard(), "bve") << "no timer outlives the owner";
    }
    {
        // The host destroys the owner from inside the begin: the end still follows.
        HostLog log (*processor.linear);
        std::optional<GestureCoalescer> coalescer (std::in_place);
        coalescer->bind (processor.linear);
        // The owner disappears while its own stepBy is still on the stack. The value is dropped,
        // but the begin already sent must still get its end.
        log.onBegin = [&] { coalescer.reset(); };
        coalescer->stepBy (1, linearFeel (0.05), false);
        EXPECT_FALSE (coalescer.has_value());
        EXPECT_EQ (log.heard(), "be");
        vlk::test::pumpFor (500);
        EXPECT_EQ (log.heard(), "be");
    }
}

TEST_F (GestureCoalescerTest, ProportionalStepsFollowTheSkew)
{
    FeelSpec proportional; // kind 0, 5 % of the normalised range
    GestureCoalescer coalescer;
    coalescer.bind (processor.skewed);

    ASSERT_NEAR (normalised (*processor.skewed), 0.5f, 1e-4f);
    coalescer.stepBy (1, proportional, false);
    EXPECT_NEAR (normalised (*processor.skewed), 0.55f, 1e-5f);
    // 0.55 maps through the skew to about 1008, which is why the limit below is 1100.
    EXPECT_NEAR (processor.skewed->get(), processor.skewed->convertFrom0to1 (0.55f), 0.01f);
    EXPECT_LT (processor.skewed->get(), 1100.0f) << "5 % of 20..20000 in value units would land at 1631";

    // Off the grid, the first step lands on the next line and each further one moves a line.
    processor.skewed->setValueNotifyingHost (0.52f);
    // From 0.52 the three steps go to 0.55, 0.60 and 0.65; the fine step after them moves by 0.01.
    coalescer.stepBy (3, proportional, false);
    EXPECT_NEAR (normalised (*processor.skewed), 0.65f, 1e-5f);
    coalescer.stepBy (-1, proportional, true);
    EXPECT_NEAR (normalised (*processor.skewed), 0.64f, 1e-5f);
    coalescer.endNow();
}

TEST_F (GestureCoalescerTest, AClampedStepStillSetsAndHoldsTheGesture)
{
    HostLog log (*processor.linear);
    processor.linear->setValueNotifyingHost (1.0f);
    log.events.clear();
    GestureCoalescer coalescer;
    coalescer.bind (processor.linear);

    // An extreme count must saturate at the end of the range instead of overflowing. The value is
    // already 1, yet the host still hears a v.
    coalescer.stepBy (std::numeric_limits<int>::max(), linearFeel (0.05), false);
    coalescer.stepBy (1, FeelSpec {}, false);
    EXPECT_EQ (log.heard(), "bvv");
    EXPECT_EQ (log.lastValue, 1.0f);
    EXPECT_TRUE (coalescer.getState().isTimerRunning());

    // The smallest int has no positive counterpart, so this also covers code that would negate the
    // count.
    coalescer.stepBy (std::numeric_limits<int>::min(), linearFeel (0.05), false);
    EXPECT_EQ (processor.linear->get(), 0.0f);
    coalescer.endNow();
    EXPECT_EQ (log.heard(), "bvvve");
}
