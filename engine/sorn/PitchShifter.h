#pragma once

#include "Lanes4.h"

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
    // size slots and, behind them, kGuard copies of the first slots, so that the four
    // neighbours of any read lie side by side in memory.
    static constexpr int kGuard = 3;
    std::vector<float> ring;
    int size = 0;
    int mask = 0;
    int write = 0; // the slot the next sample goes to
    double sampleRate = 0.0;
    float grain = 0.0f; // grain length in samples
    float ratio[2] { 2.0f, 0.0f };
    double increment[2] {}; // per-sample phase step of each ratio, (1 - ratio) / grain
    // Phases of the grains, 0..1, a quarter apart. Kept in double: in float the increment of a
    // small detune rounds to a whole number of ulps that changes with the phase's binade, so
    // the pitch is off by up to a third and below 0.2 cents the phases stop moving at all.
    double phase[2][4] {};
    int groups = 1; // how many of the two ratios are in use

    // Grain of 80 ms; ring of the smallest power of two holding the grain plus 12 samples.
    void prepare (double newSampleRate);

    // One ratio in use; the phases keep running. The only way to change the ratio.
    void setRatio (float newRatio) noexcept;

    // Writes x into the ring without producing output (refilling from a delay line).
    void push (float x) noexcept
    {
        ring[(std::size_t) write] = x;
        if (write < kGuard)
            ring[(std::size_t) (size + write)] = x;
        write = (write + 1) & mask;
    }

    // Writes count samples, oldest first, as push would one by one.
    void pushRun (const float* x, int count) noexcept;

    // Pushes x and returns one output sample.
    float process (float x) noexcept;

    // process for `count` shifters at once (1 to 4; x and y hold one sample per shifter),
    // with the same result for each. Their work runs interleaved, so the independent chains of
    // arithmetic overlap in the processor instead of waiting on each other.
    static void processMany (PitchShifter* shifters, int count, const float* x, float* y) noexcept;

    // process for n samples (y may not be x), with the same output bit for bit: the input is
    // written first (a grain reads nothing newer than the sample before its own), then four
    // samples' windows at once. Takes the per-sample form while two ratios are in use or when
    // the ring is too short to be written ahead.
    void processRun (const float* x, float* y, int n) noexcept;

    // processRun for `count` shifters at once (1 to kMostRuns), each from x[v] to y[v], with
    // the same result for each: their phases step side by side.
    static constexpr int kMostRuns = 4;
    static void processRuns (PitchShifter* shifters, int count, const float* const* x, float* const* y, int n) noexcept;

    // The Hann windows 0.5 - 0.5 cos (2 pi phase) of the phases phase0 + k / 4, k = 0 .. 3,
    // from one cosine and sine (phase0 in 0..1).
    static void quarterWindows (double phase0, float* windows) noexcept;

private:
    static constexpr int kStretch = 64;
    // One stretch of m samples of processRun once the input is written from slot `first` and
    // starts holds the first grain's phase at each sample (up to a whole group of four).
    void renderStretch (const double* starts, int first, int m, float* y) const noexcept;
    // The steps of one ratio's output: move its phases, read its four grains, then weigh them.
    void advance (int g) noexcept;
    struct Grains
    {
        Float4 t, y2, y1, y0, ym1; // fraction and neighbours of each grain's read
    };
    Grains readGrains (int g) const noexcept { return readGrains (phase[g], write); }
    // The grains at the four phases p as read when the next sample goes to slot `next`.
    Grains readGrains (const double* p, int next) const noexcept;
    static float weigh (const Grains& grains, Float4 windows) noexcept;
};
} // namespace sorn::dsp
