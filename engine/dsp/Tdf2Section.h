#pragma once

#include "Smoothing.h"

#include <cmath>

// One second-order section run in transposed direct form II, and the bilinear cut designs
// (tangent pre-warped, so the corner lands exactly on freqHz).
namespace vlk::dsp
{
// Normalised coefficients (a0 = 1) in the precision T. The default is a pass-through.
template <typename T> struct SectionCoeffs
{
    T b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// The state of one channel through a section. Channels that share coefficients keep a state
// each and pass the coefficients in.
template <typename T> struct SectionState
{
    T s1 = 0, s2 = 0;

    T process (const SectionCoeffs<T>& c, T in) noexcept
    {
        const T out = c.b0 * in + s1;
        s1 = c.b1 * in - c.a1 * out + s2;
        s2 = c.b2 * in - c.a2 * out;
        return out;
    }

    // The engine's single-precision rule (flushTiny).
    void flush() noexcept
    {
        flushTiny (s1);
        flushTiny (s2);
    }
};

// Coefficients and state together, for a filter whose coefficients serve one channel only.
template <typename T> struct Tdf2Section : SectionCoeffs<T>
{
    SectionState<T> state;

    T process (T x) noexcept { return state.process (*this, x); }
    void reset() noexcept { state = {}; }
    void flush() noexcept { state.flush(); }
};

// The bilinear Butterworth-style cut designs in the precision T, from k = tan (pi f / rate) for
// the high-pass and v = 1 / k for the low-pass; qirel::cutSection runs them in single precision.
template <typename T> SectionCoeffs<T> highPassFromTan (T k, T q) noexcept
{
    const T u = 1 / (1 + k / q + k * k);
    return { u, -2 * u, u, 2 * u * (k * k - 1), u * (1 - k / q + k * k) };
}

template <typename T> SectionCoeffs<T> lowPassFromCot (T v, T q) noexcept
{
    const T u = 1 / (1 + v / q + v * v);
    return { u, 2 * u, u, 2 * u * (1 - v * v), u * (1 - v / q + v * v) };
}

// Single-precision coefficients of a double-precision design.
inline SectionCoeffs<float> toFloat (const SectionCoeffs<double>& c) noexcept
{
    return { (float) c.b0, (float) c.b1, (float) c.b2, (float) c.a1, (float) c.a2 };
}

// freqHz must lie strictly between 0 and half the sample rate; callers clamp it. Designed in
// double precision, rounded once to the single-precision coefficients the stages run.
inline SectionCoeffs<float> highPassSection (double freqHz, double q, double sampleRate) noexcept
{
    return toFloat (highPassFromTan (std::tan (3.14159265358979323846 * freqHz / sampleRate), q));
}

inline SectionCoeffs<float> lowPassSection (double freqHz, double q, double sampleRate) noexcept
{
    return toFloat (lowPassFromCot (1.0 / std::tan (3.14159265358979323846 * freqHz / sampleRate), q));
}
} // namespace vlk::dsp
