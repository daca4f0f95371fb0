#pragma once

#include "Lanes4.h"
#include "engine/dsp/Smoothing.h"
#include "engine/kvd/DelayBuffer.h"

#include <algorithm>
#include <cmath>

namespace sorn::dsp
{
// A length of about `seconds` in whole samples for the reverb's lines and allpasses: rounded,
// made odd, and at least 3.
inline int oddSamples (double seconds, double sampleRate) noexcept
{
    return std::max ((int) (std::lround (seconds * sampleRate) | 1), 3);
}

// A Schroeder allpass on a ring: u = x + gain v and out = v - gain u, where v is the value
// pushed delay + 1 samples ago. Values too small to matter enter the ring as 0, so its tail
// ends in zeros. Audio thread only (prepare allocates).
struct Allpass
{
    kvd::DelayBuffer ring;
    int delay = 3;
    float gain = 0.0f;

    void prepare (int delaySamples)
    {
        delay = delaySamples;
        ring.prepare (delaySamples + 12);
    }

    float process (float x) noexcept
    {
        const float v = ring.at (ring.write - delay - 1);
        const float u = vlk::dsp::flushed (gain * v + x);
        ring.push (u);
        return v - gain * u;
    }

    // process over n samples (y may be x). When every read lies before the stretch, four
    // samples run side by side with the same arithmetic, in pieces that keep the reads and the
    // writes from wrapping around the ring.
    void processRun (const float* x, float* y, int n) noexcept
    {
        if (n > delay + 1)
        {
            for (int t = 0; t < n; ++t)
                y[t] = process (x[t]);
            return;
        }
        for (int done = 0; done < n;)
        {
            const int from = (ring.write - delay - 1) & ring.mask;
            const int length = std::min ({ n - done, ring.size - from, ring.size - ring.write });
            processPiece (x + done, y + done, ring.data.data() + from, length);
            done += length;
        }
    }

private:
    // processRun over a piece whose reads start at `read` and whose writes start at the write
    // index, neither wrapping.
    void processPiece (const float* x, float* y, const float* read, int n) noexcept
    {
        float* write = ring.data.data() + ring.write;
        const Float4 g = splat4 (gain);
        int t = 0;
        for (; t + 4 <= n; t += 4)
        {
            const auto v = load4 (read + t);
            const auto u = flushed4 (g * v + load4 (x + t));
            store4 (write + t, u);
            store4 (y + t, v - g * u);
        }
        for (; t < n; ++t)
        {
            const float v = read[t];
            const float u = vlk::dsp::flushed (gain * v + x[t]);
            write[t] = u;
            y[t] = v - gain * u;
        }
        ring.write = (ring.write + n) & ring.mask;
    }
};
} // namespace sorn::dsp
