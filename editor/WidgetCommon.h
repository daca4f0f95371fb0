#pragma once

#include "PanelPalette.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Small rules the panel's widgets share: translucent palette colours, the plain click and the
// one-gesture write of a parameter.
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

// Sets a parameter to a normalised value as one host gesture: begin, set, end. The host may
// close the window as the gesture begins; the value is then left alone, but the end is always
// sent, since the parameter outlives the window. Returns whether `owner`, the control that
// writes (none for a key of the editor), still exists.
inline bool writeAsGesture (juce::RangedAudioParameter& parameter, float normalised, juce::Component* owner = nullptr)
{
    const juce::Component::SafePointer<juce::Component> alive (owner);
    const auto stays = [&] { return owner == nullptr || alive != nullptr; };
    parameter.beginChangeGesture();
    if (stays())
        parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
    return stays();
}
} // namespace vlk::hw
