/*
 * Checks how key presses and modifiers become the words shown to the user, and how rows are
 * collected in a set. The labels are compared as exact strings. The rows are added through both
 * forms of add, one deriving its label from the key and one taking the label as given, and then
 * read back in order.
 */
#include "shared/toolkit/ShortcutSet.h"

#include <gtest/gtest.h>

namespace
{
using juce::KeyPress;
using juce::ModifierKeys;

struct LabelCase
{
    KeyPress key;
    const char* label;
};
} // namespace

TEST (ShortcutSet, KeyLabelsNameTheModifiersAndTheKey)
{
    // A printable text character wins over the key code, so '/' typed as '?' reads "SHIFT ?", and
    // letters are put in upper case. Space and return carry text characters too but get words.
    // Ctrl and command are one flag here, so 'x' with both shows a single CTRL.
    const LabelCase cases[] = {
        { KeyPress ('b', ModifierKeys::shiftModifier, 'B'), "SHIFT B" },
        { KeyPress ('v', {}, 'v'), "V" },
        { KeyPress ('B'), "B" }, // a key code without a text character
        { KeyPress ('[', {}, '['), "[" },
        { KeyPress (KeyPress::spaceKey, {}, ' '), "SPACE" },
        { KeyPress (KeyPress::escapeKey), "ESC" },
        { KeyPress (KeyPress::returnKey, {}, '\r'), "ENTER" },
        { KeyPress (KeyPress::tabKey), "TAB" },
        { KeyPress (KeyPress::backspaceKey), "DELETE" },
        { KeyPress (KeyPress::deleteKey), "DELETE" },
        { KeyPress (KeyPress::upKey, ModifierKeys::commandModifier, 0), "CTRL UP" },
        { KeyPress (KeyPress::downKey), "DOWN" },
        { KeyPress (KeyPress::leftKey), "LEFT" },
        { KeyPress (KeyPress::rightKey, ModifierKeys::altModifier | ModifierKeys::shiftModifier, 0),
          "ALT SHIFT RIGHT" },
        { KeyPress ('x', ModifierKeys::ctrlModifier | ModifierKeys::commandModifier, 0), "CTRL X" },
        { KeyPress (KeyPress::F1Key, ModifierKeys::shiftModifier, 0), "SHIFT F1" },
        { KeyPress ('/', ModifierKeys::shiftModifier, '?'), "SHIFT ?" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (trelo4::ui::ShortcutSet::keyLabel (c.key), juce::String (c.label)) << c.label;
}

TEST (ShortcutSet, ModifierWordsSpellTheHostGestureLabels)
{
    using trelo4::ui::ShortcutSet;
    // Fine drag and reset click: Shift and Cmd in most hosts, Cmd and Alt in the one host that
    // swaps them. Cmd is the control key on this platform.
    EXPECT_EQ (ShortcutSet::modifierLabel (ModifierKeys::shiftModifier) + " + drag", "SHIFT + drag");
    EXPECT_EQ (ShortcutSet::modifierLabel (ModifierKeys::commandModifier) + " + click", "CTRL + click");
    EXPECT_EQ (ShortcutSet::modifierLabel (ModifierKeys::commandModifier) + " + drag", "CTRL + drag");
    EXPECT_EQ (ShortcutSet::modifierLabel (ModifierKeys::altModifier) + " + click", "ALT + click");
    // A mouse button is a modifier flag too, but it has no word and gives an empty label.
    EXPECT_EQ (ShortcutSet::modifierLabel (ModifierKeys::leftButtonModifier), "");
}

TEST (ShortcutSet, RowsKeepTheirGroupKeysAndAction)
{
    trelo4::ui::ShortcutSet set;
    int toggles = 0;
    // add stamps each row with the group set at that moment, so the group must be assigned before
    // its rows.
    set.group = "CONTROLS";
    set.add ({}, "SHIFT + drag", "Fine adjust", nullptr);
    set.group = "MAIN";
    set.add (KeyPress ('b', {}, 'b'), "Toggle BYPASS", [&toggles] { ++toggles; })
        .add ({ KeyPress ('['), KeyPress (']') }, "[ ]", "Presets", [] {});

    ASSERT_EQ (set.rows.size(), 3u);
    const auto& info = set.rows[0];
    EXPECT_EQ (info.group, "CONTROLS");
    EXPECT_EQ (info.keyLabel, "SHIFT + drag");
    EXPECT_TRUE (info.keys.isEmpty());
    // A null action leaves the row's function empty, so it must be tested before it is called.
    EXPECT_FALSE (info.action);

    // A copied row keeps a working action: the lambda holds toggles by reference, so calling the
    // copy still raises the counter.
    auto copy = set.rows[1];
    EXPECT_EQ (copy.group, "MAIN");
    EXPECT_EQ (copy.keyLabel, "B");
    EXPECT_EQ (copy.description, "Toggle BYPASS");
    ASSERT_EQ (copy.keys.size(), 1);
    EXPECT_EQ (copy.keys[0], KeyPress ('b', {}, 'b'));
    copy.action();
    EXPECT_EQ (toggles, 1);

    // Two keys can share one row, and the label is then the given text.
    EXPECT_EQ (set.rows[2].keys.size(), 2);
    EXPECT_EQ (set.rows[2].keyLabel, "[ ]");
}
