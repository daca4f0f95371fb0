#include "EarlyReflections.h"

#include "Lanes4.h"
#include "SpaceTunings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sorn::dsp
{
void EarlyReflections::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    for (auto& ring : input)
        ring.prepare ((int) (0.29 * sampleRate) + 68);
    allpass[0].gain = 0.5f;
    allpass[1].gain = -0.5f;
    for (auto& a : allpass)
        a.prepare (oddSamples (0.0053, sampleRate));
    setSpace (0);
    snapDelays();
}

void EarlyReflections::setSpace (int index, float)
{
    const auto& tuning = spaceTunings[(size_t) (index & 7)];
    const std::uint32_t start = tuning.seed * 0x9E3779B9u + 0x7F4A7C15u;

    for (int side = 0; side < 2; ++side)
    {
        std::uint32_t h = side == 0 ? start : start ^ 0x5851F42Du;
        float energy = 0.0f;
        for (int i = 0; i < kTaps; ++i)
        {
            h ^= h << 13;
            h ^= h >> 17;
            h ^= h << 5;
            const float u = (float) (h & 0xFFFFu) / 65535.0f;
            const float l = std::pow (((float) i + 0.7f + 0.6f * u) / 12.0f, 1.6f);
            targetDelay[(size_t) side][(size_t) i] =
                std::max ((float) ((tuning.erSpread * l + tuning.erOffset) * 0.001 * sampleRate), 2.0f);
            float g = std::pow (1.0f - 0.85f * l, tuning.erPower);
            if ((h & 0x100000u) != 0)
                g = -g;
            gains[(size_t) side][(size_t) i] = g;
            energy += g * g;
        }
        if (energy > 0.0f)
        {
            const float norm = 1.0f / std::sqrt (energy);
            for (auto& g : gains[(size_t) side])
                g *= norm;
        }
        settle (side);
    }
}

void EarlyReflections::snapDelays() noexcept
{
    delay = targetDelay;
    settle (0);
    settle (1);
}

void EarlyReflections::settle (int side) noexcept
{
    bool still = false;
    int farthest = 0;
    for (int i = 0; i < kTaps; ++i)
    {
        const float d = std::max (delay[side][i], 1.0f);
        const int back = (int) d;
        const auto w = kvd::hermiteWeights (d - (float) back);
        const float g = gains[side][i];
        taps[side][i] = { back, { g * w.w2, g * w.w1, g * w.w0, g * w.wm1 } };
        farthest = std::max (farthest, back + 3);
        still = still || delay[side][i] != targetDelay[side][i];
    }
    reach[side] = farthest;
    moving[side] = still;
}

void EarlyReflections::clear() noexcept
{
    for (auto& ring : input)
        ring.clear();
    for (auto& a : allpass)
        a.ring.clear();
}

void EarlyReflections::processSample (float inL, float inR, float& outL, float& outR) noexcept
{
    input[0].push (inL);
    input[1].push (inR);
    float sums[2];
    for (int side = 0; side < 2; ++side)
    {
        if (moving[side])
        {
            for (int i = 0; i < kTaps; ++i)
                delay[side][i] += std::clamp (targetDelay[side][i] - delay[side][i], -0.03f, 0.03f);
            settle (side);
        }

        const auto& ring = input[side];
        const float* data = ring.buffer.data.data();
        const int mask = ring.buffer.mask;
        const int newest = ring.buffer.write - 1;
        const bool clean = ring.reaches (reach[side]);

        // The four accumulators run side by side in one vector, each summing its taps in the
        // order of the scalar form.
        Float4 a {};
        if (clean && newest - reach[side] + 1 >= 0)
        {
            // The usual case: no tap's four samples wrap around the end of the ring.
            for (int i = 0; i < kTaps; ++i)
            {
                a += load4 (taps[side][i].w) * load4 (data + newest - taps[side][i].back - 2);
            }
        }
        else
        {
            for (int i = 0; i < kTaps; ++i)
            {
                const auto& tap = taps[side][i];
                if (! clean && ! ring.reaches (tap.back + 3))
                    continue; // only samples from before the last clear: zeros
                const int oldest = (newest - tap.back - 2) & mask;
                const Float4 p = oldest <= mask - 3 ? load4 (data + oldest)
                                                    : Float4 { data[oldest], data[(oldest + 1) & mask],
                                                               data[(oldest + 2) & mask], data[(oldest + 3) & mask] };
                a += load4 (tap.w) * p;
            }
        }
        sums[side] = (a[0] + a[1]) + (a[2] + a[3]);
    }
    outL = allpass[0].process (sums[0]);
    outR = allpass[1].process (sums[1]);
}
} // namespace sorn::dsp
