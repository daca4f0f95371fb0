#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

// Reading drawn pixels in the window's tests.
namespace vlk::test
{
// Every channel, alpha included, within `tolerance` of `expected`.
inline bool near (juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance &&
           std::abs (actual.getGreen() - expected.getGreen()) <= tolerance &&
           std::abs (actual.getBlue() - expected.getBlue()) <= tolerance &&
           std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance;
}

inline float luma (juce::Colour c)
{
    return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue();
}

// Red well above blue: the accent families (red, copper) against the grey glass.
inline bool warm (juce::Colour c, int margin = 60)
{
    return c.getRed() - c.getBlue() > margin;
}

// The brightest pixel of an area, by luma.
inline float brightest (const juce::Image& image, juce::Rectangle<int> area)
{
    float best = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = std::max (best, luma (image.getPixelAt (x, y)));
    return best;
}

// Where the tests leave the pictures they draw, for a look.
inline juce::File pictureFile (const juce::String& name)
{
    const juce::File folder (VLK_UI_PICTURES);
    folder.createDirectory();
    return folder.getChildFile (name);
}

inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    return stream != nullptr && juce::PNGImageFormat().writeImageToStream (image, *stream);
}
} // namespace vlk::test
