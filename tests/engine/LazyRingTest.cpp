// A ring cleared in constant time reads exactly like one zeroed in full.
#include "engine/kvd/LazyRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace vlk::test
{
namespace
{
    // Physically zeroed twin of a LazyRing, read the same way.
    struct ZeroedRing
    {
        kvd::DelayBuffer buffer;
        kvd::LazyRing view; // same data, never lazily cleared

        float hermite (float d)
        {
            view.buffer = buffer;
            view.fresh = buffer.size;
            return view.hermite (d);
        }
    };
} // namespace

TEST (LazyRing, ReadsAfterAClearMatchAFullyZeroedRing)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    std::uniform_real_distribution<float> delay (1.0f, 250.0f);

    kvd::LazyRing lazy;
    lazy.prepare (256);
    ZeroedRing zeroed;
    zeroed.buffer.prepare (256);

    for (int round = 0; round < 6; ++round)
    {
        // Fill with a NaN-laced history that a clear must hide.
        for (int i = 0; i < 400; ++i)
        {
            const float x = i % 97 == 0 ? std::nanf ("") : sample (rng);
            lazy.push (x);
            zeroed.buffer.push (x);
        }
        lazy.clear();
        const int write = zeroed.buffer.write;
        zeroed.buffer.clear();
        zeroed.buffer.write = write;

        for (int i = 0; i < 300; ++i)
        {
            for (int k = 0; k < 4; ++k)
            {
                const float d = delay (rng);
                ASSERT_EQ (lazy.hermite (d), zeroed.hermite (d)) << "round " << round << ", sample " << i;
                ASSERT_EQ (lazy.read (d), zeroed.buffer.read (d)) << "round " << round << ", sample " << i;
            }
            const float x = sample (rng);
            lazy.push (x);
            zeroed.buffer.push (x);
        }
    }
}

TEST (LazyRing, PrepareAtTheSameSizeOnlyClears)
{
    kvd::LazyRing ring;
    ring.prepare (1000);
    const float* storage = ring.buffer.data.data();
    for (int i = 0; i < 900; ++i)
        ring.push (1.0f);
    ring.prepare (1000);
    EXPECT_EQ (ring.buffer.data.data(), storage);
    EXPECT_EQ (ring.hermite (500.0f), 0.0f);
    ring.prepare (5000);
    EXPECT_EQ (ring.buffer.size, 8192);
    EXPECT_EQ (ring.hermite (500.0f), 0.0f);
}
TEST (DelayBuffer, ARunLongerThanTheRingKeepsItsNewestSamples)
{
    // As pushing the samples one by one would: a run of 100 into a ring of 32, twice (the
    // second from another write index).
    kvd::DelayBuffer run, oneByOne;
    run.prepare (32);
    oneByOne.prepare (32);
    std::vector<float> x (100);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) i;
    for (int count : { 100, 7, 100 })
    {
        run.pushRun (x.data(), count);
        for (int i = 0; i < count; ++i)
            oneByOne.push (x[(size_t) i]);
        EXPECT_EQ (run.write, oneByOne.write);
        EXPECT_EQ (run.data, oneByOne.data);
    }
}
} // namespace vlk::test
