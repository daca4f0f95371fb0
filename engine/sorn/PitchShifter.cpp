#include "PitchShifter.h"

#include <algorithm>
#include <cmath>

namespace sorn::dsp
{
void PitchShifter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    grain = (float) (0.08 * newSampleRate);
    const int needed = (int) grain + 12;
    size = 1;
    while (size < needed)
        size <<= 1;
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

float PitchShifter::process (float x) noexcept
{
    push (x);

    constexpr float twoPi = 6.28318530717958647692f;
    const double span = (double) grain - 6.0;
    float sum = 0.0f;
    for (int g = 0; g < groups; ++g)
    {
        const double inc = (1.0 - (double) ratio[g]) / (double) grain;
        for (auto& p : phase[g])
        {
            // |inc| < 1, so one step of wrapping keeps p in [0, 1).
            p += inc;
            if (p >= 1.0)
                p -= 1.0;
            else if (p < 0.0)
                p += 1.0;

            // Delay in samples behind the newest, 2 .. grain - 4.
            const double d = p * span + 2.0;
            const int whole = (int) d;
            const float t = (float) (d - whole);
            const int q = write - 1 - whole;
            const float y0 = ring[(size_t) (q & mask)];
            const float y1 = ring[(size_t) ((q - 1) & mask)];
            const float ym1 = ring[(size_t) ((q + 1) & mask)];
            const float y2 = ring[(size_t) ((q - 2) & mask)];

            // Four-point, third-order Hermite (Catmull-Rom) between y0 and y1.
            const float c1 = 0.5f * (y1 - ym1);
            const float w = c1 + y0 - y1;
            const float a = w + (y0 - y1) + 0.5f * (y2 - y0);
            const float value = ((a * t - (w + a)) * t + c1) * t + y0;

            const float window = 0.5f - 0.5f * std::cos (twoPi * (float) p);
            sum += value * window;
        }
    }
    return sum * 0.5f / (float) std::max (groups, 1);
}
} // namespace sorn::dsp
