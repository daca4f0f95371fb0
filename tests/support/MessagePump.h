#pragma once

#include <juce_events/juce_events.h>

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
} // namespace vlk::test
