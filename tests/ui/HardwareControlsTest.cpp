// The header's and the dock's hardware controls on a real processor, in a window on the display
// (scripts/with-display.sh gives one): mouse and keys go through the window's peer as the
// platform would deliver them, and the host's side is heard through parameter listeners.
#include "Pixels.h"
#include "PrivateKeyboardFocus.h"
#include "WidgetHarness.h"
#include "editor/LatchButton.h"
#include "editor/LatchPair.h"
#include "editor/PanelPalette.h"
#include "editor/PlateButton.h"
#include "editor/ReferenceJewel.h"
#include "plugin/PluginProcessor.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
using vlk::test::luma;

// A control painted over the panel's plate at a pixel scale.
juce::Image paintOnPlate (juce::Component& component, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (vlk::hw::plate);
    component.paintEntireComponent (g, true);
    return image;
}

// The columns of an area that hold a pixel brighter than `threshold`: first and last, -1 when none.
juce::Range<int> inkColumns (const juce::Image& image, juce::Rectangle<int> area, float threshold)
{
    int first = -1, last = -1;
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (luma (image.getPixelAt (x, y)) > threshold)
            {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return { first, last };
}

class HardwareControlsTest : public ::testing::Test
{
protected:
    HardwareControlsTest()
    {
        window.setSize (360, 120);
        for (auto* control : std::initializer_list<juce::Component*> { &modeLatch, &bypassButton, &learnButton,
                                                                       &presetsButton, &jewel })
            window.addAndMakeVisible (control);
        // The header's and the deck's sizes.
        modeLatch.setBounds (10, 10, 192, 30);
        presetsButton.setBounds (230, 10, 108, 28);
        bypassButton.setBounds (10, 60, 96, 22);
        learnButton.setBounds (130, 62, 50, 18);
        jewel.setBounds (230, 60, 36, 36);

        // LEARN as the dock will have it: the click only reports, the dock's poll lights it.
        learnButton.setClickingTogglesState (false);
        learnButton.onClick = [this] { ++learnClicks; };
        modeAttachment.sendInitialUpdate();

        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        window.toFront (true);
        vlk::test::pumpUntil ([this] { return window.isShowing(); }, 3000);
    }
    ~HardwareControlsTest() override { window.removeFromDesktop(); }

    // One pointer event through the window's peer, at a point of a control.
    void pointer (juce::Component& control, juce::Point<float> at, juce::ModifierKeys mods)
    {
        // The platform layer keeps the keyboard's modifiers up to date before it passes a mouse event.
        juce::ModifierKeys::currentModifiers = mods.withoutMouseButtons();
        window.getPeer()->handleMouseEvent (
            juce::MouseInputSource::InputSourceType::mouse, window.getLocalPoint (&control, at), mods,
            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
            juce::Time::currentTimeMillis());
    }

    void click (juce::Component& control, juce::Point<float> at, juce::ModifierKeys button = widgets::leftButton)
    {
        pointer (control, at, button);
        pointer (control, at, {});
        pointer (window, { 350.0f, 110.0f }, {}); // away, so the next click is a fresh one
    }

    bool key (const juce::KeyPress& press) { return window.getPeer()->handleKeyPress (press); }

    float value (const char* id) { return processor.apvts.getParameter (id)->getValue(); }

    // Events the host heard about one parameter since the log was cleared: begins, values, ends.
    std::array<int, 3> heard (const char* id) const
    {
        return { host.count (id, 'b'), host.count (id, 'v'), host.count (id, 'e') };
    }

    juce::ScopedJuceInitialiser_GUI gui;
    widgets::PrivateKeyboardFocus privateFocus;
    VelkorAudioProcessor processor;
    juce::RangedAudioParameter& mode = *processor.apvts.getParameter ("mode");

    // TRACK / MIX wired as the header does it: one gesture per choice, repainted on every change.
    vlk::hw::LatchPair modeLatch { "TRACK", "MIX", [this] { return mode.getValue() > 0.5f ? 1 : 0; },
                                   [this] (int index)
                                   {
                                       mode.beginChangeGesture();
                                       mode.setValueNotifyingHost ((float) index);
                                       mode.endChangeGesture();
                                   } };
    juce::ParameterAttachment modeAttachment { mode, [this] (float) { modeLatch.repaint(); }, nullptr };

    vlk::hw::LatchButton bypassButton { "BYPASS" };
    juce::AudioProcessorValueTreeState::ButtonAttachment bypassAttachment { processor.apvts, "bypass", bypassButton };
    vlk::hw::LatchButton learnButton { "LEARN" };
    int learnClicks = 0;
    vlk::hw::PlateButton presetsButton { "PRESETS" };
    vlk::hw::ReferenceJewel jewel;
    juce::Component window;
    vlk::test::HostLog host { processor };
};

// A latch chooses a side only when the press and the release both land in that side's cell; the
// 192-unit latch has its cells at 0..93 and 96..192 with a gap between.
TEST_F (HardwareControlsTest, ALatchChoosesTheCellWherePressAndReleaseMeet)
{
    EXPECT_EQ (modeLatch.getName(), "TRACK / MIX");
    EXPECT_TRUE (modeLatch.getWantsKeyboardFocus());

    struct Case
    {
        const char* what;
        float press;
        std::vector<float> drags;
        float release;
        juce::ModifierKeys button;
        float startsAt; // mode before the gesture
        bool chooses;   // one gesture, also when it changes nothing
        float endsAt;   // mode after it
    };
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    const juce::ModifierKeys ctrlLeft (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    const Case cases[] {
        { "click on TRACK", 40.0f, {}, 40.0f, widgets::leftButton, 1.0f, true, 0.0f },
        { "click on MIX", 150.0f, {}, 150.0f, widgets::leftButton, 0.0f, true, 1.0f },
        { "click on the side already chosen", 150.0f, {}, 150.0f, widgets::leftButton, 1.0f, true, 1.0f },
        { "click on the last unit of TRACK", 92.5f, {}, 92.5f, widgets::leftButton, 1.0f, true, 0.0f },
        { "click in the gap", 94.5f, {}, 94.5f, widgets::leftButton, 1.0f, false, 1.0f },
        { "press on TRACK, release on MIX", 40.0f, { 120.0f }, 150.0f, widgets::leftButton, 1.0f, false, 1.0f },
        { "dragged across and back", 40.0f, { 150.0f, 60.0f }, 40.0f, widgets::leftButton, 1.0f, false, 1.0f },
        { "dragged through the gap", 40.0f, { 94.0f, 50.0f }, 50.0f, widgets::leftButton, 1.0f, false, 1.0f },
        { "dragged within TRACK", 40.0f, { 60.0f }, 70.0f, widgets::leftButton, 1.0f, true, 0.0f },
        { "released outside", 40.0f, { 260.0f }, 260.0f, widgets::leftButton, 1.0f, false, 1.0f },
        { "right click", 40.0f, {}, 40.0f, right, 1.0f, false, 1.0f },
        { "control click", 40.0f, {}, 40.0f, ctrlLeft, 1.0f, false, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        mode.setValueNotifyingHost (c.startsAt);
        host.events.clear();

        pointer (modeLatch, { c.press, 15.0f }, c.button);
        for (auto x : c.drags)
            pointer (modeLatch, { x, 15.0f }, c.button);
        pointer (modeLatch, { c.release, 15.0f }, {});
        pointer (window, { 350.0f, 110.0f }, {});

        EXPECT_EQ (value ("mode"), c.endsAt);
        EXPECT_EQ (heard ("mode"), (c.chooses ? std::array<int, 3> { 1, 1, 1 } : std::array<int, 3> {}));
    }
}

TEST_F (HardwareControlsTest, ALatchTakesArrowsAndReturnWithoutModifiers)
{
    click (modeLatch, { 150.0f, 15.0f }); // a click on a cell takes the focus
    ASSERT_TRUE (modeLatch.hasKeyboardFocus (false) || widgets::takeFocus (modeLatch));

    struct Case
    {
        const char* what;
        juce::KeyPress press;
        float startsAt;
        bool handled;
        float endsAt;
    };
    const juce::KeyPress returnKey (juce::KeyPress::returnKey);
    const Case cases[] {
        { "Return from TRACK", returnKey, 0.0f, true, 1.0f },
        { "Return from MIX", returnKey, 1.0f, true, 0.0f },
        { "Left", juce::KeyPress (juce::KeyPress::leftKey), 1.0f, true, 0.0f },
        { "Left on TRACK", juce::KeyPress (juce::KeyPress::leftKey), 0.0f, true, 0.0f },
        { "Right", juce::KeyPress (juce::KeyPress::rightKey), 0.0f, true, 1.0f },
        { "Shift-Return", juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0), 0.0f, false,
          0.0f },
        { "Alt-Right", juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::altModifier, 0), 0.0f, false,
          0.0f },
        { "Space", juce::KeyPress (juce::KeyPress::spaceKey), 0.0f, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        mode.setValueNotifyingHost (c.startsAt);
        host.events.clear();
        EXPECT_EQ (modeLatch.keyPressed (c.press), c.handled);
        EXPECT_EQ (value ("mode"), c.endsAt);
        EXPECT_EQ (heard ("mode"), (c.handled ? std::array<int, 3> { 1, 1, 1 } : std::array<int, 3> {}));
    }

    // The same keys reach the latch through the window.
    mode.setValueNotifyingHost (0.0f);
    EXPECT_TRUE (key (returnKey));
    EXPECT_EQ (value ("mode"), 1.0f);
}

TEST_F (HardwareControlsTest, ADisabledLatchIgnoresMouseAndKeys)
{
    mode.setValueNotifyingHost (1.0f);
    modeLatch.setEnabled (false);
    host.events.clear();

    click (modeLatch, { 40.0f, 15.0f });
    EXPECT_FALSE (modeLatch.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (modeLatch.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));

    EXPECT_EQ (value ("mode"), 1.0f);
    EXPECT_EQ (host.events.size(), 0u);

    // A press taken while enabled does not choose once the latch is disabled before the release.
    modeLatch.setEnabled (true);
    pointer (modeLatch, { 40.0f, 15.0f }, widgets::leftButton);
    modeLatch.setEnabled (false);
    pointer (modeLatch, { 40.0f, 15.0f }, {});
    EXPECT_EQ (value ("mode"), 1.0f);
}

// The latch shows the parameter at paint time: a change from the host lights the other side.
// The chosen side's word is lit and a bar runs under it; with the focus it is also outlined.
TEST_F (HardwareControlsTest, TheChosenSideOfALatchIsLitAndBarred)
{
    modeLatch.giveAwayKeyboardFocus();
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        mode.setValueNotifyingHost (0.0f); // TRACK, as the host would set it
        auto image = paintOnPlate (modeLatch, scale);
        widgets::writePng (image, "latch-track-mix-on-track@" + juce::String (scale) + "x");

        auto px = [scale] (float x, float y) { return juce::Point<int> ((int) (x * scale), (int) (y * scale)); };
        auto box = [scale] (float x, float y, float w, float h) {
            return juce::Rectangle<float> (x, y, w, h)
                .transformedBy (juce::AffineTransform::scale (scale))
                .toNearestInt();
        };

        // The bar: (12, 27, 69, 1.6) under TRACK, none under MIX.
        const auto bar = px (40.0f, 27.0f);
        EXPECT_GT (luma (image.getPixelAt (bar.x, bar.y)), 180.0f);
        EXPECT_LT (luma (image.getPixelAt (bar.x + (int) (96 * scale), bar.y)), 40.0f);

        // The lit word is brighter than the engraved one.
        const auto litWord = vlk::test::brightest (image, box (20, 8, 54, 14));
        const auto plainWord = vlk::test::brightest (image, box (116, 8, 56, 14));
        EXPECT_GT (litWord, 200.0f);
        EXPECT_GT (plainWord, 90.0f);
        EXPECT_LT (plainWord, 175.0f);
        EXPECT_GT (litWord - plainWord, 50.0f);

        // The recess is darker than the plate around it, the gap is plate.
        EXPECT_LT (luma (image.getPixelAt (px (6, 20).x, px (6, 20).y)), luma (vlk::hw::plate) - 4.0f);
        EXPECT_TRUE (vlk::test::near (image.getPixelAt (px (94.5f, 20).x, px (94.5f, 20).y), vlk::hw::plate, 2));

        // No focus, no outline: the cell's left column at mid height stays dark.
        EXPECT_LT (luma (image.getPixelAt (px (1.5f, 20).x, px (1.5f, 20).y)), 40.0f);
    }

    mode.setValueNotifyingHost (1.0f);
    ASSERT_TRUE (widgets::takeFocus (modeLatch));
    const auto image = paintOnPlate (modeLatch, 2.0f);
    widgets::writePng (image, "latch-track-mix-on-mix-focused@2x");
    EXPECT_GT (luma (image.getPixelAt (2 * 140, 2 * 27)), 180.0f);    // MIX's bar
    EXPECT_LT (luma (image.getPixelAt (2 * 40, 2 * 27)), 40.0f);      // none under TRACK
    EXPECT_GT (luma (image.getPixelAt (2 * 96 + 2, 2 * 15)), 180.0f); // MIX's outline
    EXPECT_LT (luma (image.getPixelAt (2, 2 * 15)), 40.0f);           // none round TRACK
    EXPECT_TRUE (vlk::test::near (image.getPixelAt (2 * 96 + 2, 2 * 15), vlk::hw::litEngrave, 40));
}

// BYPASS on its parameter through a button attachment: one gesture a click, lit while on.
TEST_F (HardwareControlsTest, ALatchButtonTogglesItsParameterAndLightsCopper)
{
    // The face left of the legend.
    auto face = [] (const juce::Image& image, float scale)
    { return image.getPixelAt ((int) (12 * scale), (int) (11 * scale)); };

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto off = paintOnPlate (bypassButton, scale);
        widgets::writePng (off, "latch-button-bypass-off@" + juce::String (scale) + "x");
        EXPECT_FALSE (vlk::test::warm (face (off, scale), 10));
        EXPECT_LT (luma (face (off, scale)), 70.0f);
        EXPECT_GT (vlk::test::brightest (off, off.getBounds().reduced ((int) (20 * scale), (int) (6 * scale))), 150.0f);
    }

    host.events.clear();
    click (bypassButton, { 48.0f, 11.0f });
    EXPECT_EQ (value ("bypass"), 1.0f);
    EXPECT_EQ (heard ("bypass"), (std::array<int, 3> { 1, 1, 1 }));
    EXPECT_TRUE (bypassButton.getToggleState());

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto on = paintOnPlate (bypassButton, scale);
        widgets::writePng (on, "latch-button-bypass-on@" + juce::String (scale) + "x");
        EXPECT_TRUE (vlk::test::warm (face (on, scale), 25));
        // The lit legend is a warm white; the photograph's face is copper round it.
        const auto brightestLegend =
            vlk::test::brightest (on, on.getBounds().reduced ((int) (20 * scale), (int) (6 * scale)));
        EXPECT_GT (brightestLegend, 170.0f);
    }

    click (bypassButton, { 48.0f, 11.0f });
    EXPECT_EQ (value ("bypass"), 0.0f);
    EXPECT_EQ (heard ("bypass"), (std::array<int, 3> { 2, 2, 2 }));

    // From the host's side the attachment lights it.
    widgets::setPlain (processor.apvts, "bypass", 1.0f);
    EXPECT_TRUE (bypassButton.getToggleState());
    EXPECT_TRUE (vlk::test::warm (face (paintOnPlate (bypassButton, 1.0f), 1.0f), 25));
}

// LEARN as the dock uses it: a click reports and leaves the cap as it is; only the dock's poll
// lights it.
TEST_F (HardwareControlsTest, LearnIsLitOnlyByItsOwner)
{
    auto faceIsLit = [this]
    {
        const auto image = paintOnPlate (learnButton, 2.0f);
        return vlk::test::warm (image.getPixelAt (2 * 8, 2 * 9), 25);
    };
    EXPECT_FALSE (faceIsLit());

    click (learnButton, { 25.0f, 9.0f });
    EXPECT_EQ (learnClicks, 1);
    EXPECT_FALSE (learnButton.getToggleState());
    EXPECT_FALSE (faceIsLit());

    learnButton.setToggleState (true, juce::dontSendNotification); // the poll sees a capture
    EXPECT_TRUE (faceIsLit());
    widgets::writePng (paintOnPlate (learnButton, 2.0f), "latch-button-learn-lit@2x");
    click (learnButton, { 25.0f, 9.0f });
    EXPECT_EQ (learnClicks, 2);
    EXPECT_TRUE (learnButton.getToggleState());
}

// The plate's label is fitted to its cap, and fitted again when the text or the size changes.
TEST_F (HardwareControlsTest, ThePresetsPlateFitsItsLabelToTheCap)
{
    auto paintAndCheck = [this] (const juce::String& picture)
    {
        const float scale = 2.0f;
        const auto image = paintOnPlate (presetsButton, scale);
        widgets::writePng (image, picture);
        const auto& label = presetsButton.getFittedLabel();
        const auto w = (float) presetsButton.getWidth();
        EXPECT_LE (label.width, w - 12.0f);

        // The legend's ink keeps 6 units clear of either side and is centred.
        const auto ink = inkColumns (image, image.getBounds().reduced (0, (int) (6 * scale)), 110.0f);
        EXPECT_GE (ink.getStart(), (int) (6 * scale));
        EXPECT_LE (ink.getEnd(), (int) ((w - 6) * scale));
        EXPECT_NEAR (0.5f * (float) (ink.getStart() + ink.getEnd()), 0.5f * w * scale, 2.0f * scale);
        EXPECT_NEAR ((float) (ink.getEnd() - ink.getStart()), label.width * scale, 4.0f * scale);
    };

    paintAndCheck ("plate-button-presets@2x");
    EXPECT_EQ (presetsButton.getFittedLabel().text, "PRESETS");
    EXPECT_FLOAT_EQ (presetsButton.getFittedLabel().size, 0.38f * 28.0f);

    presetsButton.setButtonText ("Learn 09 The Two Comps");
    paintAndCheck ("plate-button-long-name@2x");
    const auto fitted = presetsButton.getFittedLabel();
    EXPECT_NE (fitted.text, "Learn 09 The Two Comps");
    EXPECT_TRUE (fitted.text.endsWith ("Comps"));

    // A wider cap takes more of the name.
    presetsButton.setSize (200, 28);
    paintAndCheck ("plate-button-long-name-wide@2x");
    EXPECT_EQ (presetsButton.getFittedLabel().text, "Learn 09 The Two Comps");

    presetsButton.setButtonText ("PRESETS");
    presetsButton.setSize (108, 28);
    paintOnPlate (presetsButton, 1.0f);
    EXPECT_EQ (presetsButton.getFittedLabel().text, "PRESETS");
    EXPECT_FLOAT_EQ (presetsButton.getFittedLabel().size, 0.38f * 28.0f);
    widgets::writePng (paintOnPlate (presetsButton, 1.0f), "plate-button-presets@1x");
}

// The jewel glows copper when lit and sits dark otherwise; in a wide box it stays round, its
// socket as wide as the box is high.
TEST_F (HardwareControlsTest, TheJewelGlowsWhenLitAndStaysRound)
{
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        jewel.setLit (false);
        const auto off = paintOnPlate (jewel, scale);
        jewel.setLit (true);
        const auto lit = paintOnPlate (jewel, scale);
        widgets::writePng (off, "jewel-off@" + juce::String (scale) + "x");
        widgets::writePng (lit, "jewel-lit@" + juce::String (scale) + "x");

        const auto c = (int) (20 * scale); // a little below and right of the centre, past the glint
        EXPECT_TRUE (vlk::test::warm (lit.getPixelAt (c, c), 80));
        EXPECT_GT (luma (lit.getPixelAt (c, c)), 120.0f);
        EXPECT_LT (luma (off.getPixelAt (c, c)), 70.0f);
        EXPECT_GT (luma (lit.getPixelAt (c, c)) - luma (off.getPixelAt (c, c)), 70.0f);
    }

    // Alone on a transparent image, 60 x 36: the socket spans 36 across the middle.
    jewel.setLit (false);
    jewel.setSize (60, 36);
    juce::Image alone (juce::Image::ARGB, 60, 36, true);
    {
        juce::Graphics g (alone);
        jewel.paintEntireComponent (g, true);
    }
    for (int dx : { -17, 17 })
    {
        EXPECT_GT (alone.getPixelAt (30 + dx, 18).getAlpha(), 0x90) << dx;
        EXPECT_GT (alone.getPixelAt (30, 18 + dx).getAlpha(), 0x90) << dx;
    }
    for (int dx : { -24, 23 })
        EXPECT_LT (alone.getPixelAt (30 + dx, 18).getAlpha(), 0x20) << dx;
}

} // namespace
