#pragma once

#include <juce_graphics/juce_graphics.h>

// Drawing the panel's embedded photographs. The software renderer resamples an image without
// prefiltering, so a photograph drawn at a fraction of its pixels shimmers and loses its edges;
// these draw from a copy averaged down to within twice the drawn size instead.
namespace vlk::hw
{
// An embedded PNG decoded through the framework's image cache; null when the bytes do not decode.
juce::Image loadPhoto (const char* png, int pngSize);

// The photograph averaged over 2 x 2 blocks `halvings` times (an odd last row or column is
// dropped, so pixel p of the copy covers pixels 2^halvings p onward of the original). Made once
// and kept in the photograph's own properties, so it lives as long as the decoded image.
juce::Image halvedPhoto (const juce::Image& photo, int halvings);

// How often a photograph drawn at `deviceScale` device pixels per image pixel is halved: until
// it is at most twice the drawn size.
int halvingsFor (float deviceScale) noexcept;

// Draws `photo` through `transform` (photo pixels to the context's units, a uniform scale and a
// move) with high-quality resampling, from the halved copy that suits the context's pixel scale.
// A null photo draws nothing.
void drawPhoto (juce::Graphics& g, const juce::Image& photo, juce::AffineTransform transform);

// A photograph as drawPhoto draws it, kept at the display's pixels, for a control that repaints
// often: while the photograph, its placement and the display's scale stay, drawing it again is a
// copy of the kept pixels. Only a whole-number pixel scale keeps it, where the control's pixels
// lie on the display's; any other scale draws the photograph itself. The context's opacity
// applies to the copy as to the photograph.
class KeptPhoto
{
public:
    void draw (juce::Graphics& g, const juce::Image& photo, juce::AffineTransform transform, juce::Rectangle<int> area);

private:
    juce::Image kept;                         // the photograph as drawn into `area`
    const juce::ImagePixelData* of = nullptr; // the photograph it shows
    juce::AffineTransform placed;
    juce::Rectangle<int> keptArea;
    float scale = 0.0f;
};

// The placement of a keycap photograph in a control of size w x h: the cap's outline spans 0.4967
// of the photograph's width, and the photograph's point (0.5, 0.4545) of its size, the middle
// of the cap, lands on the control's centre. The rest of the photograph (shadow, halo) falls
// outside the control.
juce::AffineTransform keycapPlacement (float w, float h, const juce::Image& photo) noexcept;
} // namespace vlk::hw
