#include "TuneStage.h"

#include "LatencyLaws.h"
#include "common/PanelTables.h"
#include "dsp/Smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vlk::engine
{
namespace
{
    int pitchClass (long k) noexcept
    {
        return (int) (((k % 12) + 12) % 12);
    }

    // Whether the key, the scale and the note switches allow each pitch class (0 = C).
    std::array<bool, 12> allowedClasses (const TuneStage::StageParams& p) noexcept
    {
        const int scale = std::clamp (p.tuneScale, 0, 7);
        const int key = std::clamp (p.tuneKey, 0, 11);
        std::array<bool, 12> allowed {};
        for (int c = 0; c < 12; ++c)
            allowed[(size_t) c] =
                vlk::hw::NoteKeyboardTables::scaleMask[scale][pitchClass (c - key)] != 0 && p.tuneNote[(size_t) c];
        return allowed;
    }
} // namespace

void TuneStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = std::clamp (numChannels, 1, 2);
    tracker.prepare (sampleRate / 2.0, true);

    naturalDelay = naturalPeriodSamples (sampleRate);
    natural.prepare (sampleRate, channels, naturalDelay);
    classic.prepare (sampleRate, channels);

    // Read up to naturalDelay + 1 samples back; a settled stretch is pushed at once.
    for (int c = 0; c < channels; ++c)
        dryRing[(size_t) c].prepare (std::max (naturalDelay + 4, kStretch));

    detectorCoeff = dsp::onePoleCoeff (0.2, sampleRate);
    quickRatioCoeff = 1.0 - std::exp (-1.0 / (0.01 * sampleRate));
    fadeStep = (float) (1.0 / (0.01 * sampleRate));

    lowpass1 = lowpass2 = 0.0f;
    decimatePhase = false;
    midPower = sidePower = 0.0f;
    useSide = false;
    onFade = pathFade = 0.0f;
    out = {};
    heldNote = -1.0;
    targetRatio = ratio = 1.0;
    ratioCoeff = 0.01;
    period = 0.0;
    firstBlock = true;
    trackMode = false;
}

double TuneStage::chooseNote (double midi, double held, const StageParams& p, double& distance) noexcept
{
    const auto allowed = allowedClasses (p);
    const long base = std::lround (midi) - 11;
    long winner = -1;
    distance = 0.0;
    int c = pitchClass (base);
    for (long k = base; k <= base + 22; ++k, c = c == 11 ? 0 : c + 1)
    {
        if (! allowed[(size_t) c])
            continue;
        const double d = std::abs (midi - (double) k);
        if (winner < 0 || d < distance)
        {
            winner = k;
            distance = d;
        }
    }
    if (winner < 0)
        return -1.0;

    // Hysteresis: stay on the held note unless the new one is clearly nearer.
    if (held > 0.0 && std::abs ((double) winner - held) > 0.01 && allowed[(size_t) pitchClass (std::lround (held))] &&
        std::abs (midi - held) < distance + 0.15)
        return held;
    return (double) winner;
}

double TuneStage::humanize (double c, float humanizeAmount) noexcept
{
    const double h = 0.2 * humanizeAmount;
    if (h <= 1e-6)
        return c;
    return c * (1.0 - (h / std::max (h, std::abs (c))) * std::exp (-c * c / (2.0 * h * h)));
}

// Mid, or side when the voice sits there (channels in opposite polarity).
inline float TuneStage::stereoDetectorInput (const float* x) noexcept
{
    const float m = 0.5f * (x[0] + x[1]);
    const float q = 0.5f * (x[0] - x[1]);
    // Non-finite input would stick in the detector's filters for good; it is heard as 0.
    if (! std::isfinite (m) || ! std::isfinite (q))
        return 0.0f;
    midPower += detectorCoeff * (m * m - midPower);
    sidePower += detectorCoeff * (q * q - sidePower);
    // Long silence would take both powers into the subnormal range.
    if (midPower + sidePower < 1e-30f)
        midPower = sidePower = 0.0f;
    if (useSide && sidePower < 2.0f * midPower)
        useSide = false;
    else if (! useSide && sidePower > 4.0f * midPower)
        useSide = true;
    return useSide ? q : m;
}

// stereoDetectorInput for two channels with the same bits, while the side power rests at 0 and
// the mid is chosen: the side is 0, so both stay so, and the mid is computed as there.
inline float TuneStage::alikeDetectorInput (float x) noexcept
{
    const float m = 0.5f * (x + x);
    if (! std::isfinite (m))
        return 0.0f;
    midPower += detectorCoeff * (m * m - midPower);
    if (midPower < 1e-30f)
        midPower = 0.0f;
    return m;
}

void TuneStage::newEstimate() noexcept
{
    const float f0 = tracker.f0Hz();
    out.detectedHz = f0;
    out.detectedVoiced = tracker.voiced();

    if (! tracker.voiced() || f0 <= 0.0f || ! params.tuneOn)
    {
        targetRatio = 1.0;
        ratioCoeff = quickRatioCoeff;
        period = 0.0;
        return;
    }

    // Without a correction the Natural path may still run for the throat alone.
    const bool throatAlone = revision >= 2 && naturalSelected() && std::abs (params.tuneThroat) > 0.001f;
    const double throatPeriod = throatAlone ? sampleRate / f0 : 0.0;

    if (params.tuneAmount <= 0.0f)
    {
        targetRatio = 1.0;
        ratioCoeff = quickRatioCoeff;
        period = throatPeriod;
        return;
    }

    const double midi = 69.0 + 12.0 * std::log2 (f0 / 440.0);
    double distance = 0.0;
    const double winner = chooseNote (midi, heldNote, params, distance);
    if (winner < 0.0)
    {
        heldNote = -1.0;
        out.correctionSemitones = 0.0f;
        targetRatio = 1.0;
        ratioCoeff = quickRatioCoeff;
        period = throatPeriod;
        return;
    }
    heldNote = winner;

    const double correction = humanize (params.tuneAmount * (winner - midi), params.tuneHumanize);
    out.correctionSemitones = (float) correction;
    targetRatio = std::clamp (std::exp2 (correction / 12.0), 0.5, 2.0);

    const double s = std::clamp ((double) params.tuneSpeed, 0.0, 1.0);
    const double tau = std::max ((1.0 - s) * (1.0 - s) * 0.4 + 0.0005, 0.0001);
    ratioCoeff = 1.0 - std::exp (-1.0 / (tau * sampleRate));
    period = sampleRate / f0;
}

void TuneStage::process (float* const* ch, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    if (firstBlock)
    {
        onFade = params.tuneOn ? 1.0f : 0.0f;
        pathFade = naturalSelected() ? 1.0f : 0.0f;
        firstBlock = false;
    }
    if (! referenceForm && settled())
    {
        if (channels == 2)
            processSettled<2> (ch, numSamples);
        else
            processSettled<1> (ch, numSamples);
    }
    else if (channels == 2)
        processSamples<2> (ch, numSamples);
    else
        processSamples<1> (ch, numSamples);
}

// Correction on and faded in, and the path fade resting at the selected path: nothing of
// the block depends on a fade, and only that path's shifter is heard.
bool TuneStage::settled() const noexcept
{
    return params.tuneOn && onFade >= 1.0f && (naturalSelected() ? pathFade >= 1.0f : pathFade <= 0.0f);
}

template <int numChannels> void TuneStage::processSettled (float* const* ch, int numSamples) noexcept
{
    const double throat = std::clamp (std::exp2 (params.tuneThroat / 2.0), 0.66, 1.5);
    for (int start = 0; start < numSamples; start += kStretch)
    {
        const int n = std::min (kStretch, numSamples - start);
        float* c[2] { ch[0] + start, ch[numChannels - 1] + start };

        // The unprocessed input goes on into the ring the fades read.
        for (int k = 0; k < numChannels; ++k)
            dryRing[(size_t) k].pushRun (c[k], n);
        // Two channels with the same bits keep the side power at 0 and the mid chosen.
        if (numChannels == 2 && sidePower == 0.0f && ! useSide &&
            std::memcmp (c[0], c[1], sizeof (float) * (size_t) n) == 0)
            settledStretch<numChannels, true> (c, n, throat);
        else
            settledStretch<numChannels, false> (c, n, throat);
    }
}

// The path in use is heard (its fade weight is 1) and the other only listens.
template <int numChannels, bool alike> void TuneStage::settledStretch (float* const* c, int n, double throat) noexcept
{
    if (naturalSelected())
    {
        // The detector, the tracker and the ratio's glide, as processSamples runs them, in
        // the shifter's loop: their chains overlap its work on the grains.
        classic.idleRun (c, n);
        natural.processRun<numChannels> (c, n, throat,
                                         [this] (const float* x, double& newRatio, double& newPeriod) noexcept
                                         {
                                             detectAndGlide<numChannels, alike> (x);
                                             newRatio = ratio;
                                             newPeriod = period;
                                         });
    }
    else
    {
        // The detector, the tracker and the ratio's glide first, as processSamples runs
        // them, then the shifter.
        for (int i = 0; i < n; ++i)
        {
            const float x[2] { c[0][i], c[1][i] };
            detectAndGlide<numChannels, alike> (x);
            stretchRatio[i] = ratio;
            stretchPeriod[i] = period;
        }
        natural.idleRun (c, n);
        classic.processRun (c, n, stretchRatio, stretchPeriod);
    }
}

template <int numChannels, bool alike> inline void TuneStage::detectAndGlide (const float* x) noexcept
{
    // Detector: two one-pole low-passes, then every second sample to the tracker.
    const float s = alike              ? alikeDetectorInput (x[0])
                    : numChannels == 2 ? stereoDetectorInput (x)
                                       : (std::isfinite (x[0]) ? x[0] : 0.0f);
    lowpass1 += 0.55f * (s - lowpass1);
    lowpass2 += 0.55f * (lowpass1 - lowpass2);
    if (! decimatePhase && tracker.push (lowpass2))
        newEstimate();
    decimatePhase = ! decimatePhase;

    ratio += (targetRatio - ratio) * ratioCoeff;
}

template <int numChannels> void TuneStage::processSamples (float* const* ch, int numSamples) noexcept
{
    const double throat = std::clamp (std::exp2 (params.tuneThroat / 2.0), 0.66, 1.5);
    const bool naturalWanted = naturalSelected();
    const int d = naturalDelay;
    float x[2] {}, a[2] {}, b[2] {};
    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < numChannels; ++c)
            x[c] = ch[c][i];

        const bool active = params.tuneOn || onFade > 0.0001f;
        const bool classicNeeded = active && ! (pathFade >= 0.999f && naturalWanted);
        const bool naturalNeeded = active && (pathFade > 0.001f || naturalWanted);
        const float w = dsp::fadeWeight (pathFade);

        // The unprocessed input at the latency of the selected path (crossfaded while it moves).
        float dry[2] {}, d4[2] {}, dD[2] {};
        for (int c = 0; c < numChannels; ++c)
        {
            auto& r = dryRing[(size_t) c];
            r.push (x[c]);
            d4[c] = r.at (r.write - 1 - classicLatency);
            dD[c] = r.at (r.write - 1 - d);
            dry[c] = dsp::crossfaded (d4[c], dD[c], w);
        }

        if (! active)
        {
            classic.idle (x);
            natural.idle (x);
            targetRatio = ratio = 1.0;
            period = 0.0;
            for (int c = 0; c < numChannels; ++c)
                ch[c][i] = dry[c];
        }
        else
        {
            detectAndGlide<numChannels> (x);

            if (classicNeeded)
                classic.process (x, a, ratio, period);
            else
            {
                classic.idle (x);
                for (int c = 0; c < numChannels; ++c)
                    a[c] = d4[c];
            }

            if (naturalNeeded)
                natural.process (x, b, ratio, period, throat);
            else
            {
                natural.idle (x);
                for (int c = 0; c < numChannels; ++c)
                    b[c] = dD[c];
            }

            const float g = dsp::fadeWeight (onFade);
            for (int c = 0; c < numChannels; ++c)
            {
                const float wet = dsp::crossfaded (a[c], b[c], w);
                ch[c][i] = g >= 1.0f ? wet : wet * g + dry[c] * (1.0f - g);
            }
            onFade = std::clamp (params.tuneOn ? onFade + fadeStep : onFade - fadeStep, 0.0f, 1.0f);
        }

        pathFade = std::clamp (naturalWanted ? pathFade + fadeStep : pathFade - fadeStep, 0.0f, 1.0f);
    }
}
} // namespace vlk::engine
