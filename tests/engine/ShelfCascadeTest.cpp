// The reverb line's loss filter: its solver meets band targets on real audio and keeps the
// response under the peak limit that makes a feedback loop through it decay.
#include "support/Meters.h"
#include "support/Signals.h"

#include "engine/sorn/ShelfCascade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

namespace vlk::test
{
namespace
{
    using Cascade = sorn::dsp::ShelfCascade<6>;

    // Clearing first keeps the tail of an earlier solve out of this response. The cascade is not
    // const because processing advances its state; the coefficients are whatever applySolution set
    // last.
    Signal impulseResponse (Cascade& c, int length)
    {
        c.clearState();
        auto s = impulse (length);
        for (auto& x : s)
            x = c.process (x);
        return s;
    }

    // Highest level of an impulse response on a dense sweep from 20 Hz to fmax (a DFT per
    // frequency, by phasor recursion).
    double measuredPeakDb (const Signal& ir, double rate)
    {
        // At 44.1 kHz the sweep ends at 19845 Hz, at 48 kHz and above at 20 kHz.
        const double fmax = std::min (0.45 * rate, 20000.0);
        double peak = -1000.0;
        // Steps of one per cent make about 695 frequencies up to 20 kHz, each with a full pass
        // over the response, so long responses are costly.
        for (double f = 20.0; f <= fmax; f *= 1.01)
        {
            const std::complex<double> step = std::polar (1.0, -6.283185307179586 * f / rate);
            // rot is the phasor of the current sample, turned by one step per sample instead of
            // calling sin and cos each time. Double precision keeps its rounding drift small over
            // tens of thousands of turns.
            std::complex<double> rot = 1.0, acc = 0.0;
            for (float x : ir)
            {
                acc += (double) x * rot;
                rot *= step;
            }
            peak = std::max (peak, 20.0 * std::log10 (std::abs (acc)));
        }
        return peak;
    }

    double bandHz (int band, double rate)
    {
        // Only a centre above 0.47 of the rate is moved: at 22.05 kHz the cap is 10363.5 Hz.
        return std::min ((double) Cascade::bandCentresHz()[(size_t) band], 0.47 * rate);
    }

    float peakLimit (const Cascade::Vector& targets)
    {
        // The limit is a third of the smallest loss. Targets from -2 to -7 dB give -2 / 3 = -0.667
        // dB; targets of 0 dB give -0.001 dB, so the limit stays below unity.
        const float largest = *std::max_element (targets.begin(), targets.end());
        return std::max (std::min (largest / 3.0f, -0.001f), -1000.0f);
    }
} // namespace

TEST (ShelfCascade, EqualTargetsAreMetExactlyByTheBroadbandGainAlone)
{
    for (float t : { -0.02f, -1.5f, -12.0f, -60.0f })
    {
        Cascade c;
        c.prepare (48000.0);
        const Cascade::Vector targets { t, t, t, t, t, t };
        // Starting from 3 shows that the solver overwrites every entry, since a stale value would
        // fail the checks for 0 and t.
        Cascade::Vector q { 3, 3, 3, 3, 3, 3 };
        EXPECT_FALSE (c.solveDb (targets, q, true)) << t;
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ (q[(size_t) k], 0.0f) << t;
        EXPECT_EQ (q[5], t);
        // The peak is computed from the q passed in, before applySolution has put it into the
        // filter.
        EXPECT_NEAR (c.peakResponseDb (q), t, 1e-5);

        c.applySolution (q);
        const auto ir = impulseResponse (c, 64);
        for (int b = 0; b < 6; ++b)
            EXPECT_NEAR (responseDbAt (ir, bandHz (b, 48000.0), 48000.0), t, 1e-4) << t << " dB, band " << b;
    }
}

TEST (ShelfCascade, MonotoneTargetsAreMetWithinATenthOfADbUnderThePeakLimit)
{
    struct Case
    {
        double rate;
        Cascade::Vector targets;
    };
    // Per-pass losses of reverb lines: the decay laws of bright and dark settings, a
    // steep fall, and the same at other rates.
    const Case cases[] {
        { 48000.0, { -2.0f, -2.1f, -2.3f, -2.8f, -4.0f, -7.0f } },
        { 48000.0, { -0.6f, -0.9f, -1.5f, -2.5f, -4.5f, -9.0f } },
        { 48000.0, { -9.0f, -6.0f, -4.0f, -3.0f, -2.5f, -2.2f } },
        { 48000.0, { -0.3f, -0.5f, -1.0f, -3.0f, -8.0f, -20.0f } },
        { 44100.0, { -1.2f, -1.4f, -1.8f, -2.6f, -4.1f, -7.5f } },
        { 96000.0, { -1.2f, -1.4f, -1.8f, -2.6f, -4.1f, -7.5f } },
        { 192000.0, { -0.8f, -1.0f, -1.3f, -2.0f, -3.4f, -6.0f } },
    };
    for (const auto& test : cases)
    {
        Cascade c;
        c.prepare (test.rate);
        Cascade::Vector q {};
        c.solveDb (test.targets, q, true);
        c.applySolution (q);

        // A quarter of a second at any rate, 12000 samples at 48 kHz, leaves the lowest band time
        // to ring out before the response is cut off.
        const auto ir = impulseResponse (c, (int) (test.rate / 4));
        for (int b = 0; b < 6; ++b)
            EXPECT_NEAR (responseDbAt (ir, bandHz (b, test.rate), test.rate), test.targets[(size_t) b], 0.1)
                << test.rate << " Hz, targets from " << test.targets[0] << ", band " << b;
        // The limit follows the smallest loss wherever it lies: the falling case takes it from its
        // top band, -2.2 / 3 = -0.733 dB.
        EXPECT_LE (measuredPeakDb (ir, test.rate), peakLimit (test.targets) + 0.02)
            << test.rate << " Hz, targets from " << test.targets[0];
    }
}

TEST (ShelfCascade, ThePeakLimitHoldsForAnyTargetsAndEveryPass)
{
    // The fixed seed repeats the same targets on each run, so a failing trial number can be
    // reproduced.
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> loss (-30.0f, 0.0f);
    for (int trial = 0; trial < 40; ++trial)
    {
        Cascade c;
        const double rate = trial % 3 == 0 ? 44100.0 : trial % 3 == 1 ? 48000.0 : 96000.0;
        c.prepare (rate);
        Cascade::Vector targets;
        for (auto& t : targets)
            t = loss (rng);
        // Both modes run on one cascade with the same targets. The second solve replaces the
        // first, and impulseResponse clears the state in between.
        for (bool refine : { false, true })
        {
            Cascade::Vector q {};
            c.solveDb (targets, q, refine);
            for (float v : q)
                ASSERT_TRUE (std::isfinite (v));
            // Two views of one limit: the cascade's own peak figure must keep it almost exactly,
            // while the measured sweep, which visits other frequencies, gets 0.05 dB of room.
            EXPECT_LE (c.peakResponseDb (q), peakLimit (targets) + 1e-4f) << "trial " << trial;
            c.applySolution (q);
            EXPECT_LE (measuredPeakDb (impulseResponse (c, 2048), rate), peakLimit (targets) + 0.05)
                << "trial " << trial;
        }
    }
}

TEST (ShelfCascade, TargetsAtUnityAreHeldAThousandthOfADbBelowIt)
{
    Cascade c;
    c.prepare (48000.0);
    Cascade::Vector q {};
    // With no loss asked for, a loop through the filter would never decay. The solver returns true
    // here, and false for the equal targets of -0.02 dB and below. At -0.001 dB the gain is about
    // 0.999885 per pass.
    EXPECT_TRUE (c.solveDb ({ 0, 0, 0, 0, 0, 0 }, q, false));
    EXPECT_NEAR (c.peakResponseDb (q), -0.001f, 1e-5);
}

TEST (ShelfCascade, InvertGivesTheInverseAndAZeroRowForAZeroColumn)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    Cascade::Matrix a {}, inverse {};
    // The diagonal lies between 3 and 5 and the other entries within 1 of zero, which keeps the
    // matrix well conditioned for float arithmetic.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            a[(size_t) r][(size_t) c] = value (rng) + (r == c ? 4.0f : 0.0f);
    // The product below uses a again, so invert has to leave its input unchanged.
    Cascade::invert (a, inverse);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
        {
            float sum = 0.0f;
            for (int k = 0; k < 6; ++k)
                sum += a[(size_t) r][(size_t) k] * inverse[(size_t) k][(size_t) c];
            EXPECT_NEAR (sum, r == c ? 1.0f : 0.0f, 1e-5f);
        }

    // Column 2 empty: no division by zero, row 2 of the result is 0.
    for (int r = 0; r < 6; ++r)
        a[(size_t) r][2] = 0.0f;
    // inverse still holds the earlier result, so zeros in row 2 prove that the row was written and
    // not skipped.
    Cascade::invert (a, inverse);
    for (int c = 0; c < 6; ++c)
    {
        EXPECT_EQ (inverse[2][(size_t) c], 0.0f);
        for (int r = 0; r < 6; ++r)
            EXPECT_TRUE (std::isfinite (inverse[(size_t) r][(size_t) c]));
    }
}

TEST (ShelfCascade, LowRatesLimitTheTopBandAndGridWithoutLosingTheFit)
{
    // At 22.05 kHz the top band centre is limited to 10363.5 Hz, the grid to 9922.5 Hz.
    Cascade c;
    c.prepare (22050.0);
    const Cascade::Vector targets { -1.0f, -1.2f, -1.6f, -2.4f, -3.8f, -6.0f };
    Cascade::Vector q {};
    c.solveDb (targets, q, true);
    c.applySolution (q);
    // Half a second at this rate.
    const auto ir = impulseResponse (c, 11025);
    EXPECT_NEAR (responseDbAt (ir, 10363.5, 22050.0), targets[5], 0.1);
    EXPECT_NEAR (responseDbAt (ir, bandHz (0, 22050.0), 22050.0), targets[0], 0.1);
}
} // namespace vlk::test
