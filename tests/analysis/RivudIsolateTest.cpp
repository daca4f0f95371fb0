// The vocal-band isolation: its band-pass measured on an impulse, and its cancellation.
#include "analysis/RivudIsolate.h"
#include "support/Meters.h"

#include <gtest/gtest.h>

using namespace vlk::test;
using vlk::analysis::RivudIsolate;

namespace
{
// The spectrum of what comes back is the filter's response.
Signal isolatedImpulse (double rate, int channels)
{
    juce::AudioBuffer<float> buffer (channels, (int) rate);
    // A new buffer's samples are uninitialised.
    buffer.clear();
    // An impulse in every channel keeps its height of 1 when averaged to mono, so the passband
    // reads near 0 dB.
    for (int c = 0; c < channels; ++c)
        buffer.setSample (c, 0, 1.0f);
    RivudIsolate::process (buffer, rate, {});
    if (channels > 1)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            EXPECT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
    }
    return Signal (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
}
} // namespace

TEST (RivudIsolate, IsAFourthOrderBandPassFrom90HzTo14kHz)
{
    struct Case
    {
        double rate, freq, expectedDb, tolerance;
    };
    // Four first-order roll-offs lose 3 dB each at a corner, 12 in all, and 10 dB each at 30 Hz, a
    // third of 90. At 8 kHz the upper corner must stay below the 4 kHz Nyquist limit, hence 3800
    // Hz.
    const Case cases[] { { 48000, 90, -12.0, 0.3 },  { 48000, 14000, -12.0, 0.5 }, { 48000, 1000, -0.2, 0.15 },
                         { 48000, 30, -40.3, 0.5 },  { 96000, 90, -12.0, 0.3 },    { 96000, 14000, -12.0, 0.3 },
                         { 8000, 3800, -12.0, 0.5 }, { 8000, 1000, -0.3, 0.3 } };
    for (const auto& c : cases)
        EXPECT_NEAR (responseDbAt (isolatedImpulse (c.rate, 2), c.freq, c.rate), c.expectedDb, c.tolerance)
            << c.freq << " Hz at " << c.rate;
}

TEST (RivudIsolate, SumsToMonoAndStopsWhenCancelled)
{
    // Opposite channels average to zero, which the filter keeps at exactly zero.
    juce::AudioBuffer<float> stereo (2, 8);
    for (int i = 0; i < 8; ++i)
    {
        stereo.setSample (0, i, 1.0f);
        stereo.setSample (1, i, -1.0f);
    }
    RivudIsolate::process (stereo, 48000.0, {});
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (stereo.getSample (0, i), 0.0f);
        EXPECT_EQ (stereo.getSample (1, i), 0.0f); // both channels carry the mono result
    }

    juce::AudioBuffer<float> untouched (2, 10000);
    untouched.clear();
    // Left only: averaging alone would already make this 0.25.
    untouched.setSample (0, 0, 0.5f);
    int asked = 0;
    // Cancels at the first question, which must come before any sample is changed.
    RivudIsolate::process (untouched, 48000.0, [&] { return ++asked > 0; });
    EXPECT_EQ (asked, 1);
    EXPECT_EQ (untouched.getSample (0, 0), 0.5f);
}
