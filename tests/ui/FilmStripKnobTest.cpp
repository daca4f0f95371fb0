// The film-strip knob on a real processor's input trim, in a window on the display
// (scripts/with-display.sh gives one): mouse, wheel and keys go through the window's peer as the
// platform delivers them, and the host's side is heard through the parameters' listeners. Its
// drawing is measured on the pixels of the photographs it shows.
#include "editor/FilmStripKnob.h"
#include "Pixels.h"
#include "PrivateKeyboardFocus.h"
#include "WidgetHarness.h"
#include "editor/KnobFrames.h"
#include "editor/PanelPalette.h"
#include "editor/PanelValueText.h"
#include "editor/ParameterFeel.h"
#include "editor/ValueWell.h"
#include "plugin/PluginProcessor.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
using vlk::hw::FilmStripKnob;
using Mods = juce::ModifierKeys;

constexpr int left = Mods::leftButtonModifier;
constexpr int right = Mods::rightButtonModifier;
constexpr int ctrl = Mods::ctrlModifier;
constexpr int shift = Mods::shiftModifier;

// What a drawn knob shows: where its solid body sits, how large it is, where its copper needle
// points (degrees clockwise from straight up), and how opaque its face is.
struct KnobReading
{
    juce::Point<float> centre;
    float radius = 0.0f;
    float needleDegrees = 0.0f;
    int needlePixels = 0;
    int faceAlpha = 0;
};

// Reads a knob drawn on a transparent image, its face expected near `centre` with radius `r`, at
// `opacity`.
KnobReading readKnob (const juce::Image& image, juce::Point<float> centre, float r, float opacity)
{
    const float solidAlpha = 0.85f * 255.0f * opacity;
    double solid = 0, solidX = 0, solidY = 0;
    vlk::test::PointerAxis needle;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const double dx = x + 0.5 - centre.x, dy = y + 0.5 - centre.y;
            if (c.getAlpha() >= solidAlpha)
            {
                solid += 1;
                solidX += dx;
                solidY += dy;
            }
            const bool copper = c.getAlpha() >= solidAlpha && c.getRed() > c.getGreen() && c.getGreen() > c.getBlue() &&
                                c.getRed() - c.getBlue() >= 60;
            if (copper && std::hypot (dx, dy) < 0.8 * r)
                needle.add (dx, dy);
        }

    KnobReading reading;
    if (solid > 0)
    {
        reading.centre = centre + juce::Point<float> ((float) (solidX / solid), (float) (solidY / solid));
        reading.radius = (float) std::sqrt (solid / juce::MathConstants<double>::pi);
    }
    reading.needlePixels = (int) needle.n;
    reading.needleDegrees = needle.degrees();
    // The face just beside the hub, away from the needle's travel (which never points down).
    reading.faceAlpha =
        image.getPixelAt (juce::roundToInt (centre.x), juce::roundToInt (centre.y + 0.5f * r)).getAlpha();
    return reading;
}

// The knob as the deck drives it, in a window: the input trim, its feel, its compact value text.
class FilmStripKnobInput : public ::testing::Test
{
protected:
    FilmStripKnobInput()
    {
        window.setSize (300, 200);
        window.addAndMakeVisible (panel);
        panel.setBounds (window.getLocalBounds());
        panel.addAndMakeVisible (knob);
        knob.setBounds (20, 20, 120, 120);
        knob.setFeel (vlk::hw::feelFor (inGain));
        knob.textFromValueFunction = [] (double v) { return vlk::hw::formatDenorm ("inGain", (float) v); };
        knob.onBeforeGesture = [this] { ++hookRuns; };
        knob.onValueText = [this] (const juce::String& text) { texts.add (text); };

        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        window.toFront (true);
        vlk::test::pumpUntil ([this] { return window.isShowing(); }, 3000);
    }
    ~FilmStripKnobInput() override
    {
        Mods::currentModifiers = {};
        window.removeFromDesktop();
    }

    void startAt (float value)
    {
        widgets::setPlain (processor.apvts, "inGain", value);
        host.events.clear();
        hookRuns = 0;
        texts.clear();
    }

    float gain() const { return inGain.convertFrom0to1 (inGain.getValue()); }

    // The host's begins, values and ends of the trim, as letters ("bvve"), and with each run of
    // values written once ("bve").
    juce::String heard() const { return host.heard ("inGain"); }
    juce::String gestures() const { return host.gestures ("inGain"); }

    // One pointer event through the peer at a point of the knob, 20 ms after the previous one.
    void pointer (juce::Point<float> at, Mods mods)
    {
        Mods::currentModifiers = mods; // the platform keeps the keys up to date before it passes an event
        window.getPeer()->handleMouseEvent (
            juce::MouseInputSource::InputSourceType::mouse, window.getLocalPoint (&knob, at), mods,
            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, clock += 20);
    }

    // Presses the knob's centre, moves up by each step (pixels, with its keys), releases, and
    // leaves the knob; the next press is a second apart, so never a double click.
    void drag (int pressMods, std::initializer_list<std::pair<float, int>> moves)
    {
        auto at = centre;
        pointer (at, pressMods);
        for (const auto& [up, mods] : moves)
        {
            at.y -= up;
            pointer (at, mods);
        }
        pointer (at, Mods (pressMods).withoutMouseButtons());
        leave();
    }

    void leave()
    {
        pointer ({ 250.0f, 150.0f }, {});
        clock += 1000;
    }

    void wheel (float deltaY, juce::int64 time)
    {
        window.getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                            window.getLocalPoint (&knob, centre), time,
                                            { 0.0f, deltaY, false, false, false });
    }

    const juce::Point<float> centre { 60.0f, 60.0f };
    juce::ScopedJuceInitialiser_GUI gui;
    widgets::PrivateKeyboardFocus privateFocus;
    VelkorAudioProcessor processor;
    juce::RangedAudioParameter& inGain = *processor.apvts.getParameter ("inGain");
    FilmStripKnob knob { true };
    juce::AudioProcessorValueTreeState::SliderAttachment attachment { processor.apvts, "inGain", knob };
    juce::Component panel, window;
    vlk::test::HostLog host { processor };
    int hookRuns = 0;
    juce::StringArray texts;
    juce::int64 clock = juce::Time::currentTimeMillis();
};
} // namespace

// 250 pixels cover the trim's 48 dB, so a pixel is 0.192 dB; the trim keeps 0.01 dB. Its feel:
// a 1 dB snap grid caught within 0.15, a detent at 0 within 0.35, a tenth of the movement fine
// (Shift outside Pro Tools), Ctrl-click to reset.
TEST_F (FilmStripKnobInput, DragsAndClicks)
{
    auto detentAtHalf = vlk::hw::feelFor (inGain);
    detentAtHalf.detentValue = 0.5;
    detentAtHalf.detentRadius = 0.6;

    struct Case
    {
        const char* what;
        bool detentAtHalf;
        float start;
        int press;
        std::initializer_list<std::pair<float, int>> moves;
        float expected;
        const char* gestures;
    };
    const Case cases[] {
        { "a plain drag lands on the snap grid (5.96)", false, 5.0f, left, { { 5.0f, left } }, 6.0f, "bve" },
        { "a fine drag ignores the grid (5.096)", false, 5.0f, left | shift, { { 5.0f, left | shift } }, 5.1f, "bve" },
        { "releasing the fine key mid-drag brings the grid back (5.096 again)",
          false,
          5.0f,
          left | shift,
          { { 5.0f, left | shift }, { 3.0f, left }, { -3.0f, left } },
          5.0f,
          "bve" },
        { "a plain drag is caught by the detent (0.232)", false, 1.0f, left, { { -4.0f, left } }, 0.0f, "bve" },
        { "a fine drag ignores the detent", false, 1.0f, left | shift, { { -40.0f, left | shift } }, 0.23f, "bve" },
        { "releasing the fine key mid-drag brings the detent back",
          false,
          1.0f,
          left | shift,
          { { -40.0f, left | shift }, { -3.0f, left }, { 3.0f, left } },
          0.0f,
          "bve" },
        { "the detent comes before the grid (1.04: the grid would say 1)",
          true,
          2.0f,
          left,
          { { -5.0f, left } },
          0.5f,
          "bve" },
        { "Ctrl-click resets; moving on changes nothing",
          false,
          5.0f,
          left | ctrl,
          { { 10.0f, left | ctrl } },
          0.0f,
          "bve" },
        { "a right click does nothing", false, 5.0f, right, { { 10.0f, right } }, 5.0f, "" },
        { "Ctrl with the right button does nothing", false, 5.0f, right | ctrl, { { 10.0f, right | ctrl } }, 5.0f, "" },
    };
    for (const auto& c : cases)
    {
        knob.setFeel (c.detentAtHalf ? detentAtHalf : vlk::hw::feelFor (inGain));
        startAt (c.start);
        drag (c.press, c.moves);
        EXPECT_NEAR (gain(), c.expected, 1e-4f) << c.what;
        EXPECT_EQ (gestures(), c.gestures) << c.what;
        EXPECT_EQ (hookRuns, juce::String (c.gestures).isEmpty() ? 0 : 1) << c.what;
        EXPECT_FALSE (knob.isDragging()) << c.what;
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << c.what << ": no menu";
    }
}

// While the knob is dragged its compact value text goes to the owner; the host's automation of
// a knob nobody touches does not.
TEST_F (FilmStripKnobInput, TheValueTextFollowsTheHandOnTheKnob)
{
    startAt (0.0f);
    drag (left, { { 5.0f, left }, { 5.0f, left } });
    EXPECT_NEAR (gain(), 2.0f, 1e-4f);
    EXPECT_EQ (texts.joinIntoString ("|"), "1.0 DB|2.0 DB");

    texts.clear();
    widgets::setPlain (processor.apvts, "inGain", -3.0f);
    EXPECT_NEAR (knob.getValue(), -3.0, 1e-4);
    EXPECT_TRUE (texts.isEmpty());
}

TEST_F (FilmStripKnobInput, KeyAndWheelStepsMergeIntoOneGesture)
{
    // The steps go straight to the knob, which takes no focus here: while this test waits, a window
    // of another test may take the display's focus, and a focused knob losing it ends its steps.
    knob.giveAwayKeyboardFocus();
    knob.setWantsKeyboardFocus (false);
    // Three presses 100 ms apart; the gesture ends 400 ms after the last, on a 60 ms timer.
    juce::uint32 quietMs = 0;
    EXPECT_TRUE (vlk::test::onTime (
        [&]
        {
            knob.endInteraction();
            startAt (0.0f);
            const auto lastPressMs = vlk::test::pressApart (
                3, 100, 390, [&] { EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey))); });
            if (lastPressMs == 0)
                return false;
            EXPECT_EQ (heard(), "bvvv");
            EXPECT_NEAR (gain(), 1.5f, 1e-4f);
            EXPECT_EQ (hookRuns, 1);
            EXPECT_TRUE (vlk::test::pumpUntil ([&] { return heard() == "bvvve"; }, 3000)) << heard();
            quietMs = host.lastEndMs - lastPressMs;
            EXPECT_GE (quietMs, 400u);
            return quietMs <= 460u + 60u; // a little slack for the delivery of the callback
        }))
        << "the gesture ended " << quietMs << " ms after the last press";

    // A click 200 ms after a step closes the step gesture before the drag's opens.
    ASSERT_TRUE (vlk::test::onTime (
        [&]
        {
            knob.endInteraction();
            startAt (0.0f);
            EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
            const auto pressedMs = juce::Time::getMillisecondCounter();
            vlk::test::pumpFor (200);
            return juce::Time::getMillisecondCounter() - pressedMs < 390;
        }));
    pointer (centre, left);
    EXPECT_EQ (heard(), "bveb");
    pointer (centre, {});
    EXPECT_EQ (heard(), "bvebe");
    EXPECT_EQ (hookRuns, 2);
    leave();

    // One wheel notch delivered twice steps once.
    startAt (0.0f);
    const auto time = clock += 20;
    wheel (0.42f, time);
    wheel (0.42f, time);
    EXPECT_NEAR (gain(), 0.5f, 1e-4f);
    EXPECT_EQ (heard(), "bv");
    knob.endInteraction();
    EXPECT_EQ (heard(), "bve") << "ending the interaction ends the wheel's gesture";
}

// A drag ends its host gesture at once when its knob goes out of sight or loses the keyboard
// focus (as it does when the panel around it is hidden); the release that follows changes nothing.
TEST_F (FilmStripKnobInput, ADragEndsWhenTheKnobStopsShowingOrLosesFocus)
{
    struct Case
    {
        const char* what;
        std::function<void()> leave, comeBack;
        bool focused;
    };
    const Case cases[] {
        { "the knob hidden", [this] { knob.setVisible (false); }, [this] { knob.setVisible (true); }, false },
        { "the panel around it hidden", [this] { panel.setVisible (false); }, [this] { panel.setVisible (true); },
          true },
        { "the focus given away", [this] { knob.giveAwayKeyboardFocus(); }, [] {}, true },
    };
    for (const auto& c : cases)
    {
        if (c.focused)
        {
            ASSERT_TRUE (widgets::takeFocus (knob)) << c.what;
        }
        startAt (0.0f);
        pointer (centre, left);
        pointer (centre - juce::Point<float> (0.0f, 10.0f), left);
        EXPECT_NEAR (gain(), 2.0f, 1e-4f) << c.what;

        // Another test's window may have taken the display's focus already, which ends the drag
        // just the same; either way it ends once.
        c.leave();
        EXPECT_FALSE (knob.isDragging()) << c.what;
        EXPECT_EQ (gestures(), "bve") << c.what;
        pointer (centre - juce::Point<float> (0.0f, 30.0f), left);
        pointer (centre - juce::Point<float> (0.0f, 30.0f), {});
        EXPECT_EQ (gestures(), "bve") << c.what;
        EXPECT_NEAR (gain(), 2.0f, 1e-4f) << c.what;

        c.comeBack();
        leave();
    }
}

// A dormant knob is greyed at its lowest frame, ignores clicks, keys and the wheel, and ends
// the drag it had; waking it brings all of it back.
TEST_F (FilmStripKnobInput, ADormantKnobTakesNoInput)
{
    ASSERT_TRUE (widgets::takeFocus (knob));
    startAt (12.0f);
    pointer (centre, left);
    pointer (centre - juce::Point<float> (0.0f, 5.0f), left);
    knob.setDormant (true);
    EXPECT_EQ (gestures(), "bve");
    EXPECT_FALSE (knob.isEnabled());
    EXPECT_FALSE (knob.hasKeyboardFocus (false));
    pointer (centre, {});
    leave();

    startAt (12.0f);
    drag (left, { { 10.0f, left } });
    drag (left | ctrl, {});
    wheel (0.42f, clock += 20);
    EXPECT_FALSE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey))) << "passed on";
    EXPECT_EQ (heard(), "");
    EXPECT_NEAR (gain(), 12.0f, 1e-4f);

    // Frame 0 at 0.45 of full strength, with no focus ring or hover mark.
    const auto drawn = widgets::paintOver (knob, 1.0f);
    const auto reading = readKnob (drawn, { 60.0f, 60.0f }, 40.0f, 0.45f);
    EXPECT_NEAR (reading.needleDegrees, -135.0f, 3.0f);
    EXPECT_NEAR (reading.faceAlpha, 0.45f * 255.0f, 3.0f);
    for (int degrees = 0; degrees < 360; degrees += 15)
    {
        const auto onRing =
            juce::Point<float> (60.0f, 60.0f).getPointOnCircumference (43.0f, juce::degreesToRadians ((float) degrees));
        EXPECT_LT (drawn.getPixelAt ((int) onRing.x, (int) onRing.y).getAlpha(), 40) << degrees;
    }

    knob.setDormant (false);
    EXPECT_TRUE (knob.isEnabled());
    drag (left, { { 5.0f, left } });
    EXPECT_NEAR (gain(), 13.0f, 1e-4f);
    EXPECT_EQ (gestures(), "bve");
}

// The copper focus ring sits 3 pixels outside the face; the hovering pointer lightens the face
// by white at alpha 0x0A. Drawn at 4x, so the ring is 4 pixels wide.
TEST_F (FilmStripKnobInput, FocusAndHoverMarks)
{
    startAt (0.0f);
    const auto ringAt = [] (const juce::Image& image)
    {
        int copper = 0;
        for (int degrees = 0; degrees < 360; degrees += 10)
        {
            const auto p = juce::Point<float> (240.0f, 240.0f)
                               .getPointOnCircumference (172.0f, juce::degreesToRadians ((float) degrees));
            copper += vlk::test::warm (image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y)), 60) ? 1 : 0;
        }
        return copper;
    };
    const auto faceLuma = [] (const juce::Image& image)
    {
        float sum = 0.0f;
        for (int y = 300; y < 340; ++y)
            for (int x = 220; x < 260; ++x)
                sum += vlk::test::luma (image.getPixelAt (x, y));
        return sum / 1600.0f;
    };

    knob.giveAwayKeyboardFocus();
    ASSERT_FALSE (knob.hasKeyboardFocus (false));
    const auto plain = widgets::paintOver (knob, 4.0f, vlk::hw::plateDeck);
    EXPECT_EQ (ringAt (plain), 0);

    ASSERT_TRUE (widgets::takeFocus (knob));
    const auto focused = widgets::paintOver (knob, 4.0f, vlk::hw::plateDeck);
    EXPECT_EQ (ringAt (focused), 36);
    EXPECT_NEAR (faceLuma (focused), faceLuma (plain), 0.01f);

    // The framework asks the display where the pointer is, so the window goes under it (the
    // pointer stays put for the other tests sharing the display), and the peer hears it there.
    const auto pointerAt = juce::Desktop::getMousePosition();
    ASSERT_TRUE (vlk::test::pumpUntil (
        [&]
        {
            window.setTopLeftPosition (pointerAt - knob.localPointToGlobal (centre).roundToInt() +
                                       window.getScreenPosition());
            pointer (centre, {});
            return knob.isMouseOver();
        },
        3000));
    const auto hovered = widgets::paintOver (knob, 4.0f, vlk::hw::plateDeck);
    const float lift = (255.0f - faceLuma (focused)) * 10.0f / 255.0f;
    EXPECT_NEAR (faceLuma (hovered) - faceLuma (focused), lift, 1.0f);
    leave();
}

namespace
{
// A knob without a window, at a value of a 0-to-1 range.
struct KnobAt
{
    KnobAt (bool hero, int size, double value, juce::String standbyWord = {})
        : knob (hero)
    {
        knob.setRange (0.0, 1.0, 0.0);
        knob.setValue (value, juce::dontSendNotification);
        knob.setBounds (0, 0, size, size);
        knob.setStandby (standbyWord);
    }
    FilmStripKnob knob;
};
} // namespace

// The frame that shows the value, placed so that its face spans two thirds of the knob's width
// around its centre, with the needle where the value puts it: on both strips, at 1x and 4x.
TEST (FilmStripKnobPaint, TheNeedleShowsTheValue)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    struct Style
    {
        bool hero;
        int size;
        int lastFrame;
    };
    for (const auto& style : { Style { true, 120, 90 }, Style { false, 58, 60 } })
        for (const double value : { 0.0, 0.25, 0.5, 0.8, 1.0 })
            for (const float scale : { 1.0f, 4.0f })
            {
                KnobAt at (style.hero, style.size, value);
                const auto drawn = widgets::paintOver (at.knob, scale);
                const float half = (float) (style.size / 2) * scale, r = (float) style.size / 3.0f * scale;
                const auto reading = readKnob (drawn, { half, half }, r, 1.0f);
                const auto frame = std::lround (value * style.lastFrame);
                const float expected = -135.0f + 270.0f * (float) frame / (float) style.lastFrame;
                const auto what = juce::String (style.hero ? "hero " : "small ") + juce::String (value) + " at " +
                                  juce::String (scale) + "x";
                EXPECT_NEAR (reading.centre.x, half, 0.015f * r) << what;
                EXPECT_NEAR (reading.centre.y, half, 0.015f * r) << what;
                EXPECT_NEAR (reading.radius, r, 0.02f * r) << what;
                EXPECT_GT ((float) reading.needlePixels, 0.01f * r * r) << what;
                EXPECT_NEAR (vlk::test::angleBetween (expected, reading.needleDegrees), 0.0f,
                             scale > 1.0f ? 1.5f : 4.0f)
                    << what;
                EXPECT_EQ (reading.faceAlpha, 255) << what;
            }

    // The frames drawn at the middle of the range.
    for (const auto& style : { Style { true, 120, 90 }, Style { false, 58, 60 } })
    {
        KnobAt at (style.hero, style.size, 0.5);
        widgets::paintOver (at.knob, 1.0f);
        const auto& strip = vlk::hw::assets::detail::heroStrip();
        const auto& smallStrip = vlk::hw::assets::detail::smallStrip();
        const auto lastDrawn = [] (const auto& cache)
        {
            for (const auto& entry : cache.getEntries())
                if (entry.lastUse == cache.getUseCount())
                    return entry.frame;
            return -1;
        };
        EXPECT_EQ (style.hero ? lastDrawn (strip) : lastDrawn (smallStrip), style.lastFrame / 2);
    }
}

// Standby dims the photograph to 0.55 and keeps its needle; the standby word is the knob's own
// until it changes.
TEST (FilmStripKnobPaint, StandbyDimsTheKnob)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    KnobAt at (true, 120, 1.0, "OFF");
    EXPECT_TRUE (at.knob.isStandby());
    EXPECT_EQ (at.knob.getStandbyWord(), "OFF");
    const auto reading = readKnob (widgets::paintOver (at.knob, 1.0f), { 60.0f, 60.0f }, 40.0f, 0.55f);
    EXPECT_NEAR (reading.faceAlpha, 0.55f * 255.0f, 3.0f);
    EXPECT_NEAR (reading.needleDegrees, 135.0f, 4.0f);

    auto& repaints = widgets::RepaintCounter::attach (at.knob);
    repaints.count = 0;
    EXPECT_FALSE (at.knob.setStandby ("OFF"));
    EXPECT_EQ (repaints.count, 0);
    EXPECT_TRUE (at.knob.setStandby ("CUT"));
    EXPECT_TRUE (at.knob.setStandby ({}));
    EXPECT_FALSE (at.knob.isStandby());
    EXPECT_EQ (repaints.count, 2);
}

// Drawn at about a quarter of its pixels, the photograph comes out as its own average: the knob
// at 1x follows its 4x drawing averaged over 4 x 4 blocks, with no more fine detail than that
// has (aliasing adds detail that crawls as the knob turns) and not much less (crisp). Drawn
// straight from the full frame, as the framework would, it fails both.
TEST (FilmStripKnobPaint, SmallDrawingsDoNotShimmer)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    using Lumas = std::vector<float>;
    const auto lumas = [] (const juce::Image& image, int blocks)
    {
        Lumas result (120 * 120);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 120; ++x)
            {
                float sum = 0.0f;
                for (int j = 0; j < blocks; ++j)
                    for (int i = 0; i < blocks; ++i)
                        sum += vlk::test::luma (image.getPixelAt (blocks * x + i, blocks * y + j));
                result[(size_t) (120 * y + x)] = sum / (float) (blocks * blocks);
            }
        return result;
    };
    // Over the pixels between two radii (in face radii, 40 pixels) about the centre.
    const auto overRing = [] (float inner, float outer, auto&& term)
    {
        double sum = 0.0;
        int count = 0;
        for (int y = 1; y < 119; ++y)
            for (int x = 1; x < 119; ++x)
            {
                const float rho = std::hypot ((float) x + 0.5f - 60.0f, (float) y + 0.5f - 60.0f) / 40.0f;
                if (rho >= inner && rho <= outer)
                {
                    sum += term (x, y);
                    ++count;
                }
            }
        return std::sqrt (sum / count);
    };
    // Fine detail: the root mean square of the Laplacian over the knob.
    const auto detail = [&] (const Lumas& l)
    {
        return overRing (0.0f, 1.1f,
                         [&l] (int x, int y)
                         {
                             const auto at = [&l] (int u, int v) { return l[(size_t) (120 * v + u)]; };
                             const float d =
                                 4.0f * at (x, y) - at (x - 1, y) - at (x + 1, y) - at (x, y - 1) - at (x, y + 1);
                             return (double) (d * d);
                         });
    };
    // The root mean square difference over the knurl (0.8 to 1.05 face radii).
    const auto knurlError = [&] (const Lumas& a, const Lumas& b)
    {
        return overRing (0.8f, 1.05f,
                         [&] (int x, int y)
                         {
                             const double d = a[(size_t) (120 * y + x)] - b[(size_t) (120 * y + x)];
                             return d * d;
                         });
    };

    for (const double value : { 0.3, 0.31, 0.7 })
    {
        KnobAt at (true, 120, value);
        const auto reference = lumas (widgets::paintOver (at.knob, 4.0f, vlk::hw::plateDeck), 4);
        const auto drawn = lumas (widgets::paintOver (at.knob, 1.0f, vlk::hw::plateDeck), 1);

        juce::Image direct (juce::Image::ARGB, 120, 120, true);
        {
            juce::Graphics g (direct);
            g.fillAll (vlk::hw::plateDeck);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImageTransformed (vlk::hw::assets::knobFrame (true, (float) value),
                                    juce::AffineTransform::translation (-256.0f, -0.48524f * 512.0f)
                                        .scaled (40.0f / (512.0f * 0.3301f))
                                        .translated (60.0f, 60.0f));
        }
        const auto straight = lumas (direct, 1);

        const auto what = juce::String (value);
        EXPECT_LT (detail (drawn), 1.1 * detail (reference)) << what;
        EXPECT_GT (detail (drawn), 0.6 * detail (reference)) << what << ": still crisp";
        EXPECT_LT (knurlError (drawn, reference), 4.5) << what;
        EXPECT_GT (detail (straight), 1.3 * detail (reference)) << what << ": the measure sees aliasing";
        EXPECT_GT (knurlError (straight, reference), 1.8 * knurlError (drawn, reference)) << what;
    }
}

// Pictures for a look: each knob with its well at 4x as the deck and the dock place them, and
// the hero knob across its range (with standby and dormant at the end) at 1x and 2x.
TEST (FilmStripKnobPaint, PicturesForALook)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    VelkorAudioProcessor processor;
    auto& inGain = *processor.apvts.getParameter ("inGain");
    auto& match = *processor.apvts.getParameter ("matchAmount");
    widgets::setPlain (processor.apvts, "inGain", 3.5f);

    struct Crop
    {
        const char* name;
        bool hero;
        juce::RangedAudioParameter& parameter;
        juce::Rectangle<int> knobArea, wellArea, crop;
    };
    const Crop crops[] {
        // The deck: a 120 unit knob over a 100 x 24 well 125 units below its top.
        { "knob-hero-with-well-4x", true, inGain, { 10, 0, 120, 120 }, { 20, 125, 100, 24 }, { 0, 0, 140, 152 } },
        // The dock: the 58 unit MATCH knob beside its 116 x 22 value strip.
        { "knob-small-with-well-4x", false, match, { 126, 0, 58, 58 }, { 4, 30, 116, 22 }, { 0, 0, 188, 58 } },
    };
    for (const auto& c : crops)
    {
        juce::Component panel;
        panel.setBounds (c.crop);
        FilmStripKnob knob (c.hero);
        juce::AudioProcessorValueTreeState::SliderAttachment attachment (processor.apvts, c.parameter.paramID, knob);
        vlk::hw::ValueWell well (c.parameter, c.parameter.getName (64), "tip", false);
        well.setWellColours (vlk::hw::keyFaceLo, vlk::hw::techHi, vlk::theme::light);
        well.displayText = [id = c.parameter.paramID] (float v) { return vlk::hw::formatDenorm (id, v); };
        knob.setBounds (c.knobArea);
        well.setBounds (c.wellArea);
        panel.addAndMakeVisible (knob);
        panel.addAndMakeVisible (well);
        widgets::writePng (widgets::paintOver (panel, 4.0f, vlk::hw::plateDeck), c.name);
    }

    for (const float scale : { 1.0f, 2.0f })
    {
        juce::Component strip;
        strip.setBounds (0, 0, 8 * 120, 120);
        std::vector<std::unique_ptr<KnobAt>> knobs;
        for (int i = 0; i < 8; ++i)
        {
            knobs.push_back (std::make_unique<KnobAt> (true, 120, i < 5 ? 0.25 * i : 0.6, i == 5 ? "OFF" : ""));
            knobs.back()->knob.setTopLeftPosition (120 * i, 0);
            knobs.back()->knob.setDormant (i == 6);
            strip.addAndMakeVisible (knobs.back()->knob);
        }
        widgets::writePng (widgets::paintOver (strip, scale, vlk::hw::plateDeck),
                           "knob-hero-values-" + juce::String ((int) scale) + "x");
    }
}
