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
    input.prepare ((int) (0.29 * sampleRate) + 68);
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
        auto& tap = taps[side][i];
        tap = { back, { g * w.w2, g * w.w1, g * w.w0, g * w.wm1 } };
        farthest = std::max (farthest, back + 3);
        still = still || delay[side][i] != targetDelay[side][i];
    }
    reach[side] = farthest;
    moving[side] = still;
}

void EarlyReflections::clear() noexcept
{
    input.clear();
    for (auto& a : allpass)
        a.ring.clear();
}

float EarlyReflections::tapSum (int side, int newest, int fresh) const noexcept
{
    const float* data = input.buffer.data.data();
    const int mask = input.buffer.mask;
    auto reaches = [fresh] (int distance) { return distance <= fresh + kvd::LazyRing::kPad; };
    const bool clean = reaches (reach[side]);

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
            if (! clean && ! reaches (tap.back + 3))
                continue; // only samples from before the last clear: zeros
            const int oldest = (newest - tap.back - 2) & mask;
            const Float4 p = oldest <= mask - 3 ? load4 (data + oldest)
                                                : Float4 { data[oldest], data[(oldest + 1) & mask],
                                                           data[(oldest + 2) & mask], data[(oldest + 3) & mask] };
            a += load4 (tap.w) * p;
        }
    }
    return (a[0] + a[1]) + (a[2] + a[3]);
}

template <int groups> void EarlyReflections::sumGroups (int side, int q, float* sums) const noexcept
{
    // Sample t + j's sum in a[j], its lanes tapSum's four accumulators, each adding the taps
    // in tapSum's order: one register of weights per tap serves every sample, and the lanes
    // are added across in tapSum's order after a transpose.
    const float* data = input.buffer.data.data();
    const int mask = input.buffer.mask;
    const auto& sideTaps = taps[(size_t) side];
    constexpr int kSamples = 4 * groups;
    Float4 a[kSamples] {};
    // A tap whose oldest sample for sample t lies at p, its last read before the ring's end.
    auto add = [&a] (const Tap& tap, const float* p) noexcept
    {
        const Float4 w = load4 (tap.w);
        for (int j = 0; j < kSamples; ++j)
            a[j] += w * load4 (p + j);
    };
    if (q >= reach[side])
    {
        // No tap reaches back past the ring's start (the caller keeps the newest sample of the
        // last group before its end).
        const float* newest = data + q - 3;
        for (const auto& tap : sideTaps)
            add (tap, newest - tap.back);
    }
    else
    {
        // Some taps read the ring's end, and one may wrap around it.
        for (const auto& tap : sideTaps)
        {
            const int oldest = (q - 3 - tap.back) & mask;
            if (oldest + kSamples + 2 <= mask)
            {
                add (tap, data + oldest);
                continue;
            }
            const Float4 w = load4 (tap.w);
            for (int j = 0; j < kSamples; ++j)
            {
                const int o = oldest + j;
                a[j] += w * Float4 { data[o & mask], data[(o + 1) & mask], data[(o + 2) & mask], data[(o + 3) & mask] };
            }
        }
    }
    for (int g = 0; g < groups; ++g)
    {
        Float4 rows[4] { a[4 * g], a[4 * g + 1], a[4 * g + 2], a[4 * g + 3] };
        transpose4 (rows);
        store4 (sums + 4 * g, (rows[0] + rows[1]) + (rows[2] + rows[3]));
    }
}

void EarlyReflections::tapSums (int side, int first, int fresh, int n, float* sums) const noexcept
{
    const int size = input.buffer.size, mask = input.buffer.mask;
    const int farthest = reach[side];
    for (int t = 0; t < n;)
    {
        // Where sample t's newest input sits, as processSample finds it after its push: just
        // behind the write index, and -1 when that index has wrapped to 0.
        const int q = (first + t + 1) & mask;
        const int seen = std::min (fresh + t + 1, size);
        if (farthest <= seen + kvd::LazyRing::kPad)
        {
            // Twelve, eight or four samples side by side.
            if (t + 12 <= n && q + 11 < size)
            {
                sumGroups<3> (side, q, sums + t);
                t += 12;
                continue;
            }
            if (t + 8 <= n && q + 7 < size)
            {
                sumGroups<2> (side, q, sums + t);
                t += 8;
                continue;
            }
            if (t + 4 <= n && q + 3 < size)
            {
                sumGroups<1> (side, q, sums + t);
                t += 4;
                continue;
            }
        }
        sums[t] = tapSum (side, q - 1, seen);
        ++t;
    }
}

void EarlyReflections::process (const float* in, float* outL, float* outR, int n) noexcept
{
    constexpr int kStretch = 64;
    float sums[kStretch];
    for (int done = 0; done < n;)
    {
        // Samples whose taps glide take the per-sample form; so does a ring too short for a
        // stretch to be written ahead of its reads.
        const int length = std::min ({ kStretch, n - done, input.buffer.size - std::max (reach[0], reach[1]) - 8 });
        if (moving[0] || moving[1] || length < 1)
        {
            processSample (in[done], outL[done], outR[done]);
            ++done;
            continue;
        }
        const int first = input.buffer.write;
        const int fresh = input.fresh;
        input.pushRun (in + done, length);
        tapSums (0, first, fresh, length, sums);
        allpass[0].processRun (sums, outL + done, length);
        tapSums (1, first, fresh, length, sums);
        allpass[1].processRun (sums, outR + done, length);
        done += length;
    }
}

void EarlyReflections::processSample (float in, float& outL, float& outR) noexcept
{
    input.push (in);
    float sums[2];
    for (int side = 0; side < 2; ++side)
    {
        if (moving[side])
        {
            for (int i = 0; i < kTaps; ++i)
                delay[side][i] += std::clamp (targetDelay[side][i] - delay[side][i], -0.03f, 0.03f);
            settle (side);
        }
        sums[side] = tapSum (side, input.buffer.write - 1, input.fresh);
    }
    outL = allpass[0].process (sums[0]);
    outR = allpass[1].process (sums[1]);
}
} // namespace sorn::dsp
