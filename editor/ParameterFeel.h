#pragma once

#include "shared/toolkit/StepFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vlk::hw
{
// How a panel control steps, drags, snaps and resets one parameter, from its type and id:
// choices and switches step one entry, ratios and Q by 12 %, levels by dB with a detent at 0,
// frequencies by semitones around 440 Hz, times by 10 %, fractions by 0.05. The
// reset value is the parameter's default in its own units. Pure; any thread.
trelo4::ui::FeelSpec feelFor (const juce::RangedAudioParameter& parameter);
} // namespace vlk::hw
