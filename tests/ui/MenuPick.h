#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace vlk::test
{
// Runs the action of the item with this text, as a pop-up menu does once it has closed on a
// pick; fails when there is no such item or it has no action.
inline void pick (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
        {
            ASSERT_TRUE (it.getItem().action != nullptr) << text;
            it.getItem().action();
            return;
        }
    FAIL() << "no item " << text;
}
} // namespace vlk::test
