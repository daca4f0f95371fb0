#pragma once

#include "Smoothing.h"

#include <cmath>

// One second-order section run in transposed direct form II on single-precision values, and
// the bilinear cut designs (tangent pre-warped, so the corner lands exactly on freqHz).
namespace vlk::dsp
{
// Normalised coefficients (a0 = 1). The default is a pass-through.
struct SectionCoeffs
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// freqHz must lie strictly between 0 and half the sample rate; callers clamp it.
inline SectionCoeffs highPassSection (double freqHz, double q, double sampleRate) noexcept
{
    const double k = std::tan (3.14159265358979323846 * freqHz / sampleRate);
    const double u = 1.0 / (1.0 + k / q + k * k);
    return { (float) u, (float) (-2.0 * u), (float) u, (float) (2.0 * u * (k * k - 1.0)),
             (float) (u * (1.0 - k / q + k * k)) };
}

inline SectionCoeffs lowPassSection (double freqHz, double q, double sampleRate) noexcept
{
    const double v = 1.0 / std::tan (3.14159265358979323846 * freqHz / sampleRate);
    const double u = 1.0 / (1.0 + v / q + v * v);
    return { (float) u, (float) (2.0 * u), (float) u, (float) (2.0 * u * (1.0 - v * v)),
             (float) (u * (1.0 - v / q + v * v)) };
}

struct SectionState
{
    float s1 = 0.0f, s2 = 0.0f;

    float process (const SectionCoeffs& c, float in) noexcept
    {
        const float out = c.b0 * in + s1;
        s1 = c.b1 * in - c.a1 * out + s2;
        s2 = c.b2 * in - c.a2 * out;
        return out;
    }

    void flush() noexcept
    {
        flushTiny (s1);
        flushTiny (s2);
    }
};
// The same section with its coefficients and state together, in the precision T, for
// filters that never share coefficients between channels.
template <typename T> struct Tdf2Section
{
    T b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    T z1 = 0, z2 = 0;

    T process (T x) noexcept
    {
        const T y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { z1 = z2 = 0; }
};
} // namespace vlk::dsp
