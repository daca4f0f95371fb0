#include "ValueWell.h"

#include "shared/toolkit/BrandFont.h"

#include <algorithm>

namespace vlk::hw
{
ValueWell::ValueWell (juce::RangedAudioParameter& param, juce::String labelText, juce::String tooltip,
                      bool flatCellStyle, juce::UndoManager* undo)
    : ParameterValueEntry (param, std::move (labelText), std::move (tooltip), undo)
    , cellStyle (flatCellStyle)
{
    // The well paints no caption; the inline editor takes its whole height.
    setShowLabel (false);
    const auto centring = cellStyle ? juce::Justification::centredLeft : juce::Justification::centred;
    setJustification (centring);
    editor.setJustification (centring);
}

ValueWell::~ValueWell() = default;

void ValueWell::setWellColours (juce::Colour face, juce::Colour text, juce::Colour accent)
{
    wellFace = face;
    wellText = text;
    wellAccent = accent;
    setBackgroundColour (face);
    setTextColour (text);
    setAccentColour (accent);
}

void ValueWell::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const juce::Rectangle<float> area (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f));

    if (! cellStyle)
    {
        g.setColour (wellFace);
        g.fillRoundedRectangle (area, 3.0f);
        // The well is cut into the deck: its upper edge throws a shadow, its lower lip catches light.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x6B), 0.0f, 0.5f,
                                                 juce::Colours::transparentBlack, 0.0f, 7.5f, false));
        g.fillRoundedRectangle (area.withHeight (8.0f), 3.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (isMouseOver (true) ? 0x1F : 0x0F)));
        g.fillRect (juce::Rectangle<float> (3.5f, h - 1.5f, std::max (w - 7.0f, 0.0f), 1.0f));
    }

    if (hasKeyboardFocus (true) || hasError)
    {
        g.setColour (hasError ? kErrorColour : wellAccent);
        g.drawRoundedRectangle (area, 3.0f, 1.0f);
    }

    auto textBox = area.reduced (std::min (cellStyle ? 3.0f : 6.0f, 0.5f * area.getWidth()), 0.0f);
    // The mark shows while the rejected text is still open for correction, in the room the entry's
    // layout leaves right of the inline editor.
    if (hasError)
    {
        const auto mark = textBox.removeFromRight (std::min (14.0f, textBox.getWidth()));
        g.setColour (wellText);
        g.setFont (trelo4::brandFont (12.0f, false));
        g.drawText ("!", mark, juce::Justification::centred, false);
    }

    if (editing)
        return;
    g.setColour (wellText.withAlpha ((juce::uint8) (isEnabled() ? 0xFF : 0x66)));
    g.setFont (trelo4::brandFont (cellStyle ? 12.0f : 13.0f, false).withExtraKerningFactor (0.04f));
    const auto text = displayText != nullptr ? displayText (value) : juce::String (value, 2);
    g.drawText (text, textBox, cellStyle ? juce::Justification::centredLeft : juce::Justification::centred, false);
}
} // namespace vlk::hw
