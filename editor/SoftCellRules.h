#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vlk::hw
{
class SoftCellComponent;

// Gives a soft cell of `station` the rules of its parameter: when it is stored (its value has
// no effect in the current settings), when it is locked to a computed readout and what that
// reads. The rules read the parameters' live raw values on demand; a missing parameter makes a
// rule answer false (or use its stated fallback).
void applySoftCellRules (SoftCellComponent& cell, juce::AudioProcessorValueTreeState& state, int station);

// The FET's automatic attack or release time at `c1Speed` (0..1), as its locked cell reads it,
// e.g. "AUTO  0.1 MS", "AUTO  235 MS".
juce::String autoTimeReadout (float c1Speed, bool release);
} // namespace vlk::hw
