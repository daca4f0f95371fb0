#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// Where the panel's parts sit on the fixed canvas, and how the canvas scales to the window.
// Every position and size is in canvas units; the editor scales the whole canvas at once.
namespace vlk::ui
{
inline constexpr int kCanvasWidth = 1180;
inline constexpr int kCanvasHeight = 720;
inline constexpr int kDeckSlots = 6;

struct CanvasLayout
{
    // The plate's areas, painted by the plate and read by the frame loop.
    juce::Rectangle<int> header, bezel, strip, deck;

    // The controls' places.
    juce::Rectangle<int> modeLatch, viewLatch, presetsButton, optionsButton;
    juce::Rectangle<int> screen, bypassButton, gmButton, dock;
    std::array<juce::Rectangle<int>, kDeckSlots> deckSlots, valueWells;
    juce::Rectangle<int> updateChip, updateNotice;
};

// The one layout of the canvas, computed once.
const CanvasLayout& canvasLayout();

// The scale that fits the whole canvas into a window: the smaller of the two ratios.
float canvasScale (int width, int height);

// The smallest text height, in canvas units, that keeps engravings at about 9.5 pixels on
// screen down to a scale of 0.75; 9.5 at and above a scale of 1.
float textFloorFor (float scale);
} // namespace vlk::ui
