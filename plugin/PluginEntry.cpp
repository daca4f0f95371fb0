#include "plugin/PluginProcessor.h"

// The one symbol the format wrappers look for.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelkorAudioProcessor();
}
