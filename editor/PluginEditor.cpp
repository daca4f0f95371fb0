#include "PluginEditor.h"

#include "plugin/PluginProcessor.h"

VelkorAudioProcessorEditor::VelkorAudioProcessorEditor (VelkorAudioProcessor& p)
    : AudioProcessorEditor (p)
    , generic (p)
{
    addAndMakeVisible (generic);
    setResizable (true, false);
    setSize (640, 720);
}

VelkorAudioProcessorEditor::~VelkorAudioProcessorEditor() = default;

void VelkorAudioProcessorEditor::resized()
{
    generic.setBounds (getLocalBounds());
}

// The processor's factory for its window lives with the window, so the processor's library
// needs none of the panel's code.
juce::AudioProcessorEditor* VelkorAudioProcessor::createEditor()
{
    return new VelkorAudioProcessorEditor (*this);
}
