// The screen's painting: the glass, the semitone ruler and time axis, the glowing pitch trace
// with its doubler ghosts and de-ess marks, the readouts, the message line, the station
// panel's caption and the reference card.
#include "ScreenView.h"

#include "editor/PanelPalette.h"
#include "editor/ScreenTexts.h"
#include "editor/StationTable.h"
#include "editor/WidgetCommon.h"
#include "shared/toolkit/BrandFont.h"
#include "shared/toolkit/LineBreaking.h"
#include "shared/toolkit/Palette.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vlk::hw
{
namespace
{
    juce::Font brand (float height, bool bold, float kerning = 0.0f)
    {
        auto font = trelo4::brandFont (height, bold);
        return kerning != 0.0f ? font.withExtraKerningFactor (kerning) : font;
    }

    // The voice colour with its warm hues pushed towards more saturation, for the glows.
    juce::Colour vividVoice (juce::Colour core)
    {
        float hue = 0.0f, saturation = 0.0f, brightness = 0.0f;
        // Hue comes back as 0 to 1 and is worked on in degrees. Up to 70 degrees the colour counts
        // as fully warm, from 70 to 100 the warmth fades out, from 100 to 320 it is zero, and from
        // 320 it climbs back so that both sides of red meet at 1. At 85 degrees warm is 0.5.
        core.getHSB (hue, saturation, brightness);
        const float degrees = 360.0f * hue;
        float warm = 0.0f;
        if (degrees <= 70.0f)
            warm = 1.0f;
        else if (degrees < 100.0f)
            warm = 1.0f - (degrees - 70.0f) / 30.0f;
        else if (degrees > 320.0f)
            warm = (degrees - 320.0f) / 40.0f;
        // A nearly grey colour has an unreliable hue, so the push grows with saturation and
        // reaches full strength at 0.25. A pure grey gives k = 0 and comes back unchanged.
        const float k = std::min (4.0f * saturation, 1.0f) * warm;
        if (k <= 0.0f)
            return core;
        // At full strength the saturation grows by 35 percent, capped at 1. A warm colour at 0.5
        // goes to 0.675, and with k = 0.5 it stops halfway, at 0.5875.
        const float richer = saturation + (juce::jlimit (0.0f, 1.0f, 1.35f * saturation) - saturation) * k;
        // The rebuilt colour is opaque whatever alpha came in, so callers set their own alpha on
        // it.
        return juce::Colour (hue, richer, brightness, 1.0f);
    }

    // The boosted colour is worked out on the first call and shared by the trace's glow and the
    // card's tone curve. A later change of voiceCore would not reach it.
    const juce::Colour& vivid()
    {
        static const juce::Colour colour = vividVoice (voiceCore);
        return colour;
    }

    // Used both to measure in placeNoteReadout and to draw in paintReadouts. The two must agree,
    // or the pair would be off centre and its clip area would not match the glyphs.
    juce::Font noteFont()
    {
        return brand (52.0f, false);
    }

    juce::Font centsFont()
    {
        return brand (12.0f, true, 0.1f);
    }
} // namespace

// Paints back to front: glass, markings and trace first, then readouts, station panel and card, so
// a later part covers an earlier one where they overlap.
void ScreenView::paint (juce::Graphics& g)
{
    // The glass, the ruler and the trace come from their picture wherever the display's pixels
    // match it; the frame keeps the picture current, so this only draws it (or, for a picture
    // asked for before any frame, draws it first).
    displayScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float scale = TraceCache::pixelScaleFor (displayScale);
    if (scale > 0.0f)
    {
        const auto scene = traceScene();
        // The picture is redrawn only when the scene or the pixel scale differs from what it
        // holds; otherwise a repaint costs one draw.
        if (! traceCache.isCurrent (scene, scale))
            traceCache.update (*this, scene, scale);
        traceCache.draw (g);
    }
    else
    {
        // With no usable picture scale, the same steps run straight onto the display. All three
        // trace layers are then the one context, so the order of the strokes inside paintTrace
        // alone decides what lies on top.
        paintGlass (g);
        paintMarkings (g);
        // The range is inclusive. With an empty history it runs from 0 to -1, which paintTrace
        // turns down before reading a point.
        paintTrace ({ g, g, g }, { traceArea, historyCount, 0.0f, centreNote }, 0, historyCount - 1,
                    glowLevel * effectsLevel);
    }

    paintReadouts (g);
    paintStationPanel (g);
    paintCard (g);
}

void ScreenView::paintMarkings (juce::Graphics& g)
{
    paintRuler (g);
    paintTimeAxis (g);
}

// Keeps the gradient as an image at physical pixel size and draws it back scaled down, so the
// gradient need not be computed on each call.
void ScreenView::paintGlass (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Scales below 1 are raised to 1, so the image never holds fewer pixels than the component has
    // units.
    const float scale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
    // Rounding up keeps a fractional last column or row covered: 301 units at scale 1.5 make
    // 451.5, so 452 pixels. The floor of 1 allows an image to be created even for an empty
    // component.
    const int pixelW = std::max (1, (int) std::ceil (w * scale));
    const int pixelH = std::max (1, (int) std::ceil (h * scale));
    if (! background.isValid() || backgroundScale != scale || background.getWidth() != pixelW)
    {
        background = juce::Image (juce::Image::ARGB, pixelW, pixelH, true);
        juce::Graphics image (background);
        // The transform lets the fill below work in component units while it lands on scaled
        // pixels; the inverse scale at the end undoes it.
        image.addTransform (juce::AffineTransform::scale (scale));
        image.setGradientFill (juce::ColourGradient (screenGlass, w / 2.0f, 0.0f, screenFloor, w / 2.0f, h, false));
        image.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, h));
        backgroundScale = scale;
    }
    g.drawImageTransformed (background, juce::AffineTransform::scale (1.0f / scale));
}

// Draws one line per semitone around the rounded centre note, which sits on the middle of the
// trace area. Higher notes go upwards, hence the subtraction from the middle.
void ScreenView::paintRuler (juce::Graphics& g)
{
    const auto a = traceArea;
    const float semitone = TraceGeometry::noteHeightIn (a), middle = a.getCentreY();
    const int centre = roundHalfAway (centreNote), half = (int) TraceGeometry::kRulerSemitones / 2;
    g.setFont (brand (7.5f, true, 0.05f));
    for (int i = -half; i <= half; ++i)
    {
        const int note = centre + i;
        // The remainder of a negative number is negative in C++, so 12 is added before the second
        // remainder. Note -1 gives 11 and note -12 gives 0, and the C lines stay right below zero
        // as well.
        const bool isC = ((note % 12) + 12) % 12 == 0;
        const float y = middle - (float) i * semitone;
        g.setColour (techFaint.withAlpha ((juce::uint8) (isC ? 0x8C : 0x47)));
        g.fillRect (juce::Rectangle<float> (a.getX(), y, a.getWidth(), 1.0f));

        const juce::Rectangle<float> box (a.getRight() + 5.0f, y - 5.0f, 26.0f, 10.0f);
        // Only the label is dropped here. The line has already been filled, so the grid stays
        // complete when labels are left out.
        if (! rulerLabelShown (i, semitone, box, (float) getWidth()))
            continue;
        g.setColour (isC ? techMid.withAlpha ((juce::uint8) 0xE6) : techDim.withAlpha ((juce::uint8) 0xB2));
        g.drawText (noteName (note), box, juce::Justification::centredLeft, true);
    }
}

void ScreenView::paintTimeAxis (juce::Graphics& g)
{
    const auto a = traceArea;
    // The floor of 10 rules out a division by zero and keeps the span finite before a real rate is
    // known. Written as this comparison, it also turns a NaN rate into 10.
    const float rate = axisPointsPerSecond;
    const float seconds = (float) kHistorySize / (rate > 10.0f ? rate : 10.0f);
    g.setFont (brand (7.5f, true, 0.05f));
    g.setColour (techDim.withAlpha ((juce::uint8) 0xBF));
    for (int k = 0; k <= (int) seconds; ++k)
    {
        // Time runs leftwards from the right edge, which is "-0s". If the history spans 10 seconds
        // over 400 units, each second takes 40, and "-3s" is centred 120 units left of the edge.
        const float x = a.getRight() - (float) k * a.getWidth() / seconds;
        // Rounding can put the last label just outside the area, and later ones would lie further
        // left still, so the loop can stop.
        if (x < a.getX())
            break;
        g.drawText ("-" + juce::String (k) + "s",
                    juce::Rectangle<float> (x - 14.0f, a.getBottom() + 3.0f, 28.0f, 10.0f),
                    juce::Justification::centred, true);
    }
}

// Strokes the points from first to last, both included, and returns the area touched, which is
// empty when nothing was drawn. The paths are built first and stroked afterwards, so each line can
// be laid down several times at different widths.
juce::Rectangle<float> ScreenView::paintTrace (const TraceCache::Layers& layers, const TraceGeometry& geometry,
                                               int first, int last, float glow)
{
    // The paths are members used as working space. Clearing them before the early return keeps a
    // previous call's lines from surviving into this one.
    detectedPath.clear();
    correctedPath.clear();
    ghostAbovePath.clear();
    ghostBelowPath.clear();

    // A caller may ask for more than exists; the range is cut to the points the geometry holds
    // before historyPoint is read.
    first = std::max (first, 0);
    last = std::min (last, geometry.points - 1);
    if (! geometry.drawsTrace() || first > last)
        return {};

    // One run per stretch of drawn points: an unvoiced point leaves a gap; the ghosts run only
    // while consecutive drawn points have the doubler on. A stretch from the middle starts its
    // runs at its first point.
    constexpr float ghost = TraceGeometry::kGhostOffset;
    bool inRun = false, inGhost = false;
    for (int j = first; j <= last; ++j)
    {
        const auto& p = historyPoint (j);
        if (! TraceGeometry::onLine (p))
        {
            // Both runs end together, so the next drawn point starts new subpaths instead of a
            // line across the gap.
            inRun = inGhost = false;
            continue;
        }
        const float x = geometry.x (j), detected = geometry.y (p.pitchMidi), corrected = geometry.y (p.correctedMidi);
        if (inRun)
        {
            detectedPath.lineTo (x, detected);
            correctedPath.lineTo (x, corrected);
        }
        else
        {
            detectedPath.startNewSubPath (x, detected);
            correctedPath.startNewSubPath (x, corrected);
        }
        inRun = true;

        if (p.doublerOn != 0)
        {
            if (inGhost)
            {
                // The ghosts follow the corrected pitch at a fixed distance on screen, not at a
                // musical interval. A smaller y is higher, so minus gives the upper one.
                ghostAbovePath.lineTo (x, corrected - ghost);
                ghostBelowPath.lineTo (x, corrected + ghost);
            }
            else
            {
                ghostAbovePath.startNewSubPath (x, corrected - ghost);
                ghostBelowPath.startNewSubPath (x, corrected + ghost);
            }
        }
        // Set from this point alone: once the doubler is off for a single drawn point, the ghosts
        // break and later restart, while the main lines carry on.
        inGhost = p.doublerOn != 0;
    }

    auto stroke = [] (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width)
    {
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    };
    // The detected pitch goes to the lowest layer, so the corrected line and its glow stay
    // readable where the two run close together.
    stroke (layers.under, detectedPath, techMid.withAlpha ((juce::uint8) 0x8C), 1.1f);

    // Compression dims the glow; reduced effects drop it and keep the core lines.
    stroke (layers.glow, correctedPath, vivid().withAlpha (alphaByte (0.11f * glow)), TraceGeometry::kWidestStroke);
    stroke (layers.glow, correctedPath, vivid().withAlpha (alphaByte (0.24f * glow)), 3.6f);
    auto& g = layers.over;
    stroke (g, correctedPath, voiceCore.withAlpha ((juce::uint8) 0xF5), 1.7f);
    stroke (g, correctedPath, juce::Colours::white.withAlpha ((juce::uint8) 0xCC), 0.6f);

    const auto ghostColour = stageHues[stationDouble].withAlpha ((juce::uint8) 0x80);
    stroke (g, ghostAbovePath, ghostColour, 1.0f);
    stroke (g, ghostBelowPath, ghostColour, 1.0f);

    // What was drawn, each line grown by the widest stroke's half, so that no bounds are empty.
    juce::Rectangle<float> drawn;
    // A held note makes a path of zero height, which getUnion would ignore as empty; growing the
    // bounds first keeps it counted. A path with only starting points is itself empty and adds
    // nothing.
    for (const auto* path : { &detectedPath, &correctedPath, &ghostAbovePath, &ghostBelowPath })
        if (! path->isEmpty())
            drawn = drawn.getUnion (path->getBounds().expanded (TraceGeometry::kSideReach));

    // De-ess marks above the line wherever the de-esser cut deep enough: a dot and a tick.
    constexpr float halfW = TraceGeometry::kMarkHalfWidth, halfH = TraceGeometry::kMarkHalfHeight;
    const auto markFill = stageHues[stationShape].withAlpha ((juce::uint8) 0x59);
    const auto markTick = stageHues[stationShape].withSaturation (0.15f).withMultipliedBrightness (1.3f);
    // A second pass, so that the marks lie over the finished lines. The dot is centred on the
    // height markY gives and the tick crosses it.
    for (int j = first; j <= last; ++j)
    {
        const auto& p = historyPoint (j);
        if (! TraceGeometry::marked (p))
            continue;
        const float x = geometry.x (j), y = geometry.markY (p.correctedMidi);
        g.setColour (markFill);
        g.fillEllipse (x - halfW, y - halfW, 2.0f * halfW, 2.0f * halfW);
        g.setColour (markTick);
        g.fillRect (juce::Rectangle<float> (x - 0.5f, y - halfH, 1.0f, 2.0f * halfH));
        // Marks stand away from the line, so the bounds of the paths alone would not cover them.
        drawn = drawn.getUnion ({ x - halfW, y - halfH, 2.0f * halfW, 2.0f * halfH });
    }
    return drawn;
}

// Measures the current texts and stores their positions for paintReadouts, which does no measuring
// itself. It has to run again after either text changes, or the new text is drawn at the old
// text's place.
void ScreenView::placeNoteReadout()
{
    // The note and its correction, centred as a pair on the band from 20 to 220 at y = 28.
    const auto note = noteFont(), cents = centsFont();
    const float noteW = note.getStringWidthFloat (readouts.note), centsW = cents.getStringWidthFloat (readouts.cents);
    constexpr float gap = 5.0f;
    // With a note 60 wide and cents 35 wide the pair takes 100, so the note starts at 70 and the
    // cents at 135. A pair wider than 200 starts left of 20 and stays centred.
    const float x = 20.0f + (200.0f - (noteW + gap + centsW)) / 2.0f;
    // Puts the middle of the note's ascent and descent at y = 28. With an ascent of 40 and a
    // descent of 12 the baseline is 42 and the text reaches from 2 to 54. The cents share this
    // baseline.
    readouts.baseline = juce::roundToInt (28.0f + (note.getAscent() - note.getDescent()) / 2.0f);
    readouts.noteX = x;
    readouts.centsX = x + noteW + gap;
    // Where the glyphs land, with room for their edges.
    readouts.noteArea =
        juce::Rectangle<float> (x, (float) readouts.baseline - note.getAscent(), noteW + gap + centsW, note.getHeight())
            .expanded (3.0f)
            .getSmallestIntegerContainer();
}

void ScreenView::paintReadouts (juce::Graphics& g)
{
    // Each text is skipped when the area being repainted misses it, which saves laying out glyphs
    // while only the trace moves.
    if (g.clipRegionIntersects (readouts.noteArea))
    {
        g.setFont (noteFont());
        g.setColour (trelo4::glass::textHi);
        g.drawSingleLineText (readouts.note, juce::roundToInt (readouts.noteX), readouts.baseline);
        g.setFont (centsFont());
        g.setColour (trelo4::glass::textDim);
        g.drawSingleLineText (readouts.cents, juce::roundToInt (readouts.centsX), readouts.baseline);
    }

    g.setFont (brand (9.5f, true, 0.1f));
    g.setColour (techHi);
    // Both right-aligned readouts share one font and colour. The pairs hold pointers, so the
    // strings are not copied for each paint.
    for (const auto& [text, area] :
         { std::pair (&readouts.gainReduction, gainReductionArea()), std::pair (&readouts.loudness, loudnessArea()) })
        if (g.clipRegionIntersects (area.getSmallestIntegerContainer()))
            g.drawText (*text, area, juce::Justification::centredRight, true);

    if (message.isNotEmpty() && g.clipRegionIntersects (messageArea().getSmallestIntegerContainer()))
    {
        g.setFont (brand (10.0f, true, 0.1f));
        g.setColour (trelo4::glass::textHi);
        g.drawText (message, messageArea(), juce::Justification::centredLeft, true);
    }
}

void ScreenView::paintStationPanel (juce::Graphics& g)
{
    const auto p = panelArea;
    // The negated comparisons also turn away a NaN, which a plain "mix <= 0.01f" would let
    // through.
    if (! (mix > 0.01f) || ! (p.getHeight() > 4.0f) || ! g.clipRegionIntersects (p.getSmallestIntegerContainer()))
        return;

    // Fill, top highlight and caption all scale their alpha by mix, so the panel fades as one
    // piece.
    g.setColour (juce::Colour ((juce::uint8) 0x0E, (juce::uint8) 0x10, (juce::uint8) 0x15, alphaByte (mix)));
    g.fillRoundedRectangle (p, 6.0f);
    g.setColour (juce::Colours::white.withAlpha (alphaByte (0.06f * mix)));
    g.fillRect (juce::Rectangle<float> (p.getX() + 8.0f, p.getY(), p.getWidth() - 16.0f, 1.0f));

    g.setFont (brand (textFloor, true, 0.1f));
    g.setColour (techDim.withAlpha (alphaByte (mix)));
    // The station index is limited before the table is read, so -1 gives the first name and a
    // value past the end gives the last.
    g.drawText (juce::String (kStations[(size_t) juce::jlimit (0, kNumStations - 1, station)].name) + "  STATION",
                juce::Rectangle<float> (p.getX() + 12.0f, p.getY() + 4.0f, std::max (p.getWidth() - 24.0f, 0.0f),
                                        std::max (p.getHeight() - 8.0f, 0.0f)),
                juce::Justification::topLeft, true);
}

void ScreenView::paintCard (juce::Graphics& g)
{
    // Drawn last, so an open card covers whatever lies beneath it.
    if (! cardVisible || ! g.clipRegionIntersects (cardArea.getSmallestIntegerContainer()))
        return;

    // The collapsed card is a small pill with a dot and one word. The dot ends 13 units in and the
    // word starts at 18; the rest of the method deals with the expanded card only.
    if (! cardExpanded)
    {
        const auto c = cardArea;
        g.setColour (juce::Colour (0xE0111318));
        g.fillRoundedRectangle (c, 9.0f);
        g.setColour (vlk::theme::light.withAlpha ((juce::uint8) 0xE6));
        g.fillEllipse (c.getX() + 7.0f, c.getCentreY() - 3.0f, 6.0f, 6.0f);
        g.setFont (brand (8.0f, true, 0.14f));
        g.setColour (techDim);
        g.drawText (
            cardIsTarget ? "TARGET" : "REF",
            juce::Rectangle<float> (c.getX() + 18.0f, c.getY(), std::max (c.getWidth() - 18.0f, 0.0f), c.getHeight()),
            juce::Justification::centredLeft, true);
        return;
    }

    const auto c = cardArea;

    g.setColour (juce::Colour (0xF0101318));
    g.fillRoundedRectangle (c, 6.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    g.fillRect (juce::Rectangle<float> (c.getX() + 6.0f, c.getY(), c.getWidth() - 12.0f, 1.0f));

    const float x = c.getX() + 14.0f;
    float y = c.getY() + 9.0f;
    const float textW = std::max (c.getWidth() - 28.0f, 0.0f);
    float h = std::max (c.getHeight() - 18.0f, 0.0f);

    const float titleH = std::min (h, 13.0f);
    g.setFont (brand (8.5f, true, 0.16f));
    g.setColour (techDim);
    g.drawText (cardTitleText, juce::Rectangle<float> (x, y, textW, titleH), juce::Justification::centredLeft, true);
    y += titleH;
    h -= titleH;

    if (cardProfile.present)
    {
        // The reference's tone across the 40 bands, 60 Hz to 16 kHz, at least 6 dB tall.
        const float block = std::min (h, 58.0f);
        const juce::Rectangle<float> inset (x, y + 5.0f, textW, std::max (block - 10.0f, 0.0f));
        g.setColour (juce::Colour (0xFF0A0C10));
        g.fillRoundedRectangle (inset, 3.0f);

        const auto& bands = cardProfile.tone;
        const auto [lo, hi] = std::minmax_element (bands.begin(), bands.end());
        // The floor keeps small differences from looking dramatic: a tone that spans 3 dB fills
        // only half of the height. It also prevents a division by zero for a flat tone, which is
        // drawn along the bottom.
        const float range = std::max (*hi - *lo, 6.0f);
        juce::Path curve;
        for (size_t i = 0; i < bands.size(); ++i)
        {
            // Forty points have 39 gaps, so the last band lands exactly on the right inner edge.
            // The divisor must change along with the number of bands.
            const juce::Point<float> point (inset.getX() + 4.0f + (float) i * (inset.getWidth() - 8.0f) / 39.0f,
                                            inset.getBottom() - 4.0f -
                                                (bands[i] - *lo) * (inset.getHeight() - 8.0f) / range);
            if (i == 0)
                curve.startNewSubPath (point);
            else
                curve.lineTo (point);
        }
        // A wide faint stroke under a narrow bright one gives the curve a glow like the trace's.
        g.setColour (vivid().withAlpha ((juce::uint8) 0x4C));
        g.strokePath (curve, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (vlk::theme::light.withAlpha ((juce::uint8) 0xE6));
        g.strokePath (curve, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        const juce::Rectangle<float> labels (inset.getX() + 5.0f, inset.getY() + 2.0f,
                                             std::max (inset.getWidth() - 10.0f, 0.0f),
                                             std::max (inset.getHeight() - 4.0f, 0.0f));
        g.setFont (brand (7.0f, true, 0.06f));
        g.setColour (techDim);
        g.drawText ("60 HZ", labels, juce::Justification::bottomLeft, true);
        g.drawText ("16 KHZ", labels, juce::Justification::bottomRight, true);
        y += block;
        h -= block;
    }

    // The fit's reasoning, one line each, in the screen's grey lifted a fifth towards white.
    const auto lifted = [] (juce::uint8 channel) { return (juce::uint8) (255.0f - 0.8f * (255.0f - (float) channel)); };
    g.setFont (brand (10.0f, false));
    g.setColour (juce::Colour (lifted (techMid.getRed()), lifted (techMid.getGreen()), lifted (techMid.getBlue()),
                               techMid.getAlpha()));
    for (const auto& line : cardLines)
    {
        // Once the height is used up, the remaining lines get boxes of zero height instead of
        // running past the card's lower margin.
        const float lineH = std::min (h, 26.0f);
        trelo4::ui::drawFittedLines (g, line, juce::Rectangle<float> (x, y, textW, lineH).toNearestInt(),
                                     juce::Justification::centredLeft, 2, 0.9f);
        y += lineH;
        h -= lineH;
    }
}
} // namespace vlk::hw
