/*
 * Paints the panel in two layers: a still plate rendered into an image, and over it the voice glow
 * and the latency text, which are drawn at each paint. paintPanelPlate renders the plate again
 * through paintStaticPlate when the image is missing, the display scale has changed or the caller
 * has marked it dirty. The glow has a cache of its own: layVoiceGlow fills it, paintVoiceGlow
 * draws from it, and voiceGlowReach uses its boxes to tell which part of the strip the present
 * level can change. Both caches belong to the caller.
 */
#include "PanelPlate.h"

#include "editor/Engraving.h"
#include "editor/MacroLabels.h"
#include "editor/PanelPalette.h"

#include <VelkorAssets.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vlk::hw
{
namespace
{
    // Everything below is laid out in canvas units; the context's transform turns them into
    // pixels.
    constexpr float kWidth = (float) vlk::ui::kCanvasWidth;
    constexpr float kHeight = (float) vlk::ui::kCanvasHeight;
    constexpr float kEngraved = 0.62f; // the strength of a plain engraving
    constexpr float kRailWidth = 26.0f;

    juce::Colour white (int alpha)
    {
        // The cast picks withAlpha's byte overload; the other one takes a float from 0 to 1.
        return juce::Colours::white.withAlpha ((juce::uint8) alpha);
    }

    juce::Colour black (int alpha)
    {
        return juce::Colours::black.withAlpha ((juce::uint8) alpha);
    }

    // A vertical gradient from `top` at y0 to `bottom` at y1, through the middle of the width.
    juce::ColourGradient vertical (juce::Colour top, juce::Colour bottom, juce::Rectangle<float> r, float y1)
    {
        return { top, r.getCentreX(), r.getY(), bottom, r.getCentreX(), y1, false };
    }

    void paintFace (juce::Graphics& g)
    {
        const juce::Rectangle<float> face (kWidth, kHeight);
        g.setColour (plate);
        g.fillRect (face);
        // White fades from the top to almost nothing at 35 % of the height, then turns to a faint
        // black at the foot.
        auto sheen = vertical (white (0x0D), black (0x0F), face, kHeight);
        sheen.addColour (0.35, white (0x04));
        g.setGradientFill (sheen);
        g.fillRect (face);
    }

    // One hashed value per row, 0 to 1: the low 16 bits of a 32-bit product.
    float grainNoise (std::uint32_t u)
    {
        return (float) (((u ^ (u >> 13)) * 0x9F61u) & 0xFFFFu) / 65535.0f;
    }

    // Brushed grain: each row brightened or darkened by up to 3 %, a fine streak per row over a
    // coarser one shared by every three rows.
    void paintGrain (juce::Graphics& g)
    {
        for (int y = 0; y < vlk::ui::kCanvasHeight; ++y)
        {
            // The noise depends on the row number alone, so a plate rendered again shows the same
            // grain.
            const auto row = (std::uint32_t) y;
            const std::uint32_t fine = 0x6119AA87u + 0x165667B1u * row;
            const std::uint32_t coarse = 0xA7B3A9B1u + 0x165667B1u * (row / 3u);
            // The mix runs from 0 to 1, so v stays within 0.03 either way. With fine 1 and coarse
            // 0.5 the mix is 0.8, v is 0.018 and the alpha 5; the strongest row reaches 8.
            const float v = 2.0f * (0.6f * grainNoise (fine) + 0.4f * grainNoise (coarse) - 0.5f) * 0.03f;
            const int alpha = juce::roundToInt (255.0f * std::abs (v));
            g.setColour (v > 0.0f ? white (alpha) : v < 0.0f ? black (alpha) : juce::Colours::transparentWhite);
            g.fillRect (0.0f, (float) y, kWidth, 1.0f);
        }
    }

    void paintRail (juce::Graphics& g, float x)
    {
        g.setColour (plateRail);
        g.fillRect (x, 0.0f, kRailWidth, kHeight);
        // Light edges at the top and left against dark ones at the bottom and right make the rail
        // stand out from the plate.
        g.setColour (white (0x14));
        g.fillRect (x, 0.0f, kRailWidth, 1.0f);
        g.fillRect (x, 0.0f, 1.0f, kHeight);
        g.setColour (black (0x5C));
        g.fillRect (x, kHeight - 1.0f, kRailWidth, 1.0f);
        g.fillRect (x + kRailWidth - 1.0f, 0.0f, 1.0f, kHeight);

        // Mounting slots, each with a glint on its lower lip.
        for (const float slotY : { 46.6f, 349.0f, 651.4f })
        {
            g.setColour (black (0xCC));
            g.fillRoundedRectangle (x + 9.0f, slotY, 8.0f, 22.0f, 4.0f);
            g.setColour (white (0x17));
            g.fillRect (x + 10.5f, slotY + 20.0f, 5.0f, 1.0f);
        }
    }

    void paintBezel (juce::Graphics& g, juce::Rectangle<float> b)
    {
        // The 4-unit line is centred 2 units outside the rectangle, so it runs from the screen's
        // edge outward and covers none of the screen.
        g.setColour (black (0x99));
        g.drawRoundedRectangle (b.expanded (2.0f), 6.0f, 4.0f);

        const auto shade = b.withHeight (14.0f);
        g.setGradientFill (vertical (black (0x8C), juce::Colours::transparentBlack, shade, shade.getBottom()));
        g.fillRect (shade);

        g.setColour (white (0x1A));
        g.fillRect (b.getX() + 3.0f, b.getBottom() - 1.0f, b.getWidth() - 6.0f, 1.0f);
    }

    void paintDeck (juce::Graphics& g, juce::Rectangle<float> d)
    {
        g.setColour (black (0x80));
        g.drawRoundedRectangle (d.expanded (1.0f), 8.0f, 2.0f);
        g.setColour (plateDeck);
        g.fillRoundedRectangle (d, 8.0f);
        g.setGradientFill (vertical (white (0x09), black (0x0D), d, d.getBottom()));
        g.fillRoundedRectangle (d, 8.0f);
        // Inset by the corner radius at both ends, which keeps the highlight on the straight part
        // of the edge.
        g.setColour (white (0x14));
        g.fillRect (d.getX() + 8.0f, d.getY() + 1.0f, d.getWidth() - 16.0f, 1.0f);

        // Each screw turned its own way, as fitted by hand.
        const float left = d.getX() + 0.014f * d.getWidth(), right = d.getX() + 0.986f * d.getWidth();
        const float top = d.getY() + 0.14f * d.getHeight(), bottom = d.getY() + 0.86f * d.getHeight();
        screwHead (g, left, top, 15.0f);
        screwHead (g, left, bottom, 65.0f);
        screwHead (g, right, top, -30.0f);
        screwHead (g, right, bottom, 40.0f);
    }

    // Eleven ticks over 270 degrees, clockwise from lower left; the ends and the middle are major.
    void paintScale (juce::Graphics& g, juce::Point<float> centre, float radius)
    {
        for (int t = 0; t <= 10; ++t)
        {
            const bool major = t % 5 == 0;
            // Tick 0 is at -135 degrees, tick 5 at 0 and tick 10 at 135. Angle 0 gives the
            // direction (0, -1), straight up, since y grows downward.
            const float angle = juce::degreesToRadians ((float) t / 10.0f * 270.0f - 135.0f);
            const juce::Point<float> direction (std::sin (angle), -std::cos (angle));
            // Major ticks grow outward only: at radius 30 the ticks start at 32.4 and end at 35.1,
            // or at 37.6 for a major one.
            const float outer = major ? 1.17f * radius + 2.5f : 1.17f * radius;
            g.setColour (engrave.withAlpha ((juce::uint8) (major ? 0x8C : 0x52)));
            g.drawLine ({ centre + direction * (1.08f * radius), centre + direction * outer }, major ? 1.3f : 0.9f);
        }
    }

    // The label may be null, which paintKnobs takes as a slot without text.
    const char* knobLabel (const PlateScene& scene, size_t slot)
    {
        if (! scene.designView)
            return kMacroLabels[slot];
        // The station is clamped, so an index out of range shows the nearest station's labels.
        return kStations[(size_t) juce::jlimit (0, kNumStations - 1, scene.station)].knobLabels[slot];
    }

    void paintKnobs (juce::Graphics& g, const PlateScene& scene)
    {
        // About 9.5 px on screen at any editor width up to 1121 px.
        const float labelHeight = std::max (11210.0f / std::max (scene.editorWidth, 1.0f), 10.0f);
        for (size_t i = 0; i < scene.slots.size(); ++i)
        {
            const auto slot = scene.slots[i].toFloat();
            const auto& knob = scene.knobs[i];
            // A slot 90 wide gives radius 30, which leaves room for the ticks inside the slot's
            // half width of 45.
            const float radius = slot.getWidth() / 3.0f;
            if (! knob.dormant)
                paintScale (g, slot.getCentre(), radius);

            const auto* label = knobLabel (scene, i);
            if (label == nullptr)
                continue;
            const bool standby = knob.standbyWord.isNotEmpty();
            const auto text = standby ? juce::String (label) + " / " + knob.standbyWord : juce::String (label);
            // Dormant outranks standby: a dormant knob with a standby word still shows the word,
            // but at 0.18.
            const float strength = knob.dormant ? 0.18f : standby ? 0.42f : kEngraved;
            const juce::Rectangle<float> area (slot.getX() - 10.0f, slot.getCentreY() + radius + 9.0f,
                                               slot.getWidth() + 20.0f, 13.0f);
            engraveText (g, text, area, labelHeight, 0.14f, juce::Justification::centred, false, strength);
        }
    }

    float voiceGlowStrength (const PlateScene& scene)
    {
        // Shared by painting and voiceGlowReach, so both judge the same strength. An effects level
        // of 0 turns the glow off.
        return scene.voiceLevel * 0.85f * scene.effectsLevel;
    }

    // The display's pixels per unit when they are whole (1, 2, ...), else 0.
    float wholePixels (float scale)
    {
        const float pixels = std::round (scale);
        // A scale of 1.5 rounds to 2, misses it by 0.5 and gives 0; a scale of 0.3 rounds to 0 and
        // fails the first test.
        return pixels >= 1.0f && std::abs (scale - pixels) <= 1.0e-4f ? pixels : 0.0f;
    }

    // Whether the cache holds the glow scaled to the strip at `pixels` per unit.
    bool laidFor (const VoiceGlowCache& cache, juce::Rectangle<int> strip, float pixels)
    {
        // Only the strip's size is compared, not its position: the image is drawn from the strip's
        // own corner, so a moved strip can use it as it is.
        return cache.pixels == pixels && cache.image.getWidth() == strip.getWidth() * (int) pixels &&
               cache.image.getHeight() == strip.getHeight() * (int) pixels;
    }

    // Only the glow's top 72 %: below it the image fades out into a seam the strip hides.
    void drawGlow (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> strip)
    {
        // This setting stays on the context. paintVoiceGlow restores its state afterwards, and
        // scaledGlow draws into a context of its own.
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (image, strip.getX(), strip.getY(), strip.getWidth(), strip.getHeight(), 0, 0, image.getWidth(),
                     (int) (0.72 * image.getHeight()));
    }

    // The glow scaled to the strip at `pixels` per unit, once: laid over the strip at any level,
    // it changes the same pixels wherever it is drawn from.
    juce::Image scaledGlow (const juce::Image& image, juce::Rectangle<int> strip, float pixels)
    {
        // Cleared to transparent first, because the glow is blended onto it.
        juce::Image scaled (juce::Image::ARGB, strip.getWidth() * (int) pixels, strip.getHeight() * (int) pixels, true);
        juce::Graphics g (scaled);
        g.addTransform (juce::AffineTransform::scale (pixels));
        drawGlow (g, image, strip.withZeroOrigin());
        return scaled;
    }

    // Afterwards reach[c] bounds the pixels with a channel of c or more, in image pixels. With
    // strength 200 at (10, 4) and 50 at (30, 8), entries 51 to 200 hold the single pixel at (10,
    // 4), and entries 1 to 50 a box of 21 x 5 from the same corner.
    void findReach (VoiceGlowCache& cache)
    {
        // Each pixel widens the box of its strongest channel; a box then takes in every
        // stronger one.
        cache.reach.fill ({});
        const juce::Image::BitmapData pixels (cache.image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < pixels.height; ++y)
        {
            const auto* line = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));
            for (int x = 0; x < pixels.width; ++x)
            {
                const auto p = line[x];
                const auto strongest = std::max ({ p.getAlpha(), p.getRed(), p.getGreen(), p.getBlue() });
                auto& box = cache.reach[strongest];
                box = box.getUnion ({ x, y, 1, 1 });
            }
        }
        // Fully transparent pixels change nothing, so their box is dropped. The loop below ends by
        // writing entry 1 and leaves this one empty. Entries without a pixel do no harm there, as
        // a union with an empty box is the other box.
        cache.reach[0] = {};
        for (size_t c = cache.reach.size() - 1; c > 1; --c)
            cache.reach[c - 1] = cache.reach[c - 1].getUnion (cache.reach[c]);
    }

    void paintVoiceGlow (juce::Graphics& g, const PlateScene& scene)
    {
        const float strength = voiceGlowStrength (scene);
        // 0.004 is about one step of a 255-step opacity. voiceGlowReach has to use the same
        // threshold, or a glow could be painted outside the area it reports. Written as a
        // negation, the test also stops a NaN.
        if (! (strength > 0.004f) || scene.glowImage == nullptr)
            return;
        const auto image = scene.glowImage();
        if (! image.isValid())
            return;

        const auto& strip = scene.strip;
        juce::Graphics::ScopedSaveState state (g);
        g.setOpacity (std::min (strength, 1.0f));

        // On whole pixels the glow, once scaled, is only laid over the strip at each level: from
        // the frame loop's cache when it was laid at this scale, else scaled here alike.
        const float pixels = wholePixels (g.getInternalContext().getPhysicalPixelScaleFactor());
        // Without a cache, or at a fractional scale, the picture is stretched straight onto the
        // strip.
        if (scene.glowCache == nullptr || ! (pixels > 0.0f))
        {
            drawGlow (g, image, strip);
            return;
        }
        const auto& cache = *scene.glowCache;
        // The image has `pixels` pixels per unit, so the inverse scale puts each of its pixels on
        // one of the display's.
        g.drawImageTransformed (
            laidFor (cache, strip, pixels) ? cache.image : scaledGlow (image, strip, pixels),
            juce::AffineTransform::scale (1.0f / pixels).translated ((float) strip.getX(), (float) strip.getY()));
    }
} // namespace

// Painted back to front: the rails and the deck are filled over the grain, and the knobs' scales
// and labels need the deck beneath them.
void paintStaticPlate (juce::Graphics& g, const PlateScene& scene)
{
    paintFace (g);
    paintGrain (g);
    paintRail (g, 0.0f);
    paintRail (g, kWidth - kRailWidth);
    engraveText (g, "VELKOR", { 52.0f, 9.0f, 220.0f, 30.0f }, 17.0f, 0.3f, juce::Justification::centredLeft, false,
                 kEngraved);
    paintBezel (g, scene.bezel.toFloat());
    paintDeck (g, scene.deck.toFloat());
    paintKnobs (g, scene);
    engraveText (g, "OSTREL AUDIO", { 148.0f, 694.0f, 988.0f, 20.0f }, 8.0f, 0.16f, juce::Justification::centredLeft,
                 false, kEngraved);
    engraveText (g, "VELKOR  -  RIVUD DEZER  -  MODEL RQ-02", { 44.0f, 694.0f, 1092.0f, 20.0f }, 9.5f, 0.24f,
                 juce::Justification::centredRight, false, kEngraved);
}

bool paintPanelPlate (juce::Graphics& g, const PlateScene& scene, juce::Image& cache, float& cacheScale, bool& dirty)
{
    // Below a scale of 1 the plate is still rendered at 1 and reduced when drawn.
    const float scale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
    // Of what the plate shows, only the scale is compared here. Knob states, labels, slots and the
    // editor's width are painted into the image too, so the caller has to set dirty when one of
    // them changes.
    const bool rebuild = cache.isNull() || ! juce::approximatelyEqual (cacheScale, scale) || dirty;
    if (rebuild)
    {
        cacheScale = scale;
        dirty = false;
        // Rounded up, so a fractional scale does not cut off the last column or row.
        juce::Image image (juce::Image::ARGB, std::max (1, (int) std::ceil (kWidth * scale)),
                           std::max (1, (int) std::ceil (kHeight * scale)), true);
        {
            // The context ends with this block, which completes its drawing before the image is
            // stored.
            juce::Graphics plateGraphics (image);
            plateGraphics.addTransform (juce::AffineTransform::scale (scale));
            paintStaticPlate (plateGraphics, scene);
        }
        cache = image;
    }

    g.drawImageTransformed (cache, juce::AffineTransform::scale (1.0f / scale));
    paintVoiceGlow (g, scene);
    const juce::Rectangle<float> latencyArea (998.0f, 9.0f, 130.0f, 30.0f);
    // A repaint that does not touch the readout, such as one of the glow alone, skips formatting
    // and engraving the text.
    if (g.clipRegionIntersects (latencyArea.expanded (2.0f).getSmallestIntegerContainer()))
        engraveText (g, latencyReadout (scene.mixMode, scene.latencySamples, scene.sampleRate), latencyArea, 9.0f,
                     0.14f, juce::Justification::centredRight, false, kEngraved);
    // Tells the caller whether the plate was rendered again in this call.
    return rebuild;
}

// Belongs before voiceGlowReach and the paint of the same frame, so that both work from the image
// laid here.
void layVoiceGlow (VoiceGlowCache& cache, const PlateScene& scene, float displayScale)
{
    const float pixels = wholePixels (displayScale);
    const auto& strip = scene.strip;
    if (! (pixels > 0.0f) || strip.isEmpty() || scene.glowImage == nullptr)
    {
        // With the cache emptied, voiceGlowReach falls back to the whole strip and painting scales
        // the picture itself.
        cache = {};
        return;
    }
    // Repeated calls at the same size and scale end here, which makes a call per frame cheap.
    if (laidFor (cache, strip, pixels))
        return;
    const auto image = scene.glowImage();
    if (! image.isValid())
    {
        cache = {};
        return;
    }
    // Image, scale and boxes describe one another and are replaced together; findReach reads the
    // new image, so it comes last.
    cache.image = scaledGlow (image, strip, pixels);
    cache.pixels = pixels;
    findReach (cache);
}

juce::Rectangle<int> voiceGlowReach (const PlateScene& scene)
{
    const float strength = voiceGlowStrength (scene);
    if (! (strength > 0.004f) || scene.glowImage == nullptr)
        return {};
    const auto* cache = scene.glowCache;
    // Without boxes the whole strip counts as changed.
    if (cache == nullptr || ! cache->image.isValid())
        return scene.strip;

    // The renderer scales a channel c by the opacity's byte a as c (a + 2) / 256, rounded down;
    // a step more keeps the reach on the safe side of that rounding.
    const int opacity = juce::roundToInt (std::min (strength, 1.0f) * 255.0f);
    // A division rounded up: the smallest c for which c (opacity + 3) reaches 256 and so still
    // leaves a visible step. Opacity 255 gives 1, 125 gives 2, and 1 gives 64, so a weak glow
    // reaches only as far as its bright core.
    const int faintest = (256 + opacity + 2) / (opacity + 3);
    if (faintest >= (int) cache->reach.size())
        return {};
    const auto box = cache->reach[(size_t) faintest];
    if (box.isEmpty())
        return {};
    // Back from pixels to units, rounded outward: at 2 pixels per unit a box from 21 to 25 becomes
    // 10.5 to 12.5 and then 10 to 13. The boxes start at the strip's corner, so its position is
    // added last.
    return (box.toFloat() / cache->pixels)
        .getSmallestIntegerContainer()
        .translated (scene.strip.getX(), scene.strip.getY());
}

juce::String latencyReadout (bool mixMode, int latencySamples, double sampleRate)
{
    // The floor of 1 avoids dividing by a zero sample rate. 480 samples at 48000 read as 10.0 MS.
    const double ms = (double) latencySamples * 1000.0 / std::max (sampleRate, 1.0);
    return juce::String (mixMode ? "MIX  " : "TRACK  ") + juce::String (ms, 1) + " MS";
}

juce::Image voiceGlowImage()
{
    // The image cache shares one decoded picture between calls while it holds it.
    return juce::ImageCache::getFromMemory (VelkorAssets::spill_bottom_png, VelkorAssets::spill_bottom_pngSize);
}
} // namespace vlk::hw
