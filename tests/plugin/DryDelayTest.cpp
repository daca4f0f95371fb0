// The dry delay's run form against its frame-by-frame form: the same frames bit for bit, at
// delays from none to the ring's limit, through a tap move's crossfade and runs longer than
// the ring.
#include "plugin/DryDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vlk
{
// Two delays get the same target and the same input, one fed frame by frame and the other in whole
// runs. State carries over from run to run, so a mismatch left by one run can also surface in a
// later one.
TEST (DryDelay, RunsGiveTheFramesOfProcess)
{
    const double rate = 48000.0;
    const std::vector<int> runs { 1, 7, 64, 512, 3000, 333 };
    for (int delay : { 0, 1, 601, 2399 })
        for (int moveTo : { -1, 0, 240, 2399 })
        {
            DryDelay byFrame, byRun;
            byFrame.prepare (rate);
            byRun.prepare (rate);
            byFrame.setTarget (delay);
            byRun.setTarget (delay);

            int t = 0;
            for (int pass = 0; pass < 3; ++pass)
                for (int n : runs)
                {
                    // The move comes after 3917 + 1 + 7 = 3925 frames, more than the longest
                    // delay, so both taps read real input. A moveTo of -1 keeps the first delay
                    // throughout.
                    if (pass == 1 && n == 64 && moveTo >= 0)
                    {
                        byFrame.setTarget (moveTo);
                        byRun.setTarget (moveTo);
                    }
                    std::vector<float> left ((size_t) n), right ((size_t) n);
                    for (int i = 0; i < n; ++i, ++t)
                    {
                        left[(size_t) i] = (float) std::sin (0.01 * t);
                        // A ramp gives each frame its own value, so a tap that is one frame off
                        // shows as a difference of 1.
                        right[(size_t) i] = (float) t;
                    }
                    std::vector<float> wantL ((size_t) n), wantR ((size_t) n);
                    for (int i = 0; i < n; ++i)
                    {
                        const auto [l, r] = byFrame.process (left[(size_t) i], right[(size_t) i]);
                        wantL[(size_t) i] = l;
                        wantR[(size_t) i] = r;
                    }
                    // processRun overwrites its buffers, so the expected frames must be taken from
                    // them before this call. By now t has passed the run, and a failure message
                    // names the frame after its last.
                    byRun.processRun (left.data(), right.data(), n);
                    ASSERT_EQ (left, wantL) << "delay " << delay << ", moved to " << moveTo << ", sample " << t;
                    ASSERT_EQ (right, wantR) << "delay " << delay << ", moved to " << moveTo << ", sample " << t;
                }
        }
}
} // namespace vlk
