#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// The 131 host parameters: ids, names, ranges, defaults and choices, in host order.
namespace vlk::params
{
// Display names of the macros, in the order of vlk::hw::kMacroIds.
inline constexpr std::array<const char*, 6> macroNames { "Tune", "Clean", "Tone", "Body", "Space", "Level" };

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id, const juce::String& name,
                                                      juce::NormalisableRange<float> range, float defaultValue);
std::unique_ptr<juce::AudioParameterBool> makeBool (const juce::String& id, const juce::String& name,
                                                    bool defaultValue);
std::unique_ptr<juce::AudioParameterChoice> makeChoice (const juce::String& id, const juce::String& name,
                                                        const juce::StringArray& choices, int defaultIndex);
} // namespace vlk::params
