/*
 * Builds glass plates and slider caps from stacked translucent gradients, painted from the shadow
 * up to the rim. drawGlassChip and drawWetPill share Plate for the rounded body and clip their
 * inner shading to it. A cap takes three steps: capColourKey rounds the accent, renderTactileCap
 * paints an image from that key, and drawCapSprite places it. The last two must be given the same
 * scale, because the image's logical size is recovered by dividing by it. Nothing is cached here.
 */
#include "GlassPrimitives.h"

#include "Palette.h"

#include <cmath>

namespace trelo4::glass
{
namespace
{
    const juce::Colour black = juce::Colours::black, white = juce::Colours::white;

    juce::Colour alpha (juce::Colour c, int byte)
    {
        return c.withAlpha ((juce::uint8) byte);
    }

    // A top-to-bottom gradient over `area` with stops at the given proportions.
    juce::ColourGradient vertical (juce::Rectangle<float> area,
                                   std::initializer_list<std::pair<double, juce::Colour>> stops)
    {
        // Needs at least two stops, since the loop starts after the first and runs until it meets
        // the last. The proportions given for those two are not read: they sit at the area's top
        // and bottom.
        auto first = stops.begin(), last = stops.end() - 1;
        auto gradient = juce::ColourGradient::vertical (first->second, area.getY(), last->second, area.getBottom());
        for (auto it = first + 1; it != last; ++it)
            gradient.addColour (it->first, it->second);
        return gradient;
    }

    // A plate's rounded body: its corners never round more than half its height.
    struct Plate
    {
        // A corner size of 8 on a plate 10 px high becomes 5, which gives semicircular ends; on
        // one 24 px high it stays 8.
        Plate (juce::Rectangle<float> r, float cornerSize)
            : area (r)
            , radius (std::min (r.getHeight() / 2.0f, cornerSize))
        {
            body.addRoundedRectangle (area, radius);
        }

        juce::Rectangle<float> area;
        float radius;
        juce::Path body;
    };

    // The shadow a released plate casts just under itself.
    void dropShadow (juce::Graphics& g, const Plate& plate, int alphaByte)
    {
        g.setColour (alpha (black, alphaByte));
        // Has to be painted before the body, which then overlaps all of it but a 1.1 px strip
        // along the bottom.
        g.fillRoundedRectangle (plate.area.translated (0.0f, 1.1f), plate.radius);
    }

    juce::Path arc (float cx, float cy, float radius, float from, float to)
    {
        juce::Path path;
        // Angles are radians clockwise from twelve o'clock, and the arc begins a sub-path of its
        // own.
        path.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        return path;
    }

    void strokeArc (juce::Graphics& g, const juce::Path& path, float thickness)
    {
        g.strokePath (path,
                      juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
} // namespace

void drawGlassChip (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, bool highlighted, bool down)
{
    const auto [x, y, w, h] = std::tuple (area.getX(), area.getY(), area.getWidth(), area.getHeight());
    const Plate plate (area, cornerSize);
    const float radius = plate.radius;
    const auto& body = plate.body;

    // A pressed chip casts no shadow, so it seems to sink into the surface.
    if (! down)
    {
        dropShadow (g, plate, 0x42);
        g.setColour (alpha (black, 0x1A));
        // A fainter, wider layer softens the shadow: 0.6 px beyond each side and 2.6 px below the
        // chip.
        g.fillRoundedRectangle ({ x - 0.6f, y + 1.4f, w + 1.2f, h + 1.2f }, radius + 0.6f);
    }

    // Pressed takes precedence over highlighted. A pressed chip runs from darker at the top to
    // lighter at the bottom, as a hollow lit from above would.
    const auto top = down ? chip.darker (0.1f) : highlighted ? chipHi.brighter (0.07f) : chipHi;
    const auto bottom = down ? chip.darker (0.02f) : chip.darker (0.1f);
    g.setGradientFill (vertical (area, { { 0.0, top }, { 1.0, bottom } }));
    g.fillPath (body);

    {
        // The shading below is plain rectangles, so the clip gives them the rounded corners. The
        // scope ends before the rim is stroked; under this clip its outer edge would be trimmed.
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (body);
        if (down)
        {
            // The shade fades to nothing at 45 % of the height, so its lower edge leaves no
            // visible line.
            const juce::Rectangle<float> shade (x, y, w, 0.45f * h);
            g.setGradientFill (vertical (
                shade,
                { { 0.0, alpha (black, 0x4C) }, { 0.45, alpha (black, 0x1F) }, { 1.0, black.withAlpha (0.0f) } }));
            g.fillRect (shade);
            g.setColour (alpha (white, 0x0D));
            g.fillRect (x, y + h - 1.2f, w, 1.2f);
        }
        else
        {
            g.setColour (alpha (white, highlighted ? 0x29 : 0x1C));
            g.fillRect (x + 1.0f, y + 0.8f, w - 2.0f, 1.0f);
            const juce::Rectangle<float> sheen (x, y, w, 0.38f * h);
            g.setGradientFill (vertical (
                sheen, { { 0.0, alpha (white, highlighted ? 0x12 : 0x0D) }, { 1.0, white.withAlpha (0.0f) } }));
            g.fillRect (sheen);
        }
    }

    g.setColour (alpha (line, 0xF2));
    // The 1 px stroke is centred 0.4 px inside the edge, and the radius shrinks by the same amount
    // to stay parallel to the body.
    g.drawRoundedRectangle (area.reduced (0.4f), std::max (0.0f, radius - 0.4f), 1.0f);
}

void drawWetPill (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour a, juce::Colour b, float cornerSize,
                  bool down)
{
    const auto [x, y, w, h] = std::tuple (area.getX(), area.getY(), area.getWidth(), area.getHeight());
    const Plate plate (area, cornerSize);
    const float radius = plate.radius;
    const auto& body = plate.body;

    if (! down)
        dropShadow (g, plate, 0x38);
    // The halo stays when the pill is pressed, since it marks the switched-on state; only the drop
    // shadow goes.
    g.setColour (alpha (a, 0x38));
    g.fillRoundedRectangle (area.expanded (1.8f), radius + 1.8f);

    // Colour b lights the top and a the bottom, both darker while pressed.
    const auto top = down ? b.darker (0.08f) : b.brighter (0.18f);
    const auto bottom = down ? a.darker (0.25f) : a.darker (0.15f);
    g.setGradientFill (vertical (area, { { 0.0, top }, { 1.0, bottom } }));
    g.fillPath (body);

    {
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (body);

        // For a pill 20 px high the gloss covers the top 11 px with its middle stop near 4.2 px,
        // and the reflection below covers the last 4.8 px.
        const juce::Rectangle<float> gloss (x, y, w, 0.55f * h);
        g.setGradientFill (vertical (gloss, { { 0.0, alpha (white, down ? 0x2E : 0x6B) },
                                              { 0.38, alpha (white, down ? 0x1A : 0x38) },
                                              { 1.0, white.withAlpha (0.0f) } }));
        g.fillRect (gloss);

        const juce::Rectangle<float> reflection (x, y + 0.76f * h, w, 0.24f * h);
        g.setGradientFill (vertical (reflection, { { 0.0, white.withAlpha (0.0f) }, { 1.0, alpha (white, 0x2E) } }));
        g.fillRect (reflection);

        g.setColour (alpha (a.darker (0.55f), 0x73));
        g.fillRect (x, y + h - 1.4f, w, 1.4f);

        // Painted after the gloss so that it dims it; in the other order the gloss would stay
        // bright on a pressed pill.
        if (down)
        {
            const auto deep = a.darker (0.62f);
            const juce::Rectangle<float> pressed (x, y, w, 0.48f * h);
            g.setGradientFill (vertical (
                pressed, { { 0.0, alpha (deep, 0x6B) }, { 0.45, alpha (deep, 0x29) }, { 1.0, alpha (deep, 0) } }));
            g.fillRect (pressed);
        }
    }

    g.setColour (alpha (b.brighter (0.35f), down ? 0x4C : 0x99));
    g.drawRoundedRectangle (area.reduced (0.9f), std::max (0.0f, radius - 0.9f), 1.1f);
}

// Rounds hue to steps of 15 degrees and saturation and brightness to sixteenths, so small accent
// changes keep the same key. For 0xFFFF4A2B the hue of about 9 degrees becomes 15, the saturation
// 0.83 becomes 0.8125, and the brightness stays 1. The accent's alpha is dropped.
juce::Colour capColourKey (juce::Colour accent)
{
    float hue = 0.0f, saturation = 0.0f, brightness = 0.0f;
    accent.getHSB (hue, saturation, brightness);
    return juce::Colour (std::round (hue * 24.0f) / 24.0f, std::round (saturation * 16.0f) / 16.0f,
                         std::round (brightness * 16.0f) / 16.0f, 1.0f);
}

juce::Image renderTactileCap (int size, juce::Colour key, float scale)
{
    const int capDiameter = size < 9 ? 8 : size;
    const int pad = (3 * capDiameter + 9) / 10; // ceil (0.3 a), in integers so 0.3 * 10 stays 3
    const auto a = (float) capDiameter;
    // Logical side of the image, shadow margin included: a size of 20 has a pad of 6 on each side,
    // so 32.
    const auto full = (float) (capDiameter + 2 * pad);
    // Rounded up so that a fractional scale does not cut the margin: 35 logical pixels at 1.25 are
    // 43.75, hence 44.
    const int pixels = std::max (1, (int) std::ceil (scale * full));

    juce::Image image (juce::Image::ARGB, pixels, pixels, true);
    juce::Graphics g (image);
    // Everything after this is measured in logical pixels, whatever the scale.
    g.addTransform (juce::AffineTransform::scale (scale));

    const float c = full / 2.0f, r = a / 2.0f;

    // Shadow, a little below the cap.
    const float shadowY = c + 0.11f * r, shadowR = r + 0.9f * (float) pad;
    // For a size of 20 the shadow's radius is 15.4 against the cap's 10, so the cap hides roughly
    // the inner 65 % and mainly the last stops remain visible.
    juce::ColourGradient shadow (alpha (black, 0x7A), c, shadowY, black.withAlpha (0.0f), c + shadowR, shadowY, true);
    shadow.addColour (0.6, alpha (black, 0x52));
    shadow.addColour (0.78, alpha (black, 0x21));
    shadow.addColour (0.91, alpha (black, 0x0A));
    g.setGradientFill (shadow);
    g.fillEllipse (c - shadowR, shadowY - shadowR, 2.0f * shadowR, 2.0f * shadowR);

    const juce::Rectangle<float> face (c - r, c - r, a, a);
    g.setGradientFill (vertical (
        face, { { 0.0, chipHi.brighter (0.1f) }, { 0.52, chipHi.darker (0.03f) }, { 1.0, chip.darker (0.16f) } }));
    g.fillEllipse (face);

    {
        juce::Graphics::ScopedSaveState clipped (g);
        juce::Path body;
        body.addEllipse (face);
        g.reduceClipRegion (body);
        const juce::Rectangle<float> gloss (c - r, c - r, a, 0.42f * a);
        g.setGradientFill (vertical (gloss, { { 0.0, alpha (white, 0x11) }, { 1.0, white.withAlpha (0.0f) } }));
        g.fillRect (gloss);
    }

    g.setColour (alpha (black, 0x1A));
    // The inset is half the stroke width, so the band's outer edge meets the face's edge: r = 10
    // gives a 1.1 px band inset by 0.55. Small caps use the 1 px minimum instead.
    g.drawEllipse (face.reduced (0.055f * r), std::max (1.0f, 0.11f * r));

    g.setColour (alpha (line, 0xF2));
    g.drawEllipse (face.reduced (0.5f), 1.2f);

    g.setColour (alpha (black, 0x57));
    // The two angles lie 1.15 radians either side of pi, so this dark arc follows the bottom of
    // the cap.
    strokeArc (g, arc (c, c, r - 0.8f, 1.9915928f, 4.2915926f), 1.2f);

    // Highlight arcs over the top, tinted towards the accent.
    const auto tint = juce::Colour (key.getHue(), key.getSaturation() * 0.16f,
                                    juce::jlimit (0.0f, 1.0f, 0.55f + 0.4f * key.getBrightness()), 1.0f);
    // halfAngle is in radians either side of twelve o'clock, thickness in logical pixels, and
    // share is the fraction of full alpha.
    struct Highlight
    {
        float halfAngle, thickness, share;
    };
    // Goes from wide and faint to narrow and strong. All three overlap at the top, so the
    // highlight is brightest there and fades in steps down the sides.
    for (const auto& h :
         { Highlight { 1.45f, 1.6f, 0.12f }, Highlight { 1.15f, 1.3f, 0.3f }, Highlight { 0.8f, 1.0f, 0.6f } })
    {
        g.setColour (alpha (tint, juce::roundToInt (255.0f * h.share)));
        strokeArc (g, arc (c, c, r - 1.0f, -h.halfAngle, h.halfAngle), h.thickness);
    }
    return image;
}

void drawCapSprite (juce::Graphics& g, const juce::Image& sprite, float scale, juce::Point<float> centre)
{
    // Recovers the logical side with its shadow margin: 64 pixels at scale 2 are 32, so the image
    // moves back by 16 to centre the cap. Scaling comes before the translation, which is therefore
    // in logical pixels.
    const float logical = (float) sprite.getWidth() / scale;
    g.drawImageTransformed (
        sprite,
        juce::AffineTransform::scale (1.0f / scale).translated (centre.x - logical / 2.0f, centre.y - logical / 2.0f));
}
} // namespace trelo4::glass
