/*
 * Checks the shortcut sheet from its pure layout helpers up to its pixels and mouse handling.
 * tokensOf splits a label into plates and plain words, and placeRows gives headings and rows their
 * heights; the later tests use both to predict sizes and pixel positions. show creates the sheet
 * in the owner's slot on the first call and refreshes the same object afterwards. Closing only
 * hides it. The exact rectangles all follow from a few fixed measures, so changing one spacing
 * value in the sheet moves many expected numbers here.
 */
#include "shared/toolkit/ShortcutSheet.h"
#include "shared/toolkit/Palette.h"

#include "Pixels.h"
#include "PrivateKeyboardFocus.h"
#include "WidgetHarness.h"

#include <gtest/gtest.h>

namespace
{
using trelo4::ui::ShortcutSet;
using trelo4::ui::ShortcutSheet;
using widgets::click;

// A stand-in for an editor: a panel colour under the sheet so the dimming shows.
struct Panel : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (kColour);
        g.setColour (juce::Colour (0xFF5A7FA0));
        // The block starts a sixth of the width and a fifth of the height in, at (196, 144) for
        // 1180 x 720, so the corner pixel read by the drawing test is plain kColour.
        g.fillRect (getLocalBounds().reduced (getWidth() / 6, getHeight() / 5));
    }
    static inline const juce::Colour kColour { 0xFF3C444E };
};

// Rows like a product's: gesture hints, single keys and a second group of hints.
ShortcutSet productLikeSet()
{
    // Fifteen rows in three groups: 7, 6 and 2. The last row's top is 442, so the card wants 442 +
    // 101 = 543 pixels: it fits a parent 720 high, but scrolls in one 610 high, where 80 % is 488.
    ShortcutSet set;
    set.group = "CONTROLS";
    for (const char* label :
         { "Drag", "SHIFT + drag", "Wheel", "SHIFT + wheel", "Double-click", "CTRL + click", "ARROWS" })
        set.add ({}, label, juce::String ("What ") + label + " does", nullptr);
    set.group = "PLUG-IN";
    set.add (juce::KeyPress ('v', {}, 'v'), "Switch PLAY / DESIGN", [] {});
    set.add (juce::KeyPress ('b', {}, 'b'), "Toggle BYPASS", [] {});
    set.add ({}, "1 to 8", "Select a station; from Play it opens Design", nullptr);
    set.add (juce::KeyPress ('[', {}, '['), "Previous preset", [] {});
    set.add ({}, "?", "Open this shortcut sheet", nullptr);
    set.add ({}, "ESC", "Close the sheet", nullptr);
    set.group = "GESTURES";
    set.add ({}, "Drop a file on the dock", "Load it as the reference", nullptr);
    set.add ({}, "Click the REF card", juce::String::fromUTF8 ("Collapse or expand \xE2\x80\x94 the reasoning"),
             nullptr);
    return set;
}

// All rows share one group, so there is a single heading and row i has its top at 24 + 25 * i.
ShortcutSet manyRows (int count)
{
    ShortcutSet set;
    set.group = "KEYS";
    for (int i = 0; i < count; ++i)
        set.add ({}, "CTRL " + juce::String (i), "Row " + juce::String (i), nullptr);
    return set;
}

class ShortcutSheetTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    widgets::PrivateKeyboardFocus privateFocus;
    Panel parent;
    // Declared after parent, so the sheet is destroyed first, while the component it sits in still
    // exists.
    std::unique_ptr<ShortcutSheet> slot;
};

} // namespace

TEST (ShortcutSheetTokens, CapsAreWordsWithoutLowerCaseLetters)
{
    struct Case
    {
        const char* label;
        std::vector<std::pair<const char*, bool>> tokens; // text, is a cap
    };
    // Labels are split at each single space, so two spaces in a row leave an empty token between
    // them, while an empty label has no tokens at all. Digits and "?" count as caps; "+" has no
    // lower case letter either but stays plain text.
    const Case cases[] = {
        { "CTRL + click", { { "CTRL", true }, { "+", false }, { "click", false } } },
        { "1 to 8", { { "1", true }, { "to", false }, { "8", true } } },
        { "ARROWS", { { "ARROWS", true } } },
        { "ESC", { { "ESC", true } } },
        { "?", { { "?", true } } },
        { "Double-click", { { "Double-click", false } } },
        { "Click the REF card", { { "Click", false }, { "the", false }, { "REF", true }, { "card", false } } },
        { "A  B", { { "A", true }, { "", false }, { "B", true } } },
        { "", {} },
    };
    for (const auto& c : cases)
    {
        const auto tokens = ShortcutSheet::tokensOf (c.label);
        ASSERT_EQ (tokens.size(), c.tokens.size()) << c.label;
        for (size_t i = 0; i < tokens.size(); ++i)
        {
            EXPECT_EQ (tokens[i].text, juce::String (c.tokens[i].first)) << c.label;
            EXPECT_EQ (tokens[i].cap, c.tokens[i].second) << c.label << " token " << i;
            // A cap is its word plus 6 pixels of plate on each side; an empty word takes no room.
            if (tokens[i].cap)
            {
                EXPECT_GT (tokens[i].width, 12.0f) << c.label;
            }
            else if (tokens[i].text.isEmpty())
            {
                EXPECT_EQ (tokens[i].width, 0.0f) << c.label;
            }
        }
    }
}

TEST (ShortcutSheetTokens, GroupsStartHeadingsTenPixelsBelowThePreviousRow)
{
    std::vector<ShortcutSet::Row> rows (5);
    rows[0].group = "";  // same as "no previous group": no heading
    rows[1].group = "A"; // heading
    rows[2].group = "A";
    rows[3].group = "B"; // heading
    rows[4].group = "";  // back to empty: a heading too

    const auto places = ShortcutSheet::placeRows (rows);
    // A heading top of -1 means no heading. A row takes 25 pixels, a heading 24, and the gap
    // before a later heading is 10. Row 1's heading is thus at 0 + 25 + 10 = 35 and the row itself
    // at 35 + 24 = 59; row 2 follows at 84, and row 3's heading at 84 + 35 = 119.
    const std::pair<int, int> expected[] = { { -1, 0 }, { 35, 59 }, { -1, 84 }, { 119, 143 }, { 178, 202 } };
    ASSERT_EQ (places.size(), 5u);
    for (size_t i = 0; i < places.size(); ++i)
    {
        EXPECT_EQ (places[i].headingTop, expected[i].first) << i;
        EXPECT_EQ (places[i].top, expected[i].second) << i;
    }

    // With the ungrouped row gone, the first row opens group "A", and the 10 pixel gap is left out
    // because nothing stands above it.
    rows.erase (rows.begin());
    EXPECT_EQ (ShortcutSheet::placeRows (rows).front().headingTop, 0); // the first heading sits at 0
    EXPECT_EQ (ShortcutSheet::placeRows (rows).front().top, 24);
}

TEST_F (ShortcutSheetTest, WithoutRowsTheCardHoldsTitleAndFooterOnly)
{
    parent.setSize (1180, 720);
    ShortcutSheet::show (parent, slot, ShortcutSet {});
    ASSERT_NE (slot, nullptr);
    auto& sheet = *slot;
    EXPECT_EQ (sheet.getBounds(), parent.getLocalBounds());
    // Centred with the half pixel dropped: (1180 - 620) / 2 = 280 and (720 - 97) / 2 = 311. The 97
    // is 72 pixels for title and footer plus 25 of viewport.
    EXPECT_EQ (sheet.card, juce::Rectangle<int> (280, 311, 620, 97));
    // The viewport is inset by 22 pixels on both sides, 40 at the top and 32 at the bottom.
    EXPECT_EQ (sheet.viewport.getBounds(), juce::Rectangle<int> (302, 351, 576, 25));
    EXPECT_EQ (sheet.list.getHeight(), 4);
    EXPECT_EQ (sheet.list.getWidth(), 566);
    // With no label to measure, the key column falls back to its lower limit.
    EXPECT_EQ (sheet.list.keyColumnWidth, 110);
    EXPECT_FALSE (sheet.viewport.getVerticalScrollBar().isVisible());
}

TEST_F (ShortcutSheetTest, ManyRowsStopTheCardAt80PercentAndScroll)
{
    parent.setSize (1180, 720);
    ShortcutSheet::show (parent, slot, manyRows (60));
    auto& sheet = *slot;
    // 60 rows under one heading: the last row's top is 24 + 59 * 25.
    EXPECT_EQ (sheet.card, juce::Rectangle<int> (280, 72, 620, 576));
    // The same 72 pixels for title and footer as in the empty card; only the viewport gives way
    // when the height is capped.
    EXPECT_EQ (sheet.viewport.getHeight(), 576 - 72);
    EXPECT_EQ (sheet.list.getHeight(), 24 + 59 * 25 + 29);
    EXPECT_TRUE (sheet.viewport.getVerticalScrollBar().isVisible());
    EXPECT_FALSE (sheet.viewport.getHorizontalScrollBar().isVisible());
    // The list leaves room for the 8 pixel bar and 2 more, so the vertical bar never causes a
    // horizontal one.
    EXPECT_EQ (sheet.list.getWidth(), 576 - 8 - 2);

    // The list is 1528 pixels high and 504 of them show, so the furthest position is 1024 and 1000
    // is reached without being clamped.
    sheet.viewport.setViewPosition (0, 1000);
    EXPECT_EQ (sheet.viewport.getViewPositionY(), 1000);

    // A handful of rows: the card fits its content (last top + 101).
    ShortcutSheet::show (parent, slot, manyRows (3));
    // The 101 here and the 29 in the list's height differ by those 72 pixels, so the viewport is
    // exactly as high as the list and nothing scrolls.
    EXPECT_EQ (sheet.card.getHeight(), 24 + 2 * 25 + 101);
    EXPECT_EQ (sheet.list.getHeight(), 24 + 2 * 25 + 29);
}

TEST_F (ShortcutSheetTest, CardWidthFollowsTheParentBetween280And620)
{
    const auto set = productLikeSet();
    struct Case
    {
        int width, cardWidth, cardX, viewportWidth;
    };
    // The card is the parent's width less 60, held within the limits: 500 gives 440, 339 gives 279
    // and so 280, 1000 gives 940 and so 620. Below the lower limit the card is wider than a narrow
    // parent and starts at a negative x, (200 - 280) / 2 = -40. The viewport is 44 narrower than
    // the card.
    for (const auto& c : { Case { 200, 280, -40, 236 }, Case { 339, 280, 29, 236 }, Case { 500, 440, 30, 396 },
                           Case { 1000, 620, 190, 576 }, Case { 1600, 620, 490, 576 } })
    {
        parent.setSize (c.width, 610);
        ShortcutSheet::show (parent, slot, set);
        EXPECT_EQ (slot->card.getWidth(), c.cardWidth) << c.width;
        EXPECT_EQ (slot->card.getX(), c.cardX) << c.width;
        EXPECT_EQ (slot->viewport.getWidth(), c.viewportWidth) << c.width;
    }

    // A parent too short for even the empty card: the card keeps its 97 pixels, centred.
    parent.setSize (600, 60);
    ShortcutSheet::show (parent, slot, ShortcutSet {});
    // 80 % of 60 would be 48, so the minimum height wins over the cap, and the card overhangs the
    // parent above and below.
    EXPECT_EQ (slot->card, juce::Rectangle<int> (30, -18, 540, 97));
}

TEST_F (ShortcutSheetTest, TheKeyColumnFitsTheWidestLabelWithin110To240)
{
    parent.setSize (1180, 720);
    auto set = productLikeSet();
    ShortcutSheet::show (parent, slot, set);
    // This reference stays valid across the second show below, because show reuses the sheet
    // already in the slot.
    auto& list = slot->list;

    // Measures the labels as the list does: each token's width plus 4 pixels, the last token
    // included.
    float widest = 0.0f;
    for (const auto& row : set.rows)
    {
        float width = 0.0f;
        for (const auto& token : ShortcutSheet::tokensOf (row.keyLabel))
            width += token.width + 4.0f;
        widest = juce::jmax (widest, width);
    }
    // These two guards make sure neither limit applies; otherwise the comparison with the measured
    // width would say nothing about the measuring.
    ASSERT_GT (widest, 110.0f);
    ASSERT_LT (widest, 240.0f);
    EXPECT_EQ (list.keyColumnWidth, (int) std::ceil (widest));

    // Nine more words push the column past its upper limit, so it stops at 240 however long the
    // label is.
    set.add ({}, "CTRL ALT SHIFT DELETE and then CTRL ALT SHIFT ENTER", "Too long a label", nullptr);
    ShortcutSheet::show (parent, slot, set);
    EXPECT_EQ (list.keyColumnWidth, 240);
}

TEST_F (ShortcutSheetTest, ShowCreatesOnceRefreshesRowsAndFollowsTheParent)
{
    parent.setSize (1180, 720);
    auto set = manyRows (2);
    ShortcutSheet::show (parent, slot, set);
    auto* first = slot.get();
    EXPECT_EQ (parent.getNumChildComponents(), 1);
    EXPECT_EQ (first->getTitle(), "Keyboard shortcuts");
    EXPECT_EQ (first->getDescription(), "The plugin's shortcut and gesture guide");
    EXPECT_EQ (first->getTooltip().toStdString(),
               "KEYBOARD SHORTCUTS \xE2\x80\x94 gesture and key guide; Esc or click outside closes");
    EXPECT_TRUE (first->getWantsKeyboardFocus());
    EXPECT_EQ (first->viewport.getViewedComponent(), &first->list);
    EXPECT_EQ (first->viewport.getScrollBarThickness(), 8);
    EXPECT_EQ (first->viewport.getVerticalScrollBar().findColour (juce::ScrollBar::thumbColourId),
               trelo4::glass::textFaint);

    // Closing hides the sheet but leaves it in the slot and in the parent, so the next show must
    // bring back this same object with the new rows.
    first->close();
    // The group is still "KEYS", so the third row adds no heading and only 25 pixels.
    set.add ({}, "ESC", "Close", nullptr);
    ShortcutSheet::show (parent, slot, set);
    EXPECT_EQ (slot.get(), first);
    EXPECT_EQ (parent.getNumChildComponents(), 1);
    EXPECT_TRUE (first->isVisible());
    EXPECT_EQ (first->list.rows.size(), 3u);
    EXPECT_EQ (first->list.getHeight(), 24 + 2 * 25 + 29);

    // No show call follows: the sheet has to notice the parent's new size by itself and lay its
    // card out again.
    parent.setSize (1000, 610);
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (0, 0, 1000, 610));
    EXPECT_EQ (first->card.getY(), (610 - first->card.getHeight()) / 2);

    slot.reset(); // the owner's teardown while shown
    EXPECT_EQ (parent.getNumChildComponents(), 0);
}

TEST_F (ShortcutSheetTest, EscapeWithoutModifiersIsTheOnlyKeyItTakes)
{
    parent.setSize (1180, 720);
    ShortcutSheet::show (parent, slot, productLikeSet());
    auto& sheet = *slot;
    int closes = 0;
    sheet.onClose = [&closes] { ++closes; };

    // Returning false leaves a key unconsumed, so it can travel on to other handlers while the
    // sheet is open.
    EXPECT_FALSE (sheet.keyPressed (juce::KeyPress ('b', {}, 'b')));
    EXPECT_FALSE (sheet.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (
        sheet.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (sheet.isVisible());
    EXPECT_EQ (closes, 0);

    // A plain Escape is consumed, hides the sheet and calls onClose once.
    EXPECT_TRUE (sheet.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (sheet.isVisible());
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (slot.get(), &sheet); // kept for the next opening
}

float brightness (juce::Colour c)
{
    return c.getPerceivedBrightness();
}

// Compares red, green and blue separately, each within the tolerance; alpha is ignored.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// The area is clipped to the image first. An area that is empty or wholly outside gives 0, which
// passes an upper limit and fails a lower one.
float brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    float most = 0.0f;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            most = juce::jmax (most, brightness (image.getPixelAt (x, y)));
    return most;
}

TEST_F (ShortcutSheetTest, DrawsTheCardCapsAndTextsOverTheDimmedParent)
{
    const auto set = productLikeSet();
    for (const auto size : { juce::Point<int> (1180, 720), juce::Point<int> (1000, 610) })
    {
        const auto name = juce::String (size.x) + "x" + juce::String (size.y);
        parent.setSize (size.x, size.y);
        ShortcutSheet::show (parent, slot, set);
        auto& sheet = *slot;
        // Taken at scale 1, and the sheet covers the parent from (0, 0), so sheet coordinates
        // serve directly as image pixels.
        const auto image = parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f);

        ASSERT_TRUE (vlk::test::writePng (image, vlk::test::pictureFile ("shortcut-sheet-" + name + ".png")));

        // The cover: the panel under black at 0x8C, away from the card's shadow.
        const auto dimmed = Panel::kColour.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0x8C));
        // 0x8C is about 55 % black, so the panel's red of 60 comes out near 27; the tolerance of 1
        // allows for rounding.
        EXPECT_TRUE (near (image.getPixelAt (3, 3), dimmed, 1)) << name << image.getPixelAt (3, 3).toString();

        // The card body follows its vertical gradient (nearly opaque, so the cover barely shows).
        const auto card = sheet.card;
        const juce::ColourGradient body (trelo4::glass::bar.brighter (0.05f), 0.0f, (float) card.getY(),
                                         trelo4::glass::glassBg, 0.0f, (float) card.getBottom(), false);
        // The column 10 pixels inside the card lies left of the texts, which start at 22, so only
        // the body's own colour is read at these heights.
        for (const int y : { card.getY() + 30, card.getCentreY(), card.getBottom() - 40 })
        {
            // The gradient takes a position from 0 to 1; adding 0.5 reads it at the pixel's
            // centre.
            const auto expected = body.getColourAtPosition ((y + 0.5 - card.getY()) / card.getHeight());
            EXPECT_TRUE (near (image.getPixelAt (card.getX() + 10, y), expected, 3))
                << name << " y " << y << " " << image.getPixelAt (card.getX() + 10, y).toString();
        }

        // Title and footer are written inside the card.
        EXPECT_GT (brightestIn (image, { card.getX() + 22, card.getY() + 14, 200, 26 }), 0.35f) << name;
        EXPECT_GT (brightestIn (image, { card.getX() + 22, card.getBottom() - 32, 200, 18 }), 0.2f) << name;

        // Rows: a cap is a chip plate, a text token is not; the gap before the description column
        // is empty, and each description is written after it.
        const auto list = sheet.getLocalArea (&sheet.list, sheet.list.getLocalBounds());
        const auto places = ShortcutSheet::placeRows (set.rows);
        const int column = sheet.list.keyColumnWidth;
        int rowsSeen = 0;
        for (size_t i = 0; i < set.rows.size(); ++i)
        {
            const int top = list.getY() + places[i].top;
            // Rows cut off by the viewport are not drawn in full, so the loop stops there. At 610
            // the viewport is 488 - 72 = 416 high: the thirteenth row ends at 358 + 25 = 383,
            // while the next starts at 417.
            if (top + 25 > sheet.viewport.getBottom())
                break;
            ++rowsSeen;
            float x = (float) list.getX();
            for (const auto& token : ShortcutSheet::tokensOf (set.rows[i].keyLabel))
            {
                // Read halfway across the token but only 5 pixels below the row's top, where a cap
                // shows its plate rather than its letters.
                const auto pixel = image.getPixelAt ((int) (x + token.width / 2), top + 5);
                if (token.cap)
                    EXPECT_TRUE (near (pixel, trelo4::glass::chip, 1)) << name << " " << token.text;
                else
                    EXPECT_LT (brightness (pixel), 0.12f) << name << " " << token.text;
                x += token.width + 4.0f;
            }
            // From the end of the last token to 12 pixels past the key column, which is just short
            // of the description. The 21 pixels of height leave out 2 at the top and 2 at the
            // bottom of the row.
            EXPECT_LT (brightestIn (image, { (int) std::ceil (x), top + 2,
                                             list.getX() + column + 12 - (int) std::ceil (x), 21 }),
                       0.12f)
                << name << " row " << i;
            EXPECT_GT (brightestIn (image, { list.getX() + column + 14, top + 2, 120, 21 }), 0.4f)
                << name << " row " << i;
        }
        // Keeps the loop from passing after only a few rows: 13 fit in the smaller size and all 15
        // in the larger.
        EXPECT_GE (rowsSeen, 13) << name;
    }
}

// Needs a display: scripts/with-display.sh gives one.
TEST_F (ShortcutSheetTest, OnlyAClickOnTheDimmedAreaClosesIt)
{
    parent.setSize (1000, 610);
    // Keyboard focus needs a real window, so the parent goes on the desktop and is made visible
    // before show, which takes the focus.
    parent.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    parent.setVisible (true);
    ShortcutSheet::show (parent, slot, manyRows (60));
    auto& sheet = *slot;
    EXPECT_TRUE (sheet.hasKeyboardFocus (false));
    int closes = 0;
    sheet.onClose = [&closes] { ++closes; };

    const auto card = sheet.card.toFloat();
    auto& bar = sheet.viewport.getVerticalScrollBar();
    // One of the points below lies on the bar. The list is 1528 pixels high against 416 visible,
    // so the thumb covers little more than a quarter of the bar and, starting at the top, leaves
    // the bar's middle free for a paging click.
    ASSERT_TRUE (bar.isVisible());
    const auto onBar = sheet.getLocalPoint (&bar, bar.getLocalBounds().getCentre()).toFloat();

    // The card's middle, its top left corner, its footer and the scroll bar: none of them may
    // close the sheet.
    for (const auto where : { card.getCentre(), card.getTopLeft() + juce::Point<float> (12.0f, 12.0f),
                              card.getBottomLeft() + juce::Point<float> (30.0f, -8.0f), onBar })
    {
        click (parent, where);
        EXPECT_TRUE (sheet.isVisible()) << where.toString();
    }
    EXPECT_EQ (closes, 0);
    EXPECT_GT (bar.getCurrentRangeStart(), 0.0); // the bar took its click: it paged down

    // Only 5 pixels left of the card, so the card's own edge is the border, and its shadow already
    // counts as outside.
    click (parent, { card.getX() - 5.0f, card.getCentreY() });
    EXPECT_FALSE (sheet.isVisible());
    EXPECT_EQ (closes, 1);

    // The reopened sheet is the same object and still has its onClose, so the second close raises
    // the same counter to 2.
    ShortcutSheet::show (parent, slot, manyRows (60));
    click (parent, { 3.0f, 3.0f });
    EXPECT_FALSE (sheet.isVisible());
    EXPECT_EQ (closes, 2);
    parent.removeFromDesktop();
}
