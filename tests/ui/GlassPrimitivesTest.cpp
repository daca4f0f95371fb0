// The glass shapes measured on drawn pixels: shadows of pressed and released plates, the cap
// sprite's size and shape, and the quantised accent a sprite is keyed by.
#include "shared/toolkit/GlassPrimitives.h"
#include "ui/Pixels.h"

#include <gtest/gtest.h>

using namespace trelo4::glass;

namespace
{
// A plate of (10, 10, 60, 20) drawn alone on a clear 80 x 40 image.
template <typename Draw> juce::Image plate (Draw&& draw)
{
    juce::Image image (juce::Image::ARGB, 80, 40, true);
    juce::Graphics g (image);
    draw (g, juce::Rectangle<float> (10.0f, 10.0f, 60.0f, 20.0f));
    return image;
}

const juce::Colour red { 0xFFFF4A2B }, pink { 0xFFFF7861 };
} // namespace

TEST (GlassPlates, APressedChipLosesItsShadows)
{
    const auto up = plate ([] (auto& g, auto r) { drawGlassChip (g, r, 10.0f, false, false); });
    const auto down = plate ([] (auto& g, auto r) { drawGlassChip (g, r, 10.0f, false, true); });

    // Row 31 lies below the body and its rim: only the two shadows reach it.
    EXPECT_GT (up.getPixelAt (40, 31).getAlpha(), 20);
    EXPECT_EQ (down.getPixelAt (40, 31).getAlpha(), 0);

    // The body itself is an opaque grey plate either way.
    for (const auto* image : { &up, &down })
    {
        const auto body = image->getPixelAt (40, 20);
        EXPECT_EQ (body.getAlpha(), 255);
        EXPECT_LT (std::abs (body.getRed() - body.getBlue()), 20);
    }
}

TEST (GlassPlates, APressedPillKeepsItsGlowButLosesItsDropShadow)
{
    const auto up = plate ([] (auto& g, auto r) { drawWetPill (g, r, red, pink, 10.0f, false); });
    const auto down = plate ([] (auto& g, auto r) { drawWetPill (g, r, red, pink, 10.0f, true); });

    // Beside the body only the glow, the accent at alpha 0x38, pressed or not.
    for (const auto* image : { &up, &down })
        EXPECT_TRUE (vlk::test::near (image->getPixelAt (9, 20), red.withAlpha ((juce::uint8) 0x38), 4));

    // Under the body the drop shadow adds to the glow only while released.
    EXPECT_NEAR (down.getPixelAt (40, 30).getAlpha(), 0x38, 3);
    EXPECT_GT (up.getPixelAt (40, 30).getAlpha(), 0x38 + 30);

    // The body is the accent, lit.
    EXPECT_TRUE (vlk::test::warm (up.getPixelAt (40, 24)));
}

TEST (TactileCap, SpriteSizeFollowsTheCapAndTheScale)
{
    struct Case
    {
        int size;
        float scale;
        int pixels;
    };
    // a = size (8 below 9), pad = ceil (0.3 a), pixels = ceil (scale (a + 2 pad)).
    for (const auto& c : { Case { 5, 1.0f, 14 }, Case { 5, 2.0f, 28 }, Case { 8, 1.0f, 14 }, Case { 10, 1.0f, 16 },
                           Case { 12, 1.0f, 20 }, Case { 12, 1.5f, 30 }, Case { 20, 1.0f, 32 }, Case { 20, 2.0f, 64 } })
    {
        const auto sprite = renderTactileCap (c.size, capColourKey (red), c.scale);
        EXPECT_EQ (sprite.getWidth(), c.pixels) << "size " << c.size << " at scale " << c.scale;
        EXPECT_EQ (sprite.getHeight(), c.pixels) << "size " << c.size << " at scale " << c.scale;
        EXPECT_TRUE (sprite.hasAlphaChannel());

        // An opaque round cap in the middle, the margin clear at the corners.
        EXPECT_EQ (sprite.getPixelAt (c.pixels / 2, c.pixels / 2).getAlpha(), 255) << "size " << c.size;
        EXPECT_EQ (sprite.getPixelAt (0, 0).getAlpha(), 0) << "size " << c.size;
    }
}

TEST (TactileCap, TheKeyQuantisesTheAccent)
{
    EXPECT_EQ (capColourKey (juce::Colour (0xFFD97E45)).getARGB(), 0xFFDF9246u); // the copper accent
    // A nearby accent, and a translucent one, share the key: no re-render for them.
    EXPECT_EQ (capColourKey (juce::Colour (0xFFDA7F46)).getARGB(), 0xFFDF9246u);
    EXPECT_EQ (capColourKey (juce::Colour (0x80D97E45)).getARGB(), 0xFFDF9246u);
    EXPECT_NE (capColourKey (red), capColourKey (juce::Colour (0xFFD97E45)));
}
