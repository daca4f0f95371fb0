#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// The panel's engraved value texts: capital units chosen by parameter id, fixed decimals per
// unit, never a negative zero. Values are in the parameter's own (denormalised) units. The host
// shows a different set of texts (vlk::params::text). Any thread; nothing here holds state.
namespace vlk::hw
{
// The full-precision text of wells, typed entry and range messages, e.g. "3.46 DB", "1.000 KHZ".
juce::String formatExact (const juce::RangedAudioParameter& parameter, float value);

// The compact text of a knob or cell being turned, e.g. "3.5 DB", "1.0 KHZ", "35 %".
juce::String formatDenorm (const juce::String& parameterId, float value);

// What the user typed, read back in the parameter's units; the unit is optional and its case
// free. Nothing when the text cannot be read. Neither clamps nor snaps.
std::optional<float> parseExact (const juce::String& parameterId, juce::String text);
} // namespace vlk::hw

namespace vlk::ui
{
// The number text without its minus sign when the number is zero ("-0.00" gives "0.00").
juce::String scrubNegativeZero (const juce::String& numberText);
} // namespace vlk::ui
