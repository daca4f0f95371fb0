// The editor's rows of the shortcut sheet: their order, groups and labels in this host and in
// the one whose modifiers differ; and its keys on a real processor, heard from the host's side:
// each key's action in one gesture, exact modifiers, the station digits, the sheet that takes only
// Escape, and an open value box that keeps every key (through the window, as a user types).
#include "editor/EditorShortcuts.h"
#include "PrivateKeyboardFocus.h"
#include "editor/ComponentIds.h"
#include "editor/PluginEditor.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"
#include "support/MessagePump.h"
#include "ui/ComponentLookup.h"
#include "ui/WidgetHarness.h"

#include <gtest/gtest.h>

namespace ids = vlk::ui::ids;

namespace
{
// One expected line of the sheet. The row at the same index is compared with it field by field, so
// a row's place in the table is tested as much as its words.
struct RowCase
{
    const char* group;
    const char* label;
    const char* description;
    bool keyed; // a key triggers it and it has an action
};

// The order counts: entry i is checked against the sheet's row i. A false `keyed` does not mean
// that the key does nothing. "1 to 8", "?" and "ESC" have rows with no key and no action, yet the
// tests below show the editor answering those keys.
const RowCase kEditorRows[] = {
    { "CONTROLS", "Drag", "Adjust", false },
    { "CONTROLS", "SHIFT + drag", "Fine adjust, 10x finer", false },
    { "CONTROLS", "Wheel", "Step on the parameter grid", false },
    { "CONTROLS", "SHIFT + wheel", "Fine steps", false },
    { "CONTROLS", "Double-click", "Reset to default; value box: type an exact value", false },
    { "CONTROLS", "CTRL + click", "Reset to default", false },
    { "CONTROLS", "ARROWS", "Nudge one grid step; SHIFT = fine", false },
    { "VELKOR", "V", "Switch PLAY / DESIGN", true },
    { "VELKOR", "B", "Toggle BYPASS", true },
    { "VELKOR", "M", "Toggle MATCH A/B", true },
    { "VELKOR", "T", "Switch TRACK / MIX", true },
    { "VELKOR", "1 to 8", "Select a station; from Play it opens Design", false },
    { "VELKOR", "[", "Previous preset", true },
    { "VELKOR", "]", "Next preset", true },
    { "VELKOR", "O", "Browse for a reference", true },
    { "VELKOR", "L", "LEARN the take (start / cancel)", true },
    { "VELKOR", "?", "Open this shortcut sheet", false },
    { "VELKOR", "ESC", "Close the sheet", false },
    { "VELKOR GESTURES", "Click a stage tile", "Select that station (Design view)", false },
    { "VELKOR GESTURES", "Double-click a stage tile", "Bypass that stage (Design view)", false },
    { "VELKOR GESTURES", "Wheel over a soft cell", "Step its value; SHIFT = fine", false },
    { "VELKOR GESTURES", "Click a note key", "Allow or remove that target note (TUNE)", false },
    { "VELKOR GESTURES", "Drop a file on the dock", "Load it as the reference", false },
    { "VELKOR GESTURES", "Click the REF card", "Collapse or expand the reasoning", false },
};

// Googletest builds a new fixture for each test, so each starts from a fresh processor. The tests
// count on that state: PLAY view, station TUNE and the preset "Default".
class EditorShortcuts : public ::testing::Test
{
protected:
    // Declared first because members are built in order and destroyed in reverse: JUCE is running
    // before the processor is made and until after it is gone.
    juce::ScopedJuceInitialiser_GUI gui;
    widgets::PrivateKeyboardFocus privateFocus;
    // The editors hold a reference to this processor, so they must die first. They do, as locals
    // of a test or as a member of the derived fixture.
    VelkorAudioProcessor processor;
};
} // namespace

TEST_F (EditorShortcuts, TheRowsInTheirOrderAndGroups)
{
    // As the sheet lists them: it lists the rows that drive the keys.
    VelkorAudioProcessorEditor editor (processor);
    // The sheet has to be opened before it is looked up: an editor that was never asked for it has
    // no such component.
    editor.showShortcutSheet();
    const auto& rows = vlk::test::byId<trelo4::ui::ShortcutSheet> (editor, ids::kShortcutSheet).list.rows;
    // An assertion that stops the test, because the loop indexes the expected table by the sheet's
    // row number and a longer sheet would read past its end.
    ASSERT_EQ (rows.size(), std::size (kEditorRows));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& expected = kEditorRows[i];
        EXPECT_EQ (rows[i].group, expected.group) << i;
        EXPECT_EQ (rows[i].keyLabel, expected.label) << i;
        EXPECT_EQ (rows[i].description, expected.description) << i;
        // Checked in both directions: a keyed row without an action fails, and so does a
        // descriptive row that has gained one.
        EXPECT_EQ (rows[i].action != nullptr, expected.keyed) << expected.label;
        if (expected.keyed)
        {
            // One key without modifiers: the sheet's label is built from it.
            ASSERT_EQ (rows[i].keys.size(), 1) << expected.label;
            EXPECT_EQ (rows[i].keys[0].getModifiers(), juce::ModifierKeys());
        }
        else
        {
            // A row without an action must not claim a key either, so "1 to 8" or "Drag" is text
            // for the reader and triggers nothing through the row.
            EXPECT_TRUE (rows[i].keys.isEmpty()) << expected.label;
        }
    }
}

// Needs no editor, processor or fixture: the rows go straight into a set, and the kind of host is
// passed in, so one run covers both.
TEST (EditorShortcutRows, TheControlRowsNameTheHostsModifiers)
{
    const struct
    {
        bool proTools;
        // The labels expected of rows 1 and 5. CTRL changes its meaning between the hosts: it
        // resets when `proTools` is false, and gives fine adjustment when it is true, where ALT
        // resets.
        const char *fine, *reset;
    } cases[] = { { false, "SHIFT + drag", "CTRL + click" }, { true, "CTRL + drag", "ALT + click" } };
    for (const auto& c : cases)
    {
        // A new set for each case, so the count of seven covers the rows of this one call.
        trelo4::ui::ShortcutSet set;
        vlk::ui::addControlRows (set, trelo4::ui::modifiersForHost (c.proTools));
        ASSERT_EQ (set.rows.size(), 7u);
        EXPECT_EQ (set.rows[1].keyLabel, c.fine) << c.proTools;
        EXPECT_EQ (set.rows[5].keyLabel, c.reset) << c.proTools;
    }
}

TEST_F (EditorShortcuts, EachKeyActsInOneGesture)
{
    VelkorAudioProcessorEditor editor (processor);
    // Made after the editor, so nothing the editor does while it is being built is counted.
    vlk::test::HostLog log (processor);

    const struct
    {
        char key;
        const char* id;
    } switches[] = { { 'b', "bypass" }, { 'm', "gmBypass" }, { 't', "mode" } };
    // Each key is pressed twice, once to flip its parameter and once to put it back, so no switch
    // leaves a changed state to the next.
    for (const auto& s : switches)
    {
        auto* parameter = processor.apvts.getParameter (s.id);
        const float before = parameter->getValue();
        EXPECT_TRUE (editor.keyPressed (juce::KeyPress (s.key))) << s.key;
        // The expected value comes from the one read before the press, so the test holds whatever
        // the default is: from 0 it expects 1, from 1 it expects 0.
        EXPECT_EQ (parameter->getValue(), before > 0.5f ? 0.0f : 1.0f) << s.id;
        EXPECT_EQ (log.count (s.id, 'b'), 1) << s.id;
        EXPECT_EQ (log.count (s.id, 'e'), 1) << s.id;
        EXPECT_TRUE (editor.keyPressed (juce::KeyPress (s.key))) << s.key;
        EXPECT_EQ (parameter->getValue(), before) << s.id;
    }
    // Three switches pressed twice make 6 gestures. A key that also moved another parameter would
    // push the total to 7 or more.
    EXPECT_EQ (log.total ('b'), 6) << "nothing else moved";
    EXPECT_EQ (log.total ('e'), 6);

    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('v')));
    EXPECT_TRUE (editor.isDesignView());
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('v')));
    EXPECT_FALSE (editor.isDesignView());
    EXPECT_EQ (log.total ('b'), 6) << "the view is no parameter";
}

TEST_F (EditorShortcuts, ModifiersMustMatchExactlyAndLetterCodesInEitherCase)
{
    VelkorAudioProcessorEditor editor (processor);
    vlk::test::HostLog log (processor);
    auto* bypass = processor.apvts.getParameter ("bypass");
    const auto none = juce::ModifierKeys();
    // A KeyPress takes a key code, modifiers and a text character. A character of 0 matches any
    // other, so the case with code 'B' and 0 depends on the code and modifiers alone.
    const struct
    {
        juce::KeyPress key;
        bool toggles;
    } cases[] = {
        { juce::KeyPress ('b', juce::ModifierKeys::shiftModifier, 'B'), false },
        { juce::KeyPress ('b', juce::ModifierKeys::commandModifier, 0), false },
        { juce::KeyPress ('b', juce::ModifierKeys::altModifier, 'b'), false },
        { juce::KeyPress ('B', none, 0), true }, // a code below 256 compares lower-cased
        { juce::KeyPress ('b', none, 'b'), true },
        { juce::KeyPress ('n', none, 'n'), false }, // no row
    };
    for (const auto& c : cases)
    {
        // Read again for each case because the flips carry over: the two toggling cases run one
        // after the other, and the second starts from the value the first left.
        const float before = bypass->getValue();
        const int gestures = log.total ('b');
        // The returned value matters as much as the parameter: false says the key was not used,
        // which leaves it for the host.
        EXPECT_EQ (editor.keyPressed (c.key), c.toggles) << c.key.getTextDescription();
        EXPECT_EQ (bypass->getValue() != before, c.toggles) << c.key.getTextDescription();
        EXPECT_EQ (log.total ('b') - gestures, c.toggles ? 1 : 0) << c.key.getTextDescription();
    }
}

TEST_F (EditorShortcuts, DigitsSelectAStationAndOpenDesignFromPlay)
{
    VelkorAudioProcessorEditor editor (processor);
    vlk::test::HostLog log (processor);
    auto& screen = vlk::test::byId<vlk::hw::ScreenView> (editor, ids::kScreen);
    using namespace widgets::stations;
    const auto none = juce::ModifierKeys();
    // The steps build on each other with no reset between them. The first four must leave the
    // editor in PLAY on TUNE; the plain '3' then opens DESIGN, and the later digits only change
    // the station.
    const struct
    {
        juce::KeyPress key;
        bool used, design;
        int station;
    } steps[] = {
        // Held modifiers stop a digit; Shift gives another character anyway.
        { juce::KeyPress ('3', juce::ModifierKeys::commandModifier, '3'), false, false, TUNE },
        { juce::KeyPress ('3', juce::ModifierKeys::altModifier, '3'), false, false, TUNE },
        { juce::KeyPress ('1', juce::ModifierKeys::shiftModifier, '!'), false, false, TUNE },
        { juce::KeyPress ('9', none, '9'), false, false, TUNE },
        { juce::KeyPress ('3', none, '3'), true, true, SHAPE },
        { juce::KeyPress ('8', none, '8'), true, true, LEVEL },
        // A mouse button held is no modifier; the keypad's digits carry the same character.
        { juce::KeyPress ('1', widgets::leftButton, '1'), true, true, IN },
        { juce::KeyPress (juce::KeyPress::numberPad5, none, '5'), true, true, COLOR },
    };
    for (const auto& s : steps)
    {
        const auto what = s.key.getTextDescription();
        EXPECT_EQ (editor.keyPressed (s.key), s.used) << what;
        EXPECT_EQ (editor.isDesignView(), s.design) << what;
        EXPECT_EQ (screen.getStation(), s.station) << what;
        // The screen and its stage rail are both asked, so a station change that reaches only one
        // of them fails.
        EXPECT_EQ (screen.getStageRail().getSelected(), s.station) << what;
    }
    // Neither the view nor the station is a parameter, so the host must hear nothing at all, not
    // even a begin without a value.
    EXPECT_TRUE (log.events.empty());
}

TEST_F (EditorShortcuts, TheOpenSheetTakesOnlyEscape)
{
    VelkorAudioProcessorEditor editor (processor);
    vlk::test::HostLog log (processor);
    // Shift is held here, yet the key works, unlike a letter with Shift. Further down a '?'
    // without modifiers opens the sheet too, so both ways of producing the character count.
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('/', juce::ModifierKeys::shiftModifier, '?')));
    auto* sheet = vlk::test::findById<trelo4::ui::ShortcutSheet> (editor, ids::kShortcutSheet);
    ASSERT_NE (sheet, nullptr);
    ASSERT_TRUE (sheet->isVisible());
    int closes = 0;
    sheet->onClose = [&closes] { ++closes; };

    // Each of these is refused for its own reason to be tested: a letter with a row, a digit, the
    // key that opened the sheet, and Escape with Shift, which shows that only a plain Escape
    // closes.
    for (const auto& key : { juce::KeyPress ('b'), juce::KeyPress ('3', {}, '3'), juce::KeyPress ('?', {}, '?'),
                             juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0) })
    {
        EXPECT_FALSE (editor.keyPressed (key)) << key.getTextDescription();
        EXPECT_TRUE (sheet->isVisible()) << key.getTextDescription();
    }
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (sheet->isVisible());
    EXPECT_EQ (closes, 1);
    // The refused keys must leave no trace: '3' would have opened DESIGN on SHAPE, and 'b' would
    // have logged a gesture.
    EXPECT_FALSE (editor.isDesignView());
    EXPECT_EQ (vlk::test::byId<vlk::hw::ScreenView> (editor, ids::kScreen).getStation(), widgets::stations::TUNE);
    EXPECT_TRUE (log.events.empty());

    // Closed, the keys act again; a second '?' shows the same sheet.
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('b')));
    EXPECT_EQ (log.count ("bypass", 'b'), 1);
    // With the sheet hidden there is nothing to close, so Escape is reported as unused.
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('?', {}, '?')));
    EXPECT_EQ (vlk::test::findById<trelo4::ui::ShortcutSheet> (editor, ids::kShortcutSheet), sheet);
    EXPECT_TRUE (sheet->isVisible());
}

TEST_F (EditorShortcuts, BracketsStepThroughTheFactoryPresets)
{
    VelkorAudioProcessorEditor editor (processor);
    const auto& rows = vlk::presets::all();
    // With only two rows the last but one would be row 0, and the final step could not be told
    // from a return to the first preset.
    ASSERT_GT (rows.size(), 2u);
    auto named = [&] (std::size_t row) { return juce::String::fromUTF8 (rows[row].name); };

    // From the fresh "Default", which is no factory row: ']' the first, '[' the last.
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (']')));
    EXPECT_EQ (processor.currentPresetName(), named (0));
    // From row 0 this wraps to the last row; the '[' after it is an ordinary step back, to size -
    // 2.
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('[')));
    EXPECT_EQ (processor.currentPresetName(), named (rows.size() - 1));
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('[')));
    EXPECT_EQ (processor.currentPresetName(), named (rows.size() - 2));
}

TEST_F (EditorShortcuts, OBrowsesForAReferenceAndLTogglesLearn)
{
    VelkorAudioProcessorEditor editor (processor);
    auto& dock = vlk::test::byId<vlk::hw::HwDock> (editor, ids::kDock);
    int browses = 0;
    editor.referenceBrowser = [&browses] { ++browses; };
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('o', juce::ModifierKeys::shiftModifier, 'O')));
    // The count of exactly 1 after this press also proves that the Shift+O before it browsed for
    // nothing.
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('o', {}, 'o')));
    EXPECT_EQ (browses, 1);
    EXPECT_EQ (dock.getChooser(), nullptr) << "no dialog";

    // A capture needs a sample rate to listen at.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    using vlk::analysis::VoiceCapture;
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('l', {}, 'l')));
    EXPECT_EQ (processor.capture().state(), VoiceCapture::listening);
    // No messages are pumped between the key and this check, so the button has to be updated while
    // the key is handled, not by a later timer tick.
    EXPECT_TRUE (dock.getLearnButton().getToggleState()) << "the dock shows it at once";
    // The second press cancels. No audio block has been processed since the first, so the capture
    // cannot have ended by itself.
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('L', {}, 0)));
    EXPECT_EQ (processor.capture().state(), VoiceCapture::idle);
    EXPECT_FALSE (dock.getLearnButton().getToggleState());
    processor.releaseResources();
}

namespace
{
// The editor in a window on the display (scripts/with-display.sh gives one), with keys typed
// through the window's peer: they reach the component with the keyboard focus and climb to its
// parents until one uses them, as they do for a user.
class EditorKeysWindow : public EditorShortcuts
{
protected:
    // addToDesktop gives the editor its peer, which `type` sends the keys through; without it
    // there would be no window to type into.
    EditorKeysWindow()
    {
        editor.setTopLeftPosition (40, 40);
        editor.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor.setVisible (true);
        editor.toFront (true);
        // The window may need the message loop before it shows, and a component can take the
        // keyboard focus only while it is showing.
        vlk::test::pumpUntil ([this] { return editor.isShowing(); }, 3000);
    }
    // A destructor's body runs before the members are destroyed, so the window goes while the
    // editor is still whole.
    ~EditorKeysWindow() override { editor.removeFromDesktop(); }

    // Whether some component used the key.
    bool type (const juce::KeyPress& key) { return editor.getPeer()->handleKeyPress (key); }

    VelkorAudioProcessorEditor editor { processor };
    // Declared after the editor, so it is destroyed first, while the processor it listens to still
    // exists.
    vlk::test::HostLog log { processor };
};
} // namespace

TEST_F (EditorKeysWindow, TheSheetKeepsEscapeAndPassesOtherKeysToTheHost)
{
    ASSERT_TRUE (widgets::takeFocus (editor));
    EXPECT_TRUE (type (juce::KeyPress ('/', juce::ModifierKeys::shiftModifier, '?')));
    auto* sheet = vlk::test::findById<trelo4::ui::ShortcutSheet> (editor, ids::kShortcutSheet);
    ASSERT_NE (sheet, nullptr);
    ASSERT_TRUE (sheet->isVisible());
    // Opening the sheet moves the focus to it, so the keys typed next start there and not at the
    // editor.
    ASSERT_TRUE (sheet->hasKeyboardFocus (false));

    EXPECT_FALSE (type (juce::KeyPress ('b', {}, 'b'))) << "the host gets it";
    EXPECT_TRUE (type (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (sheet->isVisible());
    EXPECT_TRUE (log.events.empty());
    EXPECT_FALSE (editor.isDesignView());

    // The sheet that held the focus is now hidden, so the editor is given it again before the next
    // key.
    ASSERT_TRUE (widgets::takeFocus (editor));
    EXPECT_TRUE (type (juce::KeyPress ('b', {}, 'b')));
    EXPECT_EQ (log.count ("bypass", 'b'), 1);
}

// Without a stand-in the O key starts the dock's file dialog, asynchronously: the test goes on
// and closes it as the user's Cancel would.
TEST_F (EditorKeysWindow, OOpensTheDocksFileDialogWithoutWaitingForIt)
{
    // Finds JUCE's own file dialogs among the top-level windows. The pointers are not owned and
    // are good only while a box is open, so the list is built anew for each check.
    auto dialogs = []
    {
        std::vector<juce::FileChooserDialogBox*> found;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
                found.push_back (box);
        return found;
    };
    auto& dock = vlk::test::byId<vlk::hw::HwDock> (editor, ids::kDock);
    // Nothing is open beforehand, so the single box found later must be the one the key started.
    ASSERT_TRUE (dialogs().empty());
    EXPECT_TRUE (type (juce::KeyPress ('o', {}, 'o')));
    // The chooser exists as soon as the key returns, while its box may appear only once messages
    // run, hence the wait that follows.
    EXPECT_NE (dock.getChooser(), nullptr);
    ASSERT_TRUE (vlk::test::pumpUntil ([&] { return dialogs().size() == 1; }, 3000));
    EXPECT_EQ (dialogs().front()->getName(), "Choose a reference (acapella or full mix)");

    // 0 is the result a cancelled dialog gives. The box closes through the message loop, so the
    // test pumps before it looks at the dock.
    dialogs().front()->exitModalState (0);
    EXPECT_TRUE (vlk::test::pumpUntil ([&] { return dialogs().empty(); }, 3000));
    EXPECT_FALSE (dock.isAwaitingResult()) << "a cancelled dialog hands nothing over";
}

TEST_F (EditorKeysWindow, AnOpenValueBoxKeepsEveryKey)
{
    // The MATCH well of the dock, being typed in (as the deck's wells and the soft cells are).
    auto* well = vlk::test::byId<vlk::hw::HwDock> (editor, ids::kDock).getMatchWell();
    ASSERT_NE (well, nullptr);
    well->beginEdit();
    ASSERT_TRUE (well->isEditing());
    ASSERT_TRUE (widgets::takeFocus (well->getEditor()));
    // Emptied so that the text at the end is just what was typed; false keeps the change from
    // being announced to listeners.
    well->getEditor().setText ({}, false);

    // Each of these characters does something in the editor when no box is open: select a station,
    // switch the view, open the sheet, step the preset.
    for (const char c : { '1', 'v', '?', '[' })
        EXPECT_TRUE (type (juce::KeyPress (c, {}, c))) << c;
    EXPECT_EQ (well->getEditor().getText(), "1v?[");
    // What the box passes on goes to the host, not to the editor's keys.
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('3', {}, '3')));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('b')));
    EXPECT_FALSE (editor.isDesignView());
    EXPECT_EQ (vlk::test::byId<vlk::hw::ScreenView> (editor, ids::kScreen).getStation(), widgets::stations::TUNE);
    EXPECT_EQ (vlk::test::findById<trelo4::ui::ShortcutSheet> (editor, ids::kShortcutSheet), nullptr);
    EXPECT_TRUE (log.events.empty());
    well->cancelEdit();
}
