/*
 * Groups the factory presets by style in a pop-up with the user's section after them, and turns
 * the picked item into a preset change. Only the item id links the two ends: building encodes a
 * factory row in it, showing passes it to the callback, and handling decodes it.
 */
#include "PresetsMenu.h"

#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"
#include "shared/toolkit/MenuLook.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vlk::ui
{
juce::PopupMenu buildPresetsMenu (ostrel::presets::UserPresetMenu& userPresets)
{
    const auto& rows = vlk::presets::all();

    // Styles in the order they first appear; late rows join the submenu of their style.
    std::vector<const char*> categories;
    for (const auto& row : rows)
    {
        // Compares text, not pointers: equal category strings in two rows need not share an
        // address.
        const bool known = std::any_of (categories.begin(), categories.end(),
                                        [&row] (const char* c) { return std::strcmp (c, row.category) == 0; });
        if (! known)
            categories.push_back (row.category);
    }

    juce::PopupMenu menu;
    for (const char* category : categories)
    {
        juce::PopupMenu submenu;
        // The id is the row's index in the whole table plus one, since JUCE returns 0 for a
        // dismissed menu: row 4 gets id 5 even when it comes first in its submenu.
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (std::strcmp (rows[i].category, category) == 0)
                submenu.addItem (static_cast<int> (i) + 1, juce::String::fromUTF8 (rows[i].name));
        menu.addSubMenu (juce::String::fromUTF8 (category), submenu);
    }

    userPresets.addUserSection (menu);
    return menu;
}

void showPresetsMenu (ostrel::presets::UserPresetMenu& userPresets, juce::Component& button, juce::Component& editor,
                      std::function<void (int)> onResult)
{
    const auto options =
        juce::PopupMenu::Options().withTargetComponent (&button).withParentComponent (&editor).withMinimumWidth (
            kPresetsMenuMinimumWidth);
    // The menu can outlast the editor; the SafePointer then reads null and the result is dropped.
    trelo4::ui::showMenuInOpenersLook (buildPresetsMenu (userPresets), options,
                                       [safeEditor = juce::Component::SafePointer<juce::Component> (&editor),
                                        onResult = std::move (onResult)] (int result)
                                       {
                                           if (safeEditor != nullptr && onResult)
                                               onResult (result);
                                       });
}

void handlePresetsMenuResult (int result, juce::Component& editor, VelkorAudioProcessor& processor,
                              ostrel::presets::UserPresetMenu& userPresets,
                              const std::function<void()>& endControlGestures)
{
    const juce::Component::SafePointer<juce::Component> safeEditor (&editor);
    if (result <= 0)
        return;

    // Ending gestures may run code that deletes the editor, and userPresets with it, so the
    // pointer is checked again before either is used.
    if (endControlGestures)
        endControlGestures();
    if (safeEditor == nullptr)
        return;

    // User ids must be sorted out first, because whatever remains is taken as a factory row.
    if (ostrel::presets::menuIds::isUser (result))
    {
        userPresets.handleResult (result);
        return;
    }

    userPresets.clearCurrentName();
    processor.applyFactoryPreset (result - 1);
}
} // namespace vlk::ui
