#pragma once

#include "editor/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vlk::render
{
// The host's window around the plug-in's editor, on the X display: the window is the size the
// host offers (grown to hold the editor when that is smaller than the editor's limits), the
// editor sits at its top left at the size its constrainer allows there.
class EditorWindow
{
public:
    EditorWindow (juce::AudioProcessor& processor, int width, int height);
    ~EditorWindow();

    // False when no X display can be opened.
    static bool displayAvailable();

    // The editor's size in a window of width x height: the constrainer's answer when the
    // width leads, or when the height leads if the first answer is too tall for the window.
    static juce::Rectangle<int> editorSizeFor (juce::AudioProcessorEditor& editor, int width, int height);

    VelkorAudioProcessorEditor& editor() const noexcept { return *velkor; }
    juce::Rectangle<int> area() const noexcept { return holder.getLocalBounds(); }

    // The whole window at scale 1, as it is drawn now.
    juce::Image capture();

private:
    std::unique_ptr<juce::AudioProcessorEditor> plugin;
    VelkorAudioProcessorEditor* velkor = nullptr;
    juce::Component holder;
    juce::DocumentWindow window { "Velkor Rivud Dezer", juce::Colours::black, 0, false };
};
} // namespace vlk::render
