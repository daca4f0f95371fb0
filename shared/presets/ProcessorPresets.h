#pragma once

#include "Adapter.h"
#include "Preset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <string_view>
#include <vector>

// Where the preset library meets a JUCE processor: which parameters a preset covers, reading
// them into a preset and setting them from one. Message thread.
namespace ostrel::presets
{
// The processor's parameters with an id, in its order, without its bypass parameter, the
// adapter's excluded ids and ids that are not 1 to 128 printable ASCII bytes.
std::vector<juce::AudioProcessorParameterWithID*> coveredParameters (const Adapter& adapter);

// The normalised value to set so that the parameter afterwards reports exactly `stored`
// (clamped to 0..1): `stored` itself or, failing that, the nearest of its four single-precision
// neighbours on each side whose round trip through the parameter's range gives it back,
// nearest first and upwards first. When none does, the parameter's legal value nearest to it.
float exactNormalisedValue (const juce::RangedAudioParameter& parameter, float stored) noexcept;

// A preset of the covered parameters' current normalised values, then the adapter's extras.
Preset capturePreset (const Adapter& adapter, std::string name);

// Saves the processor's current settings under `name`; `savedName` receives the cleaned name.
Result savePreset (const Adapter& adapter, std::string_view name, bool overwrite, std::string& savedName);

// Sets every covered parameter from `preset` (its default where the preset has no value),
// bracketed by the adapter's beginApply and endApply, with applyExtras after the parameters.
void applyPreset (const Adapter& adapter, const Preset& preset);

// Reads and applies one preset file; `loadedName` receives the stored name and the adapter's
// name slot is set to it. Nothing is applied unless the file reads cleanly, belongs to the
// adapter's product and the call is on the message thread.
Result loadPreset (const Adapter& adapter, std::string_view path, std::string& loadedName);
} // namespace ostrel::presets
