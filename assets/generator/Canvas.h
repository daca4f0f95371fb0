#pragma once

#include "ArtMaths.h"

#include <juce_graphics/juce_graphics.h>
#include <vector>

namespace vlk::art
{
// A pixel in linear light with premultiplied alpha.
struct Rgba
{
    Rgb colour;
    float alpha = 0.0f;
};

inline Rgba covered (Rgb colour, float coverage)
{
    return { colour * coverage, coverage };
}
inline Rgba shadowOf (float alpha)
{
    return { {}, alpha };
}
inline Rgba over (Rgba top, Rgba under)
{
    return { top.colour + under.colour * (1.0f - top.alpha), top.alpha + under.alpha * (1.0f - top.alpha) };
}

// A floating-point image that the drawings shade sample by sample. Anti-aliasing is plain
// supersampling: each pixel is the mean of n x n evenly spaced samples, n chosen per pixel so
// that only edges and fine detail pay for it.
class Canvas
{
public:
    Canvas (int width, int height);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    Rgba& at (int x, int y) { return pixels[(size_t) (y * width + x)]; }
    const Rgba& at (int x, int y) const { return pixels[(size_t) (y * width + x)]; }

    // For every pixel with samplesFor (x, y) = n > 0, stores the mean of shader (sx, sy) over an
    // n x n grid inside the pixel (pixel centres at half-integers); pixels with n = 0 keep
    // what they hold.
    template <typename Shader, typename SampleCount> void render (Shader&& shader, SampleCount&& samplesFor)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (const int n = samplesFor (x, y); n > 0)
                    at (x, y) = supersample (shader, x, y, n);
    }

    // The canvas as an 8-bit ARGB image: sRGB encoded, with a fixed half-step dither so that
    // the long dark gradients do not band.
    juce::Image toImage (std::uint32_t ditherSeed) const;

private:
    template <typename Shader> static Rgba supersample (Shader& shader, int x, int y, int n)
    {
        Rgba sum;
        const auto step = 1.0f / (float) n;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
            {
                const Rgba s = shader ((float) x + step * ((float) i + 0.5f), (float) y + step * ((float) j + 0.5f));
                sum.colour = sum.colour + s.colour;
                sum.alpha += s.alpha;
            }
        const auto k = step * step;
        return { sum.colour * k, sum.alpha * k };
    }

    int width, height;
    std::vector<Rgba> pixels;
};
} // namespace vlk::art
