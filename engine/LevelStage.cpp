#include "LevelStage.h"

#include "dsp/Smoothing.h"

#include <algorithm>
#include <cmath>

namespace vlk::engine
{
namespace
{
    // The chain's last guard: nothing non-finite or absurdly loud goes on.
    float sanitise (float x) noexcept
    {
        return std::isfinite (x) ? std::clamp (x, -10000.0f, 10000.0f) : 0.0f;
    }

    // Subnormal results (a tiny input times a gain) leave as 0.
    float flushSubnormal (float x) noexcept
    {
        return std::abs (x) < 1.17549435e-38f ? 0.0f : x;
    }
} // namespace

void LevelStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = numChannels < 2 ? 1 : 2;

    for (auto& w : weighting)
        w.design (sampleRate);
    blockLength = std::max (1, (int) std::lround (0.1 * sampleRate));
    blockPowers.fill (0.0);
    limFadeStep = (float) (1.0 / (0.01 * sampleRate));
    limRelease = dsp::retentionCoeff (0.05, sampleRate);
    ceilingRampLength = std::max (1, (int) std::lround (0.02 * sampleRate));

    blockWrite = blocksFilled = 0;
    blockSum = 0.0;
    blockCount = 0;
    out.riderGainDb = 0.0f;
    targetGainDb = 0.0f;
    averageLufs = gatedLufs = floorLufs = -100.0f;
    gatedValid = newestWindowGated = floorValid = false;
    cachedGainDb = 0.0f;
    cachedGain = 1.0f;
    envelope = 0.0f;
    limFade = 1.0f;
    ceiling = ceilingTarget = 1.0f;
    ceilingStep = 0.0f;
    ceilingRampLeft = 0;
    firstBlock = true;
}

void LevelStage::closeBlock() noexcept
{
    if (! std::isfinite (blockSum))
    {
        // The measurement restarts; the rider keeps its gain and the floor its value.
        for (auto& w : weighting)
            w.reset();
        blockPowers.fill (0.0);
        blockWrite = blocksFilled = 0;
        blockSum = 0.0;
        blockCount = 0;
        averageLufs = gatedLufs = -100.0f;
        gatedValid = newestWindowGated = false;
        return;
    }

    const double m = blockSum / blockCount;
    blockPowers[(size_t) blockWrite] = m;
    blockWrite = (blockWrite + 1) % kHistory;
    blocksFilled = std::min (blocksFilled + 1, kHistory);
    blockSum = 0.0;
    blockCount = 0;
    for (auto& w : weighting)
        w.flushTiny();

    double total = 0.0;
    for (int i = 0; i < blocksFilled; ++i)
        total += blockPowers[(size_t) i];
    averageLufs = (float) dsp::loudnessLufs (total / std::max (blocksFilled, 1) / channels);

    // The floor follows drops at once and rises by at most 0.1 LU a block (1 LU a second).
    if (m > kAbsoluteGate)
    {
        const float level = (float) dsp::loudnessLufs (m);
        floorLufs = floorValid ? std::min (level, floorLufs + 0.1f) : level;
        floorValid = true;
    }

    // BS.1770 gating over the 400 ms windows (hop 100 ms) of the history, oldest first.
    gatedValid = newestWindowGated = false;
    if (blocksFilled < 4)
        return;

    const int windows = blocksFilled - 3;
    const int oldest = (blockWrite - blocksFilled + kHistory) % kHistory;
    std::array<double, kHistory> windowPower {};
    double aboveAbsolute = 0.0;
    int countAbsolute = 0;
    for (int j = 0; j < windows; ++j)
    {
        double sum = 0.0;
        for (int k = 0; k < 4; ++k)
            sum += blockPowers[(size_t) ((oldest + j + k) % kHistory)];
        windowPower[(size_t) j] = sum / 4.0;
        if (windowPower[(size_t) j] > kAbsoluteGate)
        {
            aboveAbsolute += windowPower[(size_t) j];
            ++countAbsolute;
        }
    }
    if (countAbsolute == 0)
        return;

    const double relativeGate = 0.1 * aboveAbsolute / countAbsolute; // -10 LU
    double gated = 0.0;
    int countGated = 0;
    bool newestPasses = false;
    for (int j = 0; j < windows; ++j)
    {
        const double w = windowPower[(size_t) j];
        const bool passes = w > kAbsoluteGate && w > relativeGate;
        if (passes)
        {
            gated += w;
            ++countGated;
        }
        newestPasses = passes;
    }
    if (countGated == 0)
        return;

    gatedLufs = (float) dsp::loudnessLufs (gated / countGated);
    gatedValid = true;
    newestWindowGated = newestPasses;
}

void LevelStage::updateTarget() noexcept
{
    const auto& p = params;
    if (! p.riderOn)
    {
        targetGainDb = 0.0f;
        return;
    }
    if (! std::isfinite (p.riderTarget) || ! std::isfinite (p.riderRange))
        return;

    const float range = std::max (p.riderRange, 0.0f);
    if (revision < 2)
    {
        if (averageLufs > -45.0f)
            targetGainDb = std::clamp (p.riderTarget - averageLufs, -range, range);
        return;
    }

    // Rides only while the newest 400 ms holds voice: loud enough in absolute terms or well
    // above the noise floor. In pauses and noise the gain holds.
    if (gatedValid && newestWindowGated && (gatedLufs >= -45.0f || gatedLufs >= floorLufs + 10.0f))
        targetGainDb = std::clamp (p.riderTarget - gatedLufs, -range, range);
}

float LevelStage::gainFor (float db) noexcept
{
    if (db != cachedGainDb)
    {
        cachedGainDb = db;
        cachedGain = db > -100.0f ? std::exp2 (db * 0.16609640474436813f) : 0.0f; // 10^(dB / 20)
    }
    return cachedGain;
}

void LevelStage::process (float* const* ch, int numSamples)
{
    if (numSamples < 1)
        return;

    const auto& p = params;
    if (! std::isfinite (envelope))
        envelope = 0.0f;

    // Settings take effect at the block start; new measurements at the sample that closes
    // their 100 ms block, so the output does not depend on how the host splits the stream.
    updateTarget();

    if (std::isfinite (p.limCeiling))
    {
        const float c = p.limCeiling > -100.0f ? std::pow (10.0f, p.limCeiling / 20.0f) : 0.0f;
        if (firstBlock)
        {
            limFade = p.limOn ? 1.0f : 0.0f;
            ceiling = ceilingTarget = c;
            ceilingRampLeft = 0;
        }
        if (c != ceilingTarget)
        {
            ceilingTarget = c;
            ceilingRampLeft = ceilingRampLength;
            ceilingStep = (c - ceiling) / (float) ceilingRampLength;
        }
    }
    else if (firstBlock)
        limFade = p.limOn ? 1.0f : 0.0f;
    firstBlock = false;

    const float speed = std::isfinite (p.riderSpeed) ? std::clamp (p.riderSpeed, 0.0f, 1.0f) : 0.5f;
    const float slew = (float) ((1.0 + 7.0 * speed) / sampleRate);
    const float limTarget = p.limOn ? 1.0f : 0.0f;

    // Both channels' K-weightings side by side in one vector, each lane as KWeighting::process.
    const bool pairs = channels == 2 && ! referenceForm;
    dsp::KWeightingPair pair;
    if (pairs)
        pair.load (weighting[0], weighting[1]);

    for (int i = 0; i < numSamples; ++i)
    {
        float x[2] {};
        double power = 0.0;
        if (pairs)
        {
            x[0] = sanitise (ch[0][i]);
            x[1] = sanitise (ch[1][i]);
            const auto y = pair.process (dsp::KWeightingPair::Two { (double) x[0], (double) x[1] });
            power += y[0] * y[0];
            power += y[1] * y[1];
        }
        else
            for (int c = 0; c < channels; ++c)
            {
                x[c] = sanitise (ch[c][i]);
                const double y = weighting[(size_t) c].process (x[c]);
                power += y * y;
            }
        blockSum += power;
        if (++blockCount >= blockLength)
        {
            if (pairs)
                pair.store (weighting[0], weighting[1]);
            closeBlock();
            updateTarget();
            if (pairs)
                pair.load (weighting[0], weighting[1]);
        }

        float& gainDb = out.riderGainDb;
        gainDb += std::clamp (targetGainDb - gainDb, -slew, slew);
        const float gain = gainFor (gainDb);

        if (ceilingRampLeft > 0)
        {
            --ceilingRampLeft;
            ceiling = ceilingRampLeft == 0 ? ceilingTarget : ceiling + ceilingStep;
        }
        if (limFade != limTarget)
            limFade = std::clamp (limFade + (limTarget > limFade ? limFadeStep : -limFadeStep), 0.0f, 1.0f);

        // One envelope from the louder channel, so a stereo peak lowers both channels alike
        // and releases as a mono one would.
        float v[2] {};
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
        {
            v[c] = x[c] * gain;
            peak = std::max (peak, std::abs (v[c]));
        }
        envelope = peak > envelope ? peak : limRelease * envelope + (1.0f - limRelease) * peak;
        if (envelope < 1e-20f)
            envelope = 0.0f;

        if (ceiling < envelope && limFade > 0.0f)
        {
            const float ratio = ceiling / envelope;
            if (limFade >= 1.0f)
            {
                // Exactly at most the ceiling, whatever the rounding of the ratio.
                for (int c = 0; c < channels; ++c)
                    v[c] = std::clamp (v[c] * ratio, -ceiling, ceiling);
            }
            else
            {
                const float s = dsp::raisedCosine (limFade);
                for (int c = 0; c < channels; ++c)
                    v[c] += (v[c] * ratio - v[c]) * s;
            }
        }

        for (int c = 0; c < channels; ++c)
            ch[c][i] = flushSubnormal (v[c]);
    }
    if (pairs)
        pair.store (weighting[0], weighting[1]);
}
} // namespace vlk::engine
