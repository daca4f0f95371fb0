// The screen widgets with the keyboard focus, in a window on the display (scripts/with-display.sh
// gives one): the rail's focus ring and the keyboard's cursor.
#include "Pixels.h"
#include "PrivateKeyboardFocus.h"
#include "WidgetHarness.h"
#include "editor/NoteKeyboard.h"
#include "editor/PanelPalette.h"
#include "editor/StageRail.h"
#include "plugin/PluginProcessor.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
using namespace widgets::stations;

class WidgetFocusTest : public ::testing::Test
{
protected:
    WidgetFocusTest()
    {
        window.setSize (1040, 140);
        window.addAndMakeVisible (rail);
        window.addAndMakeVisible (keyboard);
        rail.setBounds (0, 0, 1004, 32);
        keyboard.setBounds (0, 50, 238, 84);
        rail.setDesignMode (true);
        rail.setSelected (SHAPE);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        window.toFront (true);
        vlk::test::pumpUntil ([this] { return window.isShowing(); }, 3000);
    }
    ~WidgetFocusTest() override
    {
        window.removeFromDesktop();
        vlk::hw::effectsLevelStore() = 1.0f;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    widgets::PrivateKeyboardFocus privateFocus;
    VelkorAudioProcessor processor;
    vlk::hw::StageRail rail { processor.apvts, processor.traceFeed };
    vlk::hw::NoteKeyboard keyboard { processor.apvts };
    juce::Component window;
};

// Both outlines stay with reduced effects: they are focus, not glow.
TEST_F (WidgetFocusTest, TheFocusedRailRingsItsTileAndTheKeyboardOutlinesItsCursor)
{
    vlk::hw::effectsLevelStore() = 0.0f;
    constexpr float scale = 2.0f;

    ASSERT_TRUE (widgets::takeFocus (rail));
    const auto railImage = widgets::paintOnGlass (rail, scale);
    widgets::writePng (railImage, "stage-rail-focused-reduced-effects@2x");
    // The ring's left side runs from 251.5 to 252.5 units on the SHAPE tile (x = 251).
    EXPECT_TRUE (vlk::test::near (railImage.getPixelAt (504, 32), vlk::hw::stageHues[SHAPE], 16));
    EXPECT_FALSE (vlk::test::near (railImage.getPixelAt (254, 32), vlk::hw::stageHues[TUNE], 60)); // TUNE has none

    // The keyboard takes the focus from the rail, which forgets a press in progress.
    int chosen = 0;
    rail.onChoose = [&chosen] (int) { ++chosen; };
    rail.mouseDown (widgets::mouseAt (rail, { 3.0f * 125.5f + 60.0f, 16.0f }, widgets::leftButton));
    keyboard.mouseDown (widgets::mouseAt (keyboard, { 17.0f, 75.0f }, widgets::leftButton));
    ASSERT_TRUE (keyboard.hasKeyboardFocus (false) || widgets::takeFocus (keyboard));
    EXPECT_FALSE (rail.hasKeyboardFocus (false));
    rail.mouseUp (widgets::mouseAt (rail, { 3.0f * 125.5f + 60.0f, 16.0f }, {}));
    EXPECT_EQ (chosen, 0);
    keyboard.mouseUp (widgets::mouseAt (keyboard, { 17.0f, 75.0f }, {}));
    EXPECT_FALSE (keyboard.isNoteOn (0));

    EXPECT_TRUE (keyboard.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (keyboard.getFocusKey(), 11);
    const auto keysImage = widgets::paintOnGlass (keyboard, scale);
    widgets::writePng (keysImage, "note-keyboard-cursor-on-b@2x");
    // B is the seventh white key (x = 205 units): its cursor's left side at 205.5 to 206.5, below
    // the black keys.
    const auto tuneHue = vlk::hw::stageHues[TUNE];
    EXPECT_TRUE (vlk::test::near (keysImage.getPixelAt (412, 140), tuneHue, 16));
    EXPECT_FALSE (vlk::test::near (keysImage.getPixelAt (4, 140), tuneHue, 60)); // C has none
}
} // namespace
