#include "ReferenceJewel.h"

#include "PanelPhotos.h"
#include "VelkorAssets.h"

namespace vlk::hw
{
ReferenceJewel::ReferenceJewel()
    : dark (loadPhoto (VelkorAssets::jewel_off_png, VelkorAssets::jewel_off_pngSize))
    , glowing (loadPhoto (VelkorAssets::jewel_lit_png, VelkorAssets::jewel_lit_pngSize))
{
}

ReferenceJewel::~ReferenceJewel() = default;

void ReferenceJewel::setLit (bool shouldBeLit)
{
    if (lit == shouldBeLit)
        return;
    lit = shouldBeLit;
    repaint();
}

void ReferenceJewel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto d = std::min (w, h);
    const juce::Point<float> centre (0.5f * w, 0.5f * h);

    // The socket the jewel sits in.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (centre));

    // The silver ring spans 0.615 of the photograph and 0.86 of the socket.
    const auto& photo = lit ? glowing : dark;
    if (! photo.isValid())
        return;
    const auto pw = (float) photo.getWidth(), ph = (float) photo.getHeight();
    g.setOpacity (1.0f); // the socket's translucent black would otherwise dim the photograph
    drawPhoto (g, photo,
               juce::AffineTransform::translation (-0.5f * pw, -0.5f * ph)
                   .scaled (0.86f * d / (pw * 0.615f))
                   .translated (centre.x, centre.y));
}
} // namespace vlk::hw
