#pragma once

#include "PanelPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Small rules the screen's widgets share: translucent palette colours and the plain click.
namespace vlk::hw
{
// A translucent colour is a palette colour whose alpha byte is replaced; a fraction f of 255
// becomes the byte rounded and clamped to 0..255, 0 when f <= 0 (or NaN).
inline juce::uint8 alphaByte (float f) noexcept
{
    if (! (f > 0.0f))
        return 0;
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (255.0f * f));
}

inline juce::Colour withAlphaFraction (juce::Colour colour, float f) noexcept
{
    return colour.withAlpha (alphaByte (f));
}

// A glow, lamp or fill: its fraction scaled by the visual-effects level, so reduced effects
// leave faces, outlines and text alone.
inline juce::Colour glow (juce::Colour colour, float f) noexcept
{
    return withAlphaFraction (colour, f * effectsLevelStore());
}

// A click that selects or switches: the primary button alone, without the control key (a
// control-click is the context click on some platforms).
inline bool isPlainPrimaryPress (const juce::MouseEvent& event) noexcept
{
    return event.mods.isLeftButtonDown() && ! event.mods.isRightButtonDown() && ! event.mods.isCtrlDown();
}
} // namespace vlk::hw
