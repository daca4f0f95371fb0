#include "editor/EditorFactory.h"
#include "plugin/PluginProcessor.h"

// The one symbol the format wrappers look for: the processor with its window.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelkorAudioProcessor (&vlk::ui::createEditor);
}
