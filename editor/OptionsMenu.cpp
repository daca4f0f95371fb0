// The header's OPTIONS menu: the toolkit's interface preferences, reduced visual effects and the
// keyboard shortcut sheet.
#include "editor/PluginEditor.h"

juce::PopupMenu VelkorAudioProcessorEditor::makeOptionsMenu()
{
    // A picked item runs after the menu has closed, possibly after the editor has gone.
    juce::Component::SafePointer<VelkorAudioProcessorEditor> safe (this);
    juce::PopupMenu menu;
    menu.addSectionHeader ("OPTIONS");
    tooltips.addOptionsSection (menu, true);
    tooltips.addReduceEffectsOption (menu,
                                     [safe] (bool reduced)
                                     {
                                         if (safe != nullptr)
                                             safe->setReducedVisualEffects (reduced);
                                     });
    tooltips.addShortcutsItem (menu,
                               [safe]
                               {
                                   if (safe != nullptr)
                                       safe->showShortcutSheet();
                               });
    return menu;
}

void VelkorAudioProcessorEditor::showOptionsMenu()
{
    // Aimed at the button's place on the canvas, inside the editor; no result callback.
    const auto button = content.localAreaToGlobal (vlk::ui::canvasLayout().optionsButton);
    makeOptionsMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetScreenArea (button).withParentComponent (this).withMinimumWidth (160));
}

void VelkorAudioProcessorEditor::showShortcutSheet()
{
    trelo4::ui::ShortcutSheet::show (*this, shortcutSheet, shortcuts);
}
