// Where the screen puts its parts as the station panel slides open, and how the soft cells, the
// page tabs and the note keyboard share the panel.
#include "editor/ScreenLayout.h"

#include <gtest/gtest.h>

namespace
{
using vlk::hw::screenLayoutFor;
using vlk::hw::softCellLayoutFor;
using RectF = juce::Rectangle<float>;
using RectI = juce::Rectangle<int>;

constexpr float kW = 1084.0f, kH = 441.0f; // the editor's screen
} // namespace

TEST (ScreenLayout, ClosedAndOpenAtTheEditorsSize)
{
    const auto closed = screenLayoutFor (kW, kH, 0.0f);
    EXPECT_TRUE (closed.panelArea.isEmpty());
    EXPECT_EQ (closed.traceArea, RectF (44, 52, 996, 321));
    EXPECT_EQ (closed.rail, RectI (40, 407, 1004, 32));
    EXPECT_FALSE (closed.scope) << "a closed panel leaves the scope where it was";

    const auto open = screenLayoutFor (kW, kH, 1.0f);
    EXPECT_EQ (open.panelArea, RectF (16, 285, 1052, 118));
    ASSERT_TRUE (open.scope);
    EXPECT_EQ (*open.scope, RectI (754, 26, 286, 223));
    EXPECT_EQ (open.traceArea, RectF (44, 52, 690, 199));
    EXPECT_EQ (open.rail, closed.rail) << "the rail stays put while the panel slides";
}

TEST (ScreenLayout, ThePanelAppearsAboveOneUnitAndTheScopeMovesAboveOnePercent)
{
    // 122 x 0.005 = 0.61: no panel yet; the trace keeps its full height.
    const auto barely = screenLayoutFor (kW, kH, 0.005f);
    EXPECT_TRUE (barely.panelArea == RectF());
    EXPECT_FALSE (barely.scope);
    EXPECT_FLOAT_EQ (barely.traceArea.getHeight(), 321.0f);

    // 122 x 0.009 = 1.098: the panel exists (no height left after its margins) and takes its
    // share from the trace, but the scope still does not move.
    const auto started = screenLayoutFor (kW, kH, 0.009f);
    EXPECT_NEAR (started.panelArea.getY(), 405.0f - 1.098f + 2.0f, 1e-3f);
    EXPECT_FLOAT_EQ (started.panelArea.getWidth(), 1052.0f);
    EXPECT_FLOAT_EQ (started.panelArea.getHeight(), 0.0f);
    EXPECT_NEAR (started.traceArea.getHeight(), 321.0f - 1.098f, 1e-3f);
    EXPECT_FALSE (started.scope);
    EXPECT_FLOAT_EQ (started.traceArea.getWidth(), 996.0f);

    // Halfway: the scope takes half its width, 14 units clear of the trace, which loses 6 more.
    const auto half = screenLayoutFor (kW, kH, 0.5f);
    ASSERT_TRUE (half.scope);
    EXPECT_EQ (half.scope->getX(), 58 + 996 - 150);
    EXPECT_EQ (half.scope->getWidth(), 136);
    EXPECT_FLOAT_EQ (half.traceArea.getWidth(), 996.0f - 150.0f - 6.0f);
}

TEST (ScreenLayout, ATinyScreenCollapsesToNothingNegative)
{
    for (const auto& [w, h] : { std::pair (0.0f, 0.0f), std::pair (30.0f, 20.0f), std::pair (100.0f, -5.0f) })
    {
        const auto l = screenLayoutFor (w, h, 1.0f);
        EXPECT_GE (l.traceArea.getWidth(), 0.0f);
        EXPECT_GE (l.traceArea.getHeight(), 0.0f);
        EXPECT_GE (l.rail.getWidth(), 0);
        EXPECT_GE (l.rail.getHeight(), 0);
        EXPECT_GE (l.panelArea.getHeight(), 0.0f);
        if (l.scope)
        {
            EXPECT_GE (l.scope->getWidth(), 0);
            EXPECT_GE (l.scope->getHeight(), 0);
        }
    }
}

TEST (SoftCellLayout, CellsNeedThirtyUnitsAndTheKeyboardMore)
{
    struct Case
    {
        float panelHeight;
        bool cells, keyboard;
    };
    for (const auto& c : { Case { 29.0f, false, false }, Case { 30.0f, true, false }, Case { 31.0f, true, true },
                           Case { 118.0f, true, true } })
    {
        const auto l = softCellLayoutFor ({ 16.0f, 285.0f, 1052.0f, c.panelHeight }, 2, 4, true);
        EXPECT_EQ (l.cellsShown, c.cells) << c.panelHeight;
        EXPECT_EQ (l.keyboardShown, c.keyboard) << c.panelHeight;
        EXPECT_EQ (l.tabs.size(), c.cells ? 2u : 0u) << c.panelHeight;
        EXPECT_EQ (l.cells.size(), c.cells ? 4u : 0u) << c.panelHeight;
    }

    // No cells: nothing shows, however tall the panel.
    const auto empty = softCellLayoutFor ({ 16.0f, 285.0f, 1052.0f, 118.0f }, 3, 0, true);
    EXPECT_FALSE (empty.cellsShown);
    EXPECT_FALSE (empty.keyboardShown);
}

TEST (SoftCellLayout, TabsKeyboardAndTheCellGrid)
{
    // The editor's open panel with TUNE's four cells and its keyboard, no tabs.
    const RectF panel (16.0f, 285.0f, 1052.0f, 118.0f);
    const auto tune = softCellLayoutFor (panel, 0, 4, true);
    EXPECT_EQ (tune.keyboard, RectI (28 + 1028 - 252 + 14, 285 + 6 + 13, 238, 118 - 12 - 13));
    // 1028 - 252 = 776 units for cells: 3 columns, 2 rows of 46.5 units, cells 5 less.
    const int cellH = juce::roundToInt (41.5f);
    EXPECT_EQ (tune.cells[0], RectI (28, 304, 186, cellH));
    EXPECT_EQ (tune.cells[2], RectI (28 + 2 * 196, 304, 186, cellH));
    EXPECT_EQ (tune.cells[3], RectI (28, juce::roundToInt (304.0f + 46.5f), 186, cellH));

    // Tabs sit along the top from 125 units in, 78 apart, truncated to whole units; the cells
    // start lower beneath them.
    const auto tabbed = softCellLayoutFor ({ 16.6f, 285.7f, 1052.0f, 118.0f }, 3, 2, false);
    ASSERT_EQ (tabbed.tabs.size(), 3u);
    EXPECT_EQ (tabbed.tabs[0], RectI (141, 286, 72, 20));
    EXPECT_EQ (tabbed.tabs[2], RectI (141 + 156, 286, 72, 20));
    EXPECT_EQ (tabbed.cells[0].getY(), juce::roundToInt (285.7f + 6.0f + 22.0f));

    // Seven cells in 600 units of content: 3 columns and 3 rows, cell 6 in column 0 of row 2.
    const auto seven = softCellLayoutFor ({ 0.0f, 0.0f, 624.0f, 160.0f }, 0, 7, false);
    ASSERT_EQ (seven.cells.size(), 7u);
    const float rowH = (160.0f - 12.0f - 13.0f) / 3.0f;
    EXPECT_EQ (seven.cells[2].getX(), 12 + 2 * 196);
    EXPECT_EQ (seven.cells[6].getX(), 12);
    EXPECT_EQ (seven.cells[6].getY(), juce::roundToInt (19.0f + 2.0f * rowH));
    EXPECT_EQ (seven.cells[6].getHeight(), 40) << "44 at most, 5 under the row height";
}
