#include "LevelStage.h"

#include "dsp/Float4Memory.h"
#include "dsp/Smoothing.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
    using dsp::flushSubnormal;

    // Four samples at once, each lane as its scalar namesake does it.
    using dsp::abs4;
    using dsp::Float4;
    using dsp::Int4;
    using dsp::load4;
    using dsp::store4;

    Float4 sanitise4 (Float4 x) noexcept
    {
        const Int4 finite = ((Int4) x & 0x7FFFFFFF) <= 0x7F7FFFFF;
        const Float4 lo = Float4 {} - 10000.0f, hi = Float4 {} + 10000.0f;
        const Float4 clamped = dsp::lesserOf (hi, dsp::greaterOf (lo, x)); // std::clamp
        return (Float4) ((Int4) clamped & finite);
    }

    Float4 flushSubnormal4 (Float4 x) noexcept
    {
        return (Float4) ((Int4) x & ~(abs4 (x) < std::numeric_limits<float>::min()));
    }

    // sanitise over n samples from `from` into `to`.
    void sanitiseRun (const float* from, float* to, int n) noexcept
    {
        int i = 0;
        for (; i + 4 <= n; i += 4)
            store4 (to + i, sanitise4 (load4 (from + i)));
        for (; i < n; ++i)
            to[i] = sanitise (from[i]);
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
    limTarget = p.limOn ? 1.0f : 0.0f;

    if (channels == 2 && ! referenceForm)
    {
        for (int pos = 0; pos < numSamples;)
        {
            const int m = std::min ({ numSamples - pos, kStretch, blockLength - blockCount });
            float* stretch[2] { ch[0] + pos, ch[1] + pos };
            processStretch (stretch, m, slew);
            pos += m;
        }
        return;
    }

    auto limiter = loadLimiter();
    for (int i = 0; i < numSamples; ++i)
    {
        float x[2] {};
        double power = 0.0;
        for (int c = 0; c < channels; ++c)
        {
            x[c] = sanitise (ch[c][i]);
            const double y = weighting[(size_t) c].process (x[c]);
            power += y * y;
        }
        blockSum += power;
        if (++blockCount >= blockLength)
        {
            closeBlock();
            updateTarget();
        }

        float& gainDb = out.riderGainDb;
        gainDb += std::clamp (targetGainDb - gainDb, -slew, slew);
        const float gain = gainFor (gainDb);

        float v[2] {};
        for (int c = 0; c < channels; ++c)
            v[c] = x[c] * gain;
        limitFrame (limiter, v, channels);
        for (int c = 0; c < channels; ++c)
            ch[c][i] = flushSubnormal (v[c]);
    }
    storeLimiter (limiter);
}

LevelStage::Limiter LevelStage::loadLimiter() const noexcept
{
    return { envelope, ceiling, limFade, ceilingRampLeft };
}

void LevelStage::storeLimiter (const Limiter& l) noexcept
{
    envelope = l.envelope;
    ceiling = l.ceiling;
    limFade = l.fade;
    ceilingRampLeft = l.rampLeft;
}

// One frame of n channels through the limiter: the ceiling's ramp and the on/off fade step,
// then one envelope from the louder channel, so a stereo peak lowers both channels alike and
// releases as a mono one would.
inline void LevelStage::limitFrame (Limiter& l, float* v, int n) const noexcept
{
    float peak = 0.0f;
    for (int c = 0; c < n; ++c)
        peak = std::max (peak, std::abs (v[c]));
    if (limitStep (l, peak))
        limitApply (l, v, n);
}

// A frame's steps of the ramp, the fade and the envelope for its peak; true where the frame
// is to be limited.
inline bool LevelStage::limitStep (Limiter& l, float peak) const noexcept
{
    if (l.rampLeft > 0)
    {
        --l.rampLeft;
        l.ceiling = l.rampLeft == 0 ? ceilingTarget : l.ceiling + ceilingStep;
    }
    if (l.fade != limTarget)
        l.fade = std::clamp (l.fade + (limTarget > l.fade ? limFadeStep : -limFadeStep), 0.0f, 1.0f);

    l.envelope = peak > l.envelope ? peak : limRelease * l.envelope + (1.0f - limRelease) * peak;
    if (l.envelope < 1e-20f)
        l.envelope = 0.0f;
    return l.ceiling < l.envelope && l.fade > 0.0f;
}

inline void LevelStage::limitApply (const Limiter& l, float* v, int n) const noexcept
{
    const float ratio = l.ceiling / l.envelope;
    if (l.fade >= 1.0f)
    {
        // Exactly at most the ceiling, whatever the rounding of the ratio.
        for (int c = 0; c < n; ++c)
            v[c] = std::clamp (v[c] * ratio, -l.ceiling, l.ceiling);
    }
    else
    {
        const float s = dsp::raisedCosine (l.fade);
        for (int c = 0; c < n; ++c)
            v[c] += (v[c] * ratio - v[c]) * s;
    }
}

// A stereo stretch that closes a measuring block at its last frame at the latest, as the
// per-sample loop does it, in passes: the rider's gains and the frames' peaks up to the close,
// then both channels' K-weightings side by side (each lane as KWeighting::process) with the
// block's sum and the limiter's envelope, then the close and the last frame. The same
// arithmetic in the same order per frame, so the same output bit for bit; no library call
// interrupts the recursions.
void LevelStage::processStretch (float* const* ch, int m, float slew) noexcept
{
    std::array<float, kStretch> x0, x1, gains;
    sanitiseRun (ch[0], x0.data(), m);
    sanitiseRun (ch[1], x1.data(), m);

    // The rider's steps and gains up to the block's close come first (the target moves only when
    // the block closes, at the last frame), and so the frames' gains and peaks; the limiter's
    // envelope then steps in the K-weighting's loop, its recursion beside the K-weighting's. A
    // rider resting on its finite target stays there (each step adds a zero, which at most
    // turns a -0 into +0), so its frames share one gain.
    float gainDb = out.riderGainDb;
    const bool closes = blockCount + m >= blockLength;
    const int early = closes ? m - 1 : m;
    const float target = targetGainDb;
    if (gainDb == target && std::abs (gainDb) <= std::numeric_limits<float>::max())
    {
        if (early > 0)
        {
            gainDb += 0.0f;
            std::fill (gains.begin(), gains.begin() + early, gainFor (gainDb));
        }
    }
    else
        for (int i = 0; i < early; ++i)
        {
            gainDb += std::clamp (target - gainDb, -slew, slew);
            gains[(size_t) i] = gainFor (gainDb);
        }

    // The gains and the frames' peaks four frames at a time, into v0, v1 and peaks.
    std::array<float, kStretch> v0, v1, peaks;
    auto applyGains = [&] (int from, int to)
    {
        int i = from;
        for (; i + 4 <= to; i += 4)
        {
            const Float4 g = load4 (gains.data() + i);
            const Float4 a = load4 (x0.data() + i) * g, b = load4 (x1.data() + i) * g;
            store4 (v0.data() + i, a);
            store4 (v1.data() + i, b);
            store4 (peaks.data() + i, dsp::greaterOf (abs4 (b), dsp::greaterOf (abs4 (a), Float4 {}))); // std::max
        }
        for (; i < to; ++i)
        {
            v0[(size_t) i] = x0[(size_t) i] * gains[(size_t) i];
            v1[(size_t) i] = x1[(size_t) i] * gains[(size_t) i];
            peaks[(size_t) i] = std::max (std::max (0.0f, std::abs (v0[(size_t) i])), std::abs (v1[(size_t) i]));
        }
    };
    // The limiter's envelope at frame i, limiting it when it is over the ceiling.
    auto limiter = loadLimiter();
    auto limitAt = [&] (size_t i)
    {
        if (limitStep (limiter, peaks[i]))
        {
            float v[2] { v0[i], v1[i] };
            limitApply (limiter, v, 2);
            v0[i] = v[0];
            v1[i] = v[1];
        }
    };

    applyGains (0, early);
    {
        dsp::KWeightingPair pair;
        pair.load (weighting[0], weighting[1]);
        double sum = blockSum;
        for (int i = 0; i < m; ++i)
        {
            const auto y = pair.process (dsp::KWeightingPair::Two { (double) x0[(size_t) i], (double) x1[(size_t) i] });
            // 0 + y0^2 is y0^2: a square is never -0.
            double power = y[0] * y[0];
            power += y[1] * y[1];
            sum += power;
            if (i < early)
                limitAt ((size_t) i);
        }
        pair.store (weighting[0], weighting[1]);
        blockSum = sum;
        blockCount += m;
    }
    if (closes)
    {
        closeBlock();
        updateTarget();
        gainDb += std::clamp (targetGainDb - gainDb, -slew, slew);
        gains[(size_t) m - 1] = gainFor (gainDb);
        applyGains (m - 1, m);
        limitAt ((size_t) m - 1);
    }
    out.riderGainDb = gainDb;
    storeLimiter (limiter);

    // The flush of subnormal results into the audio.
    int i = 0;
    for (; i + 4 <= m; i += 4)
    {
        store4 (ch[0] + i, flushSubnormal4 (load4 (v0.data() + i)));
        store4 (ch[1] + i, flushSubnormal4 (load4 (v1.data() + i)));
    }
    for (; i < m; ++i)
    {
        ch[0][i] = flushSubnormal (v0[(size_t) i]);
        ch[1][i] = flushSubnormal (v1[(size_t) i]);
    }
}
} // namespace vlk::engine
