// Drawing the embedded photographs small: averaged copies, kept with the photograph; a
// photograph kept at the display's pixels for a control that repaints often.
#include "editor/PanelPhotos.h"
#include "Pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace
{
using vlk::test::luma;

// Photographs drawn far below their size come from averaged copies: fine detail turns to its
// mean instead of beating against the pixel grid.
TEST (PanelPhotos, SmallDrawingsComeFromAveragedCopies)
{
    // One-pixel black and white stripes drawn at 0.3: an even grey, whatever the phase.
    juce::Image stripes (juce::Image::ARGB, 200, 40, true);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            stripes.setPixelAt (x, y, (x % 2) == 0 ? juce::Colours::white : juce::Colours::black);

    juce::Image drawn (juce::Image::ARGB, 60, 12, true);
    {
        juce::Graphics g (drawn);
        vlk::hw::drawPhoto (g, stripes, juce::AffineTransform::scale (0.3f));
    }
    for (int x = 1; x < 58; ++x)
        EXPECT_NEAR (luma (drawn.getPixelAt (x, 6)), 127.5f, 12.0f) << x;

    // The copy is made once and kept with the photograph.
    const auto once = vlk::hw::halvedPhoto (stripes, 2);
    EXPECT_EQ (once.getWidth(), 50);
    EXPECT_EQ (once.getHeight(), 10);
    EXPECT_EQ (vlk::hw::halvedPhoto (stripes, 2).getPixelData(), once.getPixelData());

    // Averaging keeps a half-covered edge its own colour, only thinner.
    juce::Image edge (juce::Image::ARGB, 2, 2, true);
    edge.setPixelAt (0, 0, juce::Colour (0xFFD97E45));
    edge.setPixelAt (0, 1, juce::Colour (0xFFD97E45));
    const auto averaged = vlk::hw::halvedPhoto (edge, 1).getPixelAt (0, 0);
    EXPECT_TRUE (vlk::test::near (averaged, juce::Colour (0x80D97E45), 2));

    struct Scale
    {
        float deviceScale;
        int halvings;
    };
    for (const auto& s : { Scale { 1.0f, 0 }, Scale { 0.5f, 0 }, Scale { 0.4999f, 1 }, Scale { 0.3158f, 1 },
                           Scale { 0.1645f, 2 }, Scale { 0.131f, 2 }, Scale { 0.0f, 0 } })
        EXPECT_EQ (vlk::hw::halvingsFor (s.deviceScale), s.halvings) << s.deviceScale;
}

// A kept photograph is the photograph as drawPhoto draws it, copied: at one and two pixels a
// unit, at full strength and at a knob's standby opacity, over a plate it does not cover
// everywhere. A new photograph or placement draws it again.
TEST (PanelPhotos, AKeptPhotographIsThePhotographDrawn)
{
    // A soft-edged disc with a highlight, as large as a knob's frame.
    auto disc = [] (juce::Colour face)
    {
        juce::Image photo (juce::Image::ARGB, 240, 240, true);
        juce::Graphics g (photo);
        g.setGradientFill (
            juce::ColourGradient (face.brighter(), 80.0f, 60.0f, face.darker (0.8f), 180.0f, 200.0f, true));
        g.fillEllipse (30.0f, 26.0f, 180.0f, 180.0f);
        g.setColour (juce::Colours::black.withAlpha (0.4f));
        g.drawEllipse (26.0f, 22.0f, 188.0f, 188.0f, 6.0f);
        return photo;
    };
    const auto first = disc (juce::Colour (0xFF7A7F88)), second = disc (juce::Colour (0xFF8A5A40));
    auto placement = [] (float x)
    { return juce::AffineTransform::translation (-120.0f, -116.5f).scaled (0.505f).translated (x, 60.3f); };
    const juce::Rectangle<int> area (0, 0, 120, 120);

    for (const float scale : { 1.0f, 2.0f })
        for (const float opacity : { 1.0f, 0.55f })
        {
            auto draw = [&] (auto&& paint)
            {
                juce::Image target (juce::Image::ARGB, (int) (120 * scale), (int) (120 * scale), true);
                juce::Graphics g (target);
                g.addTransform (juce::AffineTransform::scale (scale));
                g.fillAll (juce::Colour (0xFF20232A));
                g.setOpacity (opacity);
                paint (g);
                return target;
            };
            vlk::hw::KeptPhoto kept;
            for (const float x : { 60.0f, 60.0f, 61.0f })
                for (const auto* photo : { &first, &first, &second })
                {
                    const auto direct =
                        draw ([&] (juce::Graphics& g) { vlk::hw::drawPhoto (g, *photo, placement (x)); });
                    const auto copied = draw ([&] (juce::Graphics& g) { kept.draw (g, *photo, placement (x), area); });
                    int largest = 0;
                    for (int y = 0; y < direct.getHeight(); ++y)
                        for (int px = 0; px < direct.getWidth(); ++px)
                        {
                            const auto a = direct.getPixelAt (px, y), b = copied.getPixelAt (px, y);
                            largest = std::max ({ largest, std::abs (a.getRed() - b.getRed()),
                                                  std::abs (a.getGreen() - b.getGreen()),
                                                  std::abs (a.getBlue() - b.getBlue()) });
                        }
                    // At full strength the copy is exact; through an opacity, the edge's
                    // coverage and the opacity round apart.
                    EXPECT_LE (largest, opacity < 1.0f ? 1 : 0) << "scale " << scale << ", opacity " << opacity;
                }
        }
}
} // namespace
