#pragma once

#include "Biquad.h"
#include "engine/dsp/Float4.h"

#include <algorithm>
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
    float processSample (int channel, float x, float amount) noexcept
    {
        return lanes[(size_t) channel].process (x, amount, *this);
    }

    // processSample over n samples of one channel in place, with one amount per sample.
    void process (int channel, float* samples, const float* amounts, int n) noexcept
    {
        auto lane = lanes[(size_t) channel]; // a local copy stays in registers
        for (int i = 0; i < n; ++i)
            samples[i] = lane.process (samples[i], amounts[i], *this);
        lanes[(size_t) channel] = lane;
    }

    // process for both channels of a stereo stream at once, with the same output bit for bit:
    // the low band and the presence band of both channels run side by side, four filter
    // chains in one vector. With a period, the states are flushed as flushTiny does it after
    // sample firstFlush - 1 and every period samples from there, as an owner that flushes at
    // the ends of its periods would between calls.
    void processBoth (float* left, float* right, const float* amounts, int n, int firstFlush = 0,
                      int period = 0) noexcept;

    // True when both channels' filter and offset states hold the same bits: the same input on
    // both then gives the same output on both.
    bool channelsAlike() const noexcept;

    // processBoth for two channels that carry one signal while channelsAlike holds: the
    // output (the same on both) worked out once in place on `samples`, bit for bit, and the
    // second channel's states set to the first's.
    void processTwin (float* samples, const float* amounts, int n, int firstFlush = 0, int period = 0) noexcept;

    // Clears filter states too small to matter (and any that are not finite).
    void flushTiny() noexcept;

private:
    struct Lane
    {
        std::array<Biquad, 3> lowBand;      // 6th-order Butterworth low-pass, 300 Hz
        std::array<Biquad, 3> presenceHigh; // 6th-order Butterworth high-pass, 1350 Hz
        std::array<Biquad, 2> presenceLow;  // 4th-order Butterworth low-pass, 5500 Hz
        float dcState = 0.0f;

        float process (float x, float amount, const SpaceHarmonics& g) noexcept;

        template <typename Visit> void forEachSection (Visit&& visit) noexcept
        {
            for (auto& b : lowBand)
                visit (b);
            for (auto& b : presenceHigh)
                visit (b);
            for (auto& b : presenceLow)
                visit (b);
        }
    };

    // A rational stand-in for tanh, u (27 + u^2) / (27 + 9 u^2): monotonic, reaching 1 with
    // zero slope at |u| = 3, and held to +-1 beyond.
    static float softClip (float u) noexcept
    {
        const float v = std::clamp (u, -4.97f, 4.97f);
        const float v2 = v * v;
        return std::clamp (v * (27.0f + v2) / (27.0f + 9.0f * v2), -1.0f, 1.0f);
    }
    // softClip's constants in all four lanes, held in the object: processBoth's loops then
    // load each whole, where constants the compiler can see are rebuilt from a scalar (a load
    // and a shuffle) at every use once registers run short.
    struct ClipConstants
    {
        vlk::dsp::Float4 inputLow { -4.97f, -4.97f, -4.97f, -4.97f }, inputHigh { 4.97f, 4.97f, 4.97f, 4.97f };
        vlk::dsp::Float4 base { 27.0f, 27.0f, 27.0f, 27.0f }, slope { 9.0f, 9.0f, 9.0f, 9.0f };
        vlk::dsp::Float4 low { -1.0f, -1.0f, -1.0f, -1.0f }, high { 1.0f, 1.0f, 1.0f, 1.0f };
    };
    ClipConstants clipConstants;

    // softClip, four lanes at once.
    static vlk::dsp::Float4 softClip4 (vlk::dsp::Float4 u, const ClipConstants& c) noexcept;

    // The coefficients (b0, b1, b2, a1, a2) of processBoth's four groups of sections, lane by
    // lane: its three first sections, then the presence low-pass's two; set with the design.
    vlk::dsp::Float4 groupCoefficients[4][5] {};

    int channels = 2;
    float dcCoeff = 0.0f; // one-pole low-pass at 10 Hz, trapezoidal
    std::array<Lane, 2> lanes;
};

inline float SpaceHarmonics::Lane::process (float x, float amount, const SpaceHarmonics& g) noexcept
{
    float low = x;
    for (auto& b : lowBand)
        low = b.process (low);
    float presence = x;
    for (auto& b : presenceHigh)
        presence = b.process (presence);
    for (auto& b : presenceLow)
        presence = b.process (presence);

    if (amount <= 1e-6f)
    {
        // Let the offset remover settle toward silence while the generator is idle.
        const float v = (0.0f - dcState) * g.dcCoeff;
        dcState += 2.0f * v;
        return x;
    }

    // Even part: a full-wave-like bend of the low band, its square mixed in, minus its offset.
    const float lowDriven = 2.2f * low;
    const float e = lowDriven * softClip (lowDriven);
    const float squareShare = 0.35f * g.evenSquare;
    const float e2 = e * e * squareShare + (1.0f - squareShare) * e;
    const float v = (e2 - dcState) * g.dcCoeff;
    const float lp = dcState + v;
    dcState = lp + v;
    const float even = e2 - lp;

    // Odd part: what a soft clip takes away from the presence band, at two drives.
    const float hard = 4.42f * presence, soft = 2.6f * presence;
    const float odd =
        0.5f * g.oddHard * 0.35f * (softClip (hard) - hard) + (1.0f - 0.5f * g.oddHard) * (softClip (soft) - soft);

    return x + amount * (0.02f * g.evenLevel * even + 0.03f * g.oddLevel * odd);
}
} // namespace tosk::dsp
