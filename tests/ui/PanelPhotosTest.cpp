// Drawing the embedded photographs small: averaged copies, kept with the photograph.
#include "editor/PanelPhotos.h"
#include "Pixels.h"

#include <gtest/gtest.h>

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
} // namespace
