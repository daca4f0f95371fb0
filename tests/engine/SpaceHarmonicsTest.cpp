// The harmonics generator's stereo form against its one-channel form: the same samples bit
// for bit, with the amount resting at zero, rising and varying, over runs of many lengths.
#include "engine/tosk/SpaceHarmonics.h"

#include <gtest/gtest.h>

#include <cmath>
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
} // namespace tosk::dsp
