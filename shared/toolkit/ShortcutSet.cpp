/*
 * Builds the rows of a shortcut table and the texts that name their keys. The single-key add makes
 * its label with keyLabel and passes on to the general add, which appends the row; keyLabel puts
 * the words from modifierLabel before the key's own word. Both adds return the set, so calls can
 * be chained.
 */
#include "shared/toolkit/ShortcutSet.h"

#include <utility>

namespace trelo4::ui
{
namespace
{
    // The word of a named key; the framework's key codes differ between platforms, so they are
    // compared through its constants rather than as numbers.
    juce::String namedKeyWord (int keyCode)
    {
        using K = juce::KeyPress;
        const std::pair<int, const char*> words[] = {
            { K::tabKey, "TAB" },     { K::returnKey, "ENTER" },     { K::escapeKey, "ESC" },
            { K::spaceKey, "SPACE" }, { K::backspaceKey, "DELETE" }, { K::deleteKey, "DELETE" },
            { K::upKey, "UP" },       { K::downKey, "DOWN" },        { K::leftKey, "LEFT" },
            { K::rightKey, "RIGHT" },
        };
        for (const auto& [code, word] : words)
            if (code == keyCode)
                return word;
        return {};
    }
} // namespace

ShortcutSet& ShortcutSet::add (const juce::KeyPress& key, const juce::String& description, std::function<void()> action)
{
    return add (juce::Array<juce::KeyPress> { key }, keyLabel (key), description, std::move (action));
}

ShortcutSet& ShortcutSet::add (const juce::Array<juce::KeyPress>& keys, const juce::String& label,
                               const juce::String& description, std::function<void()> action)
{
    // The group is copied into the row, so it has to be set before adding; changing it later
    // leaves earlier rows as they were.
    rows.push_back ({ label, description, group, keys, std::move (action) });
    return *this;
}

juce::String ShortcutSet::modifierLabel (juce::ModifierKeys modifiers)
{
    // Where both constants are the same flag, isCommandDown is also true for Ctrl, and without
    // this test Ctrl would read "CMD CTRL".
    constexpr bool commandIsCtrl = juce::ModifierKeys::commandModifier == juce::ModifierKeys::ctrlModifier;

    juce::StringArray words;
    if (! commandIsCtrl && modifiers.isCommandDown())
        words.add ("CMD");
    if (modifiers.isCtrlDown())
        words.add ("CTRL");
    if (modifiers.isAltDown())
        words.add ("ALT");
    if (modifiers.isShiftDown())
        words.add ("SHIFT");
    return words.joinIntoString (" ");
}

juce::String ShortcutSet::keyLabel (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const auto character = key.getTextCharacter();

    auto word = namedKeyWord (code);
    if (word.isEmpty())
    {
        // 33 is the first code after the space, so a missing character (0) or a control code falls
        // through to the key code: code 'b' with Ctrl and character 2 gives "B", then "CTRL B".
        if (character >= 33)
            word = juce::String::charToString (character).toUpperCase();
        else if (code >= 33 && code <= 126)
            word = juce::String::charToString ((juce::juce_wchar) code).toUpperCase();
        else // the key alone: its modifiers are already written in front
            word = juce::KeyPress (code).getTextDescription().toUpperCase();
    }

    const auto modifiers = modifierLabel (key.getModifiers());
    return modifiers.isEmpty() ? word : modifiers + " " + word;
}
} // namespace trelo4::ui
