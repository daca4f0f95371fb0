#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <random>

namespace vlk::test
{
// Every parameter to a random value it can hold, as a host or the panel would set it: skewed
// ranges, switches and choices land on their own steps.
inline void setRandomValues (juce::AudioProcessor& processor, std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (auto* parameter : processor.getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        ranged.setValueNotifyingHost (ranged.convertTo0to1 (ranged.convertFrom0to1 (unit (rng))));
    }
}
} // namespace vlk::test
