/*
 * Allocates the float pixels and converts them to 8 bits: colour is divided by alpha, sRGB encoded
 * and dithered, then premultiplied again, because the curve applies to straight colour.
 */
#include "Canvas.h"

namespace vlk::art
{
Canvas::Canvas (int w, int h)
    : width (w)
    , height (h)
    , pixels ((size_t) (w * h))
{
}

juce::Image Canvas::toImage (std::uint32_t ditherSeed) const
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    // With dither in [-0.5, 0.5), a level of 10.3 becomes 11 for about 30 % of dither values and
    // 10 otherwise, while exact 0 and 255 stay put.
    auto toByte = [] (float v, float dither)
    { return (juce::uint8) std::clamp (std::floor (v * 255.0f + 0.5f + dither), 0.0f, 255.0f); };

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto& p = at (x, y);
            const auto dither = hashUnit ((std::uint32_t) x, (std::uint32_t) y, ditherSeed) - 0.5f;
            const auto alpha = toByte (p.alpha, dither);
            // The image was created cleared, so a skipped pixel stays fully transparent.
            if (alpha == 0)
                continue;

            const auto k = 1.0f / std::max (p.alpha, 1.0e-6f);
            juce::PixelARGB pixel (alpha, toByte (linearToSrgb (p.colour.r * k), dither),
                                   toByte (linearToSrgb (p.colour.g * k), dither),
                                   toByte (linearToSrgb (p.colour.b * k), dither));
            pixel.premultiply();
            *reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y)) = pixel;
        }
    return image;
}
} // namespace vlk::art
