/*
 * Shows a parameter's value as plain left-aligned text on top of the toolkit's value entry, which
 * supplies the value, the typing state and the text colour. The cell style is stored and reported,
 * but both styles are painted alike.
 */
#pragma once

#include "shared/toolkit/ParameterValueEntry.h"

#include <functional>

// Stand-in for the value well until it lands: the entry with its display text and colours.
namespace vlk::hw
{
class ValueWell : public trelo4::ui::ParameterValueEntry
{
public:
    ValueWell (juce::RangedAudioParameter& param, juce::String labelText, juce::String tooltip, bool flatCellStyle,
               juce::UndoManager* undo = nullptr)
        : ParameterValueEntry (param, std::move (labelText), std::move (tooltip), undo)
        , cellStyle (flatCellStyle)
    {
        setShowLabel (false);
    }

    std::function<juce::String (float)> displayText;

    void setWellColours (juce::Colour face, juce::Colour text, juce::Colour accent)
    {
        setBackgroundColour (face);
        setTextColour (text);
        setAccentColour (accent);
    }

    bool isCellStyle() const noexcept { return cellStyle; }

    void paint (juce::Graphics& g) override
    {
        // While typing, the inline editor shows the text, so the value is not drawn as well.
        if (editing)
            return;
        g.setColour (textColour);
        // Without a displayText function, a value of 0.5 reads "0.50".
        g.drawText (displayText != nullptr ? displayText (value) : juce::String (value, 2),
                    getLocalBounds().reduced (3, 0), juce::Justification::centredLeft, false);
    }

private:
    const bool cellStyle;
};
} // namespace vlk::hw
