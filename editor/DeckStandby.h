#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Why a deck knob's setting acts on nothing at the moment. Most knobs then go on standby: still
// usable, with a short status word engraved after the label and a sentence added to the tooltip.
// The compressors' manual controls go dormant instead. The rules read the parameters' current
// plain values: a switch is on above 0.5, a choice is its index rounded; an id that names no
// parameter reads 0. They neither allocate nor hold state, so the editor can ask them at every
// frame. Message thread by use; the values are the parameter state's atomics.
namespace vlk::hw
{
struct KnobStandby
{
    const char* word = "";     // "OFF", "CUT", "CLASSIC" or "MANUAL"; empty while the knob acts
    const char* sentence = ""; // what the tooltip adds after a space; empty while the knob acts
};

// The band (the digit) of an id made of "eq", one digit and "Gain"; -1 for any other id.
int eqGainDigit (const juce::String& parameterId) noexcept;

// The switch of EQ band 1 to 5, "eq1On" to "eq5On".
const char* eqBandSwitch (int band) noexcept;

// Whether the knob is dormant because its compressor runs MANUAL: in DESIGN only, the FET's
// amount and speed while the FET's MANUAL is on, and the OPTO's amount while the OPTO's is.
bool isManualDormant (const juce::String& parameterId, bool designView,
                      const juce::AudioProcessorValueTreeState& state) noexcept;

// The first standby rule that holds for the knob bound to the id, with the wording of the DSP
// revision (legacy below 2); an empty word when the knob acts.
KnobStandby knobStandbyFor (const juce::String& parameterId, int dspRevision,
                            const juce::AudioProcessorValueTreeState& state) noexcept;

// What a manual-dormant knob's tooltip adds after a space.
inline constexpr const char* kManualDormantSentence =
    "Dormant while MANUAL is engaged; the stored setting is retained.";
} // namespace vlk::hw
