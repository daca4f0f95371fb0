#include "editor/EditorShortcuts.h"

#include "editor/PluginEditor.h"
#include "editor/WidgetCommon.h"
#include "plugin/PluginProcessor.h"

namespace vlk::ui
{
namespace
{
    // A row the sheet lists but no key triggers.
    void addInformation (trelo4::ui::ShortcutSet& set, const juce::String& label, const juce::String& description)
    {
        set.add (juce::Array<juce::KeyPress>(), label, description, nullptr);
    }
} // namespace

void addControlRows (trelo4::ui::ShortcutSet& set, const trelo4::ui::HostModifiers& modifiers)
{
    using trelo4::ui::ShortcutSet;
    set.group = "CONTROLS";
    addInformation (set, "Drag", "Adjust");
    addInformation (set, ShortcutSet::modifierLabel (modifiers.fine) + " + drag", "Fine adjust, 10x finer");
    addInformation (set, "Wheel", "Step on the parameter grid");
    addInformation (set, "SHIFT + wheel", "Fine steps");
    addInformation (set, "Double-click", "Reset to default; value box: type an exact value");
    addInformation (set, ShortcutSet::modifierLabel (modifiers.reset) + " + click", "Reset to default");
    addInformation (set, "ARROWS", "Nudge one grid step; SHIFT = fine");
}

void addGestureRows (trelo4::ui::ShortcutSet& set)
{
    set.group = "VELKOR GESTURES";
    addInformation (set, "Click a stage tile", "Select that station (Design view)");
    addInformation (set, "Double-click a stage tile", "Bypass that stage (Design view)");
    addInformation (set, "Wheel over a soft cell", "Step its value; SHIFT = fine");
    addInformation (set, "Click a note key", "Allow or remove that target note (TUNE)");
    addInformation (set, "Drop a file on the dock", "Load it as the reference");
    addInformation (set, "Click the REF card", "Collapse or expand the reasoning");
}

void toggleSwitch (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId)
{
    if (auto* parameter = state.getParameter (parameterId))
        vlk::hw::writeAsGesture (*parameter, parameter->getValue() > 0.5f ? 0.0f : 1.0f);
}
} // namespace vlk::ui

void VelkorAudioProcessorEditor::fillShortcuts()
{
    vlk::ui::addControlRows (shortcuts, trelo4::ui::hostModifiers());

    // The keys reach the host; a row re-checks the editor before it touches it again.
    const juce::Component::SafePointer<VelkorAudioProcessorEditor> safe (this);
    auto onEditor = [safe] (std::function<void (VelkorAudioProcessorEditor&)> act)
    {
        return [safe, act]
        {
            if (safe != nullptr)
                act (*safe);
        };
    };
    auto& state = processor.apvts;
    shortcuts.group = "VELKOR";
    shortcuts.add (juce::KeyPress ('v'), "Switch PLAY / DESIGN",
                   onEditor ([] (VelkorAudioProcessorEditor& e) { e.showDesignView (! e.designView); }));
    shortcuts.add (juce::KeyPress ('b'), "Toggle BYPASS", [&state] { vlk::ui::toggleSwitch (state, "bypass"); });
    shortcuts.add (juce::KeyPress ('m'), "Toggle MATCH A/B", [&state] { vlk::ui::toggleSwitch (state, "gmBypass"); });
    // The mode's attachment repaints the latch and the header's TRACK / MIX readout.
    shortcuts.add (juce::KeyPress ('t'), "Switch TRACK / MIX", [&state] { vlk::ui::toggleSwitch (state, "mode"); });
    shortcuts.add ({}, "1 to 8", "Select a station; from Play it opens Design", nullptr);
    shortcuts.add (juce::KeyPress ('['), "Previous preset",
                   onEditor ([] (VelkorAudioProcessorEditor& e) { e.stepPreset (-1); }));
    shortcuts.add (juce::KeyPress (']'), "Next preset",
                   onEditor ([] (VelkorAudioProcessorEditor& e) { e.stepPreset (1); }));
    shortcuts.add (juce::KeyPress ('o'), "Browse for a reference",
                   onEditor ([] (VelkorAudioProcessorEditor& e) { e.browseForReference(); }));
    shortcuts.add (juce::KeyPress ('l'), "LEARN the take (start / cancel)",
                   onEditor ([] (VelkorAudioProcessorEditor& e) { e.toggleLearn(); }));
    shortcuts.add ({}, "?", "Open this shortcut sheet", nullptr);
    shortcuts.add ({}, "ESC", "Close the sheet", nullptr);

    vlk::ui::addGestureRows (shortcuts);
}

bool VelkorAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // A value box being typed in keeps every key, even one it passed on.
    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    // The open sheet answers Escape as it does itself and leaves every other key to the host.
    if (shortcutSheet != nullptr && shortcutSheet->isVisible())
        return shortcutSheet->keyPressed (key);

    const auto character = key.getTextCharacter();
    if (character == '?')
    {
        showShortcutSheet();
        return true;
    }

    if (character >= '1' && character <= '8' && ! key.getModifiers().isAnyModifierKeyDown())
    {
        const juce::Component::SafePointer<VelkorAudioProcessorEditor> safe (this);
        if (! designView)
            showDesignView (true);
        if (safe != nullptr)
            screen.selectStation ((int) (character - '1'));
        return true;
    }

    // Modifiers must match exactly; letter codes match in either case (KeyPress equality).
    for (const auto& row : shortcuts.rows)
    {
        if (row.action == nullptr || ! row.keys.contains (key))
            continue;
        // A copy: the host may close the window from the action, taking the rows with it.
        const auto action = row.action;
        action();
        return true;
    }
    return false;
}
