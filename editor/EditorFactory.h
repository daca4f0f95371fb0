#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class VelkorAudioProcessor;

namespace vlk::ui
{
// The plug-in window for a processor: the factory that whoever creates a processor with a
// window (the plug-in, the render tool) hands it.
std::unique_ptr<juce::AudioProcessorEditor> createEditor (VelkorAudioProcessor& processor);
} // namespace vlk::ui
