#include "ColorStage.h"

#include "dsp/Smoothing.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vlk::engine
{
namespace
{
    // A finite value limited to [lo, hi]; otherwise the fallback.
    float accept (float value, float lo, float hi, float fallback) noexcept
    {
        return std::isfinite (value) ? std::clamp (value, lo, hi) : fallback;
    }

    // Share of drive x mix that reaches the harmonics generator, by curve.
    constexpr float kHarmonicsShare[3] { 0.45f, 0.25f, 0.0f };

    // The first period end (the first after firstEnd samples from 0, then every `period`)
    // after sample `from` starts.
    inline int endAfter (int from, int firstEnd, int period) noexcept
    {
        return from < firstEnd ? firstEnd : firstEnd + ((from - firstEnd) / period + 1) * period;
    }

    // body (k) for k from `from` to to - 1, and atEnd () after each k where a period ends (the
    // first after firstEnd samples from 0, then every `period`).
    template <typename Body, typename AtEnd>
    inline void overPeriods (int from, int to, int firstEnd, int period, Body&& body, AtEnd&& atEnd) noexcept
    {
        int end = endAfter (from, firstEnd, period);
        for (int k = from; k < to; end += period)
        {
            const int stop = std::min (end, to);
            for (; k < stop; ++k)
                body (k);
            if (stop == end)
                atEnd();
        }
    }
} // namespace

ColorStage::Curve ColorStage::Curve::make (int type, float drive) noexcept
{
    Curve c;
    c.type = type;
    c.identity = drive <= 0.0f;
    if (c.identity)
        return c;

    if (type == 2)
    {
        c.scale = std::max (0.5f * drive, 0.05f);
        c.quad = 0.08f * drive;
        c.vertex = -0.5f / c.quad;
    }
    else
    {
        c.scale = std::max ((type == 0 ? 0.3f : 0.45f) * drive, 0.05f);
        c.offset = std::tanh (0.15f * c.scale);
    }
    return c;
}

float ColorStage::Curve::apply (float x) const noexcept
{
    if (identity)
        return x;
    const float u = std::clamp (x, -8.0f, 8.0f);
    if (type == 2)
    {
        // quad u^2 + u turns back up below its vertex, which would fold hot negative peaks
        // back toward zero and past it; the curve holds its value there instead.
        const float v = std::max (u, vertex);
        return std::tanh ((quad * v * v + v) * scale) / scale;
    }
    // The 0.15 bias makes the curve asymmetric (even harmonics).
    return (std::tanh ((u + 0.15f) * scale) - offset) / scale;
}

inline dsp::Float4 ColorStage::Curve::apply4 (dsp::Float4 x, float offset4) const noexcept
{
    using dsp::Float4;
    if (identity)
        return x;
    const Float4 u =
        x < -8.0f ? Float4 { -8.0f, -8.0f, -8.0f, -8.0f } : (8.0f < x ? Float4 { 8.0f, 8.0f, 8.0f, 8.0f } : x);
    if (type == 2)
    {
        const Float4 v = u < vertex ? Float4 { vertex, vertex, vertex, vertex } : u; // std::max
        return dsp::tanh4 ((quad * v * v + v) * scale) / scale;
    }
    return (dsp::tanh4 ((u + 0.15f) * scale) - offset4) / scale;
}

float ColorStage::Curve::offset4For() const noexcept
{
    const float x = 0.15f * scale;
    return dsp::tanh4 (dsp::Float4 { x, x, x, x })[0];
}

void ColorStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = numChannels < 2 ? 1 : 2;

    harmonics.prepare (sampleRate, channels);
    harmonics.evenLevel = 1.0f;
    harmonics.oddLevel = 1.0f;
    harmonics.evenSquare = 0.5f;
    harmonics.oddHard = 0.5f;

    for (auto& t : tilt)
        t = { dsp::OnePoleTilt::coefficient (1200.0, sampleRate) };
    for (auto& b : air)
        b.reset();
    lastTone = 1e9f;
    lastAirDb = -1.0f;
    lastAirFreq = -1.0f;
    harmAmount = 0.0f;

    const long ramp = std::lround (0.02 * sampleRate);
    rampSamples = ramp < 2 ? 1 : (int) ramp;
    const float fadeStep = (float) (1.0 / std::max (0.01 * sampleRate, 1.0));
    satFadeStep = airFadeStep = typeFadeStep = fadeStep;
    phase = 0;
    initialised = false;
}

void ColorStage::acceptParams() noexcept
{
    const auto& p = params;
    auto& a = accepted;
    a.satOn = p.satOn;
    a.satType = std::clamp (p.satType, 0, 2);
    a.satDrive = accept (p.satDrive, 0.0f, 1.0f, a.satDrive);
    a.satTone = accept (p.satTone, -1.0f, 1.0f, a.satTone);
    a.satMix = accept (p.satMix, 0.0f, 1.0f, a.satMix);
    a.airOn = p.airOn;
    a.airAmt = accept (p.airAmt, 0.0f, 1.0f, a.airAmt);
    a.airFreq = accept (p.airFreq, 20.0f, 1.0e6f, a.airFreq);
}

void ColorStage::setUpBlock() noexcept
{
    acceptParams();
    const auto& p = accepted;

    if (! initialised)
    {
        satActive = p.satOn;
        satFade = satActive ? 1.0f : 0.0f;
        airActive = p.airOn;
        airFade = airActive ? 1.0f : 0.0f;
        typeNow = typePrev = p.satType;
        typeFade = 1.0f;
        drive.snap (3.0f * p.satDrive);
        mix.snap (p.satMix);
        tone.snap (p.satTone);
        airDb.snap (6.0f * p.airAmt);
        airFreq.snap (p.airFreq);
        initialised = true;
    }
    else
    {
        if (p.satOn != satActive)
        {
            // Switched on from silence: no stale filter state may be heard.
            if (p.satOn && satFade <= 0.0f)
            {
                for (auto& t : tilt)
                    t.state = 0.0f;
                harmonics.reset();
            }
            satActive = p.satOn;
        }
        if (p.airOn != airActive)
        {
            if (p.airOn && airFade <= 0.0f)
                for (auto& b : air)
                    b.reset();
            airActive = p.airOn;
        }
    }

    if (p.satType != typeNow)
    {
        if (! satActive && satFade <= 0.0f)
        {
            typeNow = typePrev = p.satType;
            typeFade = 1.0f;
        }
        else if (typeFade >= 1.0f || p.satType != typePrev)
        {
            typePrev = typeNow;
            typeNow = p.satType;
            typeFade = 0.0f;
        }
        else
        {
            // Back to the curve being faded from: reverse the running crossfade.
            std::swap (typeNow, typePrev);
            typeFade = 1.0f - typeFade;
        }
    }

    drive.retarget (3.0f * p.satDrive, rampSamples);
    mix.retarget (p.satMix, rampSamples);
    tone.retarget (p.satTone, rampSamples);
    airDb.retarget (6.0f * p.airAmt, rampSamples);
    airFreq.retarget (p.airFreq, rampSamples);

    harmTarget = p.satOn ? kHarmonicsShare[p.satType] * p.satDrive * p.satMix : 0.0f;
}

// updateCoefficients would change nothing: a steady stretch may run past a period's start.
bool ColorStage::coefficientsCurrent() const noexcept
{
    return ! dsp::isDifferent (tone.current, lastTone) && ! dsp::isDifferent (airDb.current, lastAirDb) &&
           ! dsp::isDifferent (airFreq.current, lastAirFreq);
}

void ColorStage::updateCoefficients() noexcept
{
    if (dsp::isDifferent (tone.current, lastTone))
    {
        lastTone = tone.current;
        const float hiGain = std::pow (10.0f, 1.5f * lastTone / 20.0f);
        const float loMinusHi = std::pow (10.0f, -1.5f * lastTone / 20.0f) - hiGain;
        for (auto& tl : tilt)
        {
            tl.hiGain = hiGain;
            tl.loMinusHi = loMinusHi;
        }
    }

    if (dsp::isDifferent (airDb.current, lastAirDb) || dsp::isDifferent (airFreq.current, lastAirFreq))
    {
        lastAirDb = airDb.current;
        lastAirFreq = airFreq.current;
        const float f = std::min ((float) (0.45 * sampleRate), lastAirFreq);
        for (auto& b : air)
            b.setHighShelf (f, lastAirDb, sampleRate);
    }
}

bool ColorStage::isSteady() const noexcept
{
    return satFade == (satActive ? 1.0f : 0.0f) && airFade == (airActive ? 1.0f : 0.0f) && typeFade >= 1.0f &&
           drive.remaining == 0 && mix.remaining == 0 && tone.remaining == 0 && airDb.remaining == 0 &&
           airFreq.remaining == 0;
}

void ColorStage::endOfPeriod() noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        dsp::flushTiny (tilt[(size_t) c].state);
        air[(size_t) c].flush();
    }
    harmonics.flushTiny();
    if (typeFade >= 1.0f)
        typePrev = typeNow;
}

// One stretch inside a coefficient period (at most kPeriod samples). The per-sample control
// values (fades, ramps, harmonics amount) are worked out first; then each channel runs through
// the curve, tilt, harmonics, mix and shelf with its filter states kept local. With `moving`
// false nothing fades or ramps; both forms give each sample the same arithmetic, so the output
// does not depend on which one ran.
template <bool moving> void ColorStage::run (float* const* ch, int start, int length) noexcept
{
    std::array<float, kPeriod> harm {}, wSat {}, wAir {}, wType {}, mixNow {};
    std::array<bool, kPeriod> crossfading {};
    std::array<Curve, kPeriod> now, prev;
    now[0] = Curve::make (typeNow, drive.current);
    prev[0] = Curve::make (typePrev, drive.current);
    const int curveStride = moving ? 1 : 0;

    // The saturation and shelf paths are active over a leading run of the stretch: a fade-out
    // ends inside it, a fade-in is active from its first sample.
    int satCount = 0, airCount = 0;
    for (int k = 0; k < length; ++k)
    {
        harmAmount += (harmTarget - harmAmount) * 0.001f;
        harm[(size_t) k] = harmAmount;

        if constexpr (moving)
        {
            const bool driveMoves = drive.remaining > 0;
            drive.advance();
            mix.advance();
            tone.advance();
            airDb.advance();
            airFreq.advance();

            satFade = std::clamp (satFade + (satActive ? satFadeStep : -satFadeStep), 0.0f, 1.0f);
            airFade = std::clamp (airFade + (airActive ? airFadeStep : -airFadeStep), 0.0f, 1.0f);

            if (typeFade < 1.0f)
            {
                typeFade = std::min (typeFade + typeFadeStep, 1.0f);
                wType[(size_t) k] = dsp::raisedCosine (typeFade);
                crossfading[(size_t) k] = true;
            }
            if (driveMoves)
            {
                // The curve faded from is read only while the crossfade runs, which, once over,
                // stays over for the rest of the stretch.
                now[(size_t) k] = Curve::make (typeNow, drive.current);
                if (crossfading[(size_t) k])
                    prev[(size_t) k] = Curve::make (typePrev, drive.current);
            }
            else if (k > 0)
            {
                now[(size_t) k] = now[(size_t) k - 1];
                prev[(size_t) k] = prev[(size_t) k - 1];
            }
        }

        wSat[(size_t) k] = dsp::fadeWeight (satFade);
        wAir[(size_t) k] = dsp::fadeWeight (airFade);
        mixNow[(size_t) k] = mix.current;
        if (satActive || satFade > 0.0f)
            satCount = k + 1;
        if (airActive || airFade > 0.0f)
            airCount = k + 1;
    }

    std::array<float, kPeriod> wet {};
    for (int c = 0; c < channels; ++c)
    {
        float* x = ch[c] + start;

        if (satCount > 0)
        {
            auto tl = tilt[(size_t) c];
            for (int k = 0; k < satCount; ++k)
            {
                const auto& cNow = now[(size_t) (k * curveStride)];
                float curve = cNow.apply (x[k]);
                if (crossfading[(size_t) k])
                {
                    const float w = wType[(size_t) k];
                    curve = curve * w + prev[(size_t) (k * curveStride)].apply (x[k]) * (1.0f - w);
                }
                wet[(size_t) k] = tl.process (curve);
            }
            tilt[(size_t) c] = tl;

            harmonics.process (c, wet.data(), harm.data(), satCount);

            for (int k = 0; k < satCount; ++k)
            {
                const float m = mixNow[(size_t) k], w = wSat[(size_t) k];
                x[k] = (wet[(size_t) k] * m + x[k] * (1.0f - m)) * w + x[k] * (1.0f - w);
            }
        }

        if (airCount > 0)
        {
            auto shelf = air[(size_t) c];
            for (int k = 0; k < airCount; ++k)
            {
                const float w = wAir[(size_t) k];
                x[k] = (1.0f - w) * x[k] + w * shelf.process (x[k]);
            }
            air[(size_t) c] = shelf;
        }
    }
}

void ColorStage::runSteady (float* const* ch, int start, int length, int firstEnd) noexcept
{
    // The harmonics amount glides until a step no longer changes it; from there on it holds.
    std::array<float, kSteadyRun> harm;
    for (int k = 0; k < length; ++k)
    {
        const float next = harmAmount + (harmTarget - harmAmount) * 0.001f;
        if (next == harmAmount && std::signbit (next) == std::signbit (harmAmount))
        {
            std::fill (harm.begin() + k, harm.begin() + length, harmAmount);
            break;
        }
        harmAmount = next;
        harm[(size_t) k] = harmAmount;
    }

    using dsp::Float4;
    const bool satRuns = satActive || satFade > 0.0f;
    const bool airRuns = airActive || airFade > 0.0f;
    std::array<float, kSteadyRun> wet[2];
    // Identical channels (a mono voice on a stereo track) go through the curve once; when every
    // state of the two channels holds the same bits too, one channel's run gives both.
    const bool sameInput = std::memcmp (ch[0] + start, ch[1] + start, sizeof (float) * (size_t) length) == 0;
    const bool twin = sameInput && std::memcmp (&tilt[0].state, &tilt[1].state, sizeof (float)) == 0 &&
                      std::memcmp (&air[0].state, &air[1].state, sizeof (air[0].state)) == 0 &&
                      harmonics.channelsAlike();
    if (satRuns)
    {
        const auto curve = Curve::make (typeNow, drive.current);
        const float offset = curve.offset4For();
        for (int c = 0; c < channels; ++c)
        {
            auto& out = wet[(size_t) c];
            if (c == 1 && sameInput)
            {
                if (! twin)
                    out = wet[0];
                break;
            }
            const float* x = ch[c] + start;
            int k = 0;
            for (; k + 4 <= length; k += 4)
            {
                dsp::Float4 v;
                std::memcpy (&v, x + k, sizeof (v));
                v = curve.apply4 (v, offset);
                std::memcpy (out.data() + k, &v, sizeof (v));
            }
            if (k < length)
            {
                float last[4] {};
                std::copy (x + k, x + length, last);
                dsp::Float4 v;
                std::memcpy (&v, last, sizeof (v));
                v = curve.apply4 (v, offset);
                std::memcpy (last, &v, sizeof (v));
                std::copy (last, last + (length - k), out.data() + k);
            }
        }
    }
    // A path that does not run leaves its states as they were: past a period's end they take
    // that end's flush, whenever it is done.
    if (length > firstEnd)
    {
        if (! satRuns)
        {
            for (auto& tl : tilt)
                dsp::flushTiny (tl.state);
            harmonics.flushTiny();
        }
        if (! airRuns)
            for (auto& b : air)
                b.flush();
    }
    if (! satRuns && ! airRuns)
        return;

    // The passes after the curve, given each one's step and period end: with the saturation
    // on, in parts of at least kPart samples that end at period ends, each part's tilt running
    // beside the previous part's mix and shelf (two independent recursions overlap), and the
    // harmonics generator taking the parts one after the other, flushing at their ends as at
    // any period end.
    auto passes = [&] (auto&& tiltAt, auto&& tiltEnd, auto&& outAt, auto&& outEnd, auto&& harmonicsOf) noexcept
    {
        if (! satRuns)
        {
            overPeriods (0, length, firstEnd, kPeriod, outAt, outEnd);
            return;
        }
        constexpr int kPart = 4 * kPeriod;
        std::array<int, kSteadyRun / kPart + 2> bounds {};
        int parts = 0;
        for (int end = firstEnd; end < length; end += kPeriod)
            if (end - bounds[(size_t) parts] >= kPart)
                bounds[(size_t) ++parts] = end;
        bounds[(size_t) ++parts] = length;

        overPeriods (0, bounds[1], firstEnd, kPeriod, tiltAt, tiltEnd);
        harmonicsOf (0, bounds[1]);
        for (int p = 1; p < parts; ++p)
        {
            const int outFrom = bounds[(size_t) p - 1], tiltFrom = bounds[(size_t) p];
            const int outTo = tiltFrom, tiltTo = bounds[(size_t) p + 1];
            const int both = std::min (outTo - outFrom, tiltTo - tiltFrom);
            int outNext = endAfter (outFrom, firstEnd, kPeriod), tiltNext = endAfter (tiltFrom, firstEnd, kPeriod);
            for (int i = 0; i < both;)
            {
                const int stop = std::min ({ both, outNext - outFrom, tiltNext - tiltFrom });
                for (; i < stop; ++i)
                {
                    tiltAt (tiltFrom + i);
                    outAt (outFrom + i);
                }
                if (outFrom + i == outNext)
                {
                    outEnd();
                    outNext += kPeriod;
                }
                if (tiltFrom + i == tiltNext)
                {
                    tiltEnd();
                    tiltNext += kPeriod;
                }
            }
            overPeriods (outFrom + both, outTo, firstEnd, kPeriod, outAt, outEnd);
            overPeriods (tiltFrom + both, tiltTo, firstEnd, kPeriod, tiltAt, tiltEnd);
            harmonicsOf (tiltFrom, tiltTo);
        }
        overPeriods (bounds[(size_t) parts - 1], length, firstEnd, kPeriod, outAt, outEnd);
    };
    const float m = mix.current, wSat = dsp::fadeWeight (satFade), wAir = dsp::fadeWeight (airFade);
    float* left = ch[0] + start;
    float* right = ch[1] + start;

    if (twin)
    {
        // The left channel alone, each sample's arithmetic as in the two-channel passes; the
        // right channel and its states then take the left's.
        auto tl = tilt[0];
        auto shelf = air[0];
        float* w = wet[0].data();
        passes ([&] (int k) noexcept { w[k] = tl.process (w[k]); }, [&]() noexcept { dsp::flushTiny (tl.state); },
                [&] (int k) noexcept
                {
                    float x = left[k];
                    if (satRuns)
                        x = (w[k] * m + x * (1.0f - m)) * wSat + x * (1.0f - wSat);
                    if (airRuns)
                        x = (1.0f - wAir) * x + wAir * shelf.process (x);
                    left[k] = x;
                },
                [&]() noexcept
                {
                    if (airRuns)
                        shelf.flush();
                },
                [&] (int from, int to) noexcept
                {
                    harmonics.processTwin (w + from, harm.data() + from, to - from,
                                           endAfter (from, firstEnd, kPeriod) - from, kPeriod);
                });
        if (satRuns)
            tilt[0].state = tilt[1].state = tl.state;
        if (airRuns)
            air[0].state = air[1].state = shelf.state;
        std::memcpy (right, left, sizeof (float) * (size_t) length);
        return;
    }

    // Both channels' tilts side by side (OnePoleTilt lane by lane; they share g and gains).
    const auto& t0 = tilt[0];
    Float4 state { tilt[0].state, tilt[1].state };
    auto tiltAt = [&] (int k) noexcept
    {
        const Float4 x { wet[0][(size_t) k], wet[1][(size_t) k] };
        const Float4 v = (x - state) * t0.g;
        const Float4 lp = state + v;
        state = lp + v;
        const Float4 y = t0.hiGain * x + t0.loMinusHi * lp;
        wet[0][(size_t) k] = y[0];
        wet[1][(size_t) k] = y[1];
    };
    auto tiltEnd = [&]() noexcept { dsp::flushTiny4 (state); };

    // Both channels side by side: the dry/wet mix, then the shelves (Tdf2Section lane by lane;
    // they share the design), in one step so that the mix overlaps the shelves' recursion.
    const auto& c = air[0];
    Float4 s1 { air[0].state.s1, air[1].state.s1 }, s2 { air[0].state.s2, air[1].state.s2 };
    auto outAt = [&] (int k) noexcept
    {
        Float4 x { left[k], right[k] };
        if (satRuns)
        {
            const Float4 v { wet[0][(size_t) k], wet[1][(size_t) k] };
            x = (v * m + x * (1.0f - m)) * wSat + x * (1.0f - wSat);
        }
        if (airRuns)
        {
            const Float4 y = c.b0 * x + s1;
            s1 = c.b1 * x - c.a1 * y + s2;
            s2 = c.b2 * x - c.a2 * y;
            x = (1.0f - wAir) * x + wAir * y;
        }
        left[k] = x[0];
        right[k] = x[1];
    };
    auto outEnd = [&]() noexcept
    {
        if (airRuns)
        {
            dsp::flushTiny4 (s1);
            dsp::flushTiny4 (s2);
        }
    };
    passes (tiltAt, tiltEnd, outAt, outEnd,
            [&] (int from, int to) noexcept
            {
                harmonics.processBoth (wet[0].data() + from, wet[1].data() + from, harm.data() + from, to - from,
                                       endAfter (from, firstEnd, kPeriod) - from, kPeriod);
            });
    if (satRuns)
    {
        tilt[0].state = state[0];
        tilt[1].state = state[1];
    }
    if (airRuns)
    {
        air[0].state = { s1[0], s2[0] };
        air[1].state = { s1[1], s2[1] };
    }
}

void ColorStage::process (float* const* ch, int numSamples)
{
    if (numSamples < 1)
        return;

    setUpBlock();

    for (int pos = 0; pos < numSamples;)
    {
        if (phase == 0)
            updateCoefficients();
        const int length = std::min (numSamples - pos, kPeriod - phase);
        if (isSteady() && channels == 2 && ! referenceForm)
        {
            // Nothing moves in a steady stretch, so while the coefficients are those of the
            // settings it runs on through the next periods' starts.
            const int steadyLength =
                coefficientsCurrent() ? std::min (numSamples - pos, length + kSteadyRun - kPeriod) : length;
            runSteady (ch, pos, steadyLength, kPeriod - phase);
            const int ends = (phase + steadyLength) / kPeriod;
            phase = (phase + steadyLength) % kPeriod;
            pos += steadyLength;
            if (ends > 0)
            {
                typePrev = typeNow;
                if (phase == 0)
                    endOfPeriod();
            }
            continue;
        }
        if (isSteady())
            run<false> (ch, pos, length);
        else
            run<true> (ch, pos, length);
        phase += length;
        pos += length;
        if (phase == kPeriod)
        {
            phase = 0;
            endOfPeriod();
        }
    }
}
} // namespace vlk::engine
