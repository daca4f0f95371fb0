// The engraved value well: typing on a real processor's input trim in a window (mouse and keys
// through the window's peer), its gestures and undo steps, and its look measured on its pixels.
#include "editor/ValueWell.h"
#include "Pixels.h"
#include "PrivateKeyboardFocus.h"
#include "WidgetHarness.h"
#include "editor/PanelPalette.h"
#include "editor/PanelValueText.h"
#include "editor/ParameterFeel.h"
#include "plugin/PluginProcessor.h"
#include "support/MessagePump.h"
#include "ui/ParameterHost.h"

#include <gtest/gtest.h>

namespace
{
using vlk::hw::ValueWell;
using vlk::test::luma;

// Pixels brighter than `threshold` in an area.
int inkIn (const juce::Image& image, juce::Rectangle<int> area, float threshold = 110.0f)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += luma (image.getPixelAt (x, y)) > threshold ? 1 : 0;
    return count;
}

// The first and last columns holding ink, -1 when none.
juce::Range<int> inkColumns (const juce::Image& image, juce::Rectangle<int> area, float threshold = 110.0f)
{
    int first = -1, last = -1;
    for (int x = area.getX(); x < area.getRight(); ++x)
        if (inkIn (image, { x, area.getY(), 1, area.getHeight() }, threshold) > 0)
        {
            first = first < 0 ? x : first;
            last = x;
        }
    return { first, last };
}

// Pixels of the outline (the outermost two rows and columns) in a colour.
int outlineIn (const juce::Image& image, juce::Colour colour)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const bool border = x < 2 || y < 2 || x >= image.getWidth() - 2 || y >= image.getHeight() - 2;
            count += border && vlk::test::near (image.getPixelAt (x, y), colour, 12) ? 1 : 0;
        }
    return count;
}

int redOutline (const juce::Image& image)
{
    return outlineIn (image, ValueWell::kErrorColour);
}

// A well dressed as the deck dresses it, on the panel's trim.
void dressAsDeck (ValueWell& well, const juce::String& id)
{
    well.setWellColours (vlk::hw::keyFaceLo, vlk::hw::techHi, vlk::theme::light);
    well.displayText = [id] (float v) { return vlk::hw::formatDenorm (id, v); };
    auto& parameter = well.getParameter();
    well.setValueTextFunctions ([&parameter] (float v) { return vlk::hw::formatExact (parameter, v); },
                                [id] (const juce::String& text) { return vlk::hw::parseExact (id, text); });
    well.setFeel (vlk::hw::feelFor (parameter));
}

// The well as the deck dresses it, off the desktop: what a test types goes straight to the inline
// editor, so no other window taking the display's keyboard focus can end the edit midway.
class ValueWellOnInGain : public ::testing::Test
{
protected:
    ValueWellOnInGain()
    {
        dressAsDeck (well, "inGain");
        well.setBounds (0, 0, 100, 24);
    }

    void click (juce::ModifierKeys mods = widgets::leftButton)
    {
        well.mouseDown (widgets::mouseAt (well, { 50.0f, 12.0f }, mods));
    }

    // Keys as the focused inline editor receives them; Return and Escape take effect when the
    // editor's posted message arrives.
    void type (const juce::String& text)
    {
        for (auto c : text)
            well.getEditor().keyPressed (juce::KeyPress (0, {}, c));
    }

    void press (int keyCode)
    {
        well.getEditor().keyPressed (juce::KeyPress (keyCode));
        vlk::test::pumpFor (30);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    widgets::PrivateKeyboardFocus privateFocus;
    VelkorAudioProcessor processor;
    juce::RangedAudioParameter& inGain = *processor.apvts.getParameter ("inGain");
    ValueWell well { inGain, "Input Gain", "Input trim. Click the value or press Enter to type; Escape cancels.",
                     false };
    vlk::test::HostLog host { processor };
};
} // namespace

// Out of range: the message, the mark at the right and the red outline until Escape; then a
// value the trim rounds to its 0.01 dB step, written as one gesture.
TEST_F (ValueWellOnInGain, RejectsOutOfRangeAndRoundsToTheStep)
{
    click();
    ASSERT_TRUE (well.isEditing());
    EXPECT_EQ (well.getEditor().getText(), "0.00 DB");
    EXPECT_EQ (well.getEditor().getJustificationType(), juce::Justification::centred);

    type ("30");
    press (juce::KeyPress::returnKey);
    EXPECT_TRUE (well.isShowingError());
    EXPECT_TRUE (well.isEditing());
    const juce::String message ("Invalid value. Enter -24.00 DB to 24.00 DB");
    EXPECT_EQ (well.getEditor().getTooltip(), message);
    EXPECT_EQ (well.getDescription(), message);

    // The mark sits in the 14 units left of the 6 unit inset, right of the inline editor.
    const auto inError = widgets::paintOver (well, 4.0f, vlk::hw::plateDeck);
    const juce::Rectangle<int> mark (4 * (100 - 21), 4 * 2, 4 * 15, 4 * 20);
    EXPECT_GT (inkIn (inError, mark, 150.0f), 40) << "the mark";
    EXPECT_GT (redOutline (widgets::paintOver (well, 1.0f, vlk::hw::plateDeck)), 150) << "the red outline";
    widgets::writePng (inError, "value-well-error-4x");

    press (juce::KeyPress::escapeKey);
    EXPECT_FALSE (well.isEditing());
    EXPECT_FALSE (well.isShowingError());
    const auto restored = widgets::paintOver (well, 4.0f, vlk::hw::plateDeck);
    EXPECT_EQ (inkIn (restored, mark, 150.0f), 0);
    EXPECT_EQ (redOutline (widgets::paintOver (well, 1.0f, vlk::hw::plateDeck)), 0);
    EXPECT_GT (inkIn (restored, { 4 * 20, 4 * 4, 4 * 60, 4 * 16 }), 100) << "the value shows again";
    EXPECT_EQ (host.heard(), "");

    click();
    type ("3.456");
    press (juce::KeyPress::returnKey);
    EXPECT_FALSE (well.isEditing());
    EXPECT_EQ (host.heard(), "bve");
    EXPECT_NEAR (inGain.convertFrom0to1 (inGain.getValue()), 3.46f, 1e-5f);
    EXPECT_EQ (well.textForValue (well.getCurrentValue()), "3.46 DB");
}

// A reset click (Ctrl outside Pro Tools) writes the default in a gesture of its own; the right
// button opens nothing.
TEST_F (ValueWellOnInGain, ResetClickAndRightClick)
{
    widgets::setPlain (processor.apvts, "inGain", 6.0f);
    host.events.clear();
    click (juce::ModifierKeys::rightButtonModifier);
    click (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::ctrlModifier);
    EXPECT_FALSE (well.isEditing());
    EXPECT_EQ (host.heard(), "");

    click (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    EXPECT_FALSE (well.isEditing());
    EXPECT_EQ (host.heard(), "bve");
    EXPECT_NEAR (inGain.convertFrom0to1 (inGain.getValue()), 0.0f, 1e-6f);
}

// Needs a display: with the keyboard focus the well is outlined in its accent.
TEST_F (ValueWellOnInGain, FocusOutline)
{
    juce::Component window;
    window.setSize (140, 64);
    window.addAndMakeVisible (well);
    well.setTopLeftPosition (20, 20);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    EXPECT_EQ (outlineIn (widgets::paintOver (well, 1.0f, vlk::hw::plateDeck), vlk::theme::light), 0);
    ASSERT_TRUE (widgets::takeFocus (well));
    EXPECT_GT (outlineIn (widgets::paintOver (well, 1.0f, vlk::hw::plateDeck), vlk::theme::light), 150);
    window.removeFromDesktop();
}

// With an undo manager a typed value is one gesture and one undo step; text left as it was
// writes nothing.
TEST (ValueWell, ATypedValueIsOneGestureAndOneUndoStep)
{
    vlk::test::GainHost host;
    ValueWell well (host.gain, "Gain", "Trim.", false, &host.processor.undoManager);
    well.setBounds (0, 0, 100, 24);
    vlk::test::pumpFor (150); // the tree state's first values
    host.processor.undoManager.clearUndoHistory();
    host.startAt (0.0f);

    well.beginEdit();
    EXPECT_TRUE (well.commitEdit());
    EXPECT_EQ (host.log.heard(), "") << "untouched";

    well.beginEdit();
    well.getEditor().setText ("-6.5", true);
    EXPECT_TRUE (well.commitEdit());
    EXPECT_EQ (host.log.heard(), "bve");
    ASSERT_TRUE (vlk::test::pumpUntil ([&] { return host.processor.undoManager.canUndo(); }, 2000));
    ASSERT_TRUE (host.processor.undoManager.undo());
    EXPECT_NEAR (host.gainValue(), 0.0f, 1e-6f);
    EXPECT_FALSE (host.processor.undoManager.canUndo()) << "one step";
}

// The deck's recessed well against the soft cell's flat one: face, inner shadow, lower lip, the
// value centred or at the left, dimmed when disabled.
TEST (ValueWell, DeckAndCellLooks)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    VelkorAudioProcessor processor;
    widgets::setPlain (processor.apvts, "inGain", -3.5f);
    auto& inGain = *processor.apvts.getParameter ("inGain");
    ValueWell deck (inGain, "Input Gain", "tip", false);
    ValueWell cell (inGain, "Input Gain", "tip", true);
    for (auto* well : { &deck, &cell })
    {
        dressAsDeck (*well, "inGain");
        well->setBounds (0, 0, 100, 24);
    }
    EXPECT_TRUE (cell.isCellStyle());
    EXPECT_EQ (cell.getEditor().getJustificationType(), juce::Justification::centredLeft);

    const auto background = juce::Colour (0xFF303438);
    const auto deckImage = widgets::paintOver (deck, 1.0f, background);
    EXPECT_TRUE (vlk::test::near (deckImage.getPixelAt (8, 14), vlk::hw::keyFaceLo, 2)) << "the face";
    EXPECT_LT (luma (deckImage.getPixelAt (8, 2)), luma (vlk::hw::keyFaceLo) - 0.5f) << "the shadow under the top edge";
    EXPECT_GT (luma (deckImage.getPixelAt (50, 22)), luma (vlk::hw::keyFaceLo) + 5.0f) << "the lower lip";
    const auto deckInk = inkColumns (deckImage, { 0, 4, 100, 16 });
    ASSERT_GE (deckInk.getStart(), 0);
    EXPECT_NEAR (0.5f * (float) (deckInk.getStart() + deckInk.getEnd() + 1), 50.0f, 1.5f) << "centred";

    const auto cellImage = widgets::paintOver (cell, 1.0f, background);
    EXPECT_TRUE (vlk::test::near (cellImage.getPixelAt (80, 14), background, 1)) << "no face of its own";
    const auto cellInk = inkColumns (cellImage, { 0, 4, 100, 16 });
    EXPECT_GE (cellInk.getStart(), 3);
    EXPECT_LE (cellInk.getStart(), 6) << "at the left, past the 3 unit inset";
    EXPECT_LT (cellInk.getLength(), deckInk.getLength()) << "12 units high against 13";

    const float lit = vlk::test::brightest (deckImage, { 0, 4, 100, 16 });
    deck.setEnabled (false);
    const float dimmed = vlk::test::brightest (widgets::paintOver (deck, 1.0f, background), { 0, 4, 100, 16 });
    EXPECT_LT (dimmed, 0.6f * lit);

    // Without a display text, the value with two decimals.
    cell.displayText = [] (float v) { return juce::String (v, 2); };
    const auto twoDecimals = widgets::paintOver (cell, 1.0f, background);
    cell.displayText = nullptr;
    const auto fallback = widgets::paintOver (cell, 1.0f, background);
    EXPECT_GT (inkIn (fallback, { 0, 4, 100, 16 }), 20);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ (fallback.getPixelAt (x, y), twoDecimals.getPixelAt (x, y)) << x << ", " << y;
}
