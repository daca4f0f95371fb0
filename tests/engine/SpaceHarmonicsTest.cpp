// The harmonics generator's stereo form against its one-channel form: the same samples bit
// for bit, with the amount resting at zero, rising and varying, over runs of many lengths, and
// with the stereo form flushing its states at period ends inside its runs.
#include "engine/tosk/SpaceHarmonics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace tosk::dsp
{
TEST (SpaceHarmonics, BothChannelsAtOnceMatchOneAtATime)
{
    SpaceHarmonics both, single;
    for (auto* h : { &both, &single })
    {
        h->prepare (48000.0, 2);
        h->evenSquare = 0.5f;
        h->oddHard = 0.5f;
    }

    int t = 0;
    for (int n : { 32, 1, 200, 7, 64, 31, 500 })
    {
        std::vector<float> left ((size_t) n), right ((size_t) n), amounts ((size_t) n);
        for (int i = 0; i < n; ++i, ++t)
        {
            // A voice-like left, a louder and different right; the amount rests at 0 for the
            // first 300 samples, then rises and wobbles.
            left[(size_t) i] = (float) (0.4 * std::sin (0.037 * t) + 0.2 * std::sin (0.61 * t));
            right[(size_t) i] = (float) (-0.9 * std::sin (0.029 * t) + 0.3 * std::sin (0.43 * t));
            amounts[(size_t) i] = t < 300 ? 0.0f : (float) (0.3 + 0.3 * std::sin (0.002 * t));
        }
        auto wantL = left, wantR = right;
        single.process (0, wantL.data(), amounts.data(), n);
        single.process (1, wantR.data(), amounts.data(), n);
        both.processBoth (left.data(), right.data(), amounts.data(), n);
        ASSERT_EQ (left, wantL) << "run of " << n << " ending at " << t;
        ASSERT_EQ (right, wantR) << "run of " << n << " ending at " << t;
        both.flushTiny();
        single.flushTiny();
    }
}

TEST (SpaceHarmonics, BothChannelsFlushingInsideTheirRunsMatchOneAtATimeFlushedBetween)
{
    // A burst, an infinite sample on the right, then silence: the states turn non-finite, are
    // cleared, and decay into the range the flush clears.
    constexpr int period = 32, length = 48000;
    std::vector<float> left ((size_t) length), right ((size_t) length), amounts ((size_t) length, 0.4f);
    for (int t = 0; t < 6000; ++t)
    {
        left[(size_t) t] = (float) (0.4 * std::sin (0.037 * t) + 0.2 * std::sin (0.61 * t));
        right[(size_t) t] = (float) (-0.9 * std::sin (0.029 * t) + 0.3 * std::sin (0.43 * t));
    }
    right[3000] = std::numeric_limits<float>::infinity();

    SpaceHarmonics both, single;
    for (auto* h : { &both, &single })
        h->prepare (48000.0, 2);

    auto wantL = left, wantR = right;
    for (int from = 0; from < length; from += period)
    {
        single.process (0, wantL.data() + from, amounts.data() + from, period);
        single.process (1, wantR.data() + from, amounts.data() + from, period);
        single.flushTiny();
    }
    // Runs of many lengths, each starting anywhere in a period.
    const int runs[] { 100, 1, 37, 64, 500, 31, 33, 2048 };
    for (int from = 0, r = 0; from < length; ++r)
    {
        const int n = std::min (runs[r % 8], length - from);
        both.processBoth (left.data() + from, right.data() + from, amounts.data() + from, n, period - from % period,
                          period);
        from += n;
        if (from % period == 0)
            both.flushTiny();
    }
    EXPECT_EQ (std::memcmp (left.data(), wantL.data(), sizeof (float) * (size_t) length), 0);
    EXPECT_EQ (std::memcmp (right.data(), wantR.data(), sizeof (float) * (size_t) length), 0);
    EXPECT_EQ (left.back(), 0.0f);
}
} // namespace tosk::dsp
