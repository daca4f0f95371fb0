#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace trelo4::ui
{
// Steps an owner's animation from a plain timer whenever its display-refresh frames have been
// silent for graceSeconds, and falls silent again as soon as they return.
// Message thread only: the timer, the owner's refresh callback writing lastExternalFrame, and
// the owner's frame code all run there.
class FrameWatchdog : public juce::Timer
{
public:
    FrameWatchdog() = default;
    ~FrameWatchdog() override;

    // The seconds of the framework's high-resolution millisecond counter: the clock every time
    // below is read on, unless the owner replaces `clock`.
    static double systemSeconds();

    // The watchdog's current time; the owner stamps its refresh frames with this.
    double now() const { return clock ? clock() : systemSeconds(); }

    // Starts the timer at rateHz ticks a second.
    void start() { startTimerHz (juce::jmax (1, rateHz)); }

    void timerCallback() override;

    std::function<void (float)> onFrame; // elapsed milliseconds of the emitted frame
    std::function<bool()> isActive;      // unset: always active
    double graceSeconds = 0.25;          // refresh silence required before stepping
    int rateHz = 30;                     // timer rate; also the first frame's length
    double lastExternalFrame = -1.0;     // seconds; written by the owner, -1 = never
    double activatedAt = -1.0;           // seconds; -1 = not active
    double lastFrame = -1.0;             // seconds; -1 = no frame since the last silence
    int frameCount = 0;

    // The time base of every field above; empty = systemSeconds. Tests give a fake clock.
    std::function<double()> clock;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrameWatchdog)
};
} // namespace trelo4::ui
