/*
 * Paints a toggle button from three keycap photographs loaded in the constructor, picking one from
 * the held and toggle states on each paint and setting the legend over it.
 */
#include "LatchButton.h"

#include "PanelPhotos.h"
#include "VelkorAssets.h"
#include "shared/toolkit/BrandFont.h"

namespace vlk::hw
{
LatchButton::LatchButton (const juce::String& buttonText)
    : juce::ToggleButton (buttonText)
    , up (loadPhoto (VelkorAssets::latch_up_png, VelkorAssets::latch_up_pngSize))
    , pressed (loadPhoto (VelkorAssets::latch_down_png, VelkorAssets::latch_down_pngSize))
    , lit (loadPhoto (VelkorAssets::latch_lit_png, VelkorAssets::latch_lit_pngSize))
{
}

LatchButton::~LatchButton() = default;

void LatchButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const bool on = getToggleState();

    // A held button shows the pressed cap even when it is on; the toggle state decides between lit
    // and up only once it is released.
    const auto& photo = down ? pressed : (on ? lit : up);
    drawPhoto (g, photo, keycapPlacement (w, h, photo));

    if (highlighted && ! down)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0A));
        g.fillRoundedRectangle (3.0f, 3.0f, w - 6.0f, h - 6.0f, 3.0f);
    }

    // The legend sits on the cap and goes down with it.
    g.setColour (juce::Colour (on ? 0xFFFFE0C4 : 0xE6D3CCC2));
    // Type and travel follow the height: at 30 units the legend is 12 high and drops by 1.35.
    g.setFont (trelo4::brandFont (0.4f * h, false).withExtraKerningFactor (0.1f));
    g.drawText (getButtonText(), getLocalBounds().toFloat().translated (0.0f, (down || on) ? 0.045f * h : 0.0f),
                juce::Justification::centred, true);
}
} // namespace vlk::hw
