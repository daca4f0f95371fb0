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
