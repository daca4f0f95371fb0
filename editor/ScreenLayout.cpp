/*
 * Divides a screen by arithmetic on its size alone, keeping no state between calls.
 * screenLayoutFor hands out height from the bottom up: first the rail, then the panel, and what is
 * left goes to the trace and the scope beside it. softCellLayoutFor splits a panel rectangle into
 * tabs, an optional keyboard column on the right and a grid of cells. Widths and heights are
 * clamped at zero, so a tiny screen gives empty parts, not negative ones.
 */
#include "ScreenLayout.h"

#include <algorithm>
#include <cmath>

namespace vlk::hw
{
namespace
{
    constexpr float kRailHeight = 36.0f;
    constexpr float kPanelFullHeight = 122.0f;
    constexpr float kCellPitch = 196.0f; // a cell and its gap
    constexpr int kCellWidth = 186;
    constexpr float kKeyboardWidth = 252.0f;
    constexpr float kMinCellPanel = 30.0f; // cells need this much panel height

    // Position and size are rounded separately, so a right or bottom edge can land one unit away
    // from its own rounded value.
    juce::Rectangle<int> nearest (float x, float y, float w, float h)
    {
        return { juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (w), juce::roundToInt (h) };
    }
} // namespace

ScreenLayout screenLayoutFor (float width, float height, float mix)
{
    ScreenLayout layout;
    const float w = width, h = std::max (height, 0.0f);
    const float railH = std::min (h, kRailHeight);
    const float above = h - railH;

    // The panel rises from the rail; it exists once it is more than one unit high.
    float upper = above;
    const float slide = std::max (kPanelFullHeight * mix, 0.0f);
    if (slide > 1.0f)
    {
        // A low screen cuts the panel short before it could cover the rail. At height 400 and mix
        // 1, 364 units lie above the rail, the panel takes 122 and `upper` becomes 242.
        const float cells = std::min (above, slide);
        upper = above - cells;
        layout.panelArea = { 16.0f, upper + 2.0f, std::max (w - 32.0f, 0.0f), std::max (cells - 4.0f, 0.0f) };
    }

    const float traceW = std::max (w - 88.0f, 0.0f);
    const float traceH = std::max (std::max (upper - 48.0f, 0.0f) - 8.0f, 0.0f);
    float shownW = traceW;
    if (mix > 0.01f)
    {
        // The scope takes its share from the right of the trace, 14 units clear of it.
        const float scopeW = std::min (traceW, mix * std::min (0.34f * traceW, 300.0f));
        shownW = traceW - scopeW;
        layout.scope =
            nearest (58.0f + traceW - scopeW, 26.0f, std::max (scopeW - 14.0f, 0.0f), std::max (traceH - 4.0f, 0.0f));
        // These 6 units come on top of the scope's own 14, so the visible gap is 20; the inner min
        // stops the width at zero.
        shownW -= std::min (shownW, 6.0f);
    }

    const float readouts = std::min (traceH, 28.0f);
    layout.traceArea = { 44.0f, 24.0f + readouts, shownW, traceH - readouts };
    layout.rail = nearest (40.0f, above + 2.0f, std::max (w - 80.0f, 0.0f), std::max (railH - 4.0f, 0.0f));
    return layout;
}

SoftCellLayout softCellLayoutFor (juce::Rectangle<float> panel, int tabCount, int cellCount, bool hasKeyboard)
{
    SoftCellLayout layout;
    if (cellCount <= 0 || panel.getHeight() < kMinCellPanel)
        return layout;

    layout.cellsShown = true;
    for (int i = 0; i < tabCount; ++i)
        layout.tabs.push_back ({ (int) panel.getX() + 125 + 78 * i, (int) panel.getY() + 1, 72, 20 });

    const float x0 = panel.getX() + 12.0f;
    const float offset = tabCount > 0 ? 22.0f : 13.0f;
    const float contentY = panel.getY() + 6.0f + offset;
    float contentW = std::max (panel.getWidth() - 24.0f, 0.0f);
    const float contentH = std::max (std::max (panel.getHeight() - 12.0f, 0.0f) - offset, 0.0f);

    if (hasKeyboard)
    {
        const float kw = std::min (contentW, kKeyboardWidth);
        layout.keyboardShown = panel.getHeight() > kMinCellPanel;
        layout.keyboard = nearest (x0 + contentW - kw + 14.0f, contentY, std::max (kw - 14.0f, 0.0f), contentH);
        // The keyboard's 14 unit left gap is part of `kw`, so the cells give up the full column.
        contentW -= kw;
    }

    // At least one column, as the row count and the cell positions divide by it. A content width
    // of 744 gives 3 columns, so 5 cells need 2 rows.
    const int columns = std::max (1, (int) std::floor (contentW / kCellPitch));
    const int rows = std::max (1, (cellCount + columns - 1) / columns);
    const float rowH = contentH / (float) rows;
    const int cellH = std::max (0, juce::roundToInt (std::min (rowH - 5.0f, 44.0f)));
    for (int i = 0; i < cellCount; ++i)
    {
        const auto x = x0 + (float) (i % columns) * kCellPitch;
        const auto y = contentY + (float) (i / columns) * rowH;
        layout.cells.push_back ({ juce::roundToInt (x), juce::roundToInt (y), kCellWidth, cellH });
    }
    return layout;
}
} // namespace vlk::hw
