#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

// Where the screen's parts go for a given opening of the station panel, in the screen's own
// units. Plain arithmetic, so the figures can be checked without a window.
namespace vlk::hw
{
struct ScreenLayout
{
    juce::Rectangle<float> panelArea; // empty while the panel is closed
    juce::Rectangle<float> traceArea; // the pitch trace, below the readout band
    // The station scope's bounds; none while the panel is at most 0.01 open, when the scope
    // keeps the bounds it had (it is hidden then).
    std::optional<juce::Rectangle<int>> scope;
    juce::Rectangle<int> rail;
};

// The layout of a width x height screen with the station panel `mix` open (0 closed, 1 open).
ScreenLayout screenLayoutFor (float width, float height, float mix);

struct SoftCellLayout
{
    // False when the panel is under 30 units high or there are no cells: tabs, cells and
    // keyboard are hidden, and any cell gesture must end.
    bool cellsShown = false;
    bool keyboardShown = false;
    std::vector<juce::Rectangle<int>> tabs, cells;
    juce::Rectangle<int> keyboard;
};

// The page tabs, the note keyboard (when there is one) and the soft cells inside the panel.
SoftCellLayout softCellLayoutFor (juce::Rectangle<float> panel, int tabCount, int cellCount, bool hasKeyboard);
} // namespace vlk::hw
