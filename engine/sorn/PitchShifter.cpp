#include "PitchShifter.h"

#include "engine/dsp/PowerOfTwo.h"

#include <algorithm>
#include <cmath>

namespace sorn::dsp
{
namespace
{
    // Four floats in one register where the target has one (GCC and Clang vector extension);
    // arithmetic is element by element, exactly as four scalar expressions.
    using Float4 = float __attribute__ ((vector_size (16)));
} // namespace

void PitchShifter::quarterWindows (double phase0, float* windows) noexcept
{
    // cos and sin of 2 pi phase0: reduced to the nearest quarter turn, the angle left is within
    // +-pi/4, where the Taylor series to the 9th power is exact to float precision.
    const double quarters = 4.0 * phase0;
    const int q = (int) (quarters + 0.5);
    const float a = (float) (quarters - q) * 1.57079632679489662f;
    const float a2 = a * a;
    const float sa = a * (1.0f - a2 * (1.0f / 6) *
                                     (1.0f - a2 * (1.0f / 20) * (1.0f - a2 * (1.0f / 42) * (1.0f - a2 * (1.0f / 72)))));
    const float ca =
        1.0f - a2 * 0.5f * (1.0f - a2 * (1.0f / 12) * (1.0f - a2 * (1.0f / 30) * (1.0f - a2 * (1.0f / 56))));
    float c, s;
    switch (q & 3)
    {
        case 0:
            c = ca, s = sa;
            break;
        case 1:
            c = -sa, s = ca;
            break;
        case 2:
            c = -ca, s = -sa;
            break;
        default:
            c = sa, s = -ca;
            break;
    }

    // 0.5 - 0.5 cos (2 pi (phase0 + k / 4)) for k = 0 .. 3.
    windows[0] = 0.5f - 0.5f * c;
    windows[1] = 0.5f + 0.5f * s;
    windows[2] = 0.5f + 0.5f * c;
    windows[3] = 0.5f - 0.5f * s;
}

void PitchShifter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    grain = (float) (0.08 * newSampleRate);
    const int needed = (int) grain + 12;
    size = vlk::dsp::nextPowerOfTwo (needed);
    mask = size - 1;
    ring.assign ((size_t) size, 0.0f);
    write = 0;
    ratio[0] = 2.0f;
    ratio[1] = 0.0f;
    groups = 1;
    for (auto& row : phase)
        for (int k = 0; k < 4; ++k)
            row[k] = 0.25 * k;
}

void PitchShifter::setRatio (float newRatio) noexcept
{
    ratio[0] = newRatio;
    ratio[1] = 0.0f;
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
}

float PitchShifter::process (float x) noexcept
{
    push (x);

    const double span = (double) grain - 6.0;
    float sum = 0.0f;
    for (int g = 0; g < groups; ++g)
    {
        auto& p = phase[g];

        // The first phase moves by (1 - ratio) / grain (|inc| < 1, so one wrap step keeps it
        // in [0, 1)); the others follow it at exact quarter offsets.
        p[0] += (1.0 - (double) ratio[g]) / (double) grain;
        if (p[0] >= 1.0)
            p[0] -= 1.0;
        else if (p[0] < 0.0)
            p[0] += 1.0;
        for (int k = 1; k < 4; ++k)
        {
            const double q = p[0] + 0.25 * k;
            p[k] = q >= 1.0 ? q - 1.0 : q;
        }

        float w4[4];
        quarterWindows (p[0], w4);
        const Float4 window { w4[0], w4[1], w4[2], w4[3] };

        // Delays behind the newest sample, 2 .. grain - 4, and the four neighbours of each.
        Float4 t, y0, y1, ym1, y2;
        for (int k = 0; k < 4; ++k)
        {
            const double d = p[k] * span + 2.0;
            const int whole = (int) d;
            t[k] = (float) (d - whole);
            const int q = write - 1 - whole;
            y0[k] = ring[(size_t) (q & mask)];
            y1[k] = ring[(size_t) ((q - 1) & mask)];
            ym1[k] = ring[(size_t) ((q + 1) & mask)];
            y2[k] = ring[(size_t) ((q - 2) & mask)];
        }

        // Four-point, third-order Hermite (Catmull-Rom) between y0 and y1, the four grains side
        // by side, then windowed.
        const Float4 c1 = 0.5f * (y1 - ym1);
        const Float4 w = c1 + y0 - y1;
        const Float4 a = w + (y0 - y1) + 0.5f * (y2 - y0);
        const Float4 value = ((((a * t - (w + a)) * t + c1) * t + y0)) * window;
        sum += (value[0] + value[1]) + (value[2] + value[3]);
    }
    return sum * 0.5f / (float) std::max (groups, 1);
}
} // namespace sorn::dsp
