// The eight instruments of the station scope. Each draws its grid and figure inside the
// instrument rectangle the scope hands it; the scope draws the label line under it.
#include "PanelPalette.h"
#include "StationScope.h"
#include "WidgetCommon.h"
#include "shared/toolkit/BrandFont.h"

#include <cmath>

namespace vlk::hw
{
namespace
{
    constexpr std::array<const char*, 7> kBandNames { "2K2", "2K9", "3K8", "5K0", "6K7", "8K8", "ESS" };
    constexpr std::array<const char*, 5> kHarmonicNames { "H2", "H3", "H4", "H5", "H6" };
    // Pan and detune positions of doubler voices 1 to 4.
    constexpr std::array<float, 4> kPanPos { -1.0f, 1.0f, -0.5f, 0.5f };
    constexpr std::array<float, 4> kDetPos { 1.0f, -1.0f, 2.0f, -2.0f };

    juce::PathStrokeType strokeOf (float thickness)
    {
        return { thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };
    }

    void gridLines (juce::Graphics& g, juce::Rectangle<float> r, int divisions)
    {
        g.setColour (techFaint.withAlpha ((juce::uint8) 0x59));
        for (int k = 0; k <= divisions; ++k)
            g.fillRect (r.getX(), r.getY() + (float) k * r.getHeight() / (float) divisions, r.getWidth(), 1.0f);
    }

    void line (juce::Graphics& g, juce::Rectangle<float> r, float y, juce::Colour colour)
    {
        g.setColour (colour);
        g.fillRect (r.getX(), y, r.getWidth(), 1.0f);
    }

    // A well with a bar hanging from its top: `fill` of the well's height, drawn only above
    // `threshold`.
    void hangingBar (juce::Graphics& g, juce::Rectangle<float> well, float fill, float threshold, juce::Colour colour)
    {
        g.setColour (keyFace);
        g.fillRoundedRectangle (well, 2.0f);
        if (fill <= threshold)
            return;
        g.setColour (colour);
        g.fillRoundedRectangle (well.withHeight (std::max (fill * well.getHeight(), 0.0f)), 2.0f);
    }

    void barLabel (juce::Graphics& g, const char* text, juce::Rectangle<float> cell)
    {
        g.setFont (trelo4::brandFont (7.0f, true).withExtraKerningFactor (0.06f));
        g.setColour (techDim);
        g.drawText (text, cell, juce::Justification::centred, true);
    }
} // namespace

std::array<float, 5> StationScope::harmonicLevels (int type, float drive) noexcept
{
    // A resting stage still shows the shape of its character, faintly.
    const float d = drive < 0.05f ? 0.05f : std::min (drive, 1.0f);
    static constexpr float kTape[5] { 0.35f, 1.0f, 0.35f, 1.0f, 0.35f };
    static constexpr float kTube[5] { 1.0f, 0.55f, 1.0f, 0.55f, 1.0f };
    static constexpr float kPresent[5] { 0.75f, 0.85f, 0.95f, 1.05f, 1.15f };
    const float* weights = type == 0 ? kTape : (type == 1 ? kTube : kPresent);
    std::array<float, 5> levels {};
    for (size_t k = 0; k < levels.size(); ++k)
        levels[k] = juce::jlimit (0.0f, 1.0f, weights[k] * std::pow (d, 0.9f * (float) (k + 1)));
    return levels;
}

template <typename ToY>
void StationScope::buildTrace (const std::array<float, kHistoryLength>& ring, juce::Rectangle<float> r, ToY toY,
                               bool closed)
{
    trace.clear();
    for (int i = 0; i < kHistoryLength; ++i)
    {
        const float x = r.getX() + (float) i * r.getWidth() / (float) (kHistoryLength - 1);
        const float y = toY (ring[(size_t) ((head + i) % kHistoryLength)]);
        if (i == 0)
            trace.startNewSubPath (x, y);
        else
            trace.lineTo (x, y);
    }
    if (! closed)
        return;
    area = trace;
    area.lineTo (r.getRight(), r.getBottom());
    area.lineTo (r.getX(), r.getBottom());
    area.closeSubPath();
}

void StationScope::paintInstrument (juce::Graphics& g, int s, juce::Rectangle<float> r, juce::Colour hue)
{
    switch (s)
    {
        case stationIn:
            paintGate (g, r, hue);
            break;
        case stationTune:
            paintPull (g, r, hue);
            break;
        case stationShape:
            paintBands (g, r, hue);
            break;
        case stationComp:
            paintComp (g, r, hue);
            break;
        case stationColor:
            paintHarmonics (g, r, hue);
            break;
        case stationDouble:
            paintConstellation (g, r, hue);
            break;
        case stationSpace:
            paintWet (g, r, hue);
            break;
        default:
            paintRider (g, r, hue);
            break;
    }
}

// IN: the gate's gain, 0 dB at the top edge and -24 dB at the bottom.
void StationScope::paintGate (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour hue)
{
    gridLines (g, r, 4);
    line (g, r, r.getY(), techDim.withAlpha ((juce::uint8) 0xCC));
    buildTrace (
        historyA, r, [r] (float v) { return r.getY() + r.getHeight() * (-juce::jlimit (-24.0f, 0.0f, v) / 24.0f); },
        true);
    g.setColour (glow (hue, 0.1f));
    g.fillPath (area);
    g.setColour (hue.withAlpha ((juce::uint8) 0xE6));
    g.strokePath (trace, strokeOf (1.4f));
}

// TUNE: the correction in cents, +60 at the top, 0 in the centre.
void StationScope::paintPull (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour hue)
{
    gridLines (g, r, 4);
    line (g, r, r.getCentreY(), techMid.withAlpha ((juce::uint8) 0xCC));
    buildTrace (
        historyA, r,
        [r] (float v) { return r.getBottom() - (juce::jlimit (-60.0f, 60.0f, v) + 60.0f) * r.getHeight() / 120.0f; },
        false);
    g.setColour (hue.withAlpha ((juce::uint8) 0xE6));
    g.strokePath (trace, strokeOf (1.4f));
}

// SHAPE: the six de-harsh cuts and the de-esser as bars hanging from the top; 12 dB fills a well.
void StationScope::paintBands (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour hue)
{
    gridLines (g, r, 3);
    const float sw = r.getWidth() / 7.0f;
    for (int k = 0; k < 7; ++k)
    {
        const float fill = juce::jlimit (0.0f, 1.0f, bandCutDb (k) / -12.0f);
        const auto colour = (k == 6 ? hue.withMultipliedBrightness (1.1f) : hue).withAlpha ((juce::uint8) 0xD9);
        const float x = r.getX() + (float) k * sw;
        hangingBar (g, { x + 4.0f, r.getY(), sw - 8.0f, r.getHeight() - 10.0f }, fill, 0.01f, colour);
        barLabel (g, kBandNames[(size_t) k], { x, r.getBottom() - 9.0f, sw, 9.0f });
    }
}

// COMP: the FET and OPTO gain changes, 0 dB at the top and -12 dB at the bottom.
void StationScope::paintComp (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour hue)
{
    gridLines (g, r, 4);
    line (g, r, r.getY(), techDim.withAlpha ((juce::uint8) 0xCC));
    const auto toY = [r] (float v) { return r.getY() + r.getHeight() * (-juce::jlimit (-12.0f, 0.0f, v) / 12.0f); };
    buildTrace (historyB, r, toY, false);
    g.setColour (hue.withAlpha ((juce::uint8) 0x73));
    g.strokePath (trace, strokeOf (1.2f));
    buildTrace (historyA, r, toY, false);
    g.setColour (hue.withAlpha ((juce::uint8) 0xE6));
    g.strokePath (trace, strokeOf (1.4f));
}

// COLOR: the harmonic signature of the saturation type at its drive, lit by the activity.
void StationScope::paintHarmonics (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour hue)
{
    gridLines (g, r, 3);
    const auto levels = harmonicLevels (saturationType(), setting (satDrive, 0.0f));
    const float a = newestA();
    const float activity = a < 0.0f ? 0.25f : 0.25f + 0.75f * std::min (a, 1.0f);
    const float sw = r.getWidth() / 5.0f;
    for (int k = 0; k < 5; ++k)
    {
        const float x = r.getX() + (float) k * sw;
        hangingBar (g, { x + 6.0f, r.getY(), sw - 12.0f, r.getHeight() - 10.0f }, levels[(size_t) k] * activity, 0.02f,
                    hue.withAlpha ((juce::uint8) 0xD9));
        barLabel (g, kHarmonicNames[(size_t) k], { x, r.getBottom() - 9.0f, sw, 9.0f });
    }
}

// DOUBLE: the voices placed by pan (across) and detune (up and down) around the lead.
void StationScope::paintConstellation (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour hue)
{
    g.setColour (techFaint.withAlpha ((juce::uint8) 0x59));
    for (float y : { r.getY(), r.getCentreY(), r.getBottom() })
        g.fillRect (r.getX(), y, r.getWidth(), 1.0f);
    g.setColour (techFaint.withAlpha ((juce::uint8) 0x99));
    g.fillRect (r.getCentreX(), r.getY(), 1.0f, r.getHeight());

    const auto centre = r.getCentre();
    const float width = setting (dblWidth, 0.8f);
    const int voices = setting (dblVoices, 0.0f) > 0.5f ? 4 : 2;
    g.setColour (techHi.withAlpha ((juce::uint8) 0xE6));
    g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (centre));

    const float lit = juce::jlimit (0.0f, 1.0f, 3.0f * newestA());
    const float diameter = 4.0f + 4.0f * lit;
    const auto dot = withAlphaFraction (hue, 0.35f + 0.6f * lit);
    for (size_t k = 0; k < (size_t) voices; ++k)
    {
        const juce::Point<float> p (centre.x + 0.42f * r.getWidth() * width * kPanPos[k],
                                    centre.y - 0.18f * r.getHeight() * kDetPos[k]);
        g.setColour (techFaint.withAlpha ((juce::uint8) 0x80));
        g.drawLine ({ centre, p }, 0.8f);
        g.setColour (dot);
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (p));
    }
}

// SPACE: the wet level in dB, 0 dB at the top and -60 dB at the bottom.
void StationScope::paintWet (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour hue)
{
    gridLines (g, r, 4);
    buildTrace (
        historyA, r,
        [r] (float v) { return r.getY() + r.getHeight() * (-juce::jlimit (-60.0f, 0.0f, wetDb (v)) / 60.0f); }, true);
    g.setColour (glow (hue, 0.12f));
    g.fillPath (area);
    g.setColour (hue.withAlpha ((juce::uint8) 0xD9));
    g.strokePath (trace, strokeOf (1.4f));
}

// LEVEL: the rider's gain within its range, 0 dB in the centre.
void StationScope::paintRider (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour hue)
{
    const float range = std::max (setting (riderRange, 6.0f), 1.0f);
    gridLines (g, r, 4);
    line (g, r, r.getCentreY(), techMid.withAlpha ((juce::uint8) 0xCC));
    line (g, r, r.getY() + 1.0f, techFaint.withAlpha ((juce::uint8) 0xB2));
    line (g, r, r.getBottom() - 2.0f, techFaint.withAlpha ((juce::uint8) 0xB2));
    buildTrace (
        historyA, r,
        [r, range] (float v)
        { return r.getBottom() - (juce::jlimit (-range, range, v) + range) * r.getHeight() / (2.0f * range); },
        false);
    g.setColour (hue.withAlpha ((juce::uint8) 0xE6));
    g.strokePath (trace, strokeOf (1.4f));
}
} // namespace vlk::hw
