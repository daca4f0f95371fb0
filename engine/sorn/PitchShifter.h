#pragma once

#include <cstddef>
#include <vector>

namespace sorn::dsp
{
// Pitch shifting by delay modulation: four Hann-windowed grains per ratio, a quarter of a
// grain apart, each reading the recent input through a delay that sweeps across the grain
// at the rate 1 - ratio (shrinking delays raise the pitch). The four windows sum to 2, so
// the gain is 1 (the sum is halved). Reads use four-point Hermite interpolation.
// Audio thread only; prepare allocates.
struct PitchShifter
{
    std::vector<float> ring;
    int size = 0;
    int mask = 0;
    int write = 0; // the slot the next sample goes to
    double sampleRate = 0.0;
    float grain = 0.0f; // grain length in samples
    float ratio[2] { 2.0f, 0.0f };
    // Phases of the grains, 0..1, a quarter apart. Kept in double: in float the increment of a
    // small detune rounds to a whole number of ulps that changes with the phase's binade, so
    // the pitch is off by up to a third and below 0.2 cents the phases stop moving at all.
    double phase[2][4] {};
    int groups = 1; // how many of the two ratios are in use

    // Grain of 80 ms; ring of the smallest power of two holding the grain plus 12 samples.
    void prepare (double newSampleRate);

    // One ratio in use; the phases keep running.
    void setRatio (float newRatio) noexcept;

    // Writes x into the ring without producing output (refilling from a delay line).
    void push (float x) noexcept
    {
        ring[(std::size_t) write] = x;
        write = (write + 1) & mask;
    }

    // Writes count samples, oldest first, as push would one by one.
    void pushRun (const float* x, int count) noexcept;

    // Pushes x and returns one output sample.
    float process (float x) noexcept;

    // The Hann windows 0.5 - 0.5 cos (2 pi phase) of the phases phase0 + k / 4, k = 0 .. 3,
    // from one cosine and sine (phase0 in 0..1).
    static void quarterWindows (double phase0, float* windows) noexcept;
};
} // namespace sorn::dsp
