/*
 * Draws a rounded key face with a thin accent bar at its left and the control's label, and keeps
 * the id, text floor and gesture-request count that its owner reads or sets.
 */
#include "PlaceholderCell.h"

#include "editor/PanelPalette.h"
#include "shared/toolkit/BrandFont.h"

namespace vlk::hw
{
namespace
{
    juce::Font caption (float height, float kerning)
    {
        return trelo4::brandFont (height, true).withExtraKerningFactor (kerning);
    }
} // namespace

PlaceholderCell::PlaceholderCell (juce::RangedAudioParameter& parameter, const juce::String& text, juce::Colour hue)
    : parameterId (parameter.getParameterID())
    , label (text)
    , accent (hue)
{
    setName (label);
}

void PlaceholderCell::endGestures (juce::Component*, bool)
{
    ++endCount;
}

void PlaceholderCell::setTextFloor (float height)
{
    // Only stored; it shows at the next paint.
    textFloor = height;
}

void PlaceholderCell::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (keyFace);
    g.fillRoundedRectangle (bounds, 3.0f);
    g.setColour (accent.withAlpha (0.5f));
    // The bar is inset 4 units at top and bottom; the clamp stops its height going negative in a
    // cell under 8 units high.
    g.fillRect (bounds.getX() + 1.0f, bounds.getY() + 4.0f, 2.0f, std::max (bounds.getHeight() - 8.0f, 0.0f));
    g.setColour (techMid);
    g.setFont (caption (std::max (textFloor, 9.5f), 0.1f));
    g.drawText (label, bounds.reduced (10.0f, 0.0f), juce::Justification::centredLeft, true);
}
} // namespace vlk::hw
