// The panel plate: its cache per pixel scale in the editor, the brushed face, rails, screws,
// knob scales and labels measured on their pixels, the voice glow, the latency readout, and the
// fitting of a label onto a plate button.
#include "editor/PanelPlate.h"
#include "editor/ComponentIds.h"
#include "editor/Engraving.h"
#include "editor/PanelPalette.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "shared/toolkit/BrandFont.h"
#include "ui/ComponentLookup.h"
#include "ui/Pixels.h"
#include "ui/PlatePictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ids = vlk::ui::ids;
using Canvas = VelkorAudioProcessorEditor::Content;

namespace
{
using vlk::test::layoutScene;
using vlk::test::luma;
using vlk::test::paintPlate;

const juce::Rectangle<float> kReadout { 998.0f, 9.0f, 130.0f, 30.0f };

// A point at `radius` from `centre`, `degrees` clockwise from straight up.
juce::Point<float> onDial (juce::Point<float> centre, float radius, float degrees)
{
    const float a = juce::degreesToRadians (degrees);
    return centre + juce::Point<float> (std::sin (a), -std::cos (a)) * radius;
}

// The brightest luma within a pixel of a canvas point, on a picture drawn at `scale`.
float brightestNear (const juce::Image& image, juce::Point<float> canvas, float scale)
{
    const auto p = (canvas * scale).roundToInt();
    return vlk::test::brightest (image, juce::Rectangle<int> (p.x - 1, p.y - 1, 3, 3));
}

float darkestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    float darkest = 255.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            darkest = std::min (darkest, luma (image.getPixelAt (x, y)));
    return darkest;
}

// The columns of an area holding a pixel brighter than `threshold`: {first, last}, {-1, -1} when none.
std::pair<int, int> litColumns (const juce::Image& image, juce::Rectangle<int> area, float threshold)
{
    std::pair<int, int> span { -1, -1 };
    for (int x = area.getX(); x < area.getRight(); ++x)
        if (vlk::test::brightest (image, area.withX (x).withWidth (1)) > threshold)
            span = { span.first < 0 ? x : span.first, x };
    return span;
}

// The picture's pixel data: a new plate image is new data.
const juce::ImagePixelData* pixelsOf (const juce::Image& image)
{
    return image.getPixelData();
}

// A glow of plain colours: copper over its top 72 %, green below.
juce::Image standInGlow()
{
    juce::Image glow (juce::Image::ARGB, 20, 100, true);
    juce::Graphics g (glow);
    g.setColour (vlk::theme::light);
    g.fillRect (0, 0, 20, 72);
    g.setColour (juce::Colours::lime);
    g.fillRect (0, 72, 20, 28);
    return glow;
}

class PlateInEditor : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    VelkorAudioProcessor processor;
    VelkorAudioProcessorEditor editor { processor };

    // Paints the canvas through a graphics scaled by `scale`, as a display of that pixel scale does.
    juce::Image paintCanvas (float scale)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (1180.0f * scale), juce::roundToInt (720.0f * scale),
                           true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        vlk::test::byId<Canvas> (editor, ids::kCanvas).paint (g);
        return image;
    }

    void setMode (float normalised) { processor.apvts.getParameter ("mode")->setValueNotifyingHost (normalised); }
};
} // namespace

TEST_F (PlateInEditor, TheStaticPlateIsRenderedOncePerScaleAndWhenMarked)
{
    auto& content = vlk::test::byId<Canvas> (editor, ids::kCanvas);
    EXPECT_TRUE (content.plateCache.isNull()) << "nothing is rendered before the first paint";

    paintCanvas (1.0f);
    ASSERT_TRUE (content.plateCache.isValid());
    EXPECT_EQ (content.plateCache.getBounds(), juce::Rectangle<int> (1180, 720));
    EXPECT_EQ (content.plateScale, 1.0f);
    EXPECT_FALSE (content.plateDirty);
    const auto* first = pixelsOf (content.plateCache);
    paintCanvas (1.0f);
    EXPECT_EQ (pixelsOf (content.plateCache), first) << "a second paint at the same scale reuses the plate";

    // Moving to a display of scale 2 renders the plate at twice the pixels, once.
    paintCanvas (2.0f);
    EXPECT_EQ (content.plateCache.getBounds(), juce::Rectangle<int> (2360, 1440));
    EXPECT_EQ (content.plateScale, 2.0f);
    const auto* atTwo = pixelsOf (content.plateCache);
    EXPECT_NE (atTwo, first);
    paintCanvas (2.0f);
    EXPECT_EQ (pixelsOf (content.plateCache), atTwo);

    // A standby or binding change marks the plate; the next paint renders it again, once.
    content.plateDirty = true;
    paintCanvas (2.0f);
    EXPECT_NE (pixelsOf (content.plateCache), atTwo);
    EXPECT_FALSE (content.plateDirty);
    const auto* remade = pixelsOf (content.plateCache);

    // The latency readout is drawn over the plate: a new latency changes the picture, not the plate.
    processor.setLatencySamples (0);
    const auto before = paintCanvas (2.0f);
    processor.setLatencySamples (4800);
    const auto after = paintCanvas (2.0f);
    EXPECT_EQ (pixelsOf (content.plateCache), remade);
    EXPECT_GT (vlk::test::largestDifference (before, after, vlk::test::pixelsOf (kReadout, 2.0f)), 60);

    // A layout drops the plate altogether.
    editor.layoutContent();
    EXPECT_TRUE (content.plateCache.isNull());
}

TEST_F (PlateInEditor, TheCanvasEngravesTheProcessorsModeAndLatency)
{
    // Not prepared: the sample rate is 0, so the latency divides by 1.
    ASSERT_EQ (processor.getSampleRate(), 0.0);
    processor.setLatencySamples (4);
    const auto readout = vlk::test::pixelsOf (kReadout, 1.0f);
    for (const bool mix : { false, true })
    {
        setMode (mix ? 1.0f : 0.0f);
        const auto canvas = paintCanvas (1.0f);
        auto scene = layoutScene();
        scene.latencySamples = 4;
        scene.mixMode = mix;
        EXPECT_LE (vlk::test::largestDifference (canvas, paintPlate (scene, 1.0f), readout), 1) << mix;
        scene.mixMode = ! mix;
        EXPECT_GT (vlk::test::largestDifference (canvas, paintPlate (scene, 1.0f), readout), 60) << mix;
    }

    // The whole canvas is the plate's painting of the editor's layout.
    setMode (0.0f);
    auto scene = layoutScene();
    scene.latencySamples = 4;
    EXPECT_LE (vlk::test::largestDifference (paintCanvas (1.0f), paintPlate (scene, 1.0f), { 1180, 720 }), 1);
}

TEST_F (PlateInEditor, SwitchingTheViewEngravesTheOtherLabels)
{
    const auto slot = vlk::ui::canvasLayout().deckSlots[0];
    const juce::Rectangle<int> label (slot.getX() - 10, slot.getBottom() - 11, slot.getWidth() + 20, 13);
    auto design = layoutScene();
    design.designView = true;
    const auto designPlate = paintPlate (design, 1.0f);

    const auto play = paintCanvas (1.0f);
    editor.showDesignView (true);
    EXPECT_LE (vlk::test::largestDifference (paintCanvas (1.0f), designPlate, label), 1) << "TUNE's AMOUNT";
    editor.showDesignView (false);
    EXPECT_LE (vlk::test::largestDifference (paintCanvas (1.0f), play, label), 1) << "the macro TUNE";
    EXPECT_GT (vlk::test::largestDifference (play, designPlate, label), 60);
}

TEST (LatencyReadout, ModeThenMillisecondsWithOneDecimal)
{
    struct Case
    {
        bool mix;
        int samples;
        double rate;
        const char* text;
    };
    for (const auto& c : { Case { false, 4, 48000.0, "TRACK  0.1 MS" }, Case { true, 600, 48000.0, "MIX  12.5 MS" },
                           Case { true, 0, 44100.0, "MIX  0.0 MS" }, Case { false, 441, 44100.0, "TRACK  10.0 MS" },
                           Case { true, 3, 0.0, "MIX  3000.0 MS" } })
        EXPECT_EQ (vlk::hw::latencyReadout (c.mix, c.samples, c.rate), c.text) << c.samples << " at " << c.rate;
}

TEST (PanelPlate, BrushedRowsFollowTheirHash)
{
    // The face without grain: the plate colour under its vertical sheen.
    juce::Image face (juce::Image::ARGB, 1180, 720, true);
    {
        juce::Graphics g (face);
        g.fillAll (vlk::hw::plate);
        juce::ColourGradient sheen (juce::Colours::white.withAlpha ((juce::uint8) 0x0D), 590.0f, 0.0f,
                                    juce::Colours::black.withAlpha ((juce::uint8) 0x0F), 590.0f, 720.0f, false);
        sheen.addColour (0.35, juce::Colours::white.withAlpha ((juce::uint8) 0x04));
        g.setGradientFill (sheen);
        g.fillAll();
    }
    const auto plate = paintPlate (layoutScene(), 1.0f);

    auto noise = [] (std::uint32_t u) { return (double) (((u ^ (u >> 13)) * 0x9F61u) % 65536u) / 65535.0; };
    int lighter = 0, darker = 0;
    // Rows of bare face above the bezel and below the deck, clear of the engravings.
    for (int y = 0; y < 720; ++y)
    {
        if (y < 44 || y > 691)
        {
            const auto row = (std::uint32_t) y;
            const double v = 2.0 *
                             (0.6 * noise (0x6119AA87u + 0x165667B1u * row) +
                              0.4 * noise (0xA7B3A9B1u + 0x165667B1u * (row / 3)) - 0.5) *
                             0.03;
            const auto streak = (v > 0 ? juce::Colours::white : juce::Colours::black)
                                    .withAlpha ((juce::uint8) juce::roundToInt (255.0 * std::abs (v)));
            const auto expected = face.getPixelAt (300, y).overlaidWith (streak);
            EXPECT_TRUE (vlk::test::near (plate.getPixelAt (300, y), expected, 1)) << "row " << y;
            EXPECT_EQ (plate.getPixelAt (300, y), plate.getPixelAt (800, y)) << "row " << y;
            if (v > 0.005)
                ++lighter;
            else if (v < -0.005)
                ++darker;
        }
    }
    EXPECT_GT (lighter, 10);
    EXPECT_GT (darker, 10);
}

TEST (PanelPlate, RailsCarryEdgesAndMountingSlots)
{
    const auto plate = paintPlate (layoutScene(), 1.0f);
    const auto rail = vlk::hw::plateRail;
    for (const int x : { 0, 1154 })
    {
        EXPECT_EQ (plate.getPixelAt (x + 13, 300), rail) << x;
        EXPECT_TRUE (vlk::test::near (plate.getPixelAt (x, 300),
                                      rail.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0x14)), 1))
            << x;
        EXPECT_TRUE (vlk::test::near (plate.getPixelAt (x + 25, 300),
                                      rail.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0x5C)), 1))
            << x;
        for (const float slotTop : { 46.6f, 349.0f, 651.4f })
        {
            const auto inside = plate.getPixelAt (x + 13, (int) (slotTop + 11.0f));
            EXPECT_TRUE (
                vlk::test::near (inside, rail.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0xCC)), 1))
                << x << " " << slotTop;
            // The glint on the slot's lower lip.
            EXPECT_GT (vlk::test::brightest (plate, { x + 11, (int) (slotTop + 20.0f), 4, 2 }), luma (inside) + 2.0f)
                << x << " " << slotTop;
        }
    }
}

TEST (PanelPlate, FourScrewsHoldTheDeckWithTheirSlotsTurned)
{
    constexpr float scale = 4.0f;
    const auto plate = paintPlate (layoutScene(), scale);
    const float deckLuma = luma (vlk::hw::plateDeck);
    struct Screw
    {
        float x, y, degrees;
    };
    // (44 + 0.014 or 0.986 of 1092, 511 + 0.14 or 0.86 of 177)
    for (const auto& s : { Screw { 59.288f, 535.78f, 15.0f }, Screw { 59.288f, 663.22f, 65.0f },
                           Screw { 1120.712f, 535.78f, -30.0f }, Screw { 1120.712f, 663.22f, 40.0f } })
    {
        const juce::Point<float> c (s.x, s.y);
        // A dark recess ring around a head lit from the upper left.
        EXPECT_LT (brightestNear (plate, c + juce::Point<float> (0.0f, 6.3f), scale), deckLuma - 8.0f) << s.x;
        EXPECT_GT (brightestNear (plate, c + juce::Point<float> (-2.2f, -3.2f), scale), deckLuma + 30.0f) << s.x;
        // The slot runs along its angle, not across it (looked at on the lower half, away from the glint).
        const float a = juce::degreesToRadians (s.degrees);
        const juce::Point<float> along (std::cos (a), std::sin (a)), across (-std::sin (a), std::cos (a));
        const float d = along.y >= 0.0f ? 2.5f : -2.5f;
        EXPECT_LT (brightestNear (plate, c + along * d, scale) + 15.0f, brightestNear (plate, c + across * d, scale))
            << s.x << " " << s.y;
        // Nothing of it beyond its recess: the deck beside it is the deck further in.
        const float inwards = s.x < 590.0f ? 1.0f : -1.0f;
        EXPECT_NEAR (brightestNear (plate, c + juce::Point<float> (9.0f * inwards, 0.0f), scale),
                     brightestNear (plate, c + juce::Point<float> (16.0f * inwards, 0.0f), scale), 1.5f)
            << s.x << " " << s.y;
    }
}

TEST (PanelPlate, KnobScalesAndLabelsFollowEachKnobsState)
{
    constexpr float scale = 2.0f;
    auto scene = layoutScene();
    scene.knobs[2] = { true, "OFF" }; // dormant, even with a standby word
    scene.knobs[3] = { false, "OFF" };
    const auto plate = paintPlate (scene, scale);
    EXPECT_TRUE (vlk::test::writePng (plate, vlk::test::pictureFile ("plate-knob-states.png")));

    const auto labelArea = [&] (size_t i)
    {
        const auto slot = scene.slots[i].toFloat();
        return vlk::test::pixelsOf ({ slot.getX() - 10.0f, slot.getBottom() - 11.0f, slot.getWidth() + 20.0f, 13.0f },
                                    scale);
    };
    const float deckLuma = luma (
        plate.getPixelAt ((int) (scene.slots[0].getCentreX() * scale), (int) (scene.slots[0].getCentreY() * scale)));
    for (size_t i = 0; i < 6; ++i)
    {
        const auto centre = scene.slots[i].toFloat().getCentre();
        const bool dormant = i == 2;
        for (int t = 0; t <= 10; ++t)
        {
            const float degrees = (float) t * 27.0f - 135.0f;
            const bool major = t % 5 == 0;
            // Ticks from 43.2 to 46.8 units (minor) or 49.3 (major) about a knob of radius 40.
            const float middle = brightestNear (plate, onDial (centre, 45.0f, degrees), scale);
            const float beyond = brightestNear (plate, onDial (centre, 48.3f, degrees), scale);
            if (dormant)
            {
                EXPECT_LT (middle, deckLuma + 6.0f) << "dormant knob, tick " << t;
                continue;
            }
            EXPECT_GT (middle, deckLuma + (major ? 40.0f : 15.0f)) << "knob " << i << " tick " << t;
            EXPECT_EQ (beyond > deckLuma + 20.0f, major) << "knob " << i << " tick " << t;
            EXPECT_LT (brightestNear (plate, onDial (centre, 45.0f, degrees + 13.5f), scale), deckLuma + 6.0f)
                << "between ticks " << t << " and " << t + 1 << " of knob " << i;
        }
    }

    // Plain labels at full strength, the standby label dimmer and longer, the dormant one faint
    // (the deck's sheen makes its face a few levels lighter at the labels than at the knobs' centres).
    const float plain = vlk::test::brightest (plate, labelArea (1));
    const float standby = vlk::test::brightest (plate, labelArea (3));
    const float faint = vlk::test::brightest (plate, labelArea (2));
    const float engraveLuma = luma (vlk::hw::engrave);
    EXPECT_GT (plain, deckLuma + 0.5f * (engraveLuma - deckLuma));
    EXPECT_LT (standby, plain - 15.0f);
    EXPECT_GT (standby, faint + 15.0f);
    EXPECT_GT (faint, deckLuma + 10.0f);
    EXPECT_LT (faint, deckLuma + 0.2f * (engraveLuma - deckLuma));
    const auto cleanSpan = litColumns (plate, labelArea (1), deckLuma + 10.0f);
    const auto bodySpan = litColumns (plate, labelArea (3), deckLuma + 10.0f);
    EXPECT_GT (bodySpan.second - bodySpan.first, cleanSpan.second - cleanSpan.first + 30) << "BODY / OFF, CLEAN";
}

TEST (PanelPlate, LabelsComeFromTheViewAndKeepTheirSizeOnScreen)
{
    auto play = layoutScene();
    auto design = play;
    design.designView = true;
    design.station = 1; // TUNE: four knobs
    const auto playPlate = paintPlate (play, 1.0f), designPlate = paintPlate (design, 1.0f);
    const float deckLuma = luma (vlk::hw::plateDeck) + 10.0f;
    for (size_t i = 0; i < 6; ++i)
    {
        const auto slot = play.slots[i];
        const juce::Rectangle<int> area (slot.getX() - 10, slot.getBottom() - 11, slot.getWidth() + 20, 13);
        EXPECT_GT (vlk::test::brightest (playPlate, area), deckLuma) << i;
        EXPECT_EQ (vlk::test::brightest (designPlate, area) > deckLuma, i < 4) << i;
        // Each view engraves its own words: TUNE / AMOUNT, CLEAN / SPEED ...
        if (i < 4)
        {
            EXPECT_GT (vlk::test::largestDifference (playPlate, designPlate, area), 60) << i;
        }
    }

    // In a narrow editor the labels grow on the canvas so they stay about 9.5 px on screen.
    auto narrow = play;
    narrow.editorWidth = 1000.0f;
    const auto narrowPlate = paintPlate (narrow, 1.0f);
    const auto slot = play.slots[1];
    const juce::Rectangle<int> area (slot.getX() - 10, slot.getBottom() - 12, slot.getWidth() + 20, 16);
    const auto wide = litColumns (playPlate, area, deckLuma), grown = litColumns (narrowPlate, area, deckLuma);
    const float ratio = (float) (grown.second - grown.first) / (float) (wide.second - wide.first);
    EXPECT_NEAR (ratio, 11.21f / 10.0f, 0.08f);
}

TEST (PanelPlate, TheVoiceGlowShowsTheTopOfItsImageWithTheVoice)
{
    auto scene = layoutScene();
    scene.glowImage = standInGlow;
    const auto dark = paintPlate (scene, 1.0f);
    const auto strip = scene.strip;

    struct Case
    {
        float level, effects;
        bool shows;
    };
    for (const auto& c : { Case { 1.0f, 1.0f, true }, Case { 0.5f, 1.0f, true }, Case { 1.0f, 0.0f, false },
                           Case { 0.004f, 1.0f, false } })
    {
        scene.effectsLevel = c.effects;
        scene.voiceLevel = c.level;
        const auto lit = paintPlate (scene, 1.0f);
        if (! c.shows)
        {
            EXPECT_EQ (vlk::test::largestDifference (lit, dark, { 1180, 720 }), 0) << c.level << " " << c.effects;
            continue;
        }
        // Opacity 0.85 x level of copper across the strip, nothing of the green below the cut.
        const auto middle = lit.getPixelAt (strip.getCentreX(), strip.getCentreY());
        const auto under = dark.getPixelAt (strip.getCentreX(), strip.getCentreY());
        EXPECT_TRUE (vlk::test::near (middle, under.interpolatedWith (vlk::theme::light, 0.85f * c.level), 3))
            << c.level;
        for (int y = strip.getY(); y < strip.getBottom(); y += 3)
            EXPECT_FALSE (lit.getPixelAt (strip.getX() + 40, y).getGreen() >
                          lit.getPixelAt (strip.getX() + 40, y).getRed())
                << "row " << y;
        EXPECT_EQ (lit.getPixelAt (strip.getCentreX(), strip.getBottom() + 2),
                   dark.getPixelAt (strip.getCentreX(), strip.getBottom() + 2));
    }
    scene.effectsLevel = 1.0f;

    // The panel's own glow warms the strip's middle, faintly, and leaves its ends nearly dark.
    scene.glowImage = vlk::hw::voiceGlowImage;
    scene.voiceLevel = 1.0f;
    const auto glowing = paintPlate (scene, 1.0f);
    EXPECT_TRUE (vlk::test::writePng (glowing, vlk::test::pictureFile ("plate-voice-glow.png")));
    const auto warmth = [] (juce::Colour c) { return c.getRed() - c.getBlue(); };
    const juce::Point<int> middle (strip.getCentreX(), strip.getY() + 8);
    EXPECT_GT (warmth (glowing.getPixelAt (middle.x, middle.y)), warmth (dark.getPixelAt (middle.x, middle.y)) + 8);
    EXPECT_LT (vlk::test::largestDifference (glowing, dark, { strip.getX(), strip.getY(), 4, strip.getHeight() }), 4);
    EXPECT_EQ (vlk::test::largestDifference (glowing, dark, { 0, strip.getBottom(), 1180, 720 - strip.getBottom() }),
               0);
}

// The frame loop repaints only the strip's part the glow reaches at the old and the new level:
// every pixel the glow changes lies in it, at each scale the glow is cached at.
TEST (PanelPlate, TheVoiceGlowReachHoldsEveryPixelTheGlowChanges)
{
    auto scene = layoutScene();
    scene.glowImage = vlk::hw::voiceGlowImage;
    vlk::hw::VoiceGlowCache cache;
    scene.glowCache = &cache;
    scene.voiceLevel = 0.5f;
    EXPECT_EQ (vlk::hw::voiceGlowReach (scene), scene.strip) << "before the glow is laid";

    for (const float scale : { 1.0f, 2.0f })
    {
        vlk::hw::layVoiceGlow (cache, scene, scale);
        scene.voiceLevel = 0.0f;
        const auto dark = paintPlate (scene, scale);
        EXPECT_TRUE (vlk::hw::voiceGlowReach (scene).isEmpty());

        // The glow paints within the strip alone (above); its pixels there, around the reach.
        const auto stripPixels = (scene.strip.toFloat() * scale).getSmallestIntegerContainer().expanded (2);
        std::vector<juce::int64> areas;
        for (const float level : { 0.03f, 0.1f, 0.25f, 0.5f, 1.0f })
        {
            scene.voiceLevel = level;
            const auto lit = paintPlate (scene, scale);
            const auto reach = vlk::hw::voiceGlowReach (scene);
            EXPECT_TRUE (scene.strip.contains (reach)) << level;
            const auto inPixels = (reach.toFloat() * scale).getSmallestIntegerContainer();
            int outside = 0;
            for (int y = stripPixels.getY(); y < stripPixels.getBottom(); ++y)
                for (int x = stripPixels.getX(); x < stripPixels.getRight(); ++x)
                    if (! inPixels.contains (x, y) && lit.getPixelAt (x, y) != dark.getPixelAt (x, y))
                        ++outside;
            EXPECT_EQ (outside, 0) << "level " << level << " at " << scale;
            areas.push_back ((juce::int64) reach.getWidth() * reach.getHeight());
        }
        // A faint voice changes a small part of the strip.
        EXPECT_LT (areas.front(), areas.back() / 2) << scale;
    }

    // A display between whole pixel scales resamples the glow at every paint: the whole strip.
    vlk::hw::layVoiceGlow (cache, scene, 1.5f);
    EXPECT_EQ (vlk::hw::voiceGlowReach (scene), scene.strip);

    scene.effectsLevel = 0.0f;
    EXPECT_TRUE (vlk::hw::voiceGlowReach (scene).isEmpty());
}

// Painting only reads the glow's cache: the frame loop lays it for the scale the canvas was
// painted at, and its reach decides what the next frames repaint. On whole pixels the glow's
// pixels are the same whether a paint finds the cache laid at its scale or not.
TEST (PanelPlate, PaintingLeavesTheVoiceGlowAsTheFrameLoopLaidIt)
{
    auto scene = layoutScene();
    scene.glowImage = vlk::hw::voiceGlowImage;
    scene.voiceLevel = 0.6f;
    struct Case
    {
        float laidAt, paintedAt;
    };
    for (const auto& c : { Case { 0.0f, 1.0f }, Case { 1.0f, 2.0f }, Case { 2.0f, 2.0f }, Case { 1.0f, 1.5f } })
    {
        vlk::hw::VoiceGlowCache cache;
        vlk::hw::layVoiceGlow (cache, scene, c.laidAt);
        scene.glowCache = &cache;
        const auto laid = cache.image;
        const auto reach = vlk::hw::voiceGlowReach (scene);
        const auto painted = paintPlate (scene, c.paintedAt);
        EXPECT_EQ (cache.image.getPixelData(), laid.getPixelData()) << c.laidAt << " -> " << c.paintedAt;
        EXPECT_EQ (vlk::hw::voiceGlowReach (scene), reach) << c.laidAt << " -> " << c.paintedAt;
        if (c.paintedAt != std::round (c.paintedAt))
            continue;

        vlk::hw::VoiceGlowCache atScale;
        vlk::hw::layVoiceGlow (atScale, scene, c.paintedAt);
        scene.glowCache = &atScale;
        EXPECT_EQ (vlk::test::largestDifference (painted, paintPlate (scene, c.paintedAt), painted.getBounds()), 0)
            << c.laidAt << " -> " << c.paintedAt;
    }
}

TEST (Engraving, TheCutTheFaceAndItsStrength)
{
    const auto& plate = vlk::hw::plate;
    struct Case
    {
        float height;
        bool lit;
        float strength;
        juce::Colour face; // the text's colour at full cover
        bool cut;          // shadow above, lit edge below
    };
    const Case cases[] = {
        { 17.0f, false, 0.62f, vlk::hw::engrave.withAlpha ((juce::uint8) 158), true },
        { 15.0f, false, 1.0f, vlk::hw::engrave, true },
        { 14.9f, false, 0.62f, vlk::hw::engrave.withAlpha ((juce::uint8) 158), false },
        { 12.0f, true, 0.1f, vlk::hw::litEngrave.withAlpha ((juce::uint8) 0xF2), false },
        { 12.0f, false, 3.0f, vlk::hw::engrave, false },
        { 12.0f, false, -1.0f, juce::Colours::transparentBlack, false },
    };
    for (const auto& c : cases)
    {
        constexpr float scale = 4.0f;
        juce::Image image (juce::Image::ARGB, 240, 160, true);
        juce::Graphics g (image);
        g.fillAll (plate);
        g.addTransform (juce::AffineTransform::scale (scale));
        vlk::hw::engraveText (g, "IHI", { 10.0f, 5.0f, 40.0f, 30.0f }, c.height, 0.1f, juce::Justification::centred,
                              c.lit, c.strength);
        // Where the face covers the lit edge but not the shadow: its lowest rows.
        const auto under = c.cut ? plate.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0x0D)) : plate;
        const float full = luma (under.overlaidWith (c.face));
        EXPECT_NEAR (vlk::test::brightest (image, image.getBounds()), full, 3.0f) << c.height << " " << c.strength;
        EXPECT_EQ (darkestIn (image, image.getBounds()) < luma (plate) - 5.0f, c.cut) << c.height;
    }

    // Text too long for its area ends in an ellipsis inside it.
    juce::Image image (juce::Image::ARGB, 100, 20, true);
    juce::Graphics g (image);
    g.fillAll (plate);
    vlk::hw::engraveText (g, "A VERY LONG ENGRAVED LINE", { 10.0f, 0.0f, 60.0f, 20.0f }, 10.0f, 0.1f,
                          juce::Justification::centredLeft, false, 1.0f);
    EXPECT_LT (vlk::test::brightest (image, { 72, 0, 28, 20 }), luma (plate) + 1.0f);
    EXPECT_GT (vlk::test::brightest (image, { 60, 0, 10, 20 }), luma (plate) + 40.0f);
}

TEST (FitPlateLabel, ShortensFactoryNamesAndStepsTheSizeDown)
{
    const auto widthOf = [] (const juce::String& text, float height)
    { return trelo4::brandFont (height, false).withExtraKerningFactor (0.1f).getStringWidthFloat (text); };
    const float boxHeight = 28.0f, start = 0.38f * boxHeight; // 10.64

    struct Case
    {
        const char* what;
        juce::String text;
        float boxWidth, boxHeight;
        juce::String expected;
        float size; // 0: some step below the start
    };
    const Case cases[] = {
        { "room for the whole name", "Learn 12 The Rider", 12.0f + widthOf ("Learn 12 The Rider", start) + 1.0f,
          boxHeight, "Learn 12 The Rider", start },
        { "a narrow button drops Learn and The", "Learn 12 The Rider", 12.0f + widthOf ("12 Rider", start) + 0.5f,
          boxHeight, "12 Rider", start },
        { "Learn dropped, The kept at a smaller size", "Learn 12 The Rider",
          12.0f + widthOf ("12 The Rider", 9.3f) + 0.01f, boxHeight, "12 The Rider", 0.0f },
        { "without The only Learn goes", "Learn 03 Air", 12.0f + widthOf ("03 Air", start), boxHeight, "03 Air",
          start },
        { "Learn is matched in its case", "learn 12 The Rider", 40.0f, boxHeight, "learn 12 The Rider", 8.5f },
        { "a plain name that never fits stays whole at 8.5", "Glass Lead", 30.0f, boxHeight, "Glass Lead", 8.5f },
        { "a box 20 high starts below 8.49", "Learn 12 The Rider", 400.0f, 20.0f, "12 Rider", 8.5f },
        { "the lowest box that is measured", "Glass Lead", 400.0f, 22.35f, "Glass Lead", 0.38f * 22.35f },
    };
    for (const auto& c : cases)
    {
        const auto label = vlk::hw::fitPlateLabel (c.text, c.boxWidth, c.boxHeight);
        EXPECT_EQ (label.text, c.expected) << c.what;
        EXPECT_FLOAT_EQ (label.width, widthOf (label.text, label.size)) << c.what;
        if (c.size > 0.0f)
        {
            EXPECT_FLOAT_EQ (label.size, c.size) << c.what;
            continue;
        }
        // The largest step of 0.25 from the start that fits.
        const float steps = (start - label.size) / 0.25f;
        EXPECT_NEAR (steps, std::round (steps), 1e-3f) << c.what;
        EXPECT_GT (steps, 0.5f) << c.what;
        EXPECT_LE (label.width, c.boxWidth - 12.0f) << c.what;
        EXPECT_GT (widthOf (label.text, label.size + 0.25f), c.boxWidth - 12.0f) << c.what;
    }

    // What the narrow cases rely on: the longer forms do not fit even at 8.5.
    EXPECT_GT (widthOf ("12 The Rider", 8.5f), widthOf ("12 Rider", start) + 0.5f);
    EXPECT_GT (widthOf ("Learn 12 The Rider", 8.5f), widthOf ("12 The Rider", 9.3f) + 0.01f);
    EXPECT_GT (widthOf ("learn 12 The Rider", 8.5f), 28.0f);
}
