#pragma once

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
};
} // namespace sorn::dsp
