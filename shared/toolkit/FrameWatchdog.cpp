#include "shared/toolkit/FrameWatchdog.h"

namespace trelo4::ui
{
FrameWatchdog::~FrameWatchdog()
{
    stopTimer();
    isActive = nullptr;
    onFrame = nullptr;
}

double FrameWatchdog::systemSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

void FrameWatchdog::timerCallback()
{
    if (isActive && ! isActive())
    {
        activatedAt = -1.0;
        lastFrame = -1.0;
        return;
    }

    const double t = now();
    if (activatedAt < 0.0)
        activatedAt = t;

    // Refresh frames (or the activation) are recent: forget lastFrame so the first frame after
    // a silence reports one timer period instead of the silence's length.
    if (t - juce::jmax (lastExternalFrame, activatedAt) < graceSeconds)
    {
        lastFrame = -1.0;
        return;
    }

    float elapsedMs;
    if (lastFrame >= 0.0)
        elapsedMs = juce::jlimit (0.0f, 100.0f, (float) ((t - lastFrame) * 1000.0));
    else
        elapsedMs = 1000.0f / (float) juce::jmax (1, rateHz);

    lastFrame = t;
    ++frameCount;
    if (onFrame)
        onFrame (elapsedMs);
}
} // namespace trelo4::ui
