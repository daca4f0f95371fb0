#include "InputStage.h"

#include "dsp/Smoothing.h"

#include <algorithm>
#include <cmath>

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
} // namespace

void InputStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 48000.0;
    channels = std::clamp (numChannels, 1, 2);
    lookahead = (int) std::lround (0.005 * sampleRate);

    for (auto& ring : rings)
        ring.assign ((size_t) lookahead + 8, 0.0f); // keeps the storage when it is large enough
    ringIndex = 0;

    for (auto& perChannel : hpState)
        for (auto& s : perChannel)
            s = {};
    designedHpFreq = -1.0f;

    gateEnvelope = hfEnvelope = levelEnvelope = cleanEnvelope = 0.0f;
    gateGain = breathGain = cleanGain = 1.0f;
    previousInput[0] = previousInput[1] = 0.0f;
    breathTarget = breathSmoothed = 1.0f;
    trackMode = false;
    fadesStarted = false;
    hpFade = gateFade = 0.0f;

    detector.prepare (sampleRate);
    flushPeriod = detector.tickLength();
    flushCount = 0;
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

void InputStage::cleanup (double x, float coeff) noexcept
{
    follow (cleanEnvelope, x, envAttack, envRelease);
    float target = 1.0f;
    if (params.cleanOn && cleanEnvelope <= 0.003f)
        target = std::max (cleanEnvelope / 0.003f, 1.0f - std::clamp (params.cleanAmt, 0.0f, 1.0f));
    approach (cleanGain, target, coeff);
}

// Legacy breath estimate: quiet passages rich in content above a one-pole low-pass.
void InputStage::breathAndCleanV1 (double x, float left, float right) noexcept
{
    const float highL = left - previousInput[0];
    previousInput[0] = 0.9f * previousInput[0] + 0.1f * left;
    float highR = highL;
    if (channels == 2)
    {
        highR = right - previousInput[1];
        previousInput[1] = 0.9f * previousInput[1] + 0.1f * right;
    }
    const double h = std::sqrt (((double) highL * highL + (double) highR * highR) * 0.5);

    follow (levelEnvelope, x, envAttack, envRelease);
    follow (hfEnvelope, h, envAttack, envRelease);

    float target = 1.0f;
    if (params.breathOn)
    {
        const float ratio = hfEnvelope / std::max (levelEnvelope, 1e-6f) - 0.35f;
        const float v = levelEnvelope / legacyBreathWindow;
        const float w = v < 0.0f ? 1.0f : 1.0f - std::min (v, 1.0f);
        const float k = std::clamp (2.0f * std::clamp (ratio, 0.0f, 1.0f) * w, 0.0f, 1.0f);
        target = std::max (1.0f - k * params.breathAmt, legacyBreathFloor);
    }
    approach (breathGain, target, 0.002f);

    cleanup (x, 0.002f);
}

void InputStage::breathAndCleanV2 (double x, float left, float right) noexcept
{
    detector.process (left, right, channels == 2, breathSettings, breathTarget);
    approach (breathSmoothed, breathTarget,
              breathSmoothed <= breathTarget ? detector.riseCoeff() : detector.fallCoeff());
    breathGain = breathSmoothed;

    cleanup (x, cleanCoeff);
}

void InputStage::flushStates() noexcept
{
    for (auto& perChannel : hpState)
        for (auto& s : perChannel)
            s.flush();
    for (auto* v : { &gateEnvelope, &hfEnvelope, &levelEnvelope, &cleanEnvelope, &previousInput[0], &previousInput[1],
                     &gateGain, &cleanGain })
        dsp::flushTiny (*v);
}

void InputStage::process (float* const* ch, int numSamples)
{
    if (numSamples <= 0)
        return;
    beginBlock();

    const bool stereo = channels == 2;
    const bool modern = revision >= 2;
    float* const left = ch[0];
    float* const right = stereo ? ch[1] : ch[0];

    for (int i = 0; i < numSamples; ++i)
    {
        const float in[2] { finiteOrZero (left[i]), finiteOrZero (right[i]) };
        const double x = std::sqrt (((double) in[0] * in[0] + (double) in[1] * in[1]) * 0.5);

        // Gate: below the threshold the gain follows the level down to the range floor.
        follow (gateEnvelope, x, attack, release);
        const float g =
            params.gateOn && gateEnvelope <= threshold ? std::max (gateEnvelope / thresholdDivisor, floorGain) : 1.0f;
        float gateCoeff = 0.003f;
        if (modern)
            gateCoeff = g >= 1.0f && gateGain < 1.0f ? gateOpenCoeff : gateCloseCoeff;
        approach (gateGain, g, gateCoeff);

        if (modern)
            breathAndCleanV2 (x, in[0], in[1]);
        else
            breathAndCleanV1 (x, in[0], in[1]);

        stepFade (hpFade, params.inHpOn, fadeStep);
        stepFade (gateFade, gateActive, fadeStep);
        const float hpWeight = dsp::fadeWeight (hpFade), gateWeight = dsp::fadeWeight (gateFade);
        const float gain = gateGain * breathGain * cleanGain;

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

        if (++flushCount >= flushPeriod)
        {
            flushCount = 0;
            flushStates();
        }
    }
}
} // namespace vlk::engine
