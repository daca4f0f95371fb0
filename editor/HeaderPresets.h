#pragma once

#include "analysis/Profile.h"

#include <juce_core/juce_core.h>

// What the header's PRESETS plate shows, where the preset keys step to, and whether a reference
// profile is a factory preset's own target. Plain functions on the factory table, so they are
// checked without a window. Message thread.
namespace vlk::ui
{
// The plate's label: the user preset the menu loaded or saved, else "PRESETS" for an instance
// still on its default settings, else the processor's preset name.
juce::String presetLabel (const juce::String& userPresetName, const juce::String& presetName, bool presetIsUser);

// The plate's tooltip. When the plate shows the label shortened, the full label leads it.
juce::String presetsTooltip (const juce::String& label, bool labelShortened);

// The factory row the next (delta > 0) or previous preset key applies. From a factory preset it
// wraps at both ends; from a user preset, or a name no row has, it is the first row for a step
// forward and the last for a step back. -1 when the table is empty.
int steppedFactoryRow (const juce::String& presetName, bool fromUserPreset, int delta);

// The two profiles agree exactly in every field the target test compares (source, confidence,
// tone bands, the nine scalars from stVarianceLu to spaceConfidence, tuneStyle, refLoudnessLufs).
bool sameTargetFields (const vlk::analysis::Profile& a, const vlk::analysis::Profile& b);

// Some factory row's target agrees with `profile` within the test's tolerances. The preset
// target name, sibTransientRate, preDelayHintMs and the voiced/active figures are not compared.
bool matchesFactoryTarget (const vlk::analysis::Profile& profile);
} // namespace vlk::ui
