// The delay line's interpolated read and the tap that crossfades to a new delay.
#include "engine/CrossfadedTap.h"
#include "engine/kvd/DelayBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vlk::test
{
namespace
{
    // A line holding a cubic of the write time, so that the four-point read is exact.
    double cubic (double t)
    {
        return 1e-9 * t * t * t - 2e-6 * t * t + 0.01 * t;
    }

    kvd::DelayBuffer cubicLine (int samples)
    {
        kvd::DelayBuffer line;
        line.prepare (samples + 16);
        for (int i = 0; i < samples; ++i)
            line.push ((float) cubic (i));
        return line;
    }
} // namespace

TEST (DelayBuffer, ReadsAtFractionalDelaysAndClampsToTheLine)
{
    const int written = 1000;
    const auto line = cubicLine (written);
    EXPECT_EQ (line.size, 1024);
    // Delay 1 is the newest sample (written at time written - 1).
    for (double d : { 3.0, 3.25, 10.5, 200.75, 900.125 })
        EXPECT_NEAR (line.read (d), cubic (written - d), 1e-4) << d;
    EXPECT_EQ (line.read (0.0), line.read (3.0));
    EXPECT_EQ (line.read (5000.0), line.read (line.size - 6.0));
}

TEST (DelayBuffer, ReadsARunOfDelaysAcrossTheRingsWrap)
{
    // 1500 samples written into a 1024-slot ring: the run below crosses the wrap.
    kvd::DelayBuffer line;
    line.prepare (1024);
    for (int i = 0; i < 1500; ++i)
        line.push ((float) std::sin (0.01 * i * i));

    const double delay = 17.375;
    const int count = 900;
    const auto at = line.locate (delay);
    std::vector<float> run ((size_t) count);
    line.readRun (at, count, run.data());
    for (int j = 0; j < count; ++j)
    {
        auto back = at;
        back.whole += count - j;
        ASSERT_EQ (run[(size_t) j], line.read (back)) << j;
        ASSERT_NEAR (run[(size_t) j], line.read (delay + count - j), 1e-6f) << j;
    }
}

TEST (CrossfadedTap, MovesToANewDelayByA30MsCrossfadeAndQueuesTheNext)
{
    const double rate = 48000.0;
    const auto line = cubicLine (4000);
    vlk::engine::CrossfadedTap tap;
    tap.prepare (rate);
    tap.target = 100.0;
    tap.snap();

    tap.target = 400.0;
    tap.advance();
    EXPECT_EQ (tap.current, 400.0);
    EXPECT_EQ (tap.previous, 100.0);
    EXPECT_EQ (tap.read (line), line.read (100.0));

    int steps = 0;
    while (tap.crossfading())
    {
        if (steps == 700)
        {
            EXPECT_NEAR (tap.read (line), line.read (100.0) + (line.read (400.0) - line.read (100.0)) * tap.weight,
                         1e-6);
            tap.target = 250.0; // arrives during the crossfade: waits for it to end
        }
        tap.advance();
        ++steps;
        EXPECT_EQ (tap.current, 400.0);
    }
    EXPECT_NEAR (steps, 0.03 * rate, 1.0);
    EXPECT_EQ (tap.read (line), line.read (400.0));

    tap.advance();
    EXPECT_EQ (tap.current, 250.0);
    EXPECT_EQ (tap.previous, 400.0);
    EXPECT_EQ (tap.weight, 0.0f);
}
} // namespace vlk::test
