#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VelkorAudioProcessor;

// The plug-in window. For now it holds the framework's generic editor of all parameters.
class VelkorAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit VelkorAudioProcessorEditor (VelkorAudioProcessor& processor);
    ~VelkorAudioProcessorEditor() override;

    void resized() override;

private:
    juce::GenericAudioProcessorEditor generic;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelkorAudioProcessorEditor)
};
