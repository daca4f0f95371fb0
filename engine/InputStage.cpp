#include "InputStage.h"

#include "LatencyLaws.h"
#include "dsp/Double2.h"
#include "dsp/Sections4.h"
#include "dsp/Smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace vlk::engine
{
namespace
{
    // Fourth-order Butterworth as two sections, and the legacy pair of equal low-Q sections.
    constexpr double butterworthQ1 = 1.0 / 1.847759, butterworthQ2 = 1.0 / 0.76536685;
    constexpr double legacyQ = 1.0 / 1.9903694;

    // The chain's input is sanitised by the processor; a stage used on its own still must not
    // let one bad sample poison its filters and envelopes.
    float finiteOrZero (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    // One-pole step toward a target. Once a step no longer changes the value in single
    // precision it lands on the target, so a gain heading for 1 ends at exactly 1.
    void approach (float& value, float target, float coeff) noexcept
    {
        const float next = value + (target - value) * coeff;
        value = next == value ? target : next;
    }

    // Linear 10 ms fade position, without overshoot.
    void stepFade (float& fade, bool on, float step) noexcept
    {
        fade = on ? std::min (fade + step, 1.0f) : std::max (fade - step, 0.0f);
    }

    // Envelope follower: attack coefficient while the input exceeds the envelope.
    void follow (float& envelope, double x, double attackCoeff, double releaseCoeff) noexcept
    {
        const double c = x > envelope ? attackCoeff : releaseCoeff;
        envelope = (float) (c * envelope + (1.0 - c) * x);
    }

    // Both channels through both sections of the high-pass in one vector, skewed: at step t
    // the first section (lanes 0 and 1) takes sample t and the second (lanes 2 and 3) sample
    // t - 1, so the two sections of a step are independent; the first step of a stretch only
    // enters and the closing one only leaves. Each lane has the arithmetic of
    // dsp::SectionState, and each section's states are flushed after the samples after which
    // the per-sample form flushes them.
    class SkewedHighPass : private dsp::Sections4
    {
    public:
        using Float4 = dsp::Float4;

        SkewedHighPass (const dsp::SectionCoeffs<float> (&c)[2], const dsp::SectionState<float> (&st)[2][2]) noexcept
            : dsp::Sections4 { { c[0].b0, c[0].b0, c[1].b0, c[1].b0 },
                               { c[0].b1, c[0].b1, c[1].b1, c[1].b1 },
                               { c[0].b2, c[0].b2, c[1].b2, c[1].b2 },
                               { c[0].a1, c[0].a1, c[1].a1, c[1].a1 },
                               { c[0].a2, c[0].a2, c[1].a2, c[1].a2 },
                               { st[0][0].s1, st[1][0].s1, st[0][1].s1, st[1][1].s1 },
                               { st[0][0].s2, st[1][0].s2, st[0][1].s2, st[1][1].s2 } }
        {
        }

        // The first sample of a stretch into the first section.
        void enter (float left, float right, bool flushFirst) noexcept
        {
            const Float4 kept1 = s1, kept2 = s2;
            v = process (Float4 { left, right, 0.0f, 0.0f });
            s1 = __builtin_shufflevector (s1, kept1, 0, 1, 6, 7);
            s2 = __builtin_shufflevector (s2, kept2, 0, 1, 6, 7);
            if (flushFirst)
                flush (true, false);
        }

        // Sample t into the first section, and sample t - 1 out of the second.
        void step (float left, float right, bool flushFirst, bool flushSecond, float& outLeft, float& outRight) noexcept
        {
            v = process (__builtin_shufflevector (Float4 { left, right, 0.0f, 0.0f }, v, 0, 1, 4, 5));
            outLeft = v[2];
            outRight = v[3];
            if (flushFirst || flushSecond)
                flush (flushFirst, flushSecond);
        }

        // The stretch's last sample out of the second section.
        void leave (bool flushSecond, float& outLeft, float& outRight) noexcept
        {
            const Float4 kept1 = s1, kept2 = s2;
            v = process (__builtin_shufflevector (Float4 {}, v, 0, 1, 4, 5));
            s1 = __builtin_shufflevector (kept1, s1, 0, 1, 6, 7);
            s2 = __builtin_shufflevector (kept2, s2, 0, 1, 6, 7);
            outLeft = v[2];
            outRight = v[3];
            if (flushSecond)
                flush (false, true);
        }

        void store (dsp::SectionState<float> (&st)[2][2]) const noexcept
        {
            for (int k = 0; k < 2; ++k)
                for (int c = 0; c < 2; ++c)
                {
                    st[c][k].s1 = s1[2 * k + c];
                    st[c][k].s2 = s2[2 * k + c];
                }
        }

    private:
        // Flushes the first section's lanes, the second's or both.
        void flush (bool first, bool second) noexcept
        {
            for (Float4* state : { &s1, &s2 })
            {
                Float4 f = *state;
                dsp::flushTiny4 (f);
                *state = Float4 { first ? f[0] : (*state)[0], first ? f[1] : (*state)[1], second ? f[2] : (*state)[2],
                                  second ? f[3] : (*state)[3] };
            }
        }

        Float4 v {};
    };
} // namespace

void InputStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 48000.0;
    channels = std::clamp (numChannels, 1, 2);
    lookahead = gateLookaheadSamples (sampleRate);

    for (auto& ring : rings)
        ring.assign ((size_t) lookahead + 8, 0.0f); // keeps the storage when it is large enough
    ringIndex = 0;

    for (auto& perChannel : hpState)
        for (auto& s : perChannel)
            s = {};
    designedHpFreq = -1.0f;

    env = {};
    breathTarget = 1.0f;
    trackMode = false;
    fadesStarted = false;
    hpFade = gateFade = 0.0f;

    detector.prepare (sampleRate);
    flushPeriod = detector.tickLength();
    updateRateLaws();
}

void InputStage::setRevision (int newRevision)
{
    revision = newRevision;
    designedHpFreq = -1.0f;
    updateRateLaws();
}

void InputStage::updateRateLaws()
{
    gateCloseCoeff = dsp::rateScaledCoeff (0.003, sampleRate);
    gateOpenCoeff = dsp::onePoleCoeff (0.001, sampleRate);
    cleanCoeff = dsp::rateScaledCoeff (0.002, sampleRate);
    fadeStep = (float) (1.0 / (0.01 * sampleRate));
    attack = std::exp (-1.0 / (0.0005 * sampleRate));
    envAttack = std::exp (-1.0 / (0.005 * sampleRate));
    envRelease = std::exp (-1.0 / (0.08 * sampleRate));
}

void InputStage::designHighPass()
{
    const double f = designedHpFreq >= 10.0f ? std::min ((double) designedHpFreq, 0.475 * sampleRate) : 10.0;
    if (revision >= 2)
    {
        hpCoeffs[0] = dsp::highPassSection (f, butterworthQ1, sampleRate);
        hpCoeffs[1] = dsp::highPassSection (f, butterworthQ2, sampleRate);
    }
    else
    {
        hpCoeffs[0] = hpCoeffs[1] = dsp::highPassSection (f, legacyQ, sampleRate);
    }
}

void InputStage::beginBlock()
{
    if (dsp::isDifferent (params.inHpFreq, designedHpFreq))
    {
        designedHpFreq = params.inHpFreq;
        designHighPass();
    }

    gateActive = params.gateOn && ! trackMode;
    if (! fadesStarted)
    {
        hpFade = params.inHpOn ? 1.0f : 0.0f;
        gateFade = gateActive ? 1.0f : 0.0f;
        fadesStarted = true;
    }

    threshold = params.gateThresh > -100.0f ? std::pow (10.0f, params.gateThresh / 20.0f) : 0.0f;
    thresholdDivisor = std::max (threshold, 1e-9f);
    floorGain = params.gateRange < 100.0f ? std::pow (10.0f, -params.gateRange / 20.0f) : 0.0f;

    release = std::exp (-1.0 / (std::max ((double) params.gateRelease, 0.0) * 0.001 * sampleRate));

    if (revision >= 2)
    {
        breathSettings.applied = params.breathOn;
        const float amount = std::clamp (params.breathAmt, 0.0f, 1.0f);
        const float sens = params.breathSens;
        const float depthDb = sens < 0.0f ? 30.0f : 30.0f - 20.0f * std::min (sens, 1.0f);
        breathSettings.relativeThreshold = std::pow (10.0f, -depthDb / 20.0f);
        breathSettings.relativeThreshold6 = std::pow (10.0f, -(depthDb - 6.0f) / 20.0f);
        breathSettings.reduction = std::max (1.0f - amount, std::pow (10.0f, -14.0f * amount / 20.0f));
    }
    else
    {
        legacyBreathFloor = std::pow (10.0f, -14.0f * params.breathAmt / 20.0f);
        legacyBreathWindow = (1.0f - params.breathSens) * 0.1f + 0.02f;
    }
}

inline void InputStage::cleanGainStep (Envelopes& e, float coeff) noexcept
{
    float target = 1.0f;
    if (params.cleanOn && e.cleanEnvelope <= 0.003f)
        target = std::max (e.cleanEnvelope / 0.003f, 1.0f - std::clamp (params.cleanAmt, 0.0f, 1.0f));
    approach (e.cleanGain, target, coeff);
}

// Legacy breath estimate: quiet passages rich in content above a one-pole low-pass.
void InputStage::breathAndCleanV1 (Envelopes& e, double x, float left, float right) noexcept
{
    const float highL = left - e.previousInput[0];
    e.previousInput[0] = 0.9f * e.previousInput[0] + 0.1f * left;
    float highR = highL;
    if (channels == 2)
    {
        highR = right - e.previousInput[1];
        e.previousInput[1] = 0.9f * e.previousInput[1] + 0.1f * right;
    }
    const double h = std::sqrt (((double) highL * highL + (double) highR * highR) * 0.5);

    follow (e.levelEnvelope, x, envAttack, envRelease);
    follow (e.hfEnvelope, h, envAttack, envRelease);

    float target = 1.0f;
    if (params.breathOn)
    {
        const float ratio = e.hfEnvelope / std::max (e.levelEnvelope, 1e-6f) - 0.35f;
        const float v = e.levelEnvelope / legacyBreathWindow;
        const float w = v < 0.0f ? 1.0f : 1.0f - std::min (v, 1.0f);
        const float k = std::clamp (2.0f * std::clamp (ratio, 0.0f, 1.0f) * w, 0.0f, 1.0f);
        target = std::max (1.0f - k * params.breathAmt, legacyBreathFloor);
    }
    approach (e.breathGain, target, 0.002f);

    follow (e.cleanEnvelope, x, envAttack, envRelease);
    cleanGainStep (e, 0.002f);
}

// The clean-up envelope has already followed this sample.
inline void InputStage::breathAndCleanV2 (Envelopes& e, float target) noexcept
{
    breathGainStep (e, target);
    cleanGainStep (e, cleanCoeff);
}

inline void InputStage::breathGainStep (Envelopes& e, float target) noexcept
{
    // Mostly the gain rests on its target, where a step would land on the target again.
    if (e.breathSmoothed == target)
        e.breathSmoothed = target;
    else
        approach (e.breathSmoothed, target, e.breathSmoothed <= target ? detector.riseCoeff() : detector.fallCoeff());
    e.breathGain = e.breathSmoothed;
}

void InputStage::flushEnvelopes (Envelopes& e) noexcept
{
    for (auto* v : { &e.gateEnvelope, &e.hfEnvelope, &e.levelEnvelope, &e.cleanEnvelope, &e.previousInput[0],
                     &e.previousInput[1], &e.gateGain, &e.cleanGain })
        dsp::flushTiny (*v);
}

void InputStage::process (float* const* ch, int numSamples)
{
    if (numSamples <= 0)
        return;
    beginBlock();

    if (referenceForm)
    {
        processSamples (ch, numSamples);
        return;
    }
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (kStretch, numSamples - done);
        processStretch (ch, done, n);
        done += n;
    }
}

// The level both channels share: their RMS.
static double sharedLevel (float left, float right) noexcept
{
    return std::sqrt (((double) left * left + (double) right * right) * 0.5);
}

// The gain of one sample from its input, its sharedLevel x and the breath detector's target
// after it (revision 2); flushes the detectors' states on the flush grid and returns whether it
// did.
template <bool modern, bool gainsIdle>
[[gnu::always_inline]] inline bool InputStage::detectSample (Envelopes& e, float left, float right, double x,
                                                             float breath, float& gain) noexcept
{
    static_assert (modern || ! gainsIdle);
    if constexpr (modern)
    {
        // The gate's and the clean-up's envelope side by side, each lane as follow.
        const dsp::Double2 level { x, x };
        const dsp::Double2 envelopes { (double) e.gateEnvelope, (double) e.cleanEnvelope };
        const dsp::Mask2 rising = level > envelopes;
        const auto c = (dsp::Double2) ((rising & (dsp::Mask2) dsp::Double2 { attack, envAttack }) |
                                       (~rising & (dsp::Mask2) dsp::Double2 { release, envRelease }));
        const dsp::Double2 next = c * envelopes + (1.0 - c) * level;
        e.gateEnvelope = (float) next[0];
        e.cleanEnvelope = (float) next[1];
    }
    else
    {
        follow (e.gateEnvelope, x, attack, release);
    }

    if constexpr (gainsIdle)
    {
        // The gate's and the clean-up's gain rest at exactly 1 (see gainsRest), so the gain is
        // the breath gain alone.
        breathGainStep (e, breath);
        gain = e.breathGain;
    }
    else
    {
        detectGains<modern> (e, left, right, x, breath, gain);
    }

    if (++e.flushCount < flushPeriod)
        return false;
    e.flushCount = 0;
    flushEnvelopes (e);
    return true;
}

template <bool modern>
[[gnu::always_inline]] inline void InputStage::detectGains (Envelopes& e, float left, float right, double x,
                                                            float breath, float& gain) noexcept
{
    // Gate: below the threshold the gain follows the level down to the range floor.
    const float g =
        params.gateOn && e.gateEnvelope <= threshold ? std::max (e.gateEnvelope / thresholdDivisor, floorGain) : 1.0f;
    float gateCoeff = 0.003f;
    if (modern)
        gateCoeff = g >= 1.0f && e.gateGain < 1.0f ? gateOpenCoeff : gateCloseCoeff;
    approach (e.gateGain, g, gateCoeff);

    if constexpr (modern)
        breathAndCleanV2 (e, breath);
    else
        breathAndCleanV1 (e, x, left, right);

    gain = e.gateGain * e.breathGain * e.cleanGain;
}

// Whether the gate's and the clean-up's gain stay at exactly 1 sample after sample: both are
// off and at 1, so each steps toward 1 from 1 (revision 2).
bool InputStage::gainsRest (const Envelopes& e) const noexcept
{
    return ! params.gateOn && ! params.cleanOn && e.gateGain == 1.0f && e.cleanGain == 1.0f;
}

// One sample's step of the high-pass and gate fades, and their weights after it.
inline void InputStage::stepFades (float& hpWeight, float& gateWeight) noexcept
{
    stepFade (hpFade, params.inHpOn, fadeStep);
    stepFade (gateFade, gateActive, fadeStep);
    hpWeight = dsp::fadeWeight (hpFade);
    gateWeight = dsp::fadeWeight (gateFade);
}

void InputStage::processSamples (float* const* ch, int numSamples) noexcept
{
    const bool stereo = channels == 2;
    float* const left = ch[0];
    float* const right = stereo ? ch[1] : ch[0];

    for (int i = 0; i < numSamples; ++i)
    {
        const float in[2] { finiteOrZero (left[i]), finiteOrZero (right[i]) };
        float gain, hpWeight, gateWeight;
        if (revision >= 2)
            detector.process (in[0], in[1], stereo, breathSettings, breathTarget);
        const double level = sharedLevel (in[0], in[1]);
        const bool flush = revision >= 2 ? detectSample<true, false> (env, in[0], in[1], level, breathTarget, gain)
                                         : detectSample<false, false> (env, in[0], in[1], level, breathTarget, gain);
        stepFades (hpWeight, gateWeight);

        for (int c = 0; c < channels; ++c)
        {
            // The detectors saw the undelayed input; the audio passes through the ring.
            float delayed = in[c];
            if (lookahead > 0)
            {
                auto& slot = rings[c][(size_t) ringIndex];
                delayed = slot;
                slot = in[c];
            }
            const float y = dsp::crossfaded (in[c], delayed, gateWeight);
            const float filtered = hpState[c][1].process (hpCoeffs[1], hpState[c][0].process (hpCoeffs[0], y));
            ch[c][i] = gain * dsp::crossfaded (y, filtered, hpWeight);
        }
        if (++ringIndex >= lookahead)
            ringIndex = 0;

        if (flush)
            for (auto& perChannel : hpState)
                for (auto& section : perChannel)
                    section.flush();
    }
}

void InputStage::processStretch (float* const* ch, int start, int n) noexcept
{
    auto& w = stretch;
    const bool stereo = channels == 2;
    const float* left = ch[0] + start;
    const float* right = (stereo ? ch[1] : ch[0]) + start;

    for (int i = 0; i < n; ++i)
    {
        w.in[0][i] = finiteOrZero (left[i]);
        w.in[1][i] = finiteOrZero (right[i]);
    }

    // The fades, sample by sample only while one of them moves (at rest each weight is its
    // end, 0 or 1, throughout).
    const float hpRest = params.inHpOn ? 1.0f : 0.0f, gateRest = gateActive ? 1.0f : 0.0f;
    const bool hpResting = hpFade == hpRest, gateResting = gateFade == gateRest;
    if (! hpResting || ! gateResting)
        for (int i = 0; i < n; ++i)
            stepFades (w.hpWeight[i], w.gateWeight[i]);

    // The audio through the lookahead ring a piece at a time (the delayed samples read only
    // where the gate's fade needs them) and the gate's fade.
    const bool needDelayed = ! (gateResting && gateRest == 0.0f);
    const float* delayed[2] { w.in[0], w.in[1] }; // without a lookahead, the input itself
    if (lookahead > 0)
    {
        int at = ringIndex;
        for (int c = 0; c < channels; ++c)
        {
            at = ringIndex;
            for (int done = 0; done < n;)
            {
                const int m = std::min (n - done, lookahead - at);
                float* slot = rings[c].data() + at;
                if (needDelayed)
                    std::memcpy (w.delayed[c] + done, slot, sizeof (float) * (size_t) m);
                std::memcpy (slot, w.in[c] + done, sizeof (float) * (size_t) m);
                done += m;
                at = at + m >= lookahead ? 0 : at + m;
            }
            delayed[c] = w.delayed[c];
        }
        ringIndex = at;
    }
    const float* y[2] { w.in[0], w.in[1] };
    if (! gateResting)
    {
        for (int c = 0; c < channels; ++c)
        {
            for (int i = 0; i < n; ++i)
                w.faded[c][i] = dsp::crossfaded (w.in[c][i], delayed[c][i], w.gateWeight[i]);
            y[c] = w.faded[c];
        }
    }
    else if (gateRest > 0.0f)
    {
        y[0] = delayed[0];
        y[1] = delayed[1];
    }
    if (! stereo)
        y[1] = y[0];

    // The samples after which the detectors and the high-pass flush (the 1 ms grid).
    std::fill_n (w.flushAfter, n, false);
    for (int i = std::max (flushPeriod - 1 - env.flushCount, 0); i < n; i += flushPeriod)
        w.flushAfter[i] = true;

    // The high-pass, and beside it (to fill the wait of its chain from sample to sample) the
    // levels, two samples at a time (each lane as sharedLevel).
    SkewedHighPass hp (hpCoeffs, hpState);
    auto levels = [&w] (int i) noexcept
    {
        const dsp::Double2 l { (double) w.in[0][i], (double) w.in[0][i + 1] };
        const dsp::Double2 r { (double) w.in[1][i], (double) w.in[1][i + 1] };
        const dsp::Double2 level = dsp::sqrt2 ((l * l + r * r) * 0.5);
        w.level[i] = level[0];
        w.level[i + 1] = level[1];
    };
    hp.enter (y[0][0], y[1][0], w.flushAfter[0]);
    for (int t = 1; t < n; ++t)
    {
        hp.step (y[0][t], y[1][t], w.flushAfter[t], w.flushAfter[t - 1], w.filtered[0][t - 1], w.filtered[1][t - 1]);
        if (t & 1)
            levels (t - 1);
    }
    hp.leave (w.flushAfter[n - 1], w.filtered[0][n - 1], w.filtered[1][n - 1]);
    hp.store (hpState);
    if (n & 1)
        w.level[n - 1] = sharedLevel (w.in[0][n - 1], w.in[1][n - 1]);

    // Then the detectors and the gains sample by sample, in the breath detector's loop (it
    // hears only the input, so its filters and the other detectors overlap), the envelopes in
    // locals for the stretch.
    Envelopes e = env;
    auto detect = [&] (auto gainsIdle)
    {
        detector.processRun (w.in[0], w.in[1], n, stereo, breathSettings, breathTarget,
                             [&] (int k, float breath) noexcept {
                                 detectSample<true, decltype (gainsIdle)::value> (e, w.in[0][k], w.in[1][k], w.level[k],
                                                                                  breath, w.gain[k]);
                             });
    };
    if (revision < 2)
        for (int i = 0; i < n; ++i)
            detectSample<false, false> (e, w.in[0][i], w.in[1][i], w.level[i], breathTarget, w.gain[i]);
    else if (gainsRest (e))
        detect (std::true_type {});
    else
        detect (std::false_type {});
    env = e;

    float* out[2] { ch[0] + start, (stereo ? ch[1] : ch[0]) + start };
    for (int c = 0; c < channels; ++c)
    {
        const float* filtered = w.filtered[c];
        const float* dry = y[c];
        float* o = out[c];
        if (! hpResting)
            for (int i = 0; i < n; ++i)
                o[i] = w.gain[i] * dsp::crossfaded (dry[i], filtered[i], w.hpWeight[i]);
        else if (hpRest > 0.0f)
            for (int i = 0; i < n; ++i)
                o[i] = w.gain[i] * filtered[i];
        else
            for (int i = 0; i < n; ++i)
                o[i] = w.gain[i] * dry[i];
    }
}
} // namespace vlk::engine
