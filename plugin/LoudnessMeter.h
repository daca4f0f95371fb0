#pragma once

#include "engine/dsp/KWeighting.h"

#include <array>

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

// Integrated loudness of a whole signal by ITU-R BS.1770-4 (400 ms blocks with 75 % overlap,
// absolute gate at -70 LUFS, relative gate 10 LU below). -100 when everything is gated.
float integratedLoudness (const float* const* channels, int numChannels, int numSamples, double sampleRate);
} // namespace vlk
