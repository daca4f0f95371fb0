#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Where the window's wrapped texts may break a line. Any thread for the texts; the message
// thread for drawing.
namespace trelo4::ui
{
// The text with each number joined to the unit after it by a no-break space (U+00A0), so a
// layout that wraps at spaces keeps "+1.1 dB" or "20–400 Hz" on one line. A number is a word of
// digits with its sign, decimal point and range marks ("-1.50", "+/-15", "0.1–100"); a unit is
// one of dB, Hz, kHz, s, ms, LU, LUFS, %, percent, st, ct, cents (any case, with any closing
// punctuation: "dB.", "LU)."). Only those spaces change, so a text without them comes back as it
// was.
juce::String keepUnitsWithNumbers (const juce::String& text);

// The lines that drawFittedLines lays a text out in, at most `maximumLines` in `width` with the
// font: one line while the text fits squeezed to `minimumHorizontalScale`; otherwise as many
// lines as the framework's fitting would take, each ending near an equal share of the text and
// within the narrowest squeeze where a break allows. A line breaks only at an ordinary space:
// never at a no-break space (keepUnitsWithNumbers) nor after a hyphen or a minus sign, and a word
// longer than a line stays whole (the drawing squeezes and shortens it). The last line holds the
// rest. Spaces at the breaks and ends are dropped.
juce::StringArray fitLines (const juce::String& text, const juce::Font& font, float width, int maximumLines,
                            float minimumHorizontalScale);

// Draws a text as Graphics::drawFittedText does, in the graphics' current font, on the lines of
// fitLines: each line squeezed to at most `minimumHorizontalScale` and shortened with an ellipsis
// beyond it, the lines stacked one font height apart and the block placed in the area by the
// justification. A text that fits on one line is drawn exactly as drawFittedText draws it.
void drawFittedLines (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                      juce::Justification justification, int maximumLines, float minimumHorizontalScale);
} // namespace trelo4::ui
