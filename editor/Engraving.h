#pragma once

#include <juce_graphics/juce_graphics.h>

// Lettering cut into the panel's metal, the screws that hold its plates, and the fitting of a
// label onto a plate button. Drawn in canvas units with the panel palette and the brand font.
namespace vlk::hw
{
// Engraved text in `area`: at 15 units and taller the cut shows a shadow above and a lit lower
// edge; the face is `litEngrave` when lit, else `engrave` at `strength` (0 to 1) of full alpha.
// Text that does not fit ends in an ellipsis.
void engraveText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height, float kerning,
                  juce::Justification justification, bool lit, float strength);

// A slotted screw head 14 units across centred on (cx, cy), the slot turned clockwise by
// `slotDegrees` from horizontal.
void screwHead (juce::Graphics& g, float cx, float cy, float slotDegrees);

// A label fitted to a plate button: the text shown, its font height and its width there.
struct PlateLabel
{
    juce::String text;
    float size = 0.0f;
    float width = 0.0f;
};

// The largest brand font height, from 0.38 of the box height down to 8.5 in steps of 0.25, at
// which the text leaves 6 units free on each side of the box. A factory name "Learn NN The X"
// may drop "Learn " and then " The " to fit. When nothing fits, or the box is too low for
// 8.5, the shortest form at 8.5, which may overhang the box.
PlateLabel fitPlateLabel (const juce::String& text, float boxWidth, float boxHeight);
} // namespace vlk::hw
