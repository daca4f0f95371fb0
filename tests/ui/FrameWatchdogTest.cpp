#include "shared/toolkit/FrameWatchdog.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A watchdog on a fake clock, ticked by hand as its 30 Hz timer would tick it.
struct FakeClockWatchdog
{
    FakeClockWatchdog()
    {
        watchdog.clock = [this] { return now; };
        watchdog.onFrame = [this] (float ms) { frames.push_back (ms); };
    }

    // Advances the clock by seconds in timer periods, ticking after each period.
    void run (double seconds, double period = 1.0 / 30.0)
    {
        const double end = now + seconds - 1.0e-9;
        while (now < end)
        {
            now += period;
            watchdog.timerCallback();
        }
    }

    double now = 100.0;
    std::vector<float> frames;
    trelo4::ui::FrameWatchdog watchdog;
};
} // namespace

TEST (FrameWatchdog, StartsAfterTheGraceWithOneTimerPeriodThenMeasures)
{
    FakeClockWatchdog f;
    f.watchdog.timerCallback(); // activation at t = 100
    EXPECT_DOUBLE_EQ (f.watchdog.activatedAt, 100.0);

    f.now = 100.249;
    f.watchdog.timerCallback();
    EXPECT_TRUE (f.frames.empty());

    f.now = 100.26;
    f.watchdog.timerCallback();
    ASSERT_EQ (f.frames.size(), 1u);
    EXPECT_NEAR (f.frames[0], 33.333f, 0.001f);

    f.run (1.0);
    EXPECT_EQ (f.frames.size(), 31u);
    EXPECT_EQ (f.watchdog.frameCount, 31);
    for (size_t i = 1; i < f.frames.size(); ++i)
        EXPECT_NEAR (f.frames[i], 33.333f, 0.01f);
}

TEST (FrameWatchdog, AStallYieldsOneFrameCappedAt100Ms)
{
    FakeClockWatchdog f;
    f.run (1.0);
    const auto before = f.frames.size();

    f.now += 0.5; // the message thread hangs for half a second
    f.watchdog.timerCallback();
    ASSERT_EQ (f.frames.size(), before + 1);
    EXPECT_FLOAT_EQ (f.frames.back(), 100.0f);

    f.run (0.1);
    EXPECT_NEAR (f.frames.back(), 33.333f, 0.01f);
}

TEST (FrameWatchdog, RefreshFramesKeepItSilentAndSteppingResumesAfterTheGrace)
{
    FakeClockWatchdog f;
    f.run (1.0);
    ASSERT_FALSE (f.frames.empty());
    const auto steppedAlone = f.frames.size();

    // Refresh frames every 16 ms for ten seconds, the timer ticking in between.
    double nextRefresh = f.now;
    for (int i = 0; i < 300; ++i)
    {
        f.now += 1.0 / 30.0;
        while (nextRefresh <= f.now)
        {
            f.watchdog.lastExternalFrame = nextRefresh;
            nextRefresh += 0.016;
        }
        f.watchdog.timerCallback();
    }
    EXPECT_EQ (f.frames.size(), steppedAlone);

    // The refreshes stop: nothing before 0.25 s, then a fresh first frame of one period.
    const double lastRefresh = f.watchdog.lastExternalFrame;
    f.now = lastRefresh + 0.249;
    f.watchdog.timerCallback();
    EXPECT_EQ (f.frames.size(), steppedAlone);
    f.now = lastRefresh + 0.25;
    f.watchdog.timerCallback();
    ASSERT_EQ (f.frames.size(), steppedAlone + 1);
    EXPECT_NEAR (f.frames.back(), 33.333f, 0.001f);
}

TEST (FrameWatchdog, InactiveIsIdleAndReactivationWaitsTheGraceAgain)
{
    FakeClockWatchdog f;
    bool showing = true;
    f.watchdog.isActive = [&showing] { return showing; };
    f.run (1.0);
    ASSERT_FALSE (f.frames.empty());

    showing = false;
    const auto count = f.frames.size();
    f.run (2.0);
    EXPECT_EQ (f.frames.size(), count);
    EXPECT_DOUBLE_EQ (f.watchdog.activatedAt, -1.0);
    EXPECT_DOUBLE_EQ (f.watchdog.lastFrame, -1.0);

    showing = true;
    f.run (0.2);
    EXPECT_EQ (f.frames.size(), count);
    f.run (0.1);
    ASSERT_GT (f.frames.size(), count);
    EXPECT_NEAR (f.frames[count], 33.333f, 0.001f);
}

TEST (FrameWatchdog, CountsFramesWithoutACallbackAndDerivesTheFirstFrameFromTheRate)
{
    trelo4::ui::FrameWatchdog watchdog;
    double now = 0.0;
    watchdog.clock = [&now] { return now; };
    watchdog.timerCallback();
    now = 0.3;
    watchdog.timerCallback();
    EXPECT_EQ (watchdog.frameCount, 1);

    float first = 0.0f;
    watchdog.onFrame = [&first] (float ms) { first = ms; };
    watchdog.rateHz = 0; // a rate below 1 counts as 1
    watchdog.lastFrame = -1.0;
    now = 0.4;
    watchdog.timerCallback();
    EXPECT_FLOAT_EQ (first, 1000.0f);

    // A clock that goes backwards gives a frame of 0 ms, not a negative one.
    now = 0.35;
    watchdog.timerCallback();
    EXPECT_FLOAT_EQ (first, 0.0f);
}
