#include "SpaceHarmonics.h"

#include "engine/dsp/OnePoleTilt.h"

#include <algorithm>

namespace tosk::dsp
{
namespace
{
    // Butterworth sections as 2 sin of the pole angles (alpha = sin w0 / d).
    constexpr double kSixthOrder[3] { 1.0352, 1.4142, 3.8638 };
    constexpr double kFourthOrder[2] { 1.0824, 2.6132 };
} // namespace

void SpaceHarmonics::prepare (double sampleRate, int numChannels) noexcept
{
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
    dcCoeff = vlk::dsp::OnePoleTilt::coefficient (10.0, sampleRate);
    reset();
}

void SpaceHarmonics::reset() noexcept
{
    for (auto& lane : lanes)
    {
        lane.forEachSection ([] (Biquad& b) { b.reset(); });
        lane.dcState = 0.0f;
    }
}

void SpaceHarmonics::flushTiny() noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        auto& lane = lanes[(size_t) c];
        lane.forEachSection ([] (Biquad& b) { b.flush(); });
        vlk::dsp::flushTiny (lane.dcState);
    }
}
} // namespace tosk::dsp
