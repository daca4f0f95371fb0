#pragma once

#include <array>
#include <juce_graphics/juce_graphics.h>

// The panel's colours: the product's copper accent family and the hardware panel. Inline
// variables, so every source file sees one object per name, initialised once; the derived
// accents are defined after candidateCopper in this header, which orders their initialisation
// after it in every file.
namespace vlk::theme
{
inline const juce::Colour candidateCopper { 0xFFD97E45 };
inline const juce::Colour candidateAmber { 0xFFE08A3C };
inline const juce::Colour candidateRose { 0xFFDC7356 };

inline const juce::Colour light { candidateCopper };
inline const juce::Colour lightDim { candidateCopper.withMultipliedBrightness (0.58f) };
inline const juce::Colour lightSoft {
    candidateCopper.withSaturation (0.45f * candidateCopper.getSaturation()).withMultipliedBrightness (1.18f)
};
} // namespace vlk::theme

namespace vlk::hw
{
inline const juce::Colour plate { 0xFF13161B };
inline const juce::Colour plateDeck { 0xFF1B1F26 };
inline const juce::Colour plateRail { 0xFF0E1013 };
inline const juce::Colour engrave { 0xFFC9CDD4 };
inline const juce::Colour engraveDim { 0xFF7E848E };
inline const juce::Colour litEngrave { 0xFFEAF0F6 };
inline const juce::Colour screenGlass { 0xFF070A10 };
inline const juce::Colour screenFloor { 0xFF05070C };

// The screen's instrument greys, brightest first.
inline const juce::Colour techHi { 0xFFC3D2DC };
inline const juce::Colour techMid { 0xFF8CA1AD };
inline const juce::Colour techDim { 0xFF5C6C77 };
inline const juce::Colour techFaint { 0xFF39444D };

inline const juce::Colour keyFace { 0xFF0D1218 };
inline const juce::Colour keyFaceLo { 0xFF0A0E13 };

// One hue per station, in station order: IN, TUNE, SHAPE, COMP, COLOR, DOUBLE, SPACE, LEVEL.
inline const std::array<juce::Colour, 8> stageHues {
    juce::Colour (0xFF4FA8E8), juce::Colour (0xFF35D2EC), juce::Colour (0xFF3BE8B0), juce::Colour (0xFFFFC848),
    juce::Colour (0xFFFF8A42), juce::Colour (0xFFFF5FA8), juce::Colour (0xFF9C6BFF), juce::Colour (0xFFD8E8F4),
};

inline const juce::Colour voiceCore { 0xFFF4EBDD };

// The process-wide visual-effects level: 1 normally, 0 with reduced visual effects. Glows,
// lamps and fills multiply their alpha by it; every open editor takes a change at its next frame.
// Message thread only.
float& effectsLevelStore();
} // namespace vlk::hw
