/*
 * Places the panel's parts on one fixed canvas and works out how that canvas fits a window. The
 * rectangles are built on the first request and shared by reference afterwards, so painting and
 * control placement read the same numbers. Window size enters through the scale alone.
 */
#include "CanvasLayout.h"

namespace vlk::ui
{
namespace
{
    CanvasLayout computeLayout()
    {
        CanvasLayout l;
        l.header = { 26, 0, 1128, 48 };
        l.modeLatch = { 383, 9, 192, 30 };
        l.viewLatch = { 605, 9, 192, 30 };
        l.presetsButton = { 888, 10, 108, 28 };
        l.optionsButton = { 1006, 12, 26, 24 };

        l.bezel = { 44, 52, 1092, 449 };
        l.screen = l.bezel.reduced (4);
        l.strip = { l.bezel.getX() + 6, l.bezel.getBottom() + 2, l.bezel.getWidth() - 12, 52 };

        // The deck's rows hang off its middle: integer halves truncate, the knob row's centre
        // is worked out in floating point and each y truncated.
        l.deck = { 44, 511, 1092, 177 };
        const int middle = l.deck.getY() + l.deck.getHeight() / 2;
        l.bypassButton = { 66, 569, 96, 22 };
        l.gmButton = { 66, middle + 2, 96, 22 };
        l.dock = { 888, middle - 62, 226, 124 };
        // The deck gives 511 + 88.5 - 10 = 589.5, so the knobs start at y 529 and their wells at
        // 654.
        const float knobCentre = (float) l.deck.getY() + (float) l.deck.getHeight() / 2.0f - 10.0f;
        for (int i = 0; i < kDeckSlots; ++i)
        {
            l.deckSlots[(size_t) i] = { 169 + 118 * i, (int) (knobCentre - 60.0f), 120, 120 };
            l.valueWells[(size_t) i] = { 179 + 118 * i, (int) (knobCentre + 65.0f), 100, 24 };
        }

        l.updateChip = { 44, 694, 92, 20 };
        l.updateNotice = { 0, 0, kCanvasWidth, kCanvasHeight };
        return l;
    }
} // namespace

const CanvasLayout& canvasLayout()
{
    static const CanvasLayout layout = computeLayout();
    return layout;
}

float canvasScale (int width, int height)
{
    return std::min ((float) width / (float) kCanvasWidth, (float) height / (float) kCanvasHeight);
}

float textFloorFor (float scale)
{
    // At scale 0.5 the inner limit holds the result at 9.5 / 0.75, about 12.7; at 2 the outer one
    // gives 9.5 instead of 4.75.
    return std::max (9.5f / std::max (scale, 0.75f), 9.5f);
}
} // namespace vlk::ui
