/*
 * Turns a filter kind, corner frequency, gain and Q into the coefficients of one second-order
 * section. Frequencies are first limited to a range where the tangent stays finite and above zero.
 * Cut kinds get their Q from the slope and go through cutSection, and the notch is worked out from
 * a cotangent; both ignore gainDb. Shelves and bells leave a0 unnormalised, so their result passes
 * through normalised before a SectionCoeffs stage can run it.
 */
#include "SectionDesign.h"

#include <algorithm>
#include <cmath>

namespace qirel
{
namespace
{
    constexpr float pi = 3.14159265358979323846f;

    float limitFrequency (double frequency, double sampleRate) noexcept
    {
        return (float) (frequency < 10.0 ? 10.0 : std::min (frequency, 0.475 * sampleRate));
    }
} // namespace

Biquad cutSection (FilterType type, double frequency, float q, double sampleRate) noexcept
{
    const float f = limitFrequency (frequency, sampleRate);
    const float k = std::tan (pi * f / (float) sampleRate);

    // The low-pass form takes the cotangent; the 10 Hz floor keeps k above zero, so the reciprocal
    // is finite.
    const auto c = type != lowPass ? vlk::dsp::highPassFromTan (k, q) : vlk::dsp::lowPassFromCot (1.0f / k, q);
    return { c.b0, c.b1, c.b2, 1.0f, c.a1, c.a2 };
}

Biquad sectionCoeffs (FilterType type, double frequency, float gainDb, float q, int slopeIndex, int /*section*/,
                      double sampleRate) noexcept
{
    const float f = limitFrequency (frequency, sampleRate);
    const float qLimited = q < 0.1f ? 0.1f : std::min (q, 40.0f);

    if (type == highPass || type == lowPass)
    {
        // The lowest-Q section of an n-section Butterworth cascade for the slope.
        const int index = (slopeIndex >= 0 && slopeIndex <= 3) ? slopeIndex : 4;
        // An index outside 0 .. 3 means 96 dB per octave. Index 2 gives 48 dB, so 4 sections and a
        // Q of 1 / (2 cos (pi / 16)), about 0.51; index 0 gives one section at about 0.707.
        const int slope = slopeDbPerOct[(size_t) index];
        const int sections = slope < 24 ? 1 : std::min (slope / 12, 8);
        const auto qc = (float) (1.0 / (2.0 * std::cos (3.14159265358979323846 / (4.0 * sections))));
        return cutSection (type, f, qc, sampleRate);
    }

    const float g = gainDb > -100.0f ? std::pow (10.0f, gainDb / 20.0f) : 0.0f;
    Biquad s;

    if (type == notch)
    {
        const float v = 1.0f / std::tan (pi * f / (float) sampleRate);
        const float u = 1.0f / (1.0f + v / qLimited + v * v);
        // a0 keeps its default of 1, as u already divides everything through.
        s.b0 = s.b2 = u * (1.0f + v * v);
        s.b1 = s.a1 = 2.0f * u * (1.0f - v * v);
        s.a2 = u * (1.0f - v / qLimited + v * v);
        return s;
    }

    // The square root of the linear gain: +6 dB gives g near 2 and a near 1.41. The floor keeps
    // alpha / a finite when g is 0.
    const float a = std::sqrt (std::max (g, 1e-15f));
    const float w = 2.0f * pi * f / (float) sampleRate;
    const float sn = std::sin (w), cs = std::cos (w);

    if (type == lowShelf)
    {
        const float beta = std::sqrt (a) * sn / qLimited;
        s.b0 = a * ((a + 1.0f) - (a - 1.0f) * cs + beta);
        s.b1 = 2.0f * a * ((a - 1.0f) - (a + 1.0f) * cs);
        s.b2 = a * ((a + 1.0f) - (a - 1.0f) * cs - beta);
        s.a0 = (a + 1.0f) + (a - 1.0f) * cs + beta;
        s.a1 = -2.0f * ((a - 1.0f) + (a + 1.0f) * cs);
        s.a2 = (a + 1.0f) + (a - 1.0f) * cs - beta;
        return s;
    }

    if (type == highShelf)
    {
        const float beta = std::sqrt (a) * sn / qLimited;
        s.b0 = a * ((a + 1.0f) + (a - 1.0f) * cs + beta);
        s.b1 = -2.0f * a * ((a - 1.0f) + (a + 1.0f) * cs);
        s.b2 = a * ((a + 1.0f) + (a - 1.0f) * cs - beta);
        s.a0 = (a + 1.0f) - (a - 1.0f) * cs + beta;
        s.a1 = 2.0f * ((a - 1.0f) - (a + 1.0f) * cs);
        s.a2 = (a + 1.0f) - (a - 1.0f) * cs - beta;
        return s;
    }

    // Any other kind value is designed as a bell.
    const float alpha = sn / (2.0f * qLimited);
    // The gain at the centre is a squared, which is g; at 0 dB numerator and denominator match and
    // the signal passes unchanged.
    s.b0 = 1.0f + alpha * a;
    s.b1 = -2.0f * cs;
    s.b2 = 1.0f - alpha * a;
    s.a0 = 1.0f + alpha / a;
    s.a1 = -2.0f * cs;
    s.a2 = 1.0f - alpha / a;
    return s;
}

vlk::dsp::SectionCoeffs<float> normalised (const Biquad& d) noexcept
{
    if (d.a0 == 0.0f)
        return { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    return { d.b0 / d.a0, d.b1 / d.a0, d.b2 / d.a0, d.a1 / d.a0, d.a2 / d.a0 };
}
} // namespace qirel
