/*
 * Works in place in two passes: the first averages channels 0 and 1 into channel 0, the second
 * runs each sample through two high-pass and then two low-pass sections. Filter state starts at
 * zero on each call, so a signal split over several calls would be filtered differently from one
 * passed whole.
 */
#include "RivudIsolate.h"

#include "engine/dsp/Tdf2Section.h"

#include <cmath>

namespace vlk::analysis
{
namespace
{
    constexpr float damping = 1.9903694f; // 1/Q of the lowest-Q section of an 8-pole Butterworth
    constexpr float pi = 3.14159265358979323846f;

    using Coeffs = vlk::dsp::SectionCoeffs<float>;

    // Designed in single precision with 1/Q multiplied in. qirel::cutSection divides by Q and
    // dsp::highPassSection designs in double precision: either rounds differently, and the
    // measurements would move with it.
    Coeffs highPass (float f, float rate)
    {
        // The tangent makes up for the frequency warping of the bilinear transform. The first
        // three coefficients sum to zero, which removes any constant offset.
        const float k = std::tan (pi * f / rate);
        const float b0 = 1.0f / (1.0f + damping * k + k * k);
        return { b0, -2.0f * b0, b0, 2.0f * (k * k - 1.0f) * b0, (1.0f - damping * k + k * k) * b0 };
    }

    Coeffs lowPass (float f, float rate)
    {
        // v is the reciprocal of the tangent, which mirrors the high-pass: a constant passes at
        // gain 1 and half the sample rate is blocked.
        const float v = 1.0f / std::tan (pi * f / rate);
        const float b0 = 1.0f / (1.0f + damping * v + v * v);
        return { b0, 2.0f * b0, b0, 2.0f * (1.0f - v * v) * b0, (1.0f - damping * v + v * v) * b0 };
    }

    bool stopAt (int i, const RivudIsolate::Cancel& cancel)
    {
        // True at samples 0, 4096, 8192 and so on, so a stop can come before any work; an empty
        // callback never stops.
        return (i & 4095) == 0 && cancel && cancel();
    }
} // namespace

void RivudIsolate::process (juce::AudioBuffer<float>& buffer, double sampleRate, const Cancel& cancel)
{
    const int n = buffer.getNumSamples();
    if (n == 0 || buffer.getNumChannels() < 1)
        return;

    float* mid = buffer.getWritePointer (0);
    // A mono buffer is averaged with itself, which leaves it unchanged.
    const float* right = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);
    for (int i = 0; i < n; ++i)
    {
        if (stopAt (i, cancel))
            return;
        mid[i] = (mid[i] + right[i]) * 0.5f;
    }

    // The cap of 0.475 times the rate keeps both corners below half the rate, where the tangent
    // diverges. At 22050 Hz the low-pass corner becomes 10473.75 Hz.
    const auto fHp = (float) std::min (0.5 * 0.95 * sampleRate, 90.0);
    const auto fLp = (float) std::min (0.5 * 0.95 * sampleRate, 14000.0);
    const Coeffs hp = highPass (fHp, (float) sampleRate), lp = lowPass (fLp, (float) sampleRate);
    // Sections share coefficients in pairs, but each needs its own history.
    vlk::dsp::SectionState<float> state[4];
    for (int i = 0; i < n; ++i)
    {
        if (stopAt (i, cancel))
            return;
        const float high = state[1].process (hp, state[0].process (hp, mid[i]));
        mid[i] = state[3].process (lp, state[2].process (lp, high));
    }

    if (buffer.getNumChannels() > 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);
}
} // namespace vlk::analysis
