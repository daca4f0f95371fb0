#pragma once

#include "shared/presets/UserPresetMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VelkorAudioProcessor;

// The PRESETS menu: the factory presets in one submenu per style, then the user section of the
// preset library. Built apart from showing it, so that what it holds and what each id does can
// be checked without opening it. Message thread.
namespace vlk::ui
{
inline constexpr int kPresetsMenuMinimumWidth = 180;

// Factory item ids are the row index in vlk::presets::all plus one; the user section's ids
// follow ostrel::presets::menuIds. Lists the user presets again.
juce::PopupMenu buildPresetsMenu (ostrel::presets::UserPresetMenu& userPresets);

// Builds the menu and shows it under `button`, drawn inside `editor`, and returns at once. The
// picked id (0 when dismissed) goes to `onResult` only while `editor` still exists.
void showPresetsMenu (ostrel::presets::UserPresetMenu& userPresets, juce::Component& button, juce::Component& editor,
                      std::function<void (int)> onResult);

// Acts on a picked id. Unless the menu was dismissed, `endControlGestures` first closes every
// open parameter gesture of the window, so no control holds one across the preset change; when
// that closed `editor`, nothing more happens. `userPresets` belongs to `editor`.
void handlePresetsMenuResult (int result, juce::Component& editor, VelkorAudioProcessor& processor,
                              ostrel::presets::UserPresetMenu& userPresets,
                              const std::function<void()>& endControlGestures);
} // namespace vlk::ui
