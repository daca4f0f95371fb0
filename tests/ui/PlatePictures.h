#pragma once

#include "editor/CanvasLayout.h"
#include "editor/PanelPlate.h"

#include <cmath>
#include <cstdlib>

// The panel plate as its tests draw it, and the comparison of two pictures of it.
namespace vlk::test
{
// The plate's scene on the laid-out canvas: PLAY, every knob live, TRACK without latency.
inline vlk::hw::PlateScene layoutScene()
{
    const auto& layout = vlk::ui::canvasLayout();
    vlk::hw::PlateScene scene;
    scene.bezel = layout.bezel;
    scene.deck = layout.deck;
    scene.strip = layout.strip;
    scene.slots = layout.deckSlots;
    return scene;
}

// The plate through a graphics scaled by `scale`, onto a picture of the scaled canvas (or of
// the given size), drawn the way the canvas paints it.
inline juce::Image paintPlate (const vlk::hw::PlateScene& scene, float scale, juce::Rectangle<int> size = {})
{
    if (size.isEmpty())
        size = { (int) std::ceil ((float) vlk::ui::kCanvasWidth * scale),
                 (int) std::ceil ((float) vlk::ui::kCanvasHeight * scale) };
    juce::Image image (juce::Image::ARGB, size.getWidth(), size.getHeight(), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    juce::Image cache;
    float cacheScale = 0.0f;
    bool dirty = true;
    vlk::hw::paintPanelPlate (g, scene, cache, cacheScale, dirty);
    return image;
}

// The largest difference of any channel between two pictures over an area of pixels.
inline int largestDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int largest = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = std::max ({ largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                  std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
        }
    return largest;
}

// A canvas rectangle in the pixels of a canvas drawn at `scale`, grown to whole pixels.
inline juce::Rectangle<int> pixelsOf (juce::Rectangle<float> canvasArea, float scale)
{
    return (canvasArea * scale).getSmallestIntegerContainer();
}
} // namespace vlk::test
