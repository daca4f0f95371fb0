/*
 * Sizes, places and paints the tooltip box. The framework first asks for bounds: the text is laid
 * out at a fixed wrap width, padding is added, and the box is set beside the mouse inside the
 * parent. It then asks for a painting at that size, and the same text is laid out again in the
 * width left between the paddings. Nothing is kept between the two calls, so both must go through
 * one layout function and the same padding constants.
 */
#include "GlassTooltipLookAndFeel.h"

#include "BrandFont.h"
#include "LineBreaking.h"
#include "Palette.h"

#include <cmath>

namespace trelo4::ui
{
namespace
{
    constexpr float kWrapWidth = 316.0f;
    constexpr int kPadX = 24; // 12 on each side
    constexpr int kPadY = 18; // 9 above, 9 below
    constexpr float kCorner = 7.0f;
    constexpr int kLongestTitle = 47;
} // namespace

juce::TextLayout detail::makeTooltipLayout (const juce::String& tipText, float maxWidth)
{
    const auto text = keepUnitsWithNumbers (tipText);
    const auto separator = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    const auto titleEnd = text.indexOf (separator); // in characters, not bytes

    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (0.0f);

    const auto regular = brandFont (13.0f, false);
    // A text without a separator gives -1 and one that opens with it gives 0; both stay plain, as
    // does a title of 48 characters or more.
    if (titleEnd >= 1 && titleEnd <= kLongestTitle)
    {
        s.append (text.substring (0, titleEnd), brandFont (13.0f, true), glass::textHi);
        s.append (text.substring (titleEnd), regular, glass::textMid);
    }
    else
    {
        s.append (text, regular, glass::textMid);
    }

    juce::TextLayout layout;
    layout.createLayout (s, maxWidth);
    return layout;
}

juce::Rectangle<int> GlassTooltipLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> mouse,
                                                                juce::Rectangle<int> parent)
{
    const auto layout = detail::makeTooltipLayout (tipText, kWrapWidth);
    // Rounded up so that no fraction of the text is lost: a layout of 200.3 by 15.2 gives a box of
    // 201 + 24 = 225 by 16 + 18 = 34.
    auto w = (int) std::ceil (layout.getWidth()) + kPadX;
    auto h = (int) std::ceil (layout.getHeight()) + kPadY;

    // Away from the parent's centre, so the box stays on the side with room; decided on the
    // unclamped size.
    auto x = mouse.x > parent.getCentreX() ? mouse.x - w - 12 : mouse.x + 18;
    auto y = mouse.y > parent.getCentreY() ? mouse.y - h - 8 : mouse.y + 22;

    w = juce::jmin (w, parent.getWidth());
    h = juce::jmin (h, parent.getHeight());
    // The parent's left and top edges win over the far ones. In a parent from 0 to 600, a box 340
    // wide for a mouse at 290 would start at 308 and end at 648, so it moves back to 260.
    x = x < parent.getX() ? parent.getX() : juce::jmin (x, parent.getX() + juce::jmax (0, parent.getWidth() - w));
    y = y < parent.getY() ? parent.getY() : juce::jmin (y, parent.getY() + juce::jmax (0, parent.getHeight() - h));
    return { x, y, w, h };
}

void GlassTooltipLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    // One pixel less than the box, with the path starting at half a pixel, keeps the whole 1-pixel
    // outline inside the window.
    const auto fw = (float) juce::jmax (0, width - 1);
    const auto fh = (float) juce::jmax (0, height - 1);

    juce::Path body;
    body.addRoundedRectangle (0.5f, 0.5f, fw, fh, kCorner);

    const auto midX = fw / 2.0f + 0.5f;
    g.setGradientFill (juce::ColourGradient (glass::bar.brighter (0.05f).withAlpha ((juce::uint8) 0xFB), midX, 0.5f,
                                             glass::glassBg.withAlpha ((juce::uint8) 0xFB), midX, fh + 0.5f, false));
    g.fillPath (body);

    {
        // Keeps the light line inside the rounded corners. The clip must be gone before the
        // outline is stroked, or the outer half of the stroke would be cut off.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (body);
        g.setColour (glass::textHi.withAlpha ((juce::uint8) 0x0E));
        g.fillRect (juce::Rectangle<float> (4.7f, 1.3f, fw - 8.4f, 1.0f));
    }

    g.setColour (glass::line);
    g.strokePath (body, juce::PathStrokeType (1.0f));

    // The text gets the whole width the box was measured for (width - 24, the measured width
    // rounded up): one pixel less would wrap the widest line again, below the box.
    const auto textW = (float) juce::jmax (0, width - kPadX);
    const auto textH = juce::jmax (0.0f, fh - (float) kPadY);
    detail::makeTooltipLayout (text, textW).draw (g, { 12.5f, 9.5f, textW, textH });
}
} // namespace trelo4::ui
