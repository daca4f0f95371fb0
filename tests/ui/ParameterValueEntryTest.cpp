/*
 * Exercises ParameterValueEntry, a box that shows a parameter's value and lets the user type,
 * click, wheel or key it. Most tests call the entry's handlers directly with synthesised events,
 * then compare the gain and the host's log, where "bve" means one begin, one value and one end.
 * startAt comes before the input under test, because it sets the value and then clears the log and
 * the hook count. A second fixture puts the same entry in a real window and drives it through the
 * peer, where commits and focus changes arrive later and must be waited for. The drawing checks
 * render the entry to an image and measure its pixels.
 */
#include "shared/toolkit/ParameterValueEntry.h"
#include "Pixels.h"
#include "PrivateKeyboardFocus.h"
#include "editor/PanelValueText.h"
#include "plugin/PluginProcessor.h"
#include "support/MessagePump.h"
#include "ui/ParameterHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using trelo4::ui::modifiersForHost;
using trelo4::ui::ParameterValueEntry;
using vlk::test::HostLog;
using vlk::test::mouseEventOn;

namespace
{
using namespace vlk::test::keys;

// Serves as both the position and the down position of an event, which makes mouseEventOn report a
// mouse that has not moved since the press.
const juce::Point<float> inside { 60.0f, 30.0f };

using vlk::test::wheelDelta;

float brightness (juce::Colour c)
{
    return c.getPerceivedBrightness();
}

// The area is in image pixels, which equal the entry's own coordinates only when it was rendered
// at scale 1. An empty area gives 0.
float brightest (const juce::Image& image, juce::Rectangle<int> area)
{
    float most = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            most = std::max (most, brightness (image.getPixelAt (x, y)));
    return most;
}

// Pixels in `area` at least as bright as the value text's anti-aliased core.
int brightPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += brightness (image.getPixelAt (x, y)) > 0.6f ? 1 : 0;
    return count;
}

// Pixels within two pixels of the border that carry the error colour's red.
int redBorderPixels (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const bool border = x < 2 || y < 2 || x >= image.getWidth() - 2 || y >= image.getHeight() - 2;
            const auto c = image.getPixelAt (x, y);
            // Red must lead green by more than 60, so white or grey pixels, whose channels are
            // equal, don't count however bright they are.
            count += border && c.getRed() > 150 && c.getRed() - c.getGreen() > 60 ? 1 : 0;
        }
    return count;
}

// The entry over an opaque panel, as a window shows it.
juce::Image render (ParameterValueEntry& entry, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) entry.getWidth() * scale),
                       juce::roundToInt ((float) entry.getHeight() * scale), true);
    juce::Graphics g (image);
    // The opaque fill comes first so that anti-aliased edges blend with a near-black panel. Over a
    // transparent image the brightness readings would mean something else.
    g.fillAll (juce::Colour (0xFF0B0D11));
    g.addTransform (juce::AffineTransform::scale (scale));
    // Paints the children too, so the open text editor appears in the picture.
    entry.paintEntireComponent (g, true);
    return image;
}

// GainHost is a base and not a member, so the message manager, processor and parameter exist
// before the entry is built and outlive it.
class ParameterValueEntryTest : public ::testing::Test, protected vlk::test::GainHost
{
protected:
    ParameterValueEntryTest()
    {
        entry.setBounds (0, 0, 160, 44);
        entry.setFeel (trimFeel());
        entry.onBeforeGesture = [this] { ++hookRuns; };
    }

    // Opens the editor and fills it, but commits nothing. The caller decides between commitEdit,
    // cancelEdit or leaving the edit open.
    void type (const juce::String& text)
    {
        entry.beginEdit();
        entry.getEditor().setText (text, true);
    }

    // Shares the tree state's undo manager, which lets the undo test see typed values as steps in
    // one history.
    ParameterValueEntry entry { gain, "Gain", "Input trim.", &processor.undoManager };
};
} // namespace

TEST_F (ParameterValueEntryTest, ATypedValueIsOneGestureAndOneUndoStep)
{
    // Let the tree state write its first values, so the history starts empty.
    vlk::test::pumpFor (150);
    // Must follow the pump: a first write arriving after the clear would add an undo step and
    // break the final canUndo check.
    processor.undoManager.clearUndoHistory();
    startAt (0.0f);

    type ("3.456");
    EXPECT_TRUE (entry.commitEdit());
    EXPECT_FALSE (entry.isEditing());
    EXPECT_EQ (log.heard(), "bve");
    EXPECT_EQ (hookRuns, 1) << "run once, when the editor opened";
    // From the range start of -24, 3.456 lies 2745.6 steps of 0.01 up. That rounds to 2746, which
    // is 3.46.
    EXPECT_NEAR (gainValue(), 3.46f, 1e-5f) << "snapped to the 0.01 step";
    EXPECT_NEAR (entry.getCurrentValue(), 3.46f, 1e-5f);
    // The tree state stores parameter changes some time after the gesture, so the undo step has to
    // be waited for.
    ASSERT_TRUE (vlk::test::pumpUntil ([&] { return processor.undoManager.canUndo(); }, 2000));

    type ("-6");
    EXPECT_TRUE (entry.commitEdit());
    EXPECT_EQ (log.heard(), "bvebve");
    // Waiting on canUndo would pass at once here, since the first edit already made it true.
    // Watching the stored value shows that the second edit has arrived too.
    auto stored = [&] { return (float) processor.apvts.state.getChildWithProperty ("id", "gain")["value"]; };
    ASSERT_TRUE (vlk::test::pumpUntil ([&] { return stored() == -6.0f; }, 2000));

    // Two undos walk back from -6 to 3.46 and then to 0. With nothing left afterwards, each typed
    // value was exactly one step.
    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_NEAR (gainValue(), 3.46f, 1e-5f);
    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_NEAR (gainValue(), 0.0f, 1e-5f);
    EXPECT_FALSE (processor.undoManager.canUndo());
}

// An unchanged value still counts as a successful commit: the editor closes and commitEdit returns
// true, yet the host hears no gesture. For 5.004 the nearest 0.01 step is 5.00, the value already
// set.
TEST_F (ParameterValueEntryTest, TextsThatChangeNothingWriteNothing)
{
    struct Case
    {
        const char* what;
        const char* typed; // null: the shown text, untouched
    };
    const Case cases[] {
        { "the shown text, untouched", nullptr },
        { "the same value written otherwise", "5.000" },
        { "a value that snaps to the current one", "5.004" },
    };
    for (const auto& c : cases)
    {
        startAt (5.0f);
        entry.beginEdit();
        ASSERT_TRUE (entry.isEditing());
        if (c.typed != nullptr)
            entry.getEditor().setText (c.typed, false);
        EXPECT_TRUE (entry.commitEdit()) << c.what;
        EXPECT_FALSE (entry.isEditing()) << c.what;
        EXPECT_EQ (log.heard(), "") << c.what;
    }
}

// The starting value is 5, so a reset to the default 0 shows both in the value and as "bve" in the
// log. Opening the editor alone must leave the log empty.
TEST_F (ParameterValueEntryTest, ClickTable)
{
    struct Case
    {
        const char* what;
        bool proTools;
        bool editingBefore;
        int mods;
        float expected;
        const char* events;
        bool editing;
    };
    const Case cases[] {
        { "Ctrl-click resets", false, false, left | ctrl, 0.0f, "bve", false },
        { "a plain click opens the editor", false, false, left, 5.0f, "", true },
        { "Alt-click opens the editor", false, false, left | alt, 5.0f, "", true },
        { "a right click does nothing", false, false, right, 5.0f, "", false },
        { "Ctrl with the right button does nothing", false, false, right | ctrl, 5.0f, "", false },
        { "a reset click drops an open edit", false, true, left | ctrl, 0.0f, "bve", false },
        { "in Pro Tools Alt-click resets", true, false, left | alt, 0.0f, "bve", false },
        { "in Pro Tools Ctrl-click opens the editor", true, false, left | ctrl, 5.0f, "", true },
    };
    for (const auto& c : cases)
    {
        // The previous row may have left the editor open, so each row first drops that edit and
        // only then sets its own modifiers and value.
        entry.cancelEdit();
        entry.setHostModifiers (modifiersForHost (c.proTools));
        startAt (5.0f);
        if (c.editingBefore)
        {
            // The pending 7 must never reach the host. Had the click committed it before
            // resetting, the log would read "bvebve" and not "bve".
            type ("7");
            ASSERT_TRUE (entry.isEditing());
        }
        entry.mouseDown (mouseEventOn (entry, inside, c.mods, inside, nextTime()));
        EXPECT_NEAR (gainValue(), c.expected, 1e-5f) << c.what;
        EXPECT_EQ (log.heard(), c.events) << c.what;
        EXPECT_EQ (entry.isEditing(), c.editing) << c.what;
    }
}

TEST_F (ParameterValueEntryTest, WheelStepsMergeIntoOneGesture)
{
    startAt (0.0f);
    // Kept in a variable so that the same event, with the same time stamp, can be delivered twice
    // below.
    const auto tick = mouseEventOn (entry, inside, {}, inside, nextTime());
    entry.mouseWheelMove (tick, wheelDelta (0.84f, false));
    // The coarse step is 0.5, so two steps lead from 0 to 1.
    EXPECT_NEAR (gainValue(), 1.0f, 1e-5f) << "a notch of 0.84 is two steps";
    entry.mouseWheelMove (tick, wheelDelta (0.84f, false));
    EXPECT_NEAR (gainValue(), 1.0f, 1e-5f) << "the same event delivered twice steps once";
    entry.mouseWheelMove (mouseEventOn (entry, inside, shift, inside, nextTime()), wheelDelta (-0.42f, false));
    // One fine step of 0.1 down from 1.0. The delta of 0.42 is half the notch above and worth a
    // single step.
    EXPECT_NEAR (gainValue(), 0.9f, 1e-5f) << "Shift steps fine";
    entry.mouseWheelMove (mouseEventOn (entry, inside, left, inside, nextTime()), wheelDelta (0.42f, false));
    EXPECT_NEAR (gainValue(), 0.9f, 1e-5f) << "a held button stops the wheel";

    // A trackpad roll worth less than a step keeps the gesture open: it counts as a step for the
    // hold.
    auto& state = entry.getCoalescer().getState();
    const auto rolledMs = juce::Time::getMillisecondCounter();
    // Moves the last step into the past, so the check below can pass only if the small roll itself
    // renews the time. The earlier steps might otherwise have fallen in the same millisecond.
    state.lastStepMs = rolledMs - 390;
    entry.mouseWheelMove (mouseEventOn (entry, inside, {}, inside, nextTime()), wheelDelta (0.05f, true));
    EXPECT_GE (state.lastStepMs, rolledMs);
    // One begin covers the two values 1.0 and 0.9. The repeated event, the held button and the
    // small roll add no letters.
    EXPECT_EQ (log.heard(), "bvv");

    entry.closeGestureAndRepaint();
    EXPECT_EQ (log.heard(), "bvve");

    type ("2");
    entry.mouseWheelMove (mouseEventOn (entry, inside, {}, inside, nextTime()), wheelDelta (0.42f, false));
    // Still 0.9: the typed 2 was not committed, and the wheel neither steps the value nor commits
    // the text.
    EXPECT_NEAR (gainValue(), 0.9f, 1e-5f) << "no wheel while editing";
}

TEST_F (ParameterValueEntryTest, AClickAfterAKeyPressClosesTheStepGestureFirst)
{
    // The click comes 200 ms after the press, while the step gesture is open.
    ASSERT_TRUE (vlk::test::onTime (
        [&]
        {
            // Closing any open step gesture and resetting the log lets this body run again from
            // the same start.
            entry.closeGestureAndRepaint();
            startAt (0.0f);
            EXPECT_TRUE (entry.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
            const auto pressedMs = juce::Time::getMillisecondCounter();
            vlk::test::pumpFor (200);
            // Reports whether the click will still come while the gesture is open. A slow pump can
            // overrun its 200 ms, and the checks below would then find the gesture already ended.
            return juce::Time::getMillisecondCounter() - pressedMs < 390;
        }));
    EXPECT_NEAR (gainValue(), 0.5f, 1e-5f);
    ASSERT_EQ (log.heard(), "bv");

    entry.mouseDown (mouseEventOn (entry, inside, left, inside, nextTime()));
    EXPECT_EQ (log.heard(), "bve");
    EXPECT_TRUE (entry.isEditing());
    // One run for the key press and one for the click that opened the editor.
    EXPECT_EQ (hookRuns, 2);
}

TEST_F (ParameterValueEntryTest, RefusedOrDisabledEntriesTakeNoInput)
{
    // Each gate is a function that closes the entry on true and opens it again on false, so the
    // same inputs run against both kinds of refusal.
    const std::vector<std::pair<const char*, std::function<void (bool)>>> gates {
        { "allowEdit refuses", [&] (bool closed) { entry.allowEdit = [closed] { return ! closed; }; } },
        { "disabled", [&] (bool closed) { entry.setEnabled (! closed); } },
    };
    for (const auto& [what, close] : gates)
    {
        startAt (5.0f);
        close (true);
        entry.mouseDown (mouseEventOn (entry, inside, left, inside, nextTime()));
        entry.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        entry.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
        entry.mouseWheelMove (mouseEventOn (entry, inside, {}, inside, nextTime()), wheelDelta (0.42f, false));
        // The reset click is tried as well, and because the value is 5 and not the default, a
        // reset that got through would show in the log.
        entry.mouseDown (mouseEventOn (entry, inside, left | ctrl, inside, nextTime()));
        EXPECT_FALSE (entry.isEditing()) << what;
        EXPECT_EQ (log.heard(), "") << what;
        EXPECT_EQ (hookRuns, 0) << what;
        close (false);
    }

    // Refused while typing: leaving the box keeps the edit; disabling drops it and its error.
    type ("9");
    // The refusal starts after the editor has opened. Losing the focus would normally end the
    // edit, but while edits are refused the typed 9 stays in the box.
    entry.allowEdit = [] { return false; };
    entry.getEditor().onFocusLost();
    EXPECT_TRUE (entry.isEditing());
    // An empty allowEdit refuses nothing, so the commit below fails only because 99 lies above the
    // maximum of 24.
    entry.allowEdit = nullptr;
    entry.getEditor().setText ("99", false);
    EXPECT_FALSE (entry.commitEdit());
    EXPECT_TRUE (entry.isShowingError());
    entry.setEnabled (false);
    EXPECT_FALSE (entry.isEditing());
    EXPECT_FALSE (entry.isShowingError());
    EXPECT_EQ (log.heard(), "");
}

// The hook may rebuild the panel, deleting the entry.
TEST_F (ParameterValueEntryTest, AHookThatDeletesTheEntryStopsThere)
{
    // One action for each way into a gesture: opening the editor, resetting, stepping by key and
    // stepping by wheel. Starting from 3, the last three would change the value if they went on
    // after the hook.
    const std::vector<std::pair<const char*, std::function<void (ParameterValueEntry&)>>> actions {
        { "click", [&] (auto& e) { e.mouseDown (mouseEventOn (e, inside, left, inside, nextTime())); } },
        { "reset click", [&] (auto& e) { e.mouseDown (mouseEventOn (e, inside, left | ctrl, inside, nextTime())); } },
        { "arrow key", [] (auto& e) { e.keyPressed (juce::KeyPress (juce::KeyPress::downKey)); } },
        { "wheel", [&] (auto& e)
          { e.mouseWheelMove (mouseEventOn (e, inside, {}, inside, nextTime()), wheelDelta (0.42f, false)); } },
    };
    for (const auto& [what, action] : actions)
    {
        startAt (3.0f);
        auto owned = std::make_unique<ParameterValueEntry> (gain, "Gain", "", nullptr);
        owned->setFeel (trimFeel());
        // Destroys the entry while its own handler is still on the stack. Once the hook returns,
        // that handler must touch no member and start no gesture, hence the empty log.
        owned->onBeforeGesture = [&] { owned.reset(); };
        action (*owned);
        EXPECT_EQ (owned, nullptr) << what;
        EXPECT_EQ (log.heard(), "") << what;
    }

    // A host that deletes the entry inside the begin still gets the end.
    startAt (3.0f);
    auto owned = std::make_unique<ParameterValueEntry> (gain, "Gain", "", nullptr);
    owned->mouseDown (mouseEventOn (*owned, inside, left, inside, nextTime()));
    owned->getEditor().setText ("4", false);
    // The deletion now comes from the host's listener, after the begin has gone out but before the
    // value. The expected "be" means the gesture is closed while the 4 is never written.
    log.onBegin = [&] { owned.reset(); };
    EXPECT_TRUE (owned->commitEdit());
    // The hook refers to a local of this test, while the log belongs to the fixture and lives
    // longer.
    log.onBegin = nullptr;
    EXPECT_EQ (owned, nullptr);
    EXPECT_EQ (log.heard(), "be");
}

// The panel's own value texts on a real trim parameter.
TEST (ParameterValueEntryOnInGain, RejectsTextsOutsideTheRangeAndSnapsToTheStep)
{
    // The order of these locals matters: the framework is flushed, then started, and only then is
    // the processor with its timers built. They are destroyed in reverse, so the entry goes before
    // its parameter.
    const vlk::test::FreshMessageThread fresh;
    const juce::ScopedJuceInitialiser_GUI gui;
    VelkorAudioProcessor processor;
    auto& inGain = *processor.apvts.getParameter ("inGain");
    HostLog log (inGain);
    ParameterValueEntry entry (inGain, "Input Gain", "Input trim.", nullptr);
    entry.setValueTextFunctions ([&inGain] (float v) { return vlk::hw::formatExact (inGain, v); },
                                 [] (const juce::String& text) { return vlk::hw::parseExact ("inGain", text); });
    entry.setBounds (0, 0, 180, 44);
    const juce::Rectangle<int> mark (180 - 9 - 14, 4, 14, 14); // the caption row's right end

    entry.beginEdit();
    EXPECT_EQ (entry.getEditor().getText(), "0.00 DB");
    // 30 is above the range's 24 dB, and it is refused instead of being clamped: the editor stays
    // open and the limits appear as tooltip and description.
    entry.getEditor().setText ("30", false);
    EXPECT_FALSE (entry.commitEdit());
    EXPECT_TRUE (entry.isEditing());
    EXPECT_TRUE (entry.isShowingError());
    const juce::String message ("Invalid value. Enter -24.00 DB to 24.00 DB");
    EXPECT_EQ (entry.getEditor().getTooltip(), message);
    EXPECT_EQ (entry.getDescription(), message);
    // The mark must exceed 0.35 when shown and stay under 0.2 when hidden. The gap keeps small
    // drawing differences from deciding the result.
    EXPECT_GT (brightest (render (entry), mark), 0.35f) << "the error mark";
    EXPECT_GT (redBorderPixels (render (entry)), 100) << "the error outline";

    EXPECT_TRUE (entry.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (entry.isEditing());
    EXPECT_FALSE (entry.isShowingError());
    EXPECT_EQ (entry.getEditor().getTooltip(), "Input trim.");
    EXPECT_LT (brightest (render (entry), mark), 0.2f);
    EXPECT_EQ (redBorderPixels (render (entry)), 0);
    EXPECT_EQ (entry.textForValue (entry.getCurrentValue()), "0.00 DB");

    // Changing a rejected text clears the mark at once.
    entry.beginEdit();
    entry.getEditor().setText ("-25", false);
    EXPECT_FALSE (entry.commitEdit());
    // This time the editor is told to announce the change, which is what clears the error. The
    // notice may come later, so the test pumps messages before it checks.
    entry.getEditor().setText ("-2", true);
    ASSERT_TRUE (vlk::test::pumpUntil ([&] { return ! entry.isShowingError(); }, 2000));
    entry.cancelEdit();
    // Two refused texts, an Escape and a cancel have produced no host event at all.
    EXPECT_EQ (log.heard(), "");

    entry.beginEdit();
    entry.getEditor().setText ("3.456 dB", false);
    EXPECT_TRUE (entry.commitEdit());
    EXPECT_EQ (log.heard(), "bve");
    EXPECT_NEAR (inGain.convertFrom0to1 (inGain.getValue()), 3.46f, 1e-5f);
    EXPECT_EQ (entry.textForValue (entry.getCurrentValue()), "3.46 DB");
}

namespace
{
// The entry at (10, 10) in a window on the display, beside a part that takes the focus, driven
// through the window's peer as the platform would. Needs a display: scripts/with-display.sh gives
// one. The editor's Return and focus loss arrive as posted messages, as they do for a user.
class ParameterValueEntryWindow : public ParameterValueEntryTest
{
protected:
    ParameterValueEntryWindow()
    {
        window.setSize (300, 80);
        elsewhere.setWantsKeyboardFocus (true);
        elsewhere.setBounds (200, 0, 100, 80);
        window.addAndMakeVisible (elsewhere);
        entry.setBounds (10, 10, 160, 44);
        window.addAndMakeVisible (entry);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        // The peer exists only once the window is on the desktop, so this must come after
        // addToDesktop. The tests check it for null themselves.
        peer = window.getPeer();
    }

    // The entry belongs to the base fixture and outlives the window, so it is detached before the
    // window goes.
    ~ParameterValueEntryWindow() override
    {
        window.removeChildComponent (&entry);
        window.removeFromDesktop();
    }

    // `clicks` presses 50 ms apart at one point, as one multiple click; the next click comes a
    // second later.
    void click (juce::Point<float> where, int clicks = 1)
    {
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        clickTime += 1000;
        for (int i = 0; i < clicks; ++i)
        {
            // Times are made up, not measured: with two clicks the presses fall at t and t + 50
            // and the releases at t + 20 and t + 70, however slowly the test runs.
            peer->handleMouseEvent (mouse, where, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, clickTime);
            peer->handleMouseEvent (mouse, where, {}, 0.0f, 0.0f, clickTime + 20);
            clickTime += 50;
        }
    }

    void typeKeys (const juce::String& text)
    {
        for (auto c : text)
            peer->handleKeyPress (c, c);
    }

    // Return in the editor, and the wait for the posted commit.
    bool pressReturn()
    {
        peer->handleKeyPress (juce::KeyPress::returnKey, 0);
        // False means the editor was still open after two seconds, which is also what a refused
        // text would give.
        return vlk::test::pumpUntil ([&] { return ! entry.isEditing(); }, 2000);
    }

    juce::Component window, elsewhere;
    juce::ComponentPeer* peer = nullptr;
    const widgets::PrivateKeyboardFocus privateFocus;
    juce::int64 clickTime = juce::Time::currentTimeMillis();
};
} // namespace

TEST_F (ParameterValueEntryWindow, TypingCommitsOnReturnAndLeavingDropsAnInvalidText)
{
    ASSERT_NE (peer, nullptr);
    startAt (0.0f);

    // The entry sits at (10, 10), so this window point is (70, 30) inside it.
    click ({ 80.0f, 40.0f });
    ASSERT_TRUE (entry.isEditing());
    ASSERT_TRUE (entry.getEditor().hasKeyboardFocus (false));
    typeKeys ("-7.5"); // replaces the selected text
    ASSERT_TRUE (pressReturn());
    EXPECT_NEAR (gainValue(), -7.5f, 1e-5f);
    EXPECT_EQ (log.heard(), "bve");
    EXPECT_TRUE (entry.hasKeyboardFocus (false)) << "the keys step the value again";

    click ({ 80.0f, 40.0f });
    ASSERT_TRUE (entry.isEditing());
    typeKeys ("99");
    // This point lies in the neighbouring part, which starts at x 200 and takes the focus. Unlike
    // Return, which keeps a refused text open, leaving the box drops the 99.
    click ({ 250.0f, 40.0f });
    ASSERT_TRUE (vlk::test::pumpUntil ([&] { return ! entry.isEditing(); }, 2000));
    EXPECT_FALSE (entry.isShowingError());
    EXPECT_NEAR (gainValue(), -7.5f, 1e-5f);
    EXPECT_EQ (log.heard(), "bve");
}

// A double or triple click opens the box with the whole value selected, as a click does, wherever
// its presses land: on the text's sign, digits or decimals, or on the margin around the open
// editor (which would otherwise take the focus from it and close the box). What is typed then
// replaces the value.
TEST_F (ParameterValueEntryWindow, AMultipleClickLeavesTheWholeValueSelected)
{
    ASSERT_NE (peer, nullptr);
    // The editor spans x 15 to 165 and y 28 to 51 of the window, its text "-1.50" from about x 19.
    struct Case
    {
        const char* what;
        juce::Point<float> at;
        int clicks;
    };
    // The margin case at x 12 hits the entry, which starts at x 10, but misses the editor, which
    // starts at x 15.
    const Case cases[] {
        { "a double click on the sign", { 20.0f, 40.0f }, 2 },
        { "a double click on the whole number", { 27.0f, 40.0f }, 2 },
        { "a double click on the decimals", { 45.0f, 40.0f }, 2 },
        { "a double click past the text", { 120.0f, 40.0f }, 2 },
        { "a triple click on the decimals", { 45.0f, 40.0f }, 3 },
        { "a double click on the margin", { 12.0f, 40.0f }, 2 },
    };
    for (const auto& c : cases)
    {
        startAt (-1.5f);
        click (c.at, c.clicks);
        ASSERT_TRUE (entry.isEditing()) << c.what;
        const auto& editor = entry.getEditor();
        EXPECT_EQ (editor.getHighlightedRegion(), juce::Range<int> (0, editor.getTotalNumChars())) << c.what;
        // A partial selection would show here: with only the "1" of "-1.50" selected, typing 7
        // would give -7.50 and not 7.
        typeKeys ("7");
        ASSERT_TRUE (pressReturn()) << c.what;
        EXPECT_NEAR (gainValue(), 7.0f, 1e-5f) << c.what;
        EXPECT_EQ (log.heard(), "bve") << c.what;
    }
}

TEST_F (ParameterValueEntryTest, DrawsItsNormalEditingAndErrorStates)
{
    // Wider than the fixture's 160, so the rectangles below, the editor bounds and the mark are
    // all worked out for a width of 180.
    entry.setBounds (0, 0, 180, 44);
    startAt (-3.5f);
    const auto valueArea = juce::Rectangle<int> (9, 18, 162, 22);
    const auto mark = juce::Rectangle<int> (180 - 9 - 14, 4, 14, 14);

    const auto normal = render (entry);
    EXPECT_GT (brightPixels (normal, valueArea), 20) << "the value text";
    EXPECT_LT (brightest (normal, mark), 0.2f);
    EXPECT_EQ (redBorderPixels (normal), 0);
    EXPECT_FALSE (entry.getEditor().isVisible());

    entry.beginEdit();
    // The editor spans y 18 to 41, which leaves the top 18 pixels to the caption and the mark.
    EXPECT_EQ (entry.getEditor().getBounds(), juce::Rectangle<int> (5, 18, 170, 23)) << "under the caption";
    const auto editing = render (entry);
    EXPECT_GT (brightPixels (editing, valueArea), 20) << "the editor's text";

    entry.getEditor().setText ("abc", false);
    EXPECT_FALSE (entry.commitEdit());
    const auto error = render (entry);
    EXPECT_GT (brightest (error, mark), 0.35f) << "the error mark";
    EXPECT_GT (redBorderPixels (error), 100);

    // Without a caption the mark takes room from the editor instead.
    entry.setShowLabel (false);
    // The editor now starts at y 3 in place of 18, and gives up 16 pixels of its width for the
    // mark.
    EXPECT_EQ (entry.getEditor().getBounds(), juce::Rectangle<int> (5, 3, 170 - 16, 38));
    entry.setShowLabel (true);

    // One sheet, twice the size, for a look: normal, editing, error, and error without a caption
    // from top to bottom.
    const float scale = 2.0f;
    std::vector<juce::Image> parts;
    entry.cancelEdit();
    parts.push_back (render (entry, scale));
    entry.beginEdit();
    parts.push_back (render (entry, scale));
    entry.getEditor().setText ("abc", false);
    // The result is ignored because this commit is only there to be refused and bring up the error
    // state.
    entry.commitEdit();
    parts.push_back (render (entry, scale));
    entry.setShowLabel (false);
    entry.setSize (180, 28);
    parts.push_back (render (entry, scale));
    // Three parts of 44 by 180 and one of 28 by 180, all at twice the size, make a sheet 360 wide
    // and 3 * 88 + 56 = 320 high.
    juce::Image sheet (juce::Image::ARGB, parts.front().getWidth(),
                       3 * parts.front().getHeight() + parts.back().getHeight(), true);
    {
        // The inner scope ends the graphics context before the sheet is written out, so all
        // drawing is finished by then.
        juce::Graphics g (sheet);
        int y = 0;
        for (const auto& part : parts)
        {
            g.drawImageAt (part, 0, y);
            y += part.getHeight();
        }
    }
    EXPECT_TRUE (vlk::test::writePng (sheet, vlk::test::pictureFile ("value-entry-states.png")));
}
