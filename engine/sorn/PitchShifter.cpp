#include "PitchShifter.h"

#include <algorithm>
#include <cmath>

namespace sorn::dsp
{
namespace
{
    // cos and sin of 2 pi phase0 for four phases side by side (lane-wise the same arithmetic
    // as a single one), then the four windows of each phase.
    void quarterWindowsOf4 (const double* phase0, float (*windows)[4]) noexcept
    {
        // Reduced to the nearest quarter turn, the angle left is within +-pi/4, where the
        // Taylor series to the 9th power is exact to float precision.
        int q[4];
        Float4 a;
        for (int k = 0; k < 4; ++k)
        {
            const double quarters = 4.0 * phase0[k];
            q[k] = (int) (quarters + 0.5);
            a[k] = (float) (quarters - q[k]);
        }
        a = a * 1.57079632679489662f;
        const Float4 a2 = a * a;
        const Float4 sa =
            a * (1.0f - a2 * (1.0f / 6) * (1.0f - a2 * (1.0f / 20) * (1.0f - a2 * (1.0f / 42) * (1.0f - a2 * (1.0f / 72)))));
        const Float4 ca =
            1.0f - a2 * 0.5f * (1.0f - a2 * (1.0f / 12) * (1.0f - a2 * (1.0f / 30) * (1.0f - a2 * (1.0f / 56))));

        for (int k = 0; k < 4; ++k)
        {
            float c, s;
            switch (q[k] & 3)
            {
                case 0:
                    c = ca[k], s = sa[k];
                    break;
                case 1:
                    c = -sa[k], s = ca[k];
                    break;
                case 2:
                    c = -ca[k], s = -sa[k];
                    break;
                default:
                    c = sa[k], s = -ca[k];
                    break;
            }

            // 0.5 - 0.5 cos (2 pi (phase0 + j / 4)) for j = 0 .. 3.
            windows[k][0] = 0.5f - 0.5f * c;
            windows[k][1] = 0.5f + 0.5f * s;
            windows[k][2] = 0.5f + 0.5f * c;
            windows[k][3] = 0.5f - 0.5f * s;
        }
    }
} // namespace

void PitchShifter::quarterWindows (double phase0, float* windows) noexcept
{
    const double phases[4] { phase0, 0.0, 0.0, 0.0 };
    float all[4][4];
    quarterWindowsOf4 (phases, all);
    std::copy (all[0], all[0] + 4, windows);
}

void PitchShifter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    grain = (float) (0.08 * newSampleRate);
    const int needed = (int) grain + 12;
    size = 1;
    while (size < needed)
        size <<= 1;
    mask = size - 1;
    ring.assign ((size_t) (size + kGuard), 0.0f);
    write = 0;
    setRatio (2.0f);
    for (auto& row : phase)
        for (int k = 0; k < 4; ++k)
            row[k] = 0.25 * k;
}

void PitchShifter::setRatio (float newRatio) noexcept
{
    ratio[0] = newRatio;
    ratio[1] = 0.0f;
    increment[0] = (1.0 - (double) newRatio) / (double) grain;
    increment[1] = 0.0;
    groups = 1;
}

void PitchShifter::pushRun (const float* x, int count) noexcept
{
    // Only the newest size samples can stay in the ring.
    if (count > size)
    {
        x += count - size;
        count = size;
    }
    const int first = std::min (count, size - write);
    std::copy (x, x + first, ring.begin() + write);
    std::copy (x + first, x + count, ring.begin());
    write = (write + count) & mask;
    std::copy (ring.begin(), ring.begin() + kGuard, ring.begin() + size);
}

inline void PitchShifter::advance (int g) noexcept
{
    // The first phase moves by (1 - ratio) / grain (|inc| < 1, so one wrap step keeps it in
    // [0, 1)); the others follow it at exact quarter offsets.
    auto& p = phase[g];
    p[0] += increment[g];
    if (p[0] >= 1.0)
        p[0] -= 1.0;
    else if (p[0] < 0.0)
        p[0] += 1.0;
    for (int k = 1; k < 4; ++k)
    {
        const double q = p[0] + 0.25 * k;
        p[k] = q >= 1.0 ? q - 1.0 : q;
    }
}

inline PitchShifter::Grains PitchShifter::readGrains (int g) const noexcept
{
    // Delays behind the newest sample, 2 .. grain - 4. Each grain's four neighbours are one
    // load (oldest first: y2, y1, y0, ym1); a transpose turns the loads into one vector per
    // neighbour, the grains side by side.
    const double span = (double) grain - 6.0;
    Float4 t, rows[4];
    for (int k = 0; k < 4; ++k)
    {
        const double d = phase[g][k] * span + 2.0;
        const int whole = (int) d;
        t[k] = (float) (d - whole);
        rows[k] = load4 (ring.data() + ((write - 3 - whole) & mask));
    }
    transpose4 (rows);
    return { t, rows[0], rows[1], rows[2], rows[3] };
}

inline float PitchShifter::weigh (const Grains& r, const float* windows) noexcept
{
    // Four-point, third-order Hermite (Catmull-Rom) between y0 and y1, the four grains side
    // by side, then windowed.
    const Float4 window = load4 (windows);
    const Float4 c1 = 0.5f * (r.y1 - r.ym1);
    const Float4 w = c1 + r.y0 - r.y1;
    const Float4 a = w + (r.y0 - r.y1) + 0.5f * (r.y2 - r.y0);
    const Float4 value = ((((a * r.t - (w + a)) * r.t + c1) * r.t + r.y0)) * window;
    return (value[0] + value[1]) + (value[2] + value[3]);
}

float PitchShifter::process (float x) noexcept
{
    if (groups == 1)
    {
        float y;
        processMany (this, 1, &x, &y);
        return y;
    }

    push (x);

    float sum = 0.0f;
    for (int g = 0; g < groups; ++g)
    {
        advance (g);
        float windows[4];
        quarterWindows (phase[g][0], windows);
        sum += weigh (readGrains (g), windows);
    }
    return sum * 0.5f / (float) std::max (groups, 1);
}

void PitchShifter::processMany (PitchShifter* s, int count, const float* x, float* y) noexcept
{
    constexpr int kMost = 4;
    bool single = count <= kMost;
    for (int v = 0; v < count; ++v)
        single = single && s[v].groups == 1;
    if (! single)
    {
        for (int v = 0; v < count; ++v)
            y[v] = s[v].process (x[v]);
        return;
    }

    // Stage by stage over the shifters, as process runs for one ratio.
    float windows[kMost][4];
    Grains grains[kMost];
    for (int v = 0; v < count; ++v)
    {
        s[v].push (x[v]);
        s[v].advance (0);
    }
    double phases[kMost] {};
    for (int v = 0; v < count; ++v)
        phases[v] = s[v].phase[0][0];
    quarterWindowsOf4 (phases, windows);
    for (int v = 0; v < count; ++v)
        grains[v] = s[v].readGrains (0);
    // The sum, halving and division of process for one ratio, so each output keeps its bits.
    for (int v = 0; v < count; ++v)
    {
        float sum = 0.0f;
        sum += weigh (grains[v], windows[v]);
        y[v] = sum * 0.5f / 1.0f;
    }
}
} // namespace sorn::dsp
