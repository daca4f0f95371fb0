#pragma once

#include "engine/dsp/KWeighting.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vlk
{
// Ungated loudness of the last 3 s (thirty 100 ms blocks) of a one- or two-channel stream,
// refreshed every 100 ms. Audio thread only.
class LoudnessMeter
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    void add (float left, float right, bool stereo) noexcept;
    // add for n samples, the same bit for bit.
    void addRun (const float* left, const float* right, bool stereo, int n) noexcept;
    // addRun for a stereo stretch, calling before (k) just before sample k is metered and
    // after (k) once it is, in the same loop: a caller's own recursions then overlap the
    // filters'. Both may change sample k in place (before: what the meter reads).
    template <typename Before, typename After>
    void addStereoRun (const float* left, const float* right, int n, Before&& before, After&& after) noexcept;
    float lufs() const noexcept { return outputLufs; }

private:
    // Ends a 100 ms block once count reaches its length.
    void closeBlock() noexcept;

    std::array<dsp::KWeighting, 2> filters;
    std::array<double, 30> blocks {};
    int write = 0, filled = 0, count = 0;
    int blockLength = 4800;
    double sum = 0.0;
    float outputLufs = -100.0f;
};

template <typename Before, typename After>
void LoudnessMeter::addStereoRun (const float* left, const float* right, int n, Before&& before, After&& after) noexcept
{
    // Both channels' filters side by side; the sum takes the left, then the right, per sample.
    dsp::KWeightingPair pair;
    pair.load (filters[0], filters[1]);
    double s = sum;
    for (int i = 0; i < n;)
    {
        const int run = std::min (n - i, blockLength - count);
        for (int k = i; k < i + run; ++k)
        {
            before (k);
            const auto y = pair.process (dsp::KWeightingPair::Two { (double) left[k], (double) right[k] });
            s += y[0] * y[0];
            s += y[1] * y[1];
            after (k);
        }
        count += run;
        i += run;
        if (count >= blockLength)
        {
            sum = s;
            pair.store (filters[0], filters[1]);
            closeBlock();
            pair.load (filters[0], filters[1]);
            s = sum;
        }
    }
    sum = s;
    pair.store (filters[0], filters[1]);
}

// Integrated loudness by ITU-R BS.1770-4 (400 ms blocks with 75 % overlap, absolute gate at
// -70 LUFS, relative gate 10 LU below) of a signal fed in pieces of any length, so a long file
// need not be held whole: it keeps one energy per 100 ms. Any one thread; not for the audio
// thread (it grows as it is fed).
class IntegratedLoudness
{
public:
    IntegratedLoudness (double sampleRate, int numChannels);

    // The next n samples of each channel.
    void add (const float* const* channels, int n);
    // -100 when everything is gated, or under 400 ms was fed.
    float lufs() const;

private:
    std::vector<dsp::KWeighting> filters;
    std::vector<double> sums;      // this 100 ms hop's energy so far, per channel
    std::vector<double> hopEnergy; // the mean square of each complete hop, channels summed
    int hop = 1, count = 0;        // samples a hop, and in this one so far
};

// The IntegratedLoudness of a whole signal, fed at once.
float integratedLoudness (const float* const* channels, int numChannels, int numSamples, double sampleRate);
} // namespace vlk
