#pragma once

#include "shared/toolkit/ShortcutSet.h"
#include "shared/toolkit/StepFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The editor's rows of the shortcut sheet that need no editor: the gestures every control knows
// and those of the screen. The editor adds its own keys between them.
namespace vlk::ui
{
// "CONTROLS": drag, wheel, double-click, reset click and arrows, labelled with the modifiers the
// controls use in this host (fine drag and reset differ in one host).
void addControlRows (trelo4::ui::ShortcutSet& set, const trelo4::ui::HostModifiers& modifiers);

// "VELKOR GESTURES": what the stage tiles, soft cells, note keys, dock and reference card answer.
void addGestureRows (trelo4::ui::ShortcutSet& set);

// Flips a switch parameter (on above 0.5) inside one host gesture; nothing when there is no
// parameter of that id.
void toggleSwitch (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId);
} // namespace vlk::ui
