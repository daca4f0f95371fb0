/*
 * Draws the button as a photographed keycap, raised or pressed, with its text fitted to the cap.
 * The fitted label is kept between paints together with the text and size it was made for.
 */
#include "PlateButton.h"

#include "PanelPhotos.h"
#include "VelkorAssets.h"
#include "shared/toolkit/BrandFont.h"

namespace vlk::hw
{
PlateButton::PlateButton (const juce::String& buttonText)
    : juce::TextButton (buttonText)
    , up (loadPhoto (VelkorAssets::button_presets_up_png, VelkorAssets::button_presets_up_pngSize))
    , pressed (loadPhoto (VelkorAssets::button_presets_down_png, VelkorAssets::button_presets_down_pngSize))
{
}

PlateButton::~PlateButton() = default;

void PlateButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    const auto& photo = down ? pressed : up;
    drawPhoto (g, photo, keycapPlacement (w, h, photo));

    // The hover sheen is left off while the button is held down.
    if (highlighted && ! down)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0A));
        g.fillRoundedRectangle (3.0f, 3.0f, w - 6.0f, h - 6.0f, 3.0f);
    }

    const auto label = getButtonText();
    // The stored size starts at 0 by 0, so the first paint at a real size fits the label.
    if (label != labelSource || ! juce::approximatelyEqual (w, labelWidth) ||
        ! juce::approximatelyEqual (h, labelHeight))
    {
        labelSource = label;
        labelWidth = w;
        labelHeight = h;
        fittedLabel = fitPlateLabel (label, w, h);
    }

    g.setColour (juce::Colour (0xE6D3CCC2));
    g.setFont (trelo4::brandFont (fittedLabel.size, false).withExtraKerningFactor (0.1f));
    // A pressed cap carries its label down by 4.5 % of the height, 1.8 units at a height of 40.
    g.drawText (fittedLabel.text, getLocalBounds().toFloat().translated (0.0f, down ? 0.045f * h : 0.0f),
                juce::Justification::centred, true);
}
} // namespace vlk::hw
