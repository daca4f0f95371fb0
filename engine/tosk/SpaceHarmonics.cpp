#include "SpaceHarmonics.h"

#include <algorithm>
#include <cmath>

namespace tosk::dsp
{
namespace
{
    // A rational stand-in for tanh, u (27 + u^2) / (27 + 9 u^2): monotonic, reaching 1 with
    // zero slope at |u| = 3, and held to +-1 beyond.
    inline float softClip (float u) noexcept
    {
        const float v = std::clamp (u, -4.97f, 4.97f);
        const float v2 = v * v;
        return std::clamp (v * (27.0f + v2) / (27.0f + 9.0f * v2), -1.0f, 1.0f);
    }

    // Butterworth sections as 2 sin of the pole angles (alpha = sin w0 / d).
    constexpr double kSixthOrder[3] { 1.0352, 1.4142, 3.8638 };
    constexpr double kFourthOrder[2] { 1.0824, 2.6132 };
} // namespace

void SpaceHarmonics::prepare (double newSampleRate, int numChannels) noexcept
{
    sampleRate = newSampleRate;
    channels = std::clamp (numChannels, 1, 2);
    for (auto& lane : lanes)
    {
        for (int i = 0; i < 3; ++i)
        {
            lane.lowBand[(size_t) i].setLowPass (300.0, kSixthOrder[i], sampleRate);
            lane.presenceHigh[(size_t) i].setHighPass (1350.0, kSixthOrder[i], sampleRate);
        }
        for (int i = 0; i < 2; ++i)
            lane.presenceLow[(size_t) i].setLowPass (5500.0, kFourthOrder[i], sampleRate);
    }
    const double t = std::tan (3.14159265358979323846 * 10.0 / sampleRate);
    dcCoeff = (float) (t / (1.0 + t));
    reset();
}

void SpaceHarmonics::reset() noexcept
{
    for (auto& lane : lanes)
    {
        for (auto& b : lane.lowBand)
            b.reset();
        for (auto& b : lane.presenceHigh)
            b.reset();
        for (auto& b : lane.presenceLow)
            b.reset();
        lane.dcState = 0.0f;
    }
}

void SpaceHarmonics::flushTiny() noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        auto& lane = lanes[(size_t) c];
        for (auto& b : lane.lowBand)
            b.flushTiny();
        for (auto& b : lane.presenceHigh)
            b.flushTiny();
        for (auto& b : lane.presenceLow)
            b.flushTiny();
        vlk::dsp::flushTiny (lane.dcState);
    }
}

float SpaceHarmonics::processSample (int channel, float x, float amount) noexcept
{
    auto& lane = lanes[(size_t) channel];

    float low = x;
    for (auto& b : lane.lowBand)
        low = b.process (low);
    float presence = x;
    for (auto& b : lane.presenceHigh)
        presence = b.process (presence);
    for (auto& b : lane.presenceLow)
        presence = b.process (presence);

    if (amount <= 1e-6f)
    {
        // Let the offset remover settle toward silence while the generator is idle.
        const float v = (0.0f - lane.dcState) * dcCoeff;
        lane.dcState += 2.0f * v;
        return x;
    }

    // Even part: a full-wave-like bend of the low band, its square mixed in, minus its offset.
    const float lowDriven = 2.2f * low;
    const float e = lowDriven * softClip (lowDriven);
    const float squareShare = 0.35f * evenSquare;
    const float e2 = e * e * squareShare + (1.0f - squareShare) * e;
    const float v = (e2 - lane.dcState) * dcCoeff;
    const float lp = lane.dcState + v;
    lane.dcState = lp + v;
    const float even = e2 - lp;

    // Odd part: what a soft clip takes away from the presence band, at two drives.
    const float hard = 4.42f * presence, soft = 2.6f * presence;
    const float odd = 0.5f * oddHard * 0.35f * (softClip (hard) - hard) + (1.0f - 0.5f * oddHard) * (softClip (soft) - soft);

    return x + amount * (0.02f * evenLevel * even + 0.03f * oddLevel * odd);
}
} // namespace tosk::dsp
