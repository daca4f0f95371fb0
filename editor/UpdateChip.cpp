/*
 * Draws a small pill-shaped button that names a newer version and runs a callback when activated.
 * refresh() turns the checker's state into the text, and the text decides whether the chip is
 * visible, so the owner calls setChecker() first and refresh() whenever that state may have
 * changed. Mouse, keyboard and accessibility presses all end in click(), while the hover and press
 * flags choose between the two looks in paint().
 */
#include "UpdateChip.h"

#include "shared/toolkit/BrandFont.h"
#include "shared/toolkit/GlassPrimitives.h"
#include "shared/toolkit/Palette.h"

namespace vlk::ui
{
UpdateChip::UpdateChip()
{
    setVisible (false);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false); // a click leaves the editor's keys where they were
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void UpdateChip::setChecker (const ostrel::updates::SharedChecker& holder)
{
    // A later call replaces the held checker; the text stays as it was until the next refresh().
    checker.emplace (holder);
}

void UpdateChip::refresh()
{
    juce::String shown;
    // A failed condition leaves the text empty, which hides the chip; so does an update without a
    // version string.
    if (checker && (*checker)->updateAvailable() && ! (*checker)->dismissed())
        if (const auto latest = (*checker)->snapshot().info.latest; latest.isNotEmpty())
            shown = "UPDATE " + latest;

    if (shown == text)
        return;
    text = shown;
    setTitle (text);
    setVisible (text.isNotEmpty());
    repaint();
}

void UpdateChip::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const float r = (h - 1.0f) / 2.0f;
    const float dot = 4.0f * scale, gap = 6.0f * scale;

    // The lettering keeps clear of the rounded ends by half their radius. A wide system font
    // gives up some of the letter spacing first, and only then ends in an ellipsis.
    const float room = w - r;
    auto font = trelo4::brandFont (9.5f * scale, true).withExtraKerningFactor (0.14f);
    float textWidth = font.getStringWidthFloat (text);
    if (const float over = dot + gap + textWidth - room; over > 0.0f && text.isNotEmpty())
    {
        // Extra kerning is a fraction of the font height added per character, so the overshoot
        // divided by height times length is the factor to give up. At height 10, with 12
        // characters and 6 px over, that is 0.05, leaving 0.09.
        const float kerning = juce::jmax (0.0f, 0.14f - over / (font.getHeight() * (float) text.length()));
        font = font.withExtraKerningFactor (kerning);
        textWidth = juce::jmin (font.getStringWidthFloat (text), room - dot - gap);
    }
    g.setFont (font);

    if (hovered || pressed)
    {
        trelo4::glass::drawWetPill (g, { 1.1f, 1.1f, w - 2.2f, h - 2.2f }, accent, accent.brighter (0.35f), r, pressed);
        g.setColour (trelo4::glass::textOnLight);
        g.drawText (text, juce::Rectangle<float> (textWidth + 2.0f, h).withCentre ({ w / 2.0f, h / 2.0f }),
                    juce::Justification::centred, true);
        return;
    }

    trelo4::glass::drawGlassChip (g, { 0.5f, 0.5f, w - 1.0f, h - 1.0f }, r, false, false);

    // The dot, a gap and the text, centred together.
    const float left = (w - (dot + gap + textWidth)) / 2.0f;
    g.setColour (accent.withAlpha ((juce::uint8) 0xE6));
    // r + 0.5 is half the height, which puts the dot on the middle line: at h = 20 and scale 1 its
    // top is 8 and its centre 10.
    g.fillEllipse (left, r + 0.5f - 2.0f * scale, dot, dot);
    g.setColour (trelo4::glass::textHi);
    g.drawText (text, juce::Rectangle<float> (left + dot + gap, 0.0f, textWidth + 2.0f, h),
                juce::Justification::centredLeft, true);
}

void UpdateChip::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void UpdateChip::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void UpdateChip::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void UpdateChip::mouseUp (const juce::MouseEvent& e)
{
    // Cleared before click(), so onClick finds the press already over.
    pressed = false;
    repaint();
    // Released away from the chip, the press is taken back, as with any button.
    if (getLocalBounds().contains (e.getPosition()))
        click();
}

bool UpdateChip::keyPressed (const juce::KeyPress& key)
{
    const bool activates =
        key.getKeyCode() == juce::KeyPress::returnKey || key.getKeyCode() == juce::KeyPress::spaceKey;
    if (! activates || key.getModifiers().isAnyModifierKeyDown())
        return false;
    click();
    return true;
}

void UpdateChip::visibilityChanged()
{
    // Without this, a chip hidden under the pointer could come back drawn as hovered.
    if (! isVisible())
        hovered = pressed = false;
}

std::unique_ptr<juce::AccessibilityHandler> UpdateChip::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this] { click(); }));
}

void UpdateChip::click()
{
    if (onClick)
        onClick();
}
} // namespace vlk::ui
