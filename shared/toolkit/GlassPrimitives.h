#pragma once

#include <juce_graphics/juce_graphics.h>

// The shapes the glass look is made of: the neutral chip, the wet accent pill and the round
// tactile cap. Rectangles and sizes are in logical pixels; all colours come from the palette.
namespace trelo4::glass
{
// A dark, softly lit rounded plate (buttons, combo boxes). A pressed chip loses its shadows.
void drawGlassChip (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, bool highlighted, bool down);

// A glossy plate in the accent colours (a switched-on button): `base` is the accent and `light`
// its light companion. A pressed pill keeps its glow but loses its drop shadow.
void drawWetPill (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour base, juce::Colour light,
                  float cornerSize, bool down);

// The accent a cap sprite is rendered for: hue to 1/24, saturation and brightness to 1/16,
// opaque. Small accent changes map to the same key and so re-render nothing.
juce::Colour capColourKey (juce::Colour accent);

// One cap of diameter `size` (8 below 9) with its shadow margin, rendered at `scale` physical
// pixels per logical pixel: a square ARGB image of ceil(scale * (a + 2 pad)) pixels.
juce::Image renderTactileCap (int size, juce::Colour key, float scale);

// Draws a sprite rendered at `scale` back at its logical size, centred on `centre`.
void drawCapSprite (juce::Graphics& g, const juce::Image& sprite, float scale, juce::Point<float> centre);
} // namespace trelo4::glass
