// The grain pitch shifter on its own: the pitch it lands on and a gain that stays at 1.
#include "support/Meters.h"

#include "engine/sorn/PitchShifter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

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
        for (const auto [c, tolerance] :
             { Case { 20.0, 1.0 }, Case { -20.0, 1.0 }, Case { -3.0, 1.0 }, Case { 50.0, 3.0 } })
        {
            const auto out = shifted (sine (440.0, rate, 2 * (int) rate, 0.5f), rate, c);
            const double expected = 440.0 * std::pow (2.0, c / 1200.0);
            const double found = dominantFrequency (out, rate, expected - 3.0, expected + 3.0, (int) rate / 2);
            EXPECT_NEAR (cents (found, expected), 0.0, tolerance) << rate << " Hz, " << c << " cents";
        }
}

TEST (PitchShifter, SmallDetunesKeepTheirPitch)
{
    // Fractions of a cent move the grain phases by a few 1e-8 per sample; they must neither
    // stall nor round to a different rate. Measured on 1 kHz over 5 s.
    const double rate = 48000.0, f0 = 1000.0;
    const auto tone = sine (f0, rate, 6 * (int) rate, 0.5f);
    for (double c : { 0.1, 0.3, -0.5 })
    {
        const auto out = shifted (tone, rate, c);
        const double found = dominantFrequency (out, rate, f0 - 1.0, f0 + 1.0, (int) rate);
        EXPECT_NEAR (cents (found, f0), c, 0.02) << c << " cents";
    }
}

TEST (PitchShifter, AConstantPassesAtUnitGain)
{
    // The four windows sum to 2 at every phase and the sum is halved: once the grains read
    // inside the input, a constant comes out unchanged whatever the ratio.
    const double rate = 48000.0;
    const Signal dc ((size_t) rate / 2, 0.5f);
    for (double c : { 0.0, 0.3, 20.0, -50.0, 700.0 })
    {
        const auto out = shifted (dc, rate, c);
        const int filled = (int) (0.1 * rate);
        float worst = 0.0f;
        for (size_t i = (size_t) filled; i < out.size(); ++i)
            worst = std::max (worst, std::abs (out[i] - 0.5f));
        EXPECT_LT (worst, 1e-6f) << c << " cents";
    }
}

TEST (PitchShifter, RunsSideBySideMatchTheSampleBySampleForm)
{
    // One to four shifters of different ratios (both wrap directions of the phases, from a
    // fraction of a cent to an octave) run side by side in runs of uneven lengths must give
    // each shifter's per-sample output bit for bit.
    using sorn::dsp::PitchShifter;
    constexpr double kCents[] { 12.0, -0.3, 700.0, -1200.0 };
    constexpr int kRuns[] { 1, 3, 64, 100, 517, 7, 65 };
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int count = 1; count <= PitchShifter::kMostRuns; ++count)
        {
            const auto input = mix (sine (230.0, rate, (int) rate, 0.4f), whiteNoise ((int) rate, 0.1f, 3));
            PitchShifter runs[PitchShifter::kMostRuns], single[PitchShifter::kMostRuns];
            std::vector<Signal> fromRuns ((size_t) count, Signal (input.size()));
            for (int v = 0; v < count; ++v)
                for (auto* s : { &runs[v], &single[v] })
                {
                    s->prepare (rate);
                    s->setRatio ((float) std::pow (2.0, kCents[v] / 1200.0));
                }
            size_t at = 0;
            for (int r = 0; at < input.size(); ++r)
            {
                const int n = std::min (kRuns[r % std::size (kRuns)], (int) (input.size() - at));
                const float* in[PitchShifter::kMostRuns] {};
                float* out[PitchShifter::kMostRuns] {};
                for (int v = 0; v < count; ++v)
                {
                    in[v] = input.data() + at;
                    out[v] = fromRuns[(size_t) v].data() + at;
                }
                PitchShifter::processRuns (runs, count, in, out, n);
                at += (size_t) n;
            }
            for (int v = 0; v < count; ++v)
                for (size_t i = 0; i < input.size(); ++i)
                {
                    const float expected = single[v].process (input[i]);
                    ASSERT_EQ (std::memcmp (&expected, &fromRuns[(size_t) v][i], sizeof (float)), 0)
                        << rate << " Hz, " << count << " shifters, shifter " << v << ", sample " << i;
                }
        }
}

TEST (PitchShifter, QuarterWindowsAreHannWindows)
{
    for (int i = 0; i <= 4000; ++i)
    {
        const double phase = i / 4000.0;
        float w[4];
        sorn::dsp::PitchShifter::quarterWindows (phase, w);
        for (int k = 0; k < 4; ++k)
            ASSERT_NEAR (w[k], 0.5 - 0.5 * std::cos (6.283185307179586 * (phase + 0.25 * k)), 1.5e-7)
                << phase << " " << k;
    }
    float w[4];
    sorn::dsp::PitchShifter::quarterWindows (0.0, w);
    EXPECT_EQ (w[0], 0.0f);
    EXPECT_EQ (w[1], 0.5f);
    EXPECT_EQ (w[2], 1.0f);
    EXPECT_EQ (w[3], 0.5f);
}
} // namespace vlk::test
