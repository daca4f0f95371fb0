#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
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

// The difference b - a of two angles in degrees, in -180..180.
inline float angleBetween (float a, float b)
{
    return std::remainder (b - a, 360.0f);
}

// Which way a set of pixels points from a centre, such as a knob's needle: the principal axis of
// their offsets, turned away from the centre. Shading that moves their centroid sideways does
// not move the axis.
struct PointerAxis
{
    void add (double dx, double dy)
    {
        n += 1.0;
        x += dx;
        y += dy;
        xx += dx * dx;
        yy += dy * dy;
        xy += dx * dy;
    }

    // Degrees clockwise from straight up; 0 with no pixels.
    float degrees() const
    {
        if (n <= 0.0)
            return 0.0f;
        const double mx = x / n, my = y / n;
        const double axis = 0.5 * std::atan2 (2.0 * (xy / n - mx * my), (xx / n - mx * mx) - (yy / n - my * my));
        double ax = std::cos (axis), ay = std::sin (axis);
        if (ax * mx + ay * my < 0.0)
        {
            ax = -ax;
            ay = -ay;
        }
        return (float) (std::atan2 (ax, -ay) * 180.0 / 3.14159265358979323846);
    }

    double n = 0.0, x = 0.0, y = 0.0, xx = 0.0, yy = 0.0, xy = 0.0;
};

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
