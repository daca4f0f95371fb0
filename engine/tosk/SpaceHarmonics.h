#pragma once

#include "Biquad.h"

#include <array>

namespace tosk::dsp
{
// Band-split harmonics generator: even harmonics from the band below 300 Hz, odd harmonics
// from the presence band (1350 to 5500 Hz), added to the input in proportion to an amount.
// Plain state, no allocation after construction: one thread at a time, any thread.
class SpaceHarmonics
{
public:
    // Shaping constants; the colour stage sets them again on its preparation.
    float evenLevel = 1.0f, oddLevel = 1.0f, evenSquare = 0.5f, oddHard = 0.5f;

    // Designs the band filters and the 10 Hz offset remover for the rate (up to two channels)
    // and clears every state.
    void prepare (double sampleRate, int numChannels) noexcept;

    // Clears every filter state, keeping the design.
    void reset() noexcept;

    // One sample of one channel. The band filters run whatever the amount, so the generator
    // is ready the moment the amount rises.
    float processSample (int channel, float x, float amount) noexcept;

    // Clears filter states too small to matter (and any that are not finite).
    void flushTiny() noexcept;

private:
    struct Lane
    {
        std::array<Biquad, 3> lowBand;      // 6th-order Butterworth low-pass, 300 Hz
        std::array<Biquad, 3> presenceHigh; // 6th-order Butterworth high-pass, 1350 Hz
        std::array<Biquad, 2> presenceLow;  // 4th-order Butterworth low-pass, 5500 Hz
        float dcState = 0.0f;
    };

    double sampleRate = 48000.0;
    int channels = 2;
    float dcCoeff = 0.0f; // one-pole low-pass at 10 Hz, trapezoidal
    std::array<Lane, 2> lanes;
};
} // namespace tosk::dsp
