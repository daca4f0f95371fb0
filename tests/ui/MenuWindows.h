#pragma once

#include "ui/Pixels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Pop-up menus as their windows draw them: the windows a menu opened inside its parent, and what
// a window's pixels say about the look it was drawn in.
namespace vlk::test
{
// The menu windows open inside `parent`, in the order they opened (a submenu after its menu). The
// framework makes a menu's window as it shows the menu, and closes it at a tick of its timer when
// the process has lost the keyboard focus to another test's window: read them before running the
// message loop.
inline std::vector<juce::Component*> menuWindowsIn (juce::Component& parent)
{
    std::vector<juce::Component*> windows;
    for (auto* child : parent.getChildren())
        if (child->getName() == "menu" && child->isVisible())
            windows.push_back (child);
    return windows;
}

// The menu window at `index` (0: the menu, 1: its open submenu) inside `parent`; null when there
// is none.
inline juce::Component* menuWindowIn (juce::Component& parent, size_t index = 0)
{
    const auto windows = menuWindowsIn (parent);
    return index < windows.size() ? windows[index] : nullptr;
}

// Shares of a menu window's pixels: the glass chip behind the items, the highlighted row (the
// look's highlight colour over the chip), and the framework's own default menu background. The
// framework draws every third row of a menu's background a shade lighter, and on the chip that
// shade comes close to its default background: that one counts only where two rows above each
// other both show it, as an area of the default background does.
struct MenuShares
{
    double chip = 0.0, highlight = 0.0, frameworkDefault = 0.0;
};

inline MenuShares menuShares (const juce::Image& image, juce::Colour chip, juce::Colour highlight)
{
    const auto highlightOnChip = chip.overlaidWith (highlight);
    const auto framework = juce::LookAndFeel_V4().findColour (juce::PopupMenu::backgroundColourId);
    MenuShares shares;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            shares.chip += near (pixel, chip, 2) ? 1.0 : 0.0;
            shares.highlight += near (pixel, highlightOnChip, 2) ? 1.0 : 0.0;
            shares.frameworkDefault += y + 1 < image.getHeight() && near (pixel, framework, 3) &&
                                               near (image.getPixelAt (x, y + 1), framework, 3)
                                           ? 1.0
                                           : 0.0;
        }
    const auto total = (double) juce::jmax (1, image.getWidth() * image.getHeight());
    shares.chip /= total;
    shares.highlight /= total;
    shares.frameworkDefault /= total;
    return shares;
}
} // namespace vlk::test
