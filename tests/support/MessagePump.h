#pragma once

#include <juce_events/juce_events.h>

#include <algorithm>

namespace vlk::test
{
// Runs the message loop of this thread (it must own the message manager) until `done` holds
// or `timeoutMs` have passed; gives whether `done` held.
template <typename Done> bool pumpUntil (Done&& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// Runs the message loop for a while, delivering whatever is queued.
inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

// Checks against real timers on a shared machine (the window's tests run eight at a time on as
// few as two cores). A run that the machine held up, a gap between presses stretched or a timer's
// callback held back, proves nothing either way: it is taken again from the start, `tries` times
// at most. A fault shows in every run. `run` gives whether the machine kept to time; this gives
// whether some run did.
template <typename Run> bool onTime (Run&& run, int tries = 3)
{
    for (int i = 0; i < tries; ++i)
        if (run())
            return true;
    return false;
}

// Calls `press` `count` times, `gapMs` apart with the message loop running between, as a person
// taps a key. Gives the millisecond counter just after the last press, or 0 when the machine
// stretched a gap to `limitMs` or more.
template <typename Press> juce::uint32 pressApart (int count, int gapMs, juce::uint32 limitMs, Press&& press)
{
    juce::uint32 last = 0, longest = 0;
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
        {
            pumpFor (gapMs);
            longest = std::max (longest, juce::Time::getMillisecondCounter() - last);
        }
        press();
        last = juce::Time::getMillisecondCounter();
    }
    return longest < limitMs ? last : 0;
}

// Calls `check` with the millisecond counter, again until the counter reads the same once it has
// returned (ten times at most), and gives whether it did: a check placed a millisecond short of a
// time limit is not pushed over it by a tick of the clock in between. `check` starts from scratch
// each time.
template <typename Check> bool withinOneMillisecond (Check&& check)
{
    for (int i = 0; i < 10; ++i)
    {
        const auto now = juce::Time::getMillisecondCounter();
        check (now);
        if (juce::Time::getMillisecondCounter() == now)
            return true;
    }
    return false;
}
} // namespace vlk::test
