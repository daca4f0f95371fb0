// The grain pitch shifter on its own: the pitch it lands on and a gain that stays at 1.
#include "support/Meters.h"

#include "engine/sorn/PitchShifter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vlk::test
{
namespace
{
    Signal shifted (const Signal& in, double rate, double cents)
    {
        sorn::dsp::PitchShifter shifter;
        shifter.prepare (rate);
        shifter.setRatio ((float) std::pow (2.0, cents / 1200.0));
        Signal out (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = shifter.process (in[i]);
        return out;
    }
} // namespace

TEST (PitchShifter, ShiftsASineByTheRatio)
{
    // Over seconds the grains' crossfades add whole cycles per quarter sweep, so the measured
    // pitch lands on a grid of four times the sweep rate: 0.58 Hz wide at 20 cents, 1.5 Hz
    // (about 3 cents at 450 Hz) at 50 cents.
    struct Case
    {
        double cents, tolerance;
    };
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto [c, tolerance] : { Case { 20.0, 1.0 }, Case { -20.0, 1.0 }, Case { -3.0, 1.0 }, Case { 50.0, 3.0 } })
        {
            const auto out = shifted (sine (440.0, rate, 3 * (int) rate, 0.5f), rate, c);
            const double expected = 440.0 * std::pow (2.0, c / 1200.0);
            const double found = dominantFrequency (out, rate, expected - 3.0, expected + 3.0, (int) rate);
            EXPECT_NEAR (cents (found, expected), 0.0, tolerance) << rate << " Hz, " << c << " cents";
        }
}

TEST (PitchShifter, GainStaysAtOneForAnyDetune)
{
    // The four windows a quarter apart sum to 2; a constant input shows their sum directly.
    // Tiny ratios are the hard case: the phases must keep their spacing over many seconds.
    const double rate = 48000.0;
    const Signal dc ((size_t) (20 * rate), 0.25f);
    for (double c : { 0.1, 0.5, 1.0, -1.0, 20.0, -50.0 })
    {
        const auto out = shifted (dc, rate, c);
        const int from = (int) (0.1 * rate);
        float worst = 0.0f;
        for (size_t i = (size_t) from; i < out.size(); ++i)
            worst = std::max (worst, std::abs (out[i] - 0.25f));
        EXPECT_LT (worst, 1e-5f) << c << " cents";
    }
}
} // namespace vlk::test
