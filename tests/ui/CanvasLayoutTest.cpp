// The canvas arithmetic, without a display: where every part sits, the scale and the text floor.
#include "editor/CanvasLayout.h"

#include <gtest/gtest.h>

using juce::Rectangle;

// Pins the canvas geometry as literal numbers, so a change in the layout code shows up as a named
// mismatch. The first test compares the shared layout's rectangles, in 1180 by 720 canvas units,
// with expected ones; the second feeds window sizes to the scale function and passes its result on
// to the text floor.
TEST (CanvasLayout, EveryPartWhereThePanelPutsIt)
{
    const auto& l = vlk::ui::canvasLayout();
    const std::pair<const char*, std::pair<Rectangle<int>, Rectangle<int>>> places[] = {
        { "header", { l.header, { 26, 0, 1128, 48 } } },
        { "mode latch", { l.modeLatch, { 383, 9, 192, 30 } } },
        { "view latch", { l.viewLatch, { 605, 9, 192, 30 } } },
        { "presets", { l.presetsButton, { 888, 10, 108, 28 } } },
        { "options", { l.optionsButton, { 1006, 12, 26, 24 } } },
        { "bezel", { l.bezel, { 44, 52, 1092, 449 } } },
        { "screen", { l.screen, { 48, 56, 1084, 441 } } },
        { "strip", { l.strip, { 50, 503, 1080, 52 } } },
        { "deck", { l.deck, { 44, 511, 1092, 177 } } },
        { "bypass", { l.bypassButton, { 66, 569, 96, 22 } } },
        { "match a/b", { l.gmButton, { 66, 601, 96, 22 } } },
        { "dock", { l.dock, { 888, 537, 226, 124 } } },
        { "update chip", { l.updateChip, { 44, 694, 92, 20 } } },
        { "update notice", { l.updateNotice, { 0, 0, 1180, 720 } } },
    };
    for (const auto& [name, rects] : places)
        EXPECT_EQ (rects.first, rects.second) << name;

    // The knob row's centre is 589.5: the knobs' and wells' tops truncate to 529 and 654.
    for (int i = 0; i < vlk::ui::kDeckSlots; ++i)
    {
        // Slots are 120 wide but step by 118, so neighbours overlap by 2: slot 0 ends at 289 and
        // slot 1 starts at 287.
        EXPECT_EQ (l.deckSlots[(size_t) i], Rectangle<int> (169 + 118 * i, 529, 120, 120)) << "knob " << i;
        // The 10 unit inset centres each well under its knob, both at x = 229 for slot 0.
        EXPECT_EQ (l.valueWells[(size_t) i], Rectangle<int> (179 + 118 * i, 654, 100, 24)) << "well " << i;
    }
}

TEST (CanvasLayout, ScaleIsTheSmallerRatioAndTheTextFloorHoldsSmallText)
{
    struct Case
    {
        int width, height;
        float scale, textFloor;
    };
    // For 1000x610, 610/720 = 0.8472 is just under 1000/1180 = 0.8475, so height decides, and the
    // floor is 9.5/0.8472 = 11.213. At 850x520 width decides, and the floor stays at 9.5/0.75 =
    // 12.667. Scales above 1 keep 9.5.
    const Case cases[] = {
        { 1000, 610, 0.8472f, 11.213f }, // the smallest window
        { 1180, 720, 1.0f, 9.5f },       { 1770, 1080, 1.5f, 9.5f },     { 1400, 720, 1.0f, 9.5f },
        { 1180, 900, 1.0f, 9.5f },       { 850, 520, 0.7203f, 12.667f }, // below 0.75 the floor stops growing
    };
    for (const auto& c : cases)
    {
        const float s = vlk::ui::canvasScale (c.width, c.height);
        EXPECT_NEAR (s, c.scale, 1e-4f) << c.width << "x" << c.height;
        EXPECT_NEAR (vlk::ui::textFloorFor (s), c.textFloor, 1e-3f) << c.width << "x" << c.height;
    }
}
