#pragma once

#include <algorithm>
#include <cmath>

namespace vlk::dsp
{
// A tone tilt around a corner: out = hiGain x + loMinusHi lowpass(x), the low-pass a
// trapezoidal (bilinear, pre-warped) one-pole. The owner flushes `state` by its own rule.
// Plain state: audio thread only.
struct OnePoleTilt
{
    float g = 0.0f, state = 0.0f, hiGain = 1.0f, loMinusHi = 0.0f;

    // g for a corner in Hz: t / (1 + t) with t = tan (pi cornerHz / sampleRate), the corner
    // held at 0.475 times the rate (at Nyquist the tangent is infinite, beyond it negative).
    static float coefficient (double cornerHz, double sampleRate) noexcept
    {
        const double t = std::tan (3.14159265358979323846 * std::min (cornerHz, 0.475 * sampleRate) / sampleRate);
        return (float) (t / (1.0 + t));
    }

    float process (float x) noexcept
    {
        const float v = (x - state) * g;
        const float lp = state + v;
        state = lp + v;
        return hiGain * x + loMinusHi * lp;
    }
};
} // namespace vlk::dsp
