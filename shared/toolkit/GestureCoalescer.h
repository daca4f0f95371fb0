#pragma once

#include "StepFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace trelo4::ui
{
// Merges a burst of key or wheel steps on one parameter into one host change gesture: the
// gesture opens at the first step and ends holdMs after the last, on re-binding, on endNow()
// or when the coalescer is destroyed. Ends asked for from inside a host callback are deferred
// until that callback returns; steps asked for there are dropped. Message thread only.
class GestureCoalescer
{
public:
    // Shared with the timer, so a timer callback that reaches the host outlives the owner.
    struct State : juce::Timer, std::enable_shared_from_this<State>
    {
        juce::RangedAudioParameter* bound = nullptr;        // the parameter steps apply to
        juce::RangedAudioParameter* gestureParam = nullptr; // the parameter whose gesture is open
        std::function<void()> onBefore;                     // run before a gesture opens
        juce::uint32 holdMs = 400;                          // quiet time before the gesture ends
        int depth = 0;                                      // nesting of calls into the host and onBefore
        bool alive = true;                                  // false once the owner is gone
        bool gestureOpen = false;
        bool endPending = false;     // an end asked for while depth > 0
        juce::int64 generation = 0;  // bumped by every end request and re-binding
        juce::uint32 lastStepMs = 0; // millisecond counter at the last step

        // Ends the open gesture when no host call is in progress; otherwise leaves it pending.
        void closeGesture();

        // Stops the timer and ends the gesture, at once or when the host call in progress returns.
        void requestEnd();

        // Runs a pending end once no host call is in progress.
        void drainEnd();

        // Every 60 ms while a gesture is open: ends it holdMs after the last step.
        void timerCallback() override;
    };

    GestureCoalescer();
    ~GestureCoalescer();

    // Steps apply to `parameter` from now on; a gesture open on another parameter ends.
    void bind (juce::RangedAudioParameter* parameter);

    // Moves the bound parameter by whole steps of `feel` (fine: step[1]) inside the coalesced
    // gesture. Kind 0 steps in fractions of the normalised range, so it follows the skew. The
    // value is written even when clamped, which keeps the gesture open.
    void stepBy (int steps, const FeelSpec& feel, bool fine);

    // Ends the gesture now (or as soon as the host call in progress returns).
    void endNow();

    // Keeps an open gesture alive without stepping, as a wheel event worth no whole step does.
    void extendGesture();

    State& getState() noexcept { return *state; }
    const State& getState() const noexcept { return *state; }

private:
    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (GestureCoalescer)
};
} // namespace trelo4::ui
