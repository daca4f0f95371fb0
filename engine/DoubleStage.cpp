#include "DoubleStage.h"

#include "dsp/Float4Memory.h"
#include "dsp/Smoothing.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace vlk::engine
{
namespace
{
    // Per voice: detune in multiples of the set cents, tap delay as a share of the time
    // spread, and tone tilt in dB per unit of formant spread.
    constexpr double kDetuneSteps[4] { 1.0, -1.0, 2.0, -2.0 };
    constexpr double kTimeShare[4] { 0.4, 0.6, 0.8, 1.0 };
    constexpr float kTiltDb[4] { 2.5f, -2.5f, 1.25f, -1.25f };

    // The voices stop below this level and start again (with a refill) above it.
    constexpr float kSilentLevel = 0.0001f;

    // magnitude > 1e-15 && magnitude <= the largest float, lane by lane, for the magnitudes
    // of x: on the bits of a magnitude (ordered as the floats, a NaN's above infinity's) one
    // range check, the range moved to the bottom of the signed integers so that one signed
    // comparison makes it. A shorter chain from sample to sample than the float comparisons.
    sorn::dsp::Int4 tiltStateKept (dsp::Float4 x) noexcept
    {
        constexpr unsigned lowest = 0x26901d7dU + 1; // the bits of 1e-15f, plus one
        constexpr unsigned highest = 0x7f7fffffU;    // the bits of the largest float
        typedef unsigned UInt4 __attribute__ ((vector_size (16)));
        const UInt4 bits = (UInt4) x & 0x7fffffffU;
        const auto moved = (sorn::dsp::Int4) (bits + (0x80000000U - lowest));
        return moved <= (int) (0x80000000U + (highest - lowest));
    }

    // Limits a setting to its range; a value that is not a number takes the low end, so a
    // bad host value can never reach the phases or the delay reads.
    float limited (float x, float lo, float hi) noexcept
    {
        return x >= lo ? std::min (x, hi) : lo;
    }
} // namespace

void DoubleStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = numChannels < 2 ? 1 : 2;

    for (auto& shifter : shifters)
        shifter.prepare (sampleRate);
    buffer.prepare ((int) std::ceil (0.13 * sampleRate) + 16);

    for (auto& t : tilt)
        t = { dsp::OnePoleTilt::coefficient (1000.0, sampleRate), 0.0f, 1.0f, 0.0f };
    for (auto& tap : taps)
        tap.prepare (sampleRate);
    for (auto& p : tapPositions)
        p = {};
    source.prepare (sampleRate);

    const float steps = (float) std::max (0.02 * sampleRate, 1.0);
    width = { 0.0f, 0.0f, 0.0f, steps };
    for (auto& s : gainSlew)
        s = { 0.0f, 0.0f, 0.0f, steps };
    lastDetune = lastFormant = -1.0f;
    level = levelTarget = 0.0f;
    fourVoiceWeight = fourVoicePosition = 0.0f;
    fourVoiceStep = (float) (1.0 / (0.01 * sampleRate));
    refillCount = (int) std::ceil (0.08 * sampleRate) + 8;
    refillScratch.resize ((size_t) refillCount);
    active = refillPending = slewing = false;
    firstBlock = true;
    out = {};
}

void DoubleStage::applyDetune (float cents) noexcept
{
    for (int v = 0; v < kVoices; ++v)
        shifters[v].setRatio ((float) std::pow (2.0, kDetuneSteps[v] * cents / 1200.0));
}

void DoubleStage::applyFormant (float spread) noexcept
{
    for (int v = 0; v < kVoices; ++v)
    {
        // Half the tilt above 1 kHz, half below, opposite signs.
        const float db = spread * kTiltDb[v];
        const float hiGain = std::pow (10.0f, 0.5f * db / 20.0f);
        const float loMinusHi = std::pow (10.0f, -0.5f * db / 20.0f) - hiGain;
        if (firstBlock)
        {
            gainSlew[v].snap (hiGain);
            gainSlew[kVoices + v].snap (loMinusHi);
            tilt[v].hiGain = hiGain;
            tilt[v].loMinusHi = loMinusHi;
        }
        else
        {
            gainSlew[v].setTarget (hiGain);
            gainSlew[kVoices + v].setTarget (loMinusHi);
            slewing = true;
        }
    }
}

void DoubleStage::updatePan() noexcept
{
    const float w = width.current;
    panA[0] = std::sqrt ((1.0f + w) * 0.5f);
    panA[1] = std::sqrt ((1.0f - w) * 0.5f);
    panB[0] = std::sqrt ((1.0f + 0.5f * w) * 0.5f);
    panB[1] = std::sqrt ((1.0f - 0.5f * w) * 0.5f);
}

void DoubleStage::process (float* const* ch, int numSamples)
{
    source.lrModesAllowed = revision >= 2;

    const float detune = limited (params.dblDetune, 0.0f, 50.0f);
    if (dsp::isDifferent (detune, lastDetune))
    {
        lastDetune = detune;
        applyDetune (detune);
    }
    const float formant = limited (params.dblFormant, 0.0f, 1.0f);
    if (dsp::isDifferent (formant, lastFormant))
    {
        lastFormant = formant;
        applyFormant (formant);
    }

    if (params.dblOn)
        levelTarget = limited (params.dblLevel, 0.0f, 1.0f);
    else
    {
        levelTarget = 0.0f;
        refillPending = true;
    }

    // A linear 20 ms ramp, set only when the target moves, so that the ramp does not depend
    // on how the host splits the stream into blocks.
    const float widthTarget = limited (params.dblWidth, 0.0f, 1.0f);
    if (dsp::isDifferent (widthTarget, width.target))
        width.setTarget (widthTarget);

    const double spreadSamples = (double) limited (params.dblTime, 0.0f, 40.0f) * 0.001 * sampleRate;
    for (int v = 0; v < kVoices; ++v)
    {
        taps[v].target = kTimeShare[v] * spreadSamples + 3.0;
        if (taps[v].current < 0.0)
            taps[v].snap();
    }

    const bool fourVoices = params.dblVoices == 1;
    const float fourVoiceTarget = fourVoices ? 1.0f : 0.0f;
    if (firstBlock)
    {
        width.snap (widthTarget);
        fourVoiceWeight = fourVoicePosition = fourVoiceTarget;
        for (auto& tap : taps)
            tap.snap();
        firstBlock = false;
    }
    updatePan();
    float voiceDivisor = std::sqrt (2.0f * fourVoiceWeight + 2.0f);

    float meter = 0.0f;
    if (! referenceForm && silent())
        feedSilently (ch, numSamples);
    else if (! referenceForm && settled())
        meter = processSettled (ch, numSamples, voiceDivisor);
    else
        for (int i = 0; i < numSamples; ++i)
        {
            level += (levelTarget - level) * 0.001f;
            if (level < 1e-15f)
                level = 0.0f; // silent long ago; keeps the glide out of subnormals

            const float x = channels == 2 ? source.process (ch[0][i], ch[1][i]) : ch[0][i];

            bool upperStarting = false;
            if (fourVoicePosition != fourVoiceTarget)
            {
                upperStarting = fourVoices && fourVoicePosition <= 0.0f;
                fourVoicePosition = dsp::moveToward (fourVoicePosition, fourVoiceTarget, fourVoiceStep);
                fourVoiceWeight = dsp::fadeWeight (fourVoicePosition);
                voiceDivisor = std::sqrt (2.0f * fourVoiceWeight + 2.0f);
            }

            for (auto& tap : taps)
                tap.advance();

            if (slewing)
                for (int v = 0; v < kVoices; ++v)
                {
                    gainSlew[v].advance();
                    gainSlew[kVoices + v].advance();
                    tilt[v].hiGain = gainSlew[v].current;
                    tilt[v].loMinusHi = gainSlew[kVoices + v].current;
                }
            if (width.current != width.target)
            {
                width.advance();
                updatePan();
            }

            buffer.push (x);

            if (level <= kSilentLevel)
            {
                if (active)
                {
                    active = false;
                    refillPending = true;
                }
                continue;
            }

            if (! active)
            {
                active = true;
                if (refillPending)
                    refill (0, fourVoiceWeight > 0.0f ? 4 : 2);
                refillPending = false;
            }
            else if (upperStarting)
            {
                refill (2, 4);
            }

            const int voices = fourVoiceWeight > 0.0f ? 4 : 2;
            float t[kVoices] {}, tapped[kVoices], shifted[kVoices];
            for (int v = 0; v < voices; ++v)
                tapped[v] = taps[v].read (buffer, tapPositions[v]);
            sorn::dsp::PitchShifter::processMany (shifters, voices, tapped, shifted);
            for (int v = 0; v < voices; ++v)
            {
                const float y = shifted[v];
                auto& f = tilt[v];
                t[v] = f.process (y);
                // In silence the state decays geometrically: clear it before it turns subnormal
                // (and clear a non-finite one, so a bad input sample cannot stick).
                if (! (std::abs (f.state) > 1e-15f) || ! std::isfinite (f.state))
                    f.state = 0.0f;
            }
            t[2] *= fourVoiceWeight;
            t[3] *= fourVoiceWeight;

            const float gain = level / voiceDivisor;
            const float out0 = (panA[0] * t[0] + panA[1] * t[1] + panB[0] * t[2] + panB[1] * t[3]) * gain;
            const float out1 = (panA[1] * t[0] + panA[0] * t[1] + panB[1] * t[2] + panB[0] * t[3]) * gain;
            ch[0][i] += out0;
            if (channels == 2)
                ch[1][i] += out1;
            else
                ch[0][i] += out1;
            meter += std::abs (out0) + std::abs (out1);
        }

    out.wetLevel += (meter / (float) std::max (numSamples, 1) - out.wetLevel) * 0.25f;
    dsp::flushTiny (out.wetLevel);

    if (slewing)
        slewing = std::any_of (std::begin (gainSlew), std::end (gainSlew),
                               [] (const dsp::Slew& s) { return s.current != s.target; });
}

// On and sounding, nothing fading, sliding or crossfading, and the level staying above the
// silence threshold for the whole block: the voices run the same way at every sample.
bool DoubleStage::settled() const noexcept
{
    const bool tapsRest =
        std::all_of (std::begin (taps), std::end (taps),
                     [] (const CrossfadedTap& t) { return t.position >= 1.0f && t.target == t.current; });
    return active && level > kSilentLevel && levelTarget > kSilentLevel && ! slewing && width.current == width.target &&
           fourVoicePosition == (params.dblVoices == 1 ? 1.0f : 0.0f) && tapsRest;
}

// Off and silent for the whole block with nothing moving: the voices stay quiet, and only
// the source line is fed (so that a switch-on finds its history).
bool DoubleStage::silent() const noexcept
{
    const bool tapsRest =
        std::all_of (std::begin (taps), std::end (taps),
                     [] (const CrossfadedTap& t) { return t.position >= 1.0f && t.target == t.current; });
    return ! active && level == 0.0f && levelTarget == 0.0f && ! slewing && width.current == width.target &&
           fourVoicePosition == (params.dblVoices == 1 ? 1.0f : 0.0f) && tapsRest;
}

void DoubleStage::feedSilently (float* const* ch, int numSamples) noexcept
{
    for (int start = 0; start < numSamples; start += kStretch)
    {
        const int n = std::min (kStretch, numSamples - start);
        auto& s = stretch.source;
        if (channels == 2)
            source.processRun (ch[0] + start, ch[1] + start, s, n);
        else
            std::copy (ch[0] + start, ch[0] + start + n, s);
        buffer.pushRun (s, n);
    }
}

float DoubleStage::processSettled (float* const* ch, int numSamples, float voiceDivisor) noexcept
{
    const int voices = fourVoiceWeight > 0.0f ? 4 : 2;
    float meter = 0.0f;
    for (int start = 0; start < numSamples; start += kStretch)
    {
        const int n = std::min (kStretch, numSamples - start);
        auto& w = stretch;

        // The level's glide, sample by sample, and the source. A step that leaves the level
        // where it is has reached the glide's end (a rounding short of the target): every later
        // step repeats it.
        int glide = 0;
        for (; glide < n; ++glide)
        {
            float next = level + (levelTarget - level) * 0.001f;
            if (next < 1e-15f)
                next = 0.0f;
            if (next == level)
                break;
            level = next;
            w.level[glide] = level;
        }
        std::fill (w.level + glide, w.level + n, level);
        if (channels == 2)
            source.processRun (ch[0] + start, ch[1] + start, w.source, n);
        else
            std::copy (ch[0] + start, ch[0] + start + n, w.source);

        // Each voice's tap reads nothing newer than the sample before (delays of 3 and more):
        // the line is fed first, then read as the per-sample form reads it after each write.
        const int fed = buffer.write;
        buffer.pushRun (w.source, n);
        for (int v = 0; v < voices; ++v)
        {
            buffer.aim (tapPositions[v].current, taps[v].current);
            const auto& at = tapPositions[v].current;
            const int centre = fed + 1 - at.whole; // sample 0's read position, before the mask
            if (centre >= 2 && centre + n < buffer.size)
            {
                const double w0 = at.weight[0], w1 = at.weight[1], w2 = at.weight[2], w3 = at.weight[3];
                const float* b = buffer.data.data() + centre;
                for (int i = 0; i < n; ++i)
                    w.voice[v][i] = (float) (w0 * b[i] + w1 * b[i + 1] + w2 * b[i - 1] + w3 * b[i - 2]);
            }
            else
            {
                for (int i = 0; i < n; ++i)
                    w.voice[v][i] = buffer.read (at, i + 1 - n);
            }
        }
        const float* const in[kVoices] { w.voice[0], w.voice[1], w.voice[2], w.voice[3] };
        float* const shifted[kVoices] { w.shifted[0], w.shifted[1], w.shifted[2], w.shifted[3] };
        sorn::dsp::PitchShifter::processRuns (shifters, voices, in, shifted, n);

        // The voices' tone tilts side by side (OnePoleTilt lane by lane), then the pan.
        using dsp::Float4;
        using sorn::dsp::Int4;
        Float4 g, state, hiGain, loMinusHi;
        for (int v = 0; v < kVoices; ++v)
        {
            g[v] = tilt[v].g;
            state[v] = tilt[v].state;
            hiGain[v] = tilt[v].hiGain;
            loMinusHi[v] = tilt[v].loMinusHi;
        }
        // In silence the state decays geometrically: it is cleared before it turns subnormal
        // (and a non-finite one too, so a bad input sample cannot stick). The stretch first runs
        // without the clearing, which lengthens the chain from sample to sample, noting only
        // whether a used voice's state would have been cleared; then, and only then, it runs
        // again from the start with it.
        const Int4 used { -1, -1, voices > 2 ? -1 : 0, voices > 2 ? -1 : 0 };
        Int4 cleared {};
        auto tiltStep = [&] (Float4 x, auto clearing)
        {
            const Float4 d = (x - state) * g;
            const Float4 lp = state + d;
            state = lp + d;
            const Float4 t = hiGain * x + loMinusHi * lp;
            const Int4 kept = tiltStateKept (state);
            if constexpr (decltype (clearing)::value)
                state = (Float4) ((Int4) state & kept);
            else
                cleared |= ~kept;
            return t;
        };
        Float4 tilted[kStretch]; // sample by sample, the voices side by side
        auto tiltStretch = [&] (auto clearing)
        {
            int i = 0;
            for (; i + 4 <= n; i += 4)
            {
                Float4 rows[kVoices] {};
                for (int v = 0; v < voices; ++v)
                    rows[v] = sorn::dsp::load4 (w.shifted[v] + i);
                sorn::dsp::transpose4 (rows);
                for (int j = 0; j < 4; ++j)
                    tilted[i + j] = tiltStep (rows[j], clearing);
            }
            for (; i < n; ++i)
            {
                Float4 x {};
                for (int v = 0; v < voices; ++v)
                    x[v] = w.shifted[v][i];
                tilted[i] = tiltStep (x, clearing);
            }
        };
        const Float4 startState = state;
        tiltStretch (std::false_type {});
        if (sorn::dsp::anyLane (cleared & used))
        {
            state = startState;
            tiltStretch (std::true_type {});
        }

        int i = 0;
        // Four samples at a time: the samples side by side through the pan, each lane with the
        // scalar steps below.
        for (; i + 4 <= n; i += 4)
        {
            using sorn::dsp::load4;
            Float4 rows[kVoices] { tilted[i], tilted[i + 1], tilted[i + 2], tilted[i + 3] };
            sorn::dsp::transpose4 (rows);
            if (voices == 2)
                rows[2] = rows[3] = Float4 {};
            rows[2] *= fourVoiceWeight;
            rows[3] *= fourVoiceWeight;

            const Float4 gain = load4 (w.level + i) / voiceDivisor;
            const Float4 out0 = (panA[0] * rows[0] + panA[1] * rows[1] + panB[0] * rows[2] + panB[1] * rows[3]) * gain;
            const Float4 out1 = (panA[1] * rows[0] + panA[0] * rows[1] + panB[1] * rows[2] + panB[0] * rows[3]) * gain;
            float* first = ch[0] + start + i;
            if (channels == 2)
            {
                sorn::dsp::store4 (first, load4 (first) + out0);
                sorn::dsp::store4 (ch[1] + start + i, load4 (ch[1] + start + i) + out1);
            }
            else
            {
                sorn::dsp::store4 (first, (load4 (first) + out0) + out1);
            }
            const Float4 magnitudes = dsp::abs4 (out0) + dsp::abs4 (out1);
            for (int j = 0; j < 4; ++j)
                meter += magnitudes[j];
        }
        for (; i < n; ++i)
        {
            Float4 t = tilted[i];
            if (voices == 2)
                t[2] = t[3] = 0.0f;
            t[2] *= fourVoiceWeight;
            t[3] *= fourVoiceWeight;

            const float gain = w.level[i] / voiceDivisor;
            const float out0 = (panA[0] * t[0] + panA[1] * t[1] + panB[0] * t[2] + panB[1] * t[3]) * gain;
            const float out1 = (panA[1] * t[0] + panA[0] * t[1] + panB[1] * t[2] + panB[0] * t[3]) * gain;
            ch[0][start + i] += out0;
            if (channels == 2)
                ch[1][start + i] += out1;
            else
                ch[0][start + i] += out1;
            meter += std::abs (out0) + std::abs (out1);
        }
        for (int v = 0; v < voices; ++v)
            tilt[v].state = state[v];
    }
    return meter;
}

void DoubleStage::refill (int first, int end) noexcept
{
    for (int v = first; v < end; ++v)
    {
        const auto& tap = taps[v];
        const double delay = tap.crossfading() ? tap.target : tap.current;
        // The reads at delays refillCount + delay down to 1 + delay, oldest first. One set of
        // interpolation weights serves them all: they share the fraction of the delay.
        const auto at = buffer.locate (delay);
        if (delay >= 3.0 && delay + refillCount <= buffer.size - 6.0)
            buffer.readRun (at, refillCount, refillScratch.data());
        else
            for (int k = refillCount; k >= 1; --k)
                refillScratch[(size_t) (refillCount - k)] = buffer.read (k + delay);
        shifters[v].pushRun (refillScratch.data(), refillCount);
    }
}
} // namespace vlk::engine
