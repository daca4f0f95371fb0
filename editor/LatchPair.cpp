/*
 * Paints two recessed cells and turns clicks and key presses into a position, 0 or 1. A press arms
 * one cell, a drag off it disarms it, and a release on the same cell calls choose, which the keys
 * reach directly. The shown position is asked of the getter on each paint rather than stored. The
 * setter may delete the latch, so callers touch no member after choose.
 */
#include "LatchPair.h"

#include "Engraving.h"
#include "PanelPalette.h"
#include "WidgetCommon.h"

namespace vlk::hw
{
LatchPair::LatchPair (juce::String left, juce::String right, std::function<int()> getter,
                      std::function<void (int)> setter)
    : leftLabel (std::move (left))
    , rightLabel (std::move (right))
    , getChoice (std::move (getter))
    , setChoice (std::move (setter))
{
    // Built from the members, because left and right have already been moved from.
    setName (leftLabel + " / " + rightLabel);
    setWantsKeyboardFocus (true);
}

LatchPair::~LatchPair() = default;

void LatchPair::choose (int index)
{
    // The setter can end up deleting this latch; the safe pointer is null then, and the repaint is
    // skipped.
    juce::Component::SafePointer<LatchPair> alive (this);
    if (setChoice)
        setChoice (index);
    if (alive != nullptr)
        repaint();
}

juce::Rectangle<float> LatchPair::cellBounds (int index) const noexcept
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // At width 206, cell 0 covers x 0 to 100 and cell 1 x 103 to 206: the gap comes wholly out of
    // the left cell.
    return index == 0 ? juce::Rectangle<float> (0.0f, 0.0f, w / 2.0f - 3.0f, h)
                      : juce::Rectangle<float> (w / 2.0f, 0.0f, w / 2.0f, h);
}

int LatchPair::cellAt (juce::Point<float> position) const noexcept
{
    if (! getLocalBounds().toFloat().contains (position))
        return -1;
    for (int index : { 0, 1 })
        if (cellBounds (index).contains (position))
            return index;
    return -1;
}

int LatchPair::currentChoice() const
{
    // Without a getter the left side counts as chosen.
    return getChoice ? getChoice() : 0;
}

void LatchPair::mouseExit (const juce::MouseEvent&)
{
    pressedIndex = -1;
}

void LatchPair::mouseDown (const juce::MouseEvent& event)
{
    pressedIndex = -1;
    if (! isEnabled() || ! isPlainPrimaryPress (event))
        return;
    pressedIndex = cellAt (event.position);
    if (pressedIndex >= 0)
        grabKeyboardFocus();
}

void LatchPair::mouseDrag (const juce::MouseEvent& event)
{
    // Leaving the pressed cell, even for the gap, cancels the press for the rest of the gesture.
    if (pressedIndex >= 0 && cellAt (event.position) != pressedIndex)
        pressedIndex = -1;
}

void LatchPair::mouseUp (const juce::MouseEvent& event)
{
    // Disarmed before choose runs, since the latch may be gone when it returns.
    const auto pressed = std::exchange (pressedIndex, -1);
    if (pressed >= 0 && isEnabled() && cellAt (event.position) == pressed)
        choose (pressed);
}

void LatchPair::paint (juce::Graphics& g)
{
    const auto current = currentChoice();
    const auto h = (float) getHeight();

    for (int index : { 0, 1 })
    {
        const auto cell = cellBounds (index);
        const bool lit = current == index;

        // A recess cut into the plate: dark floor, its upper wall in shadow, a faint lit rim at
        // the top and left and a dark one at the bottom and right.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
        g.fillRoundedRectangle (cell, 4.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x80), 0.0f, 0.0f,
                                                 juce::Colours::transparentBlack, 0.0f, 8.0f, false));
        g.fillRoundedRectangle (cell.withHeight (9.0f), 4.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
        g.fillRect (cell.withHeight (1.0f));
        g.fillRect (cell.withWidth (1.0f));
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x50));
        g.fillRect (cell.withTop (h - 1.0f));
        g.fillRect (cell.withLeft (cell.getRight() - 1.0f));

        engraveText (g, index == 0 ? leftLabel : rightLabel, cell, 10.0f, 0.2f, juce::Justification::centred, lit,
                     0.62f);

        if (lit)
        {
            // The focus frame goes round the chosen cell only, so it moves with the choice.
            if (hasKeyboardFocus (false))
            {
                g.setColour (litEngrave);
                g.drawRoundedRectangle (cell.getX() + 1.0f, 1.0f, cell.getWidth() - 2.0f, h - 2.0f, 3.0f, 1.0f);
            }
            g.setColour (litEngrave.withAlpha ((juce::uint8) 0xD9));
            g.fillRect (cell.getX() + 12.0f, h - 3.0f, cell.getWidth() - 24.0f, 1.6f);
        }
    }
}

bool LatchPair::keyPressed (const juce::KeyPress& key)
{
    if (! isEnabled() || key.getModifiers().isAnyModifierKeyDown())
        return false;
    // Return applies 1 - current, so 0 gives 1 and 1 gives 0; this relies on a getter that answers
    // only 0 or 1. The arrows call the setter even when their side is already chosen.
    if (key == juce::KeyPress::rightKey)
        choose (1);
    else if (key == juce::KeyPress::leftKey)
        choose (0);
    else if (key == juce::KeyPress::returnKey)
        choose (1 - currentChoice());
    else
        return false;
    return true;
}

void LatchPair::focusGained (FocusChangeType)
{
    repaint();
}

void LatchPair::focusLost (FocusChangeType)
{
    // Losing focus drops an armed press, so the release that follows does nothing.
    pressedIndex = -1;
    repaint();
}
} // namespace vlk::hw
