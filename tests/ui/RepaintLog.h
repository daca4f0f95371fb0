#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace vlk::test
{
// Every repaint request that reaches the component it is set on (as its cached image, which the
// component then owns), as rectangles in that component's units; it paints nothing itself.
struct RepaintLog : juce::CachedComponentImage
{
    explicit RepaintLog (juce::Rectangle<int> wholeArea)
        : whole (wholeArea)
    {
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.push_back (whole);
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}

    // The areas asked for since the last call.
    std::vector<juce::Rectangle<int>> take() { return std::exchange (areas, {}); }

    juce::Rectangle<int> whole;
    std::vector<juce::Rectangle<int>> areas;
};
} // namespace vlk::test
