// The header's OPTIONS menu: the toolkit's interface preferences, reduced visual effects and the
// keyboard shortcut sheet.
#include "editor/PluginEditor.h"

#include "editor/ComponentIds.h"
#include "shared/toolkit/MenuLook.h"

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
    // Under the "..." button, inside the editor; every item acts through its own action.
    trelo4::ui::showMenuInOpenersLook (makeOptionsMenu(), juce::PopupMenu::Options()
                                                              .withTargetComponent (optionsButton)
                                                              .withParentComponent (this)
                                                              .withMinimumWidth (160));
}

void VelkorAudioProcessorEditor::showShortcutSheet()
{
    trelo4::ui::ShortcutSheet::show (*this, shortcutSheet, shortcuts);
    shortcutSheet->setComponentID (vlk::ui::ids::kShortcutSheet);
}
