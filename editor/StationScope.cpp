/*
 * Samples the selected station's readouts from the feed into two ring histories and draws them as
 * a small instrument with a caption, a figure and a label. pushSample() picks one or two values by
 * station, stores them and asks for a repaint once they have moved enough. setStation() clears the
 * histories, because the units differ from station to station. paint() lays out the panel and
 * takes its texts from readoutText() and instrumentLabel(), which combine the newest samples with
 * stored settings.
 */
#include "StationScope.h"

#include "PanelPalette.h"
#include "PanelValueText.h"
#include "WidgetCommon.h"
#include "shared/toolkit/BrandFont.h"

#include <cmath>

namespace vlk::hw
{
namespace
{
    juce::String oneDecimal (float value)
    {
        return vlk::ui::scrubNegativeZero (juce::String ((double) value, 1));
    }

    // Rounded half away from zero, as the readouts count cents.
    juce::String whole (float value)
    {
        return juce::String ((int) std::lround (value));
    }

    float finiteOrZero (float value) noexcept
    {
        // Zero stands for "no work" in the readouts, so a NaN or infinity falls back to a harmless
        // figure before it is summed, rounded or drawn.
        return std::isfinite (value) ? value : 0.0f;
    }
} // namespace

StationScope::StationScope (juce::AudioProcessorValueTreeState& stateToUse, vlk::ui::TraceFeed& feedToUse)
    : state (stateToUse)
    , feed (feedToUse)
    , dblVoices (state.getRawParameterValue ("dblVoices"))
    , dblWidth (state.getRawParameterValue ("dblWidth"))
    , satType (state.getRawParameterValue ("satType"))
    , satDrive (state.getRawParameterValue ("satDrive"))
    , revDecay (state.getRawParameterValue ("revDecay"))
    , revPreDelay (state.getRawParameterValue ("revPreDelay"))
    , riderRange (state.getRawParameterValue ("riderRange"))
{
    setInterceptsMouseClicks (false, false);
    setTooltip (juce::String::fromUTF8 ("STATION SCOPE \xE2\x80\x94 the selected stage's own instrument: measured gain "
                                        "change, correction, wet level and rider path; COLOR and DOUBLE draw their "
                                        "settings, lit while the voice plays"));
}

StationScope::~StationScope() = default;

void StationScope::setStation (int newStation)
{
    // Selecting the same station again keeps its history.
    if (newStation == station)
        return;
    station = newStation;
    historyA.fill (0.0f);
    historyB.fill (0.0f);
    head = 0;
    // Makes the next sample fill both histories, so the trace starts flat at the present value
    // instead of jumping up from the zeros.
    refill = true;
    repaint();
}

bool StationScope::pushSample()
{
    // While hidden nothing is sampled and a pending refill stays pending, so the trace resumes
    // where it stopped.
    if (! isVisible())
        return false;

    float a = 0.0f, b = 0.0f;
    switch (station)
    {
        case stationIn:
        {
            const float gain = std::min (feed.gateGain.load(), feed.breathGain.load());
            // The gain is floored at 0.001 before the logarithm, so a closed gate reads -60 dB; a
            // gain of 0.5 reads about -6 dB.
            a = std::max (20.0f * std::log10 (std::max (gain, 0.001f)), -100.0f);
            break;
        }
        case stationTune:
            // Without a voiced note the last correction is stale, so it counts as no pull.
            a = feed.voiced.load() != 0 ? feed.cents.load() : 0.0f;
            break;
        case stationShape:
            a = feed.deHarshMinDb.load();
            b = feed.deEssDb.load();
            break;
        case stationComp:
            a = feed.fetGrDb.load();
            b = feed.optoGrDb.load();
            break;
        case stationColor:
            a = feed.colour.load();
            break;
        case stationDouble:
            a = feed.doubleWet.load();
            break;
        case stationSpace:
            a = feed.spaceWet.load();
            break;
        case stationLevel:
            a = feed.riderDb.load();
            break;
        default:
            break;
    }
    // A torn or broken readout costs one flat sample, never a NaN in the history.
    a = finiteOrZero (a);
    b = finiteOrZero (b);

    if (refill)
    {
        historyA.fill (a);
        historyB.fill (b);
        refill = false;
    }
    // Writes at `head` and then advances it, so the newest sample sits just behind `head` and,
    // once the ring is full, `head` points at the oldest.
    historyA[(size_t) head] = a;
    historyB[(size_t) head] = b;
    head = (head + 1) % kHistoryLength;

    // Adds up movement in either direction since the last repaint request. Steps of 0.06 dB give
    // 0.06, 0.12, 0.18, so the third one passes 0.15 and repaints.
    changeSum += std::abs (a - lastA) + std::abs (b - lastB);
    lastA = a;
    lastB = b;
    // Cents move ten times further than dB or levels for the same visible change.
    const float threshold = station == stationTune ? 1.5f : 0.15f;
    // The sample is already stored, so a repaint held back here delays the drawing but loses
    // nothing.
    if (changeSum <= threshold)
        return false;
    changeSum = 0.0f;
    repaint();
    return true;
}

float StationScope::wetDb (float level) noexcept
{
    // Same floor as the gate: a level of 0 reads -60 dB, and 0.5 about -6 dB.
    return std::max (20.0f * std::log10 (std::max (level, 0.001f)), -100.0f);
}

float StationScope::setting (const std::atomic<float>* value, float fallback) const noexcept
{
    // The fallback covers a missing parameter; a value that is present but not finite reads 0
    // instead.
    return value != nullptr ? finiteOrZero (value->load()) : fallback;
}

int StationScope::saturationType() const noexcept
{
    return satType != nullptr ? (int) setting (satType, 1.0f) : 1;
}

float StationScope::bandCutDb (int band) const noexcept
{
    // Bands 0 to 5 are the de-harsh cuts and 6 is the de-esser, all in dB with cuts negative.
    return finiteOrZero (band < 6 ? feed.deHarshDb[(size_t) band].load() : feed.deEssDb.load());
}

// The deepest of the seven cuts, in positive dB.
float StationScope::deepestCutDb() const noexcept
{
    // Starting at 0 ignores positive gains: cuts of -2 and -4.5 give 4.5, and no cut gives 0.
    float deepest = 0.0f;
    for (int k = 0; k < 7; ++k)
        deepest = std::max (deepest, -bandCutDb (k));
    return deepest;
}

juce::String StationScope::readoutText() const
{
    const float a = newestA(), b = newestB();
    switch (station)
    {
        case stationIn:
            return oneDecimal (a) + " DB";
        case stationTune:
            return whole (a) + " CT";
        case stationShape:
            // Shows the deeper of the two reductions: -2 and -5 read -5.0 DB. COMP below adds its
            // two instead, so -3 and -2 also read -5.0 DB.
            return oneDecimal (std::min (a, b)) + " DB";
        case stationComp:
            return oneDecimal (a + b) + " DB";
        case stationColor:
            return juce::String (a < 0.0f ? 0 : juce::roundToInt (std::min (a, 1.0f) * 100.0f)) + " %";
        case stationDouble:
        case stationSpace:
            return oneDecimal (wetDb (a)) + " DB";
        case stationLevel:
            // The plus sign starts at 0.05, the point where one decimal rounds up to 0.1, so
            // "+0.0" does not appear.
            return (a >= 0.05f ? "+" : "") + oneDecimal (a) + " DB";
        default:
            return {};
    }
}

juce::String StationScope::instrumentLabel() const
{
    const float a = newestA(), b = newestB();
    switch (station)
    {
        case stationIn:
            return "GATE " + oneDecimal (a) + " DB";
        case stationTune:
            return whole (a) + " CT PULL";
        case stationShape:
            // Takes the seven cuts live from the feed, while readoutText() uses the newest stored
            // sample, so the two figures can differ for a moment.
            return "CUT " + oneDecimal (-deepestCutDb()) + " DB";
        case stationComp:
            return "FET " + oneDecimal (a) + "   OPTO " + oneDecimal (b) + " DB";
        case stationColor:
        {
            const int type = saturationType();
            return juce::String (type == 0 ? "TAPE" : (type == 1 ? "TUBE" : "PRESENT")) + " SIGNATURE";
        }
        case stationDouble:
        {
            const int voices = setting (dblVoices, 0.0f) > 0.5f ? 4 : 2;
            return juce::String (voices) + " VOICES   WET " + oneDecimal (wetDb (a)) + " DB";
        }
        case stationSpace:
            // The fallbacks of 1.6 s and 40 ms are shown when the parameter is missing.
            return "WET " + oneDecimal (wetDb (a)) + " DB   " + oneDecimal (setting (revDecay, 1.6f)) + " S   PRE " +
                   juce::String ((int) setting (revPreDelay, 40.0f)) + " MS";
        case stationLevel:
            return "RIDE " + oneDecimal (a) + " DB   RANGE " +
                   juce::String ((int) std::max (setting (riderRange, 6.0f), 1.0f)) + " DB";
        default:
            return {};
    }
}

void StationScope::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The clamped number serves the colour and name lookups. A station outside the table still
    // gets a panel and caption, but no readout or instrument.
    const int s = juce::jlimit (0, kNumStations - 1, station);
    const bool known = s == station;
    const auto hue = stageHues[(size_t) s];

    g.setColour (keyFaceLo.withAlpha ((juce::uint8) 0xE6));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x73), w / 2.0f, 0.0f,
                                             juce::Colours::transparentBlack, w / 2.0f, 9.0f, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, 10.0f, 4.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0F));
    g.fillRect (4.0f, h - 1.0f, w - 8.0f, 1.0f);
    g.setColour (glow (hue, 0.85f));
    g.fillRoundedRectangle (1.0f, 4.0f, 2.2f, h - 8.0f, 1.1f);

    const float cw = std::max (w - 24.0f, 0.0f);
    const float ih0 = std::max (h - 16.0f, 0.0f);
    // The caption takes up to 14 units of what the margins leave, and less in a very short panel.
    const float ch = std::min (ih0, 14.0f);
    const juce::Rectangle<float> caption (12.0f, 8.0f, cw, ch);
    g.setFont (trelo4::brandFont (8.5f, true).withExtraKerningFactor (0.18f));
    g.setColour (hue.interpolatedWith (techMid, 0.35f));
    g.drawText (juce::String (kStations[(size_t) s].name) + "  SCOPE", caption, juce::Justification::centredLeft, true);
    if (! known)
        return;

    g.setFont (trelo4::brandFont (11.0f, true).withExtraKerningFactor (0.08f));
    g.setColour (techHi);
    g.drawText (readoutText(), caption, juce::Justification::centredRight, true);

    const float iw = std::max (cw - 4.0f, 0.0f);
    const float h1 = std::max (ih0 - ch - 8.0f, 0.0f);
    // Reserves up to 12 units under the instrument for the label. At a height of 100, ih0 is 84,
    // h1 is 62 and the instrument gets 50; at 40, h1 is 2 and the instrument gets 0, never a
    // negative height.
    const float ih = h1 - std::min (h1, 12.0f);
    const juce::Rectangle<float> instrument (14.0f, 12.0f + ch, iw, ih);
    paintInstrument (g, s, instrument, hue);

    g.setFont (trelo4::brandFont (8.5f, true).withExtraKerningFactor (0.1f));
    g.setColour (techHi);
    g.drawText (instrumentLabel(), juce::Rectangle<float> (14.0f, 12.0f + ch + ih + 2.0f, iw, 12.0f),
                juce::Justification::centredLeft, true);
}
} // namespace vlk::hw
