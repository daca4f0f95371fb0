#pragma once

#include "engine/dsp/Tdf2Section.h"

#include <algorithm>
#include <cmath>

// A single-precision second-order section (transposed direct form II) with the Audio EQ
// Cookbook (R. Bristow-Johnson) designs the colour stage uses. Plain state: safe on any thread.
namespace tosk::dsp
{
struct Biquad : vlk::dsp::Tdf2Section<float>
{
    // Sets the coefficients from an unnormalised design, dividing in the design's precision;
    // the state is kept.
    template <typename T> void setCoefficients (T nb0, T nb1, T nb2, T na0, T na1, T na2) noexcept
    {
        b0 = (float) (nb0 / na0);
        b1 = (float) (nb1 / na0);
        b2 = (float) (nb2 / na0);
        a1 = (float) (na1 / na0);
        a2 = (float) (na2 / na0);
    }

    // A corner at or above Nyquist turns the designs below unstable (sin w0 changes sign):
    // corners are held at 0.475 times the rate, as the chain's section design holds them.
    static double limitedCorner (double hz, double sampleRate) noexcept { return std::min (hz, 0.475 * sampleRate); }

    // Low-pass and high-pass with alpha = sin w0 / d (d = 1 / Q; the Butterworth cascades
    // pass d = 2 sin of their pole angles).
    void setLowPass (double hz, double d, double sampleRate) noexcept
    {
        const double w0 = 2.0 * 3.14159265358979323846 * limitedCorner (hz, sampleRate) / sampleRate;
        const double c = std::cos (w0), alpha = std::sin (w0) / d;
        setCoefficients ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    void setHighPass (double hz, double d, double sampleRate) noexcept
    {
        const double w0 = 2.0 * 3.14159265358979323846 * limitedCorner (hz, sampleRate) / sampleRate;
        const double c = std::cos (w0), alpha = std::sin (w0) / d;
        setCoefficients ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    // High shelf of gainDb above hz with shelf slope S = 1, designed in single precision.
    void setHighShelf (float hz, float gainDb, double sampleRate) noexcept
    {
        const float a = std::pow (10.0f, gainDb / 40.0f);
        const float w0 = (float) (2.0 * 3.14159265358979323846 * limitedCorner (hz, sampleRate) / sampleRate);
        const float c = std::cos (w0);
        const float alpha = std::sin (w0) / 2.0f * std::sqrt (2.0f);
        const float twoRootAAlpha = 2.0f * std::sqrt (a) * alpha;
        setCoefficients (a * ((a + 1.0f) + (a - 1.0f) * c + twoRootAAlpha), -2.0f * a * ((a - 1.0f) + (a + 1.0f) * c),
                         a * ((a + 1.0f) + (a - 1.0f) * c - twoRootAAlpha), (a + 1.0f) - (a - 1.0f) * c + twoRootAAlpha,
                         2.0f * ((a - 1.0f) - (a + 1.0f) * c), (a + 1.0f) - (a - 1.0f) * c - twoRootAAlpha);
    }
};
} // namespace tosk::dsp
