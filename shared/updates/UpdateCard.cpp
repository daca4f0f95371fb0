/*
 * Lays out and paints the update card from one copied state. The host sets the state, which fills
 * and shows or hides the two update buttons and asks for a repaint; clicks go back through
 * callbacks the host may leave empty. Layout and painting share the same content area and update
 * block, so a change to the offsets in one must be matched in the other.
 */
#include "UpdateCard.h"

#include "shared/toolkit/BrandFont.h"
#include "shared/toolkit/Palette.h"

namespace ostrel::updates
{
namespace
{
    namespace glass = trelo4::glass;

    constexpr float kCorner = 18.0f;
    constexpr int kRowHeight = 28;

    // The kerning is a share of the font height: 0.2 at height 9.5 adds 1.9 units between letters.
    juce::Font font (float height, bool bold, float kerning = 0.0f)
    {
        return trelo4::brandFont (height, bold).withExtraKerningFactor (kerning);
    }

    // A small engraved caption, as the toolkit letters its headings.
    juce::Font captionFont()
    {
        return font (9.5f, true, 0.2f);
    }

    juce::String lastCheckText (juce::int64 lastCheckMs)
    {
        return lastCheckMs > 0 ? juce::Time (lastCheckMs).formatted ("%d %b %Y, %H:%M") : juce::String ("Never");
    }
} // namespace

UpdateCard::UpdateCard (juce::Colour accentColour)
    : accent (accentColour)
{
    // Focus rings in the notice's accent rather than the toolkit's red.
    look.accent = accent;
    look.accentSoft = accent.brighter (0.35f);
    setLookAndFeel (&look);

    close.onClick = [this]
    {
        // Calling an empty std::function throws, so each button does nothing until the host has
        // set its callback.
        if (onClose)
            onClose();
    };
    download.onClick = [this]
    {
        if (onDownload)
            onDownload();
    };
    later.onClick = [this]
    {
        if (onLater)
            onLater();
    };
    addAndMakeVisible (close);
    // Added hidden, unlike Close, so neither update button shows before setState asks for it.
    addChildComponent (download);
    addChildComponent (later);
}

UpdateCard::~UpdateCard()
{
    // look is a member and is destroyed before the Component base, so the component has to let go
    // of it first.
    setLookAndFeel (nullptr);
}

void UpdateCard::setState (const State& newState)
{
    state = newState;
    download.setButtonText ("Download " + state.latest);
    download.setVisible (state.updateVisible);
    later.setVisible (state.updateVisible);
    resized();
    repaint();
}

juce::Rectangle<int> UpdateCard::updateBlock() const
{
    const auto content = contentArea();
    // Anchored to the bottom: in a card 400 high the content runs from 26 to 374, so the block
    // starts at 296.
    return content.withTop (content.getBottom() - kUpdateBlockHeight);
}

void UpdateCard::resized()
{
    // The right edge falls at the width minus 26, in line with the content area's inset.
    close.setBounds (getWidth() - 110, 22, 84, 26);

    const auto block = updateBlock();
    const int half = (block.getWidth() - 10) / 2;
    download.setBounds (block.getX(), block.getY() + 38, half, 30);
    // With a content width of 248, half is 119, so Later is held to 110; with 200 both buttons are
    // 95 wide.
    later.setBounds (download.getRight() + 10, block.getY() + 38, juce::jmin (110, half), 30);
}

void UpdateCard::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (glass::glassBg);
    g.fillRoundedRectangle (bounds, kCorner);
    g.setColour (glass::line);
    // Moved in by half the line's width, so the 1-pixel outline stays inside the card's bounds.
    g.drawRoundedRectangle (bounds.reduced (0.5f), kCorner, 1.0f);

    const auto content = contentArea();
    const int x = content.getX(), width = content.getWidth();

    // The product, level with the Close button.
    g.setColour (glass::textHi);
    g.setFont (font (15.0f, true));
    // The name ends 12 before the Close button, and the width stays at 0 on a card too narrow for
    // both.
    g.drawText (state.productName, x, 22, juce::jmax (0, close.getX() - 12 - x), 26, juce::Justification::centredLeft,
                true);

    g.setColour (glass::line);
    g.fillRect (x, 62, width, 1);

    // What is installed and what the service last named.
    const std::pair<const char*, juce::String> rows[] = {
        { "INSTALLED", state.current },
        { "LATEST", state.latest.isNotEmpty() ? state.latest : juce::String ("Not known yet") },
        { "LAST CHECKED", lastCheckText (state.lastCheckMs) },
    };
    // The rows start at 74, 102 and 130, with a separator above the second and third, and y ends
    // at 158.
    int y = 74;
    for (const auto& [label, value] : rows)
    {
        if (y > 74)
        {
            g.setColour (glass::lineSoft);
            g.fillRect (x, y, width, 1);
        }
        g.setColour (glass::textDim);
        g.setFont (captionFont());
        g.drawText (label, x, y, 120, kRowHeight, juce::Justification::centredLeft, true);
        g.setColour (glass::textMid);
        g.setFont (font (13.0f, false));
        g.drawText (value, x + 124, y, width - 124, kRowHeight, juce::Justification::centredRight, true);
        y += kRowHeight;
    }

    g.setColour (glass::textDim);
    g.setFont (font (12.0f, false));
    // The y given here is the first line's baseline, 28 below the rows, not the top of the text.
    g.drawMultiLineText ("When automatic checks are on, the update service is asked at most once a day while "
                         "this window is open. Only the product, the platform and the installed version are sent.",
                         x, y + 28, width, juce::Justification::left, 4.0f);

    if (! state.updateVisible)
        return;

    const auto block = updateBlock();
    g.setColour (glass::line);
    g.fillRect (x, block.getY() - 14, width, 1);

    g.setColour (accent);
    g.setFont (captionFont());
    g.drawText ("UPDATE AVAILABLE", block.getX(), block.getY(), width, juce::jmin (14, block.getHeight()),
                juce::Justification::topLeft, true);

    g.setColour (glass::textHi);
    g.setFont (font (13.0f, false));
    // The sentence takes 14 to 32 below the block's top, which leaves 6 before the buttons that
    // resized puts at 38.
    g.drawText ("Version " + state.latest + " is available. You have " + state.current + ".", block.getX(),
                block.getY() + 14, width, juce::jmin (18, block.getHeight() - 14), juce::Justification::topLeft, true);
}
} // namespace ostrel::updates
