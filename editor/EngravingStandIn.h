#pragma once

#include <juce_graphics/juce_graphics.h>

// Temporary: the plate's lettering helpers until they arrive with the panel plate.
namespace vlk::hw
{
void engraveText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height, float kerning,
                  juce::Justification justification, bool lit, float strength);
void screwHead (juce::Graphics& g, float cx, float cy, float slotDegrees);

struct PlateLabel
{
    juce::String text;
    float size = 0.0f;
    float width = 0.0f;
};

PlateLabel fitPlateLabel (const juce::String& text, float boxWidth, float boxHeight);
} // namespace vlk::hw
