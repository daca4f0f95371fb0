/*
 * Measures, lays out and paints the shortcut rows on a card that covers a parent component. show()
 * builds the sheet once per slot, hands it the rows and forces a layout; resized() then derives
 * the card, the viewport, the key column and the list size from those rows. placeRows() and
 * tokensOf() are used by both layout and painting, so the space reserved matches what is drawn.
 * The order matters: rows first, then resized(), then painting, which only reads the card and the
 * key column width.
 */
#include "shared/toolkit/ShortcutSheet.h"

#include "shared/toolkit/BrandFont.h"
#include "shared/toolkit/Palette.h"

#include <cmath>

namespace trelo4::ui
{
namespace
{
    // resized() carries this height inside its literals 29 (25 + 4) and 101 (25 + 4 + 72), so a
    // new row height has to be carried over there too.
    constexpr int kRowHeight = 25;
    constexpr int kHeadingHeight = 24;
    constexpr int kHeadingGap = 10;
    constexpr int kTokenGap = 4;
    constexpr int kScrollBarThickness = 8;

    juce::Font textFont()
    {
        return brandFont (11.5f, false);
    }
    juce::Font capFont()
    {
        return brandFont (9.5f, true).withExtraKerningFactor (0.08f);
    }

    // Only ASCII lower-case letters count, so "ESC", "F1" and "/" become caps while "Esc" stays
    // text.
    bool isPlainText (const juce::String& token)
    {
        return token.isEmpty() || token == "+" || token.containsAnyOf ("abcdefghijklmnopqrstuvwxyz");
    }

    // A flat key cap: a chip plate with a hairline rim and the key's word centred on it.
    void drawKeyCap (juce::Graphics& g, const juce::String& text, float x, float y, float width)
    {
        g.setColour (glass::chip);
        g.fillRoundedRectangle (x, y + 3.5f, width, 17.0f, 4.0f);
        g.setColour (glass::line);
        // Inset by half the 1 px stroke, so the rim stays within the plate; the clamp keeps a
        // width below 1 from turning negative.
        g.drawRoundedRectangle (x + 0.5f, y + 4.0f, juce::jmax (0.0f, width - 1.0f), 16.0f, 4.0f, 1.0f);
        g.setColour (glass::textMid);
        g.setFont (capFont());
        g.drawText (text, juce::Rectangle<float> (x, y + 3.5f, width, 17.0f), juce::Justification::centred, false);
    }

    // Adds up the same advance the list's paint() makes per token, trailing gap included: widths
    // 40, 7 and 30 give 44 + 11 + 34 = 89.
    float tokenRowWidth (const juce::String& keyLabel)
    {
        float width = 0.0f;
        for (const auto& token : ShortcutSheet::tokensOf (keyLabel))
            width += token.width + (float) kTokenGap;
        return width;
    }
} // namespace

// Splits at every single space: an empty label gives no tokens, and a double space gives an empty
// token of no width that still costs a gap. Each width must be measured in the font the token is
// painted with, or the tokens after it and the key column would be misplaced.
std::vector<ShortcutSheet::Token> ShortcutSheet::tokensOf (const juce::String& keyLabel)
{
    const auto words = juce::StringArray::fromTokens (keyLabel, " ", "");
    std::vector<Token> tokens;
    tokens.reserve ((size_t) words.size());
    for (const auto& word : words)
    {
        Token token { word, ! isPlainText (word), 0.0f };
        token.width = token.cap ? capFont().getStringWidthFloat (word) + 12.0f : textFont().getStringWidthFloat (word);
        tokens.push_back (token);
    }
    return tokens;
}

// Walks down the rows with y as the next free pixel and opens a heading whenever the group differs
// from that of the row just before. Groups A, A, B give a heading at 0 with rows at 24 and 49,
// then a heading at 84 (74 + 10) with its row at 108. A group that returns later gets a second
// heading. Leading rows with an empty group equal the initial previousGroup and get none.
std::vector<ShortcutSheet::RowPlace> ShortcutSheet::placeRows (const std::vector<Row>& rows)
{
    std::vector<RowPlace> places;
    places.reserve (rows.size());
    int y = 0;
    juce::String previousGroup;
    for (const auto& row : rows)
    {
        RowPlace place;
        if (row.group != previousGroup)
        {
            place.headingTop = y == 0 ? 0 : y + kHeadingGap;
            y = place.headingTop + kHeadingHeight;
            previousGroup = row.group;
        }
        place.top = y;
        y += kRowHeight;
        places.push_back (place);
    }
    return places;
}

void ShortcutSheet::ListComponent::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto clip = g.getClipBounds();
    const auto places = placeRows (rows);
    const auto headingFont = brandFont (9.5f, true).withExtraKerningFactor (0.18f);
    const auto descriptionFont = brandFont (13.0f, false);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto& place = places[i];
        // A heading and its first row are skipped or drawn as one block: with the clip ending at
        // 90, a heading at 84 is still painted although its row starts at 108.
        const int blockTop = place.headingTop >= 0 ? place.headingTop : place.top;
        if (blockTop >= clip.getBottom() || place.top + kRowHeight <= clip.getY())
            continue;

        if (place.headingTop >= 0)
        {
            const auto heading = row.group.toUpperCase();
            const auto headingWidth = juce::jmin (width, headingFont.getStringWidthFloat (heading) + 2.0f);
            const auto top = (float) place.headingTop;
            g.setColour (glass::textDim);
            g.setFont (headingFont);
            g.drawText (heading, juce::Rectangle<float> (0.0f, top, headingWidth, (float) kHeadingHeight),
                        juce::Justification::centredLeft, true);

            // The hairline takes what the heading leaves after an 8 px gap: at width 386 and
            // heading width 60 it runs from 68 to 386. A heading as wide as the list leaves no
            // line.
            const auto rest = width - headingWidth;
            const auto gap = juce::jmin (rest, 8.0f);
            if (rest - gap > 1.0f)
            {
                g.setColour (glass::lineSoft);
                g.fillRect (juce::Rectangle<float> (headingWidth + gap, top + 11.5f, rest - gap, 1.0f));
            }
        }

        const auto y = (float) place.top;
        float x = 0.0f;
        for (const auto& token : tokensOf (row.keyLabel))
        {
            if (token.cap)
            {
                drawKeyCap (g, token.text, x, y, token.width);
            }
            else
            {
                g.setColour (glass::textDim);
                g.setFont (textFont());
                g.drawText (token.text, juce::Rectangle<float> (x, y, token.width + 2.0f, (float) kRowHeight),
                            juce::Justification::centredLeft, false);
            }
            x += token.width + (float) kTokenGap;
        }

        // Measured from the shared key column, not from where this row's tokens ended, so all
        // descriptions start at one left edge.
        const auto descriptionX = (float) keyColumnWidth + 14.0f;
        g.setColour (glass::textMid);
        g.setFont (descriptionFont);
        g.drawText (
            row.description,
            juce::Rectangle<float> (descriptionX, y, juce::jmax (0.0f, width - descriptionX), (float) kRowHeight),
            juce::Justification::centredLeft, true);
    }
}

ShortcutSheet::ShortcutSheet() = default;
ShortcutSheet::~ShortcutSheet() = default;

void ShortcutSheet::show (juce::Component& parent, std::unique_ptr<ShortcutSheet>& slot, const ShortcutSet& set)
{
    if (slot == nullptr)
    {
        auto sheet = std::make_unique<ShortcutSheet>();
        sheet->setTitle ("Keyboard shortcuts");
        sheet->setDescription ("The plugin's shortcut and gesture guide");
        sheet->setWantsKeyboardFocus (true);
        sheet->setTooltip (juce::String::fromUTF8 ("KEYBOARD SHORTCUTS \xE2\x80\x94"
                                                   " gesture and key guide; Esc or click outside closes"));

        auto& viewport = sheet->viewport;
        sheet->addAndMakeVisible (viewport);
        viewport.setViewedComponent (&sheet->list, false);
        viewport.setScrollBarsShown (true, false);
        viewport.setScrollBarThickness (kScrollBarThickness);
        auto& bar = viewport.getVerticalScrollBar();
        bar.setColour (juce::ScrollBar::thumbColourId, glass::textFaint);
        bar.setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
        bar.setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);

        // Added hidden, because it has neither bounds nor rows yet. The slot owns the sheet; the
        // parent only refers to it.
        slot = std::move (sheet);
        parent.addChildComponent (*slot);
    }

    auto& sheet = *slot;
    sheet.setBounds (parent.getLocalBounds());
    sheet.list.rows = set.rows;
    // setBounds() lays out only when the size changes, and then still with the previous rows, so
    // the new rows need a layout of their own.
    if (sheet.getWidth() > 0)
        sheet.resized();
    sheet.setVisible (true);
    sheet.toFront (true);
    // Comes after setVisible() because a hidden component cannot take the focus, and without it
    // Escape would not reach keyPressed().
    sheet.grabKeyboardFocus();
}

void ShortcutSheet::close()
{
    setVisible (false);
    // A copy, so an owner that destroys the sheet from its callback does not pull the
    // running function out from under itself.
    if (auto callback = onClose)
        callback();
}

void ShortcutSheet::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the viewport and the list go to those children, so a press inside the card that
    // arrives here hit its margins, title or footer. Nothing may touch the sheet after close(), as
    // onClose may have destroyed it.
    if (! card.toFloat().contains (e.position))
        close();
}

bool ShortcutSheet::keyPressed (const juce::KeyPress& key)
{
    // Escape with a modifier held is left unhandled, so it passes on to the parent.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || key.getModifiers().isAnyModifierKeyDown())
        return false;
    close();
    return true;
}

void ShortcutSheet::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

void ShortcutSheet::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const auto places = placeRows (list.rows);
    // 101 is the last row's 25 px, 4 px of slack and the 72 px outside the viewport. A card of
    // that height makes the viewport exactly as tall as the list, so nothing scrolls.
    const int contentHeight = places.empty() ? 76 : places.back().top + 101;

    // A sheet 500 wide gives a card of 440 at x = 30, a viewport of 396 and a list of 386.
    const int m = juce::jlimit (340, 680, w);
    const int cardWidth = m - 60;
    // The card grows with its content up to 80% of the sheet, but is never below 97: a height of
    // 600 allows 480, a height of 100 still gives 97.
    const int cardHeight = juce::jmax (97, juce::jmin ((int) (h * 0.8), contentHeight));
    card = { (w - cardWidth) / 2, (h - cardHeight) / 2, cardWidth, cardHeight };

    viewport.setBounds (card.getX() + 22, card.getY() + 40, juce::jmax (0, m - 104), cardHeight - 72);

    float widest = 0.0f;
    for (const auto& row : list.rows)
        widest = juce::jmax (widest, tokenRowWidth (row.keyLabel));
    list.keyColumnWidth = juce::jlimit (110, 240, (int) std::ceil (widest));

    // The list's position is the viewport's scroll offset, so it is kept. The scroll bar's width
    // is set aside whether or not the bar shows.
    list.setBounds (list.getX(), list.getY(),
                    juce::jmax (52, viewport.getWidth() - viewport.getScrollBarThickness()) - 2,
                    places.empty() ? 4 : places.back().top + 29);
}

void ShortcutSheet::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x8C));

    const auto box = card.toFloat();
    juce::Path path;
    path.addRoundedRectangle (box, 10.0f);

    // Drawn before the card, whose fill then covers the part of the shadow beneath it.
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x80), 22, { 0, 8 }).drawForPath (g, path);

    g.setGradientFill (
        juce::ColourGradient (glass::bar.brighter (0.05f).withAlpha ((juce::uint8) 0xFB), box.getCentreX(), box.getY(),
                              glass::glassBg.withAlpha ((juce::uint8) 0xFB), box.getCentreX(), box.getBottom(), false));
    g.fillPath (path);

    g.setColour (glass::textHi.withAlpha ((juce::uint8) 0x0E));
    g.fillRect (juce::Rectangle<float> (box.getX() + 6.0f, box.getY() + 0.8f, box.getWidth() - 12.0f, 1.0f));

    g.setColour (glass::line);
    g.strokePath (path, juce::PathStrokeType (1.0f));

    const int textWidth = juce::jmax (0, card.getWidth() - 44);
    g.setColour (glass::textDim);
    g.setFont (brandFont (11.0f, true).withExtraKerningFactor (0.22f));
    g.drawText ("KEYBOARD SHORTCUTS",
                juce::Rectangle<int> (card.getX() + 22, card.getY() + 14, textWidth,
                                      juce::jlimit (14, 40, card.getHeight()) - 14),
                juce::Justification::centredLeft, true);

    // This strip begins 32 px above the card's bottom, just where the viewport ends (40 + height -
    // 72), and leaves 14 px free below the text.
    const int footer = juce::jmin (card.getHeight(), 32);
    g.setColour (glass::textFaint);
    g.setFont (brandFont (9.5f, true).withExtraKerningFactor (0.1f));
    g.drawText (
        "ESC OR CLICK OUTSIDE TO CLOSE",
        juce::Rectangle<int> (card.getX() + 22, card.getBottom() - footer, textWidth, juce::jmax (0, footer - 14)),
        juce::Justification::centredLeft, true);
}
} // namespace trelo4::ui
