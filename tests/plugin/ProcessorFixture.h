#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vlk::test
{
// Sets a parameter in plain units, as a host or the panel would.
inline void setParam (juce::AudioProcessor& processor, const juce::String& id, float plain)
{
    auto& vlk = static_cast<VelkorAudioProcessor&> (processor);
    auto* p = vlk.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

// Prepares the processor for a rate and block size with a mono or stereo input.
inline void prepare (VelkorAudioProcessor& p, double rate, int block, int inputs = 2)
{
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (0) = inputs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    p.setBusesLayout (layout);
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}
} // namespace vlk::test
