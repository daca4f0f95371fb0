#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace trelo4::ui
{
// One table of a product's keyboard shortcuts and gesture hints: the owner's key handling runs
// the rows' actions and the shortcut sheet lists the same rows. Message thread only.
struct ShortcutSet
{
    struct Row
    {
        juce::String keyLabel; // words separated by single spaces, e.g. "SHIFT B"
        juce::String description;
        juce::String group;               // the set's group when the row was added
        juce::Array<juce::KeyPress> keys; // empty for an information row
        std::function<void()> action;     // empty for an information row
    };

    // A row for one key press, labelled from the key (keyLabel below).
    ShortcutSet& add (const juce::KeyPress& key, const juce::String& description, std::function<void()> action);

    // A row with exactly these values; information rows give no keys and no action.
    ShortcutSet& add (const juce::Array<juce::KeyPress>& keys, const juce::String& label,
                      const juce::String& description, std::function<void()> action);

    // The modifier words in the order CMD, CTRL, ALT, SHIFT. Where the command key is the
    // control key (everywhere but macOS) it is written once, as CTRL.
    static juce::String modifierLabel (juce::ModifierKeys modifiers);

    // The modifier words followed by the key's word: "SHIFT B", "V", "[", "CTRL UP".
    static juce::String keyLabel (const juce::KeyPress& key);

    juce::String group; // rows added from now on belong to this group
    std::vector<Row> rows;
};
} // namespace trelo4::ui
