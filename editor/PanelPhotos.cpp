/*
 * Draws photographs far below their pixel size without shimmer, by halving them first and leaving
 * only the last reduction to the renderer. drawPhoto works out from the transform and the
 * context's pixel scale how many halvings fit, fetches that copy and enlarges it back into the
 * original's coordinates, so the caller's placement still holds. Halved copies build on one
 * another and are stored with the source image. KeptPhoto sits on top and holds one finished
 * rendering, remade when one of its inputs changes.
 */
#include "PanelPhotos.h"

#include <cmath>

namespace vlk::hw
{
namespace
{
    // One 2 x 2 box average over premultiplied pixels, which keeps the transparent surround
    // from darkening the photograph's edges.
    juce::Image halve (const juce::Image& photo)
    {
        // The pixel casts below need the PixelARGB layout, whatever format the photograph came in.
        const auto source = photo.convertedToFormat (juce::Image::ARGB);
        const int sw = source.getWidth(), sh = source.getHeight();
        // A side never falls below one pixel: 5 x 1 becomes 2 x 1.
        const int w = std::max (1, sw / 2), h = std::max (1, sh / 2);
        juce::Image result (juce::Image::ARGB, w, h, false);

        const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
        auto at = [&in] (int x, int y)
        { return *reinterpret_cast<const juce::PixelARGB*> (in.getPixelPointer (x, y)); };

        for (int y = 0; y < h; ++y)
        {
            // The clamp matters only for a one-row source, whose single row is then averaged with
            // itself.
            const int y0 = 2 * y, y1 = std::min (2 * y + 1, sh - 1);
            for (int x = 0; x < w; ++x)
            {
                const int x0 = 2 * x, x1 = std::min (2 * x + 1, sw - 1);
                const juce::PixelARGB quad[] { at (x0, y0), at (x1, y0), at (x0, y1), at (x1, y1) };
                // Alphas 255, 255, 0 and 0 sum to 512 with the 2, which gives 128. The largest
                // sum, 1022, still gives 255.
                int a = 2, r = 2, g = 2, b = 2; // rounding
                for (const auto& p : quad)
                {
                    a += p.getAlpha();
                    r += p.getRed();
                    g += p.getGreen();
                    b += p.getBlue();
                }
                reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y))
                    ->setARGB ((juce::uint8) (a >> 2), (juce::uint8) (r >> 2), (juce::uint8) (g >> 2),
                               (juce::uint8) (b >> 2));
            }
        }
        return result;
    }
} // namespace

juce::Image loadPhoto (const char* png, int pngSize)
{
    if (png == nullptr || pngSize <= 0)
        return {};
    return juce::ImageCache::getFromMemory (png, pngSize);
}

juce::Image halvedPhoto (const juce::Image& photo, int halvings)
{
    if (! photo.isValid() || halvings <= 0)
        return photo;

    auto* properties = photo.getProperties();
    const juce::Identifier key ("vlkHalved" + juce::String (halvings));
    if (auto* kept = properties->getVarPointer (key))
        if (auto* data = dynamic_cast<juce::ImagePixelData*> (kept->getObject()))
            return juce::Image (juce::ImagePixelData::Ptr (data));

    // Each level is made from the one before, so asking for 3 halvings also leaves levels 1 and 2
    // stored.
    const auto halved = halve (halvedPhoto (photo, halvings - 1));
    properties->set (key, juce::var (halved.getPixelData()));
    return halved;
}

int halvingsFor (float deviceScale) noexcept
{
    int halvings = 0;
    // A scale of 0.2 goes to 0.4, then 0.8: two halvings. Exactly 0.5 needs none, and zero or a
    // negative scale gives none.
    for (float s = deviceScale; s > 0.0f && s < 0.5f && halvings < 16; s *= 2.0f)
        ++halvings;
    return halvings;
}

void drawPhoto (juce::Graphics& g, const juce::Image& photo, juce::AffineTransform transform)
{
    if (! photo.isValid())
        return;

    const auto scale = std::sqrt (std::abs (transform.getDeterminant()));
    auto halvings = halvingsFor (scale * g.getInternalContext().getPhysicalPixelScaleFactor());
    // A side must not shift down to zero, because halve stops at one pixel and the enlargement by
    // 2^halvings would then be too big. A 40 x 6 photograph backs off from 3 halvings to 2.
    while (halvings > 0 && ((photo.getWidth() >> halvings) < 1 || (photo.getHeight() >> halvings) < 1))
        --halvings;

    const juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (halvedPhoto (photo, halvings),
                            juce::AffineTransform::scale ((float) (1 << halvings)).followedBy (transform));
}

void KeptPhoto::draw (juce::Graphics& g, const juce::Image& photo, juce::AffineTransform transform,
                      juce::Rectangle<int> area)
{
    const float pixels = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float whole = std::round (pixels);
    if (! photo.isValid() || whole < 1.0f || std::abs (pixels - whole) > 1.0e-4f || area.isEmpty())
    {
        drawPhoto (g, photo, transform);
        return;
    }

    if (! kept.isValid() || of != photo.getPixelData() || placed != transform || keptArea != area || scale != whole)
    {
        kept = juce::Image (juce::Image::ARGB, area.getWidth() * (int) whole, area.getHeight() * (int) whole, true);
        juce::Graphics into (kept);
        // The area's corner moves to the image's origin before scaling: with the area at (10, 20)
        // and scale 2, the point (12, 20) lands on pixel (4, 0).
        into.addTransform (
            juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (whole));
        drawPhoto (into, photo, transform);
        of = photo.getPixelData();
        placed = transform;
        keptArea = area;
        scale = whole;
    }
    g.drawImageTransformed (
        kept, juce::AffineTransform::scale (1.0f / whole).translated ((float) area.getX(), (float) area.getY()));
}

juce::AffineTransform keycapPlacement (float w, float h, const juce::Image& photo) noexcept
{
    const auto pw = (float) photo.getWidth(), ph = (float) photo.getHeight();
    // A null photograph has no width to divide by and gets the identity.
    if (! (pw > 0.0f))
        return {};
    // The cap's middle is at the origin while scaling, so it stays put. The scale follows the
    // width alone; h only sets the centre.
    return juce::AffineTransform::translation (-0.5f * pw, -0.4545f * ph)
        .scaled (w / (pw * 0.4967f))
        .translated (0.5f * w, 0.5f * h);
}
} // namespace vlk::hw
