// The reverb tank and early reflections on their own: tails end in exact zeros and the
// network decays for every room, rate and control, including controls that move. Their
// four-lane flush clears exactly the lanes the scalar flush clears.
#include "support/Meters.h"
#include "support/Signals.h"

#include "engine/sorn/EarlyReflections.h"
#include "engine/sorn/FdnTank.h"
#include "engine/sorn/Lanes4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

namespace vlk::test
{
namespace
{
    using sorn::dsp::FdnTank;

    // Gives every band the same decay, in seconds per 60 dB as the decay test's expected drop
    // reads it. A caller that wants the bands to differ overwrites entries of decay afterwards, as
    // the slicing test does.
    FdnTank::Control controlFor (float decay, float maxSize = 0.85f, float diffusion = 0.7f)
    {
        FdnTank::Control c {};
        for (auto& d : c.decay)
            d = decay;
        c.maxSize = maxSize;
        c.diffusion = diffusion;
        c.modRate = 1.0f;
        c.modDepth = 1.0f;
        c.spread = 0.35f;
        return c;
    }

    // Sums squares in double. A window that runs past the end counts only the samples that exist,
    // and one that starts there gives 0; start must not be negative.
    double energy (const Signal& s, int start, int length)
    {
        double e = 0.0;
        for (int i = start; i < start + length && i < (int) s.size(); ++i)
            e += (double) s[(size_t) i] * s[(size_t) i];
        return e;
    }
} // namespace

TEST (FdnTank, SilenceAfterATailIsExactZeros)
{
    for (int row : { 0, 2, 4 })
    {
        auto tank = std::make_unique<FdnTank>();
        tank->prepare (48000.0);
        tank->setSpace (row);
        tank->update (controlFor (0.4f), false);
        tank->snapLosses();

        // The noise fills the first 0.1 s. At 0.4 s per 60 dB, the 4.9 s from there to the last
        // second are a nominal fall of 735 dB, to about 2e-37, which a float can still hold. Exact
        // zeros there therefore call for a flush, not just underflow.
        const int length = 48000 * 6;
        Signal left ((size_t) length), right ((size_t) length);
        const auto input = whiteNoise (4800, 0.5f, 9);
        for (int i = 0; i < length; ++i)
        {
            const float x = i < (int) input.size() ? input[(size_t) i] : 0.0f;
            tank->processSample (x, x, left[(size_t) i], right[(size_t) i]);
        }
        const int lastSecond = length - 48000;
        // The 0.1 s right after the noise must still ring; otherwise a tank that gave no output
        // would pass the checks for zeros.
        EXPECT_GT (energy (left, 4800, 4800), 1e-3) << "row " << row;
        EXPECT_EQ (peakAbs (left, lastSecond), 0.0f) << "row " << row;
        EXPECT_EQ (peakAbs (right, lastSecond), 0.0f) << "row " << row;
        EXPECT_EQ (countSubnormal (left) + countSubnormal (right), 0) << "row " << row;
    }
}

TEST (FdnTank, EnergyDecaysForEveryRowRateAndFuzzedControl)
{
    // One seeded generator feeds every row and rate, so adding, removing or reordering a draw
    // changes all the controls that follow it.
    std::mt19937 rng (21);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    auto fuzzed = [&]
    {
        FdnTank::Control c {};
        // The product of two uniform draws favours short decays: the range is 0.05 to 12.05 s, but
        // the mean is only about 3.05 s.
        for (auto& d : c.decay)
            d = 0.05f + 12.0f * unit (rng) * unit (rng);
        c.maxSize = 0.3f + 1.7f * unit (rng);
        c.diffusion = unit (rng);
        c.modRate = 2.0f * unit (rng);
        c.modDepth = 2.0f * unit (rng);
        c.spread = unit (rng);
        return c;
    };

    for (int row = 0; row < 8; ++row)
        for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            auto tank = std::make_unique<FdnTank>();
            tank->prepare (rate);
            tank->setSpace (row);
            tank->update (fuzzed(), false);
            tank->snapLosses();
            tank->setSolveBudget (row % 2 == 0 ? 0 : 3); // whole solves, or solves in slices

            // Half a second of noise while the controls jump every 10 ms (quick and deferred
            // solves, glides, length crossfades), then a fixed control and silence.
            const int fed = (int) (0.5 * rate), length = (int) (3.0 * rate), period = (int) (0.01 * rate);
            const auto noise = whiteNoise (fed, 0.5f, (std::uint32_t) (row * 7 + 1));
            Signal out ((size_t) length);
            FdnTank::Control last = fuzzed();
            for (int i = 0; i < length; ++i)
            {
                if (i % period == 0 && i < fed)
                {
                    last = fuzzed();
                    // The flag is true about seven times in ten, so both kinds of update are mixed
                    // at random within one run.
                    tank->update (last, unit (rng) < 0.7f);
                }
                else if (i % period == 0)
                {
                    // The last control is sent again every 10 ms through the silence, because
                    // pending lines and glides move on with calls to update, as the loop in the
                    // slicing test relies on.
                    tank->update (last, true);
                }
                float l, r;
                const float x = i < fed ? noise[(size_t) i] : 0.0f;
                tank->processSample (x, x, l, r);
                // Both sides are joined as the length of (l, r), so one signal carries the energy
                // of both: 3 and 4 give 5, and 25 is 9 + 16.
                out[(size_t) i] = l * l + r * r > 0.0f ? std::sqrt (l * l + r * r) : 0.0f;
            }

            const float longest = *std::max_element (std::begin (last.decay), std::end (last.decay));
            const int window = (int) (0.25 * rate);
            // The first window opens 0.25 s after the noise stops, which leaves time for the last
            // control change to settle; the second covers the final 0.25 s. Their starts are 2 s
            // apart.
            const double first = energy (out, fed + window, window);
            const double final = energy (out, length - window, window);
            ASSERT_TRUE (std::isfinite (first) && std::isfinite (final)) << "row " << row << ", " << rate;
            // Over 2 s the tail must fall at least half as far as its longest band decay allows.
            const double drop = 10.0 * std::log10 (std::max (first, 1e-300) / std::max (final, 1e-300));
            // A longest decay of 6 s gives 60 * 2 / 6 = 20 dB, so more than 10 dB is required. At
            // 0.1 s half the expected fall is 600 dB, and the cap lowers the demand to 200. The
            // 1e-300 floors keep the ratio finite when the final window is all zeros; if both
            // windows are silent the drop is 0 and the test fails.
            const double expected = 60.0 * ((length - window) - (fed + window)) / rate / std::max (longest, 0.05f);
            EXPECT_GT (drop, std::min (0.5 * expected, 200.0)) << "row " << row << ", " << rate << " Hz";
            EXPECT_LT (peakAbs (out, fed), 50.0f) << "row " << row << ", " << rate << " Hz";
        }
}

TEST (FdnTank, StretchesMatchTheSampleFormWhereTheModulationReachesItsLimits)
{
    // Depths beyond the shortest line (the read positions meet their lower limit), fast sines
    // (phases wrap inside most stretches), and lengths that glide or crossfade halfway.
    struct Case
    {
        int row;
        float modRate, modDepth;
    };
    const Case cases[] { { 4, 40.0f, 80.0f }, { 3, 20.0f, 400.0f }, { 2, 1.0f, 1.0f }, { 4, 1.0f, 3.0f } };
    for (const auto& c : cases)
    {
        FdnTank::Control control = controlFor (4.0f, 0.4f);
        control.modRate = c.modRate;
        control.modDepth = c.modDepth;
        // Both tanks get the same settings, input and updates. Only the form differs, tank 0 by
        // single samples and tank 1 by stretches, so a mismatch in the output points to the
        // stretch code.
        std::unique_ptr<FdnTank> tanks[2] { std::make_unique<FdnTank>(), std::make_unique<FdnTank>() };
        for (auto& t : tanks)
        {
            t->prepare (48000.0);
            t->setSpace (c.row);
            t->update (control, false);
            t->snapLosses();
        }
        const int length = 48000;
        const auto left = whiteNoise (length, 0.5f, (std::uint32_t) c.row + 3);
        const auto right = whiteNoise (length, 0.5f, (std::uint32_t) c.row + 4);
        Signal out[2][2];
        for (auto& side : out)
            for (auto& s : side)
                s.assign ((size_t) length, 0.0f);
        std::mt19937 rng (5);
        std::uniform_int_distribution<int> blockLength (1, 300);
        for (int done = 0; done < length;)
        {
            // Blocks end at the halfway change.
            const int n =
                std::min ({ blockLength (rng), length - done, done < length / 2 ? length / 2 - done : length });
            // This equality is met exactly once because no block may cross the middle: with done
            // at 23900, n is at most 100. Both tanks therefore change length before the same
            // sample, 24000.
            if (done == length / 2)
            {
                control.maxSize = 0.43f;
                for (auto& t : tanks)
                    t->update (control, false);
            }
            for (int i = done; i < done + n; ++i)
                tanks[0]->processSample (left[(size_t) i], right[(size_t) i], out[0][0][(size_t) i],
                                         out[0][1][(size_t) i]);
            tanks[1]->process (left.data() + done, right.data() + done, out[1][0].data() + done,
                               out[1][1].data() + done, n);
            done += n;
        }
        for (int side = 0; side < 2; ++side)
            EXPECT_EQ (std::memcmp (out[0][side].data(), out[1][side].data(), sizeof (float) * (size_t) length), 0)
                << "row " << c.row << ", rate " << c.modRate << ", depth " << c.modDepth << ", side " << side;
        // Two silent outputs would also match bit for bit, so the tank must be shown to have
        // produced sound.
        EXPECT_GT (energy (out[1][0], 0, length), 1.0) << "row " << c.row;
    }
}

TEST (FdnTank, SolvesTakenInSlicesArriveAtTheLossesOfWholeSolves)
{
    auto whole = std::make_unique<FdnTank>();
    auto sliced = std::make_unique<FdnTank>();
    for (auto* t : { whole.get(), sliced.get() })
    {
        t->prepare (48000.0);
        t->setSpace (0);
        t->update (controlFor (2.0f), false);
        t->snapLosses();
    }
    // The budget is set only after the snap, so both tanks start from the same losses and differ
    // only in how they reach the next ones.
    sliced->setSolveBudget (2);

    auto dark = controlFor (0.6f);
    // Bands 4 and 5 decay faster than the rest, so the solves have to reach losses that differ
    // from band to band.
    dark.decay[4] = 0.3f;
    dark.decay[5] = 0.15f;
    for (auto* t : { whole.get(), sliced.get() })
    {
        t->update (dark, true);
        // Each further update with the same control advances the work. The loop stops when nothing
        // is pending or gliding, or after 200 updates in all, and the check below it then fails if
        // work is left.
        for (int updates = 1; updates < 200 && (t->hasPendingLine() || t->isGliding()); ++updates)
            t->update (dark, true);
        EXPECT_FALSE (t->hasPendingLine() || t->isGliding());
    }
    for (int line = 0; line < FdnTank::kLines; ++line)
        for (int b = 0; b < 6; ++b)
            EXPECT_NEAR (sliced->appliedLosses (line)[(size_t) b], whole->appliedLosses (line)[(size_t) b], 1e-4)
                << "line " << line << ", band " << b;
}

TEST (EarlyReflections, EveryRowHasUnitTapEnergyPerSideAndTapsInsideItsRing)
{
    // The lowest and highest rates test both ends of the delay range: the limit of 0.29 s is 12789
    // samples at 44.1 kHz and 55680 at 192 kHz.
    for (double rate : { 44100.0, 192000.0 })
        for (int row = 0; row < 8; ++row)
        {
            sorn::dsp::EarlyReflections er;
            er.prepare (rate);
            er.setSpace (row);
            er.snapDelays();
            for (int side = 0; side < 2; ++side)
            {
                double e = 0.0;
                for (int i = 0; i < sorn::dsp::EarlyReflections::kTaps; ++i)
                {
                    e += (double) er.tapGain (side, i) * er.tapGain (side, i);
                    EXPECT_GE (er.tapDelay (side, i), 2.0f);
                    EXPECT_LT (er.tapDelay (side, i), 0.29 * rate);
                }
                // Each side is summed on its own, so a surplus on one side cannot hide a shortfall
                // on the other.
                EXPECT_NEAR (e, 1.0, 1e-5) << "row " << row << ", side " << side;
            }
        }
}
TEST (ReverbLanes, FlushedClearsTheLanesTheScalarFlushClears)
{
    using sorn::dsp::Float4;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float subnormal = std::numeric_limits<float>::denorm_min();
    // The nearest float below the threshold, so the first row shows whether a lane exactly at
    // 1e-20 is treated as the scalar form treats it.
    const float below = std::nextafter (1e-20f, 0.0f);
    // Either side of the 1e-20 threshold, subnormals, signed zeros, the non-finite values and
    // ordinary signal values.
    const Float4 rows[] { { 1e-20f, -1e-20f, below, -below },
                          { subnormal, -subnormal, 0.0f, -0.0f },
                          { inf, -inf, nan, -nan },
                          { 0.5f, -3.0f, 2e-20f, -1e-19f } };
    // Comparing bits is stricter than comparing values: it tells -0 from 0, and it lets a NaN
    // match itself, which == never does.
    auto bitsOf = [] (float x)
    {
        std::uint32_t b;
        std::memcpy (&b, &x, sizeof (b));
        return b;
    };
    for (int row = 0; row < 4; ++row)
    {
        const Float4 v = sorn::dsp::flushed4 (rows[row]);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (bitsOf (v[k]), bitsOf (vlk::dsp::flushed (rows[row][k]))) << "row " << row << " lane " << k;
    }
}
} // namespace vlk::test
