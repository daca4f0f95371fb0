/*
 * Lays out, places and draws tooltips, then checks the results as style runs, rectangles and
 * pixels. The text tests pass a string to makeTooltipLayout and compare its bold title, its line
 * breaks and its size with the box that getTooltipBounds returns. The placement tests move the
 * mouse and the parent, and check that a real tooltip window lands where the look and feel says.
 * The last test draws boxes into images and samples their corner, body, rim and text.
 */
#include "shared/toolkit/GlassTooltipWindow.h"
#include "shared/toolkit/LineBreaking.h"
#include "shared/toolkit/Palette.h"

#include "Pixels.h"

#include <gtest/gtest.h>

#include <cmath>

using trelo4::ui::GlassTooltipLookAndFeel;
using trelo4::ui::GlassTooltipWindow;
using trelo4::ui::detail::makeTooltipLayout;

namespace
{
const auto kOptionsTip =
    juce::String::fromUTF8 ("OPTIONS \xe2\x80\x94 UI settings; tooltips, reduced effects, keyboard shortcuts");
const auto kDash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

// A stretch of text set in one style, runs of equal style merged across lines.
struct Styled
{
    // Half-open and counted in characters, so { 0, 7 } is the seven letters of "OPTIONS".
    juce::Range<int> chars;
    bool bold;
    juce::uint32 argb;
    float height;
};

// Walks the runs in reading order, so text that wraps over several lines still comes back as one
// entry per style, and the tests need not know where the lines break.
std::vector<Styled> stylesOf (const juce::TextLayout& layout)
{
    std::vector<Styled> out;
    for (auto& line : layout)
        for (auto* run : line.runs)
        {
            const Styled s { run->stringRange, run->font.isBold(), run->colour.getARGB(), run->font.getHeight() };
            // Stretches must touch or overlap to merge: { 7, 30 } and { 30, 60 } of one style
            // become { 7, 60 }, while a gap starts a new entry. Height is not compared, so a
            // merged stretch keeps that of its first run.
            if (! out.empty() && out.back().bold == s.bold && out.back().argb == s.argb &&
                out.back().chars.getEnd() >= s.chars.getStart())
                out.back().chars = out.back().chars.getUnionWith (s.chars);
            else
                out.push_back (s);
        }
    return out;
}

struct GlassTooltipTest : ::testing::Test
{
    // Declared before the look and feel, so JUCE is up before it is built and shuts down after it
    // is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    GlassTooltipLookAndFeel look;
};
} // namespace

TEST_F (GlassTooltipTest, TitleBoldBrightRestRegularMid)
{
    const auto title47 = juce::String::repeatedString ("T", 47);
    // Two bytes per letter: a limit of 47 applied to bytes instead of characters would refuse this
    // title.
    const auto accented47 = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 47); // 94 bytes
    const struct
    {
        const char* what;
        juce::String text;
        int titleLength; // 0: all regular
    } cases[] = {
        { "options", kOptionsTip, 7 },
        { "47-character title", title47 + kDash + "rest", 47 },
        { "title counted in characters", accented47 + kDash + "rest", 47 },
        { "only the first separator", "A" + kDash + "B" + kDash + "C", 1 },
        { "48-character title", juce::String::repeatedString ("T", 48) + kDash + "rest", 0 },
        { "leading separator", kDash + "rest of it", 0 },
        { "no separator", "Plain words only", 0 },
    };
    const auto textHi = trelo4::glass::textHi.getARGB();
    const auto textMid = trelo4::glass::textMid.getARGB();
    for (const auto& c : cases)
    {
        const auto styles = stylesOf (makeTooltipLayout (c.text, 316.0f));
        const auto length = c.text.length();
        std::vector<Styled> expected;
        if (c.titleLength > 0)
            expected.push_back ({ { 0, c.titleLength }, true, textHi, 13.0f });
        // The regular part starts right after the title, so the dash belongs to it: { 0, 7 } is
        // bold and { 7, length } regular for the options tip. With no title it covers the whole
        // text.
        expected.push_back ({ { c.titleLength, length }, false, textMid, 13.0f });

        // Must stop the test on a mismatch, because the loop below indexes both vectors by the
        // same i.
        ASSERT_EQ (styles.size(), expected.size()) << c.what;
        for (size_t i = 0; i < styles.size(); ++i)
        {
            EXPECT_EQ (styles[i].chars, expected[i].chars) << c.what << " run " << i;
            EXPECT_EQ (styles[i].bold, expected[i].bold) << c.what << " run " << i;
            EXPECT_EQ (styles[i].argb, expected[i].argb) << c.what << " run " << i;
            EXPECT_FLOAT_EQ (styles[i].height, expected[i].height) << c.what << " run " << i;
        }
    }
}

TEST_F (GlassTooltipTest, LongTextWrapsAt316AndTheBoxStaysWithin340)
{
    const auto longTip = "MATCH" + kDash +
                         "How far the chain moves toward the reference; 100 % is the full fit, 150 % exaggerates it "
                         "and 0 % leaves your own settings exactly as they are";
    const auto layout = makeTooltipLayout (longTip, 316.0f);
    EXPECT_GE (layout.getNumLines(), 3);
    EXPECT_LE (layout.getWidth(), 316.0f);
    const auto box = look.getTooltipBounds (longTip, { 10, 10 }, { 0, 0, 1180, 720 });
    EXPECT_LE (box.getWidth(), 340);
    // The box adds 12 pixels at each side and 9 above and below. A full line of 316 thus gives 316
    // + 24 = 340, the widest box for text that can wrap.
    EXPECT_EQ (box.getWidth(), (int) std::ceil (layout.getWidth()) + 24);
    EXPECT_EQ (box.getHeight(), (int) std::ceil (layout.getHeight()) + 18);

    // A single word wider than the wrap width makes the box wider.
    const auto word = juce::String::repeatedString ("W", 40);
    // With no space to break at, the word stays whole; 340 follows from wrapping and is not a
    // clamp on the box.
    const auto wide = look.getTooltipBounds (word, { 10, 10 }, { 0, 0, 1180, 720 });
    EXPECT_GT (wide.getWidth(), 340);
}

// A number keeps its unit when the box wraps: at every wrap width from 150 to 316, no line ends
// inside "100 %", "400 ms", "+/-6 st" or "20–400 Hz".
TEST_F (GlassTooltipTest, ANumberKeepsItsUnitWhereTheTextWraps)
{
    // The literal is split after \x93 because a hex escape takes in every hex digit that follows,
    // and would swallow the 400.
    const auto tip = juce::String::fromUTF8 ("SPEED \xe2\x80\x94 retune speed; 100 % is the snap, 0 % rides at 400 ms; "
                                             "+/-100 % is +/-6 st of formant, the cut sits at 20\xe2\x80\x93"
                                             "400 Hz");
    const auto nbsp = juce::String::charToString (0x00a0);
    std::vector<juce::Range<int>> pairs;
    for (const auto* pair : { "100 %", "400 ms", "+/-6 st", "400 Hz" })
    {
        // Replacing a space with a no-break space keeps the length, so the pair's end can be
        // worked out from the bound form.
        const auto bound = juce::String (pair).replace (" ", nbsp);
        const auto layoutText = trelo4::ui::keepUnitsWithNumbers (tip);
        for (int at = layoutText.indexOf (bound); at >= 0; at = layoutText.indexOf (at + 1, bound))
            pairs.push_back ({ at, at + bound.length() });
    }
    // "100 %" occurs twice, once within "+/-100 %", and the other three once each. Without this
    // check, pairs that were not found would let the loop below pass untested.
    ASSERT_EQ (pairs.size(), 5u) << "every pair found, bound";

    // A single width could pass by luck; the sweep shifts the breaks through the text.
    for (int width = 150; width <= 316; ++width)
    {
        const auto layout = makeTooltipLayout (tip, (float) width);
        for (int i = 0; i + 1 < layout.getNumLines(); ++i)
        {
            const int lineEnd = layout.getLine (i).stringRange.getEnd();
            // Both comparisons are strict, so a line may end just before or just after a pair. For
            // a pair at { 10, 15 }, ends 11 to 14 fail.
            for (const auto& pair : pairs)
                EXPECT_FALSE (pair.getStart() < lineEnd && lineEnd < pair.getEnd())
                    << "at " << width << ", a line ends at " << lineEnd << " inside " << pair.getStart();
        }
    }
}

TEST_F (GlassTooltipTest, BoxSitsAwayFromTheParentCentreAndInsideTheParent)
{
    const juce::Rectangle<int> panel { 0, 0, 1180, 720 };
    // Only the size is taken from this call; the expected rectangles below are built from it.
    const auto size = look.getTooltipBounds (kOptionsTip, { 100, 100 }, panel);
    const int w = size.getWidth(), h = size.getHeight();
    // The last two parents are 100 wide or 30 high at the least, and have to be smaller than the
    // box to test the shrinking.
    ASSERT_GT (w, 100);
    ASSERT_GT (h, 30);

    const struct
    {
        const char* what;
        juce::Point<int> mouse;
        juce::Rectangle<int> parent;
        // From the mouse, the box goes 18 right and 22 down in the left and upper halves, or 12
        // left and 8 up, beyond its own size, in the others. It is then pushed inside: mouse x 290
        // gives 308, but the parent ends at 500, so x becomes 500 - w.
        juce::Rectangle<int> expected;
    } cases[] = {
        { "upper left", { 100, 100 }, panel, { 118, 122, w, h } },
        { "upper right", { 1000, 100 }, panel, { 1000 - w - 12, 122, w, h } },
        { "lower left", { 100, 600 }, panel, { 118, 600 - h - 8, w, h } },
        { "lower right", { 1000, 600 }, panel, { 1000 - w - 12, 600 - h - 8, w, h } },
        { "on the centre counts as upper left", { 590, 360 }, panel, { 608, 382, w, h } },
        { "pushed back inside an offset parent", { 290, 190 }, { 100, 50, 400, 300 }, { 500 - w, 212, w, h } },
        { "pushed to the left edge", { 350, 340 }, { 100, 50, 400, 300 }, { 100, 340 - h - 8, w, h } },
        { "parent smaller than the box", { 10, 10 }, { 0, 0, 120, 30 }, { 0, 0, 120, 30 } },
        { "smaller offset parent, lower right", { 115, 75 }, { 20, 40, 100, 40 }, { 20, 40, 100, 40 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (look.getTooltipBounds (kOptionsTip, c.mouse, c.parent), c.expected) << c.what;
}

TEST_F (GlassTooltipTest, WindowIsAChildOfItsParentPlacedByTheGlassLook)
{
    juce::Component panel;
    panel.setBounds (0, 0, 1180, 720);
    GlassTooltipWindow tip (&panel, 700);
    EXPECT_EQ (tip.getParentComponent(), &panel);
    EXPECT_FALSE (tip.isOpaque());
    EXPECT_NE (dynamic_cast<GlassTooltipLookAndFeel*> (&tip.getLookAndFeel()), nullptr);

    // Shown directly, so the test needs no mouse movement and no wait. The point lies in the lower
    // right, where the box opens up and to the left.
    tip.displayTip ({ 1000, 600 }, kOptionsTip);
    EXPECT_EQ (tip.getBounds(), look.getTooltipBounds (kOptionsTip, { 1000, 600 }, panel.getLocalBounds()));
}

// The box drawn over a dark panel, as the user sees it; written to the build folder.
TEST_F (GlassTooltipTest, DrawsAGlassBoxWithTheTextInsideIt)
{
    for (const auto& [name, text] : { std::pair { "tooltip-options.png", kOptionsTip },
                                      std::pair { "tooltip-one-line.png", juce::String ("Two words") } })
    {
        const auto box = look.getTooltipBounds (text, { 100, 100 }, { 0, 0, 1180, 720 });
        juce::Image image (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
        {
            // The block ends the drawing context before the pixels are read.
            juce::Graphics g (image);
            look.drawTooltip (g, text, box.getWidth(), box.getHeight());
        }
        // An enlarged copy for people to look at; the checks below read the unscaled image.
        juce::Image shown (juce::Image::RGB, box.getWidth() * 3, box.getHeight() * 3, true);
        {
            juce::Graphics g (shown);
            g.fillAll (juce::Colour (0xFF1B1F26));
            g.drawImageTransformed (image, juce::AffineTransform::scale (3.0f));
        }
        ASSERT_TRUE (vlk::test::writePng (shown, vlk::test::pictureFile (name)));

        const auto w = image.getWidth(), h = image.getHeight();
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << name << ": rounded corner";
        // The body runs from the bar made brighter (31, 33, 38) at the top to glassBg at the bottom.
        for (const int y : { 4, h / 2, h - 3 })
        {
            // Row 0 gives 0 and the last row 1, so the expected colour follows the gradient at any
            // box height.
            const auto t = (float) y / (float) (h - 1);
            const auto expected = juce::Colour (31, 33, 38).interpolatedWith (trelo4::glass::glassBg, t);
            const auto body = image.getPixelAt (w - 8, y); // in the right margin, clear of text
            EXPECT_NEAR (body.getRed(), expected.getRed(), 2) << name << " row " << y;
            EXPECT_NEAR (body.getBlue(), expected.getBlue(), 2) << name << " row " << y;
            // Compared with a constant, since the expected colour is blended from an opaque one
            // and serves only for red and blue.
            EXPECT_EQ (body.getAlpha(), 0xFB) << name << " row " << y;
        }
        // Halfway down the left edge, away from the rounded corners.
        const auto rim = image.getPixelAt (0, h / 2);
        EXPECT_NEAR (rim.getBlue(), trelo4::glass::line.getBlue(), 4) << name;

        // Text is lit inside the padding and never in the bottom or side margins.
        auto lit = [&] (int x0, int y0, int x1, int y1)
        {
            // The end column and row are excluded, as in the image's own width and height.
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    if (image.getPixelAt (x, y).getGreen() > 120)
                        return true;
            return false;
        };
        EXPECT_TRUE (lit (12, 9, w - 12, h - 9)) << name;
        // Starts one row below the padded area and stops before the rim in row h - 1, so the rim
        // cannot count as text. Row h - 9 is in neither check, which tolerates a glyph edge
        // spilling by one pixel.
        EXPECT_FALSE (lit (1, h - 8, w - 1, h - 1)) << name << ": text below the box's last line";
        EXPECT_FALSE (lit (w - 11, 1, w - 1, h - 1)) << name << ": text in the right margin";
    }
}
