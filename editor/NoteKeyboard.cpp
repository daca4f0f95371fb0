/*
 * Shows one octave of keys and lets the user allow or remove each pitch class, 0 to 11. The note,
 * key and scale values live in the host's parameters and are read afresh on each paint and click;
 * the parameter attachments only trigger repaints. A click arms a key on press and toggles it on
 * release, while the arrows move focusKey and Return toggles it, so both routes end in toggleNote.
 * Hit testing and painting work out the key layout separately and have to agree.
 */
#include "NoteKeyboard.h"

#include "PanelPalette.h"
#include "StationTable.h"
#include "WidgetCommon.h"
#include "shared/toolkit/BrandFont.h"

#include <utility>

namespace vlk::hw
{
namespace
{
    // Equals the 12-unit title plus the 2-unit gap that paint works out for itself; keyAt uses
    // this constant, so a change to one needs the other.
    constexpr float kKeyTop = 14.0f;     // the title row and the gap above the keys
    constexpr float kBlackShare = 0.52f; // black keys take the upper 52 % of the key area
    // With white keys 20 wide, a black key is 12 wide and reaches 6 to each side of its boundary.
    constexpr float kBlackWidth = 0.6f;  // in white-key widths, centred on a boundary

    bool isOn (const juce::RangedAudioParameter* parameter) noexcept
    {
        return parameter != nullptr && parameter->getValue() > 0.5f;
    }

    // Turns the normalised value into the parameter's own range and rounds it to an index; a
    // missing parameter reads as 0.
    int choiceIndex (const juce::RangedAudioParameter* parameter) noexcept
    {
        return parameter != nullptr ? juce::roundToInt (parameter->convertFrom0to1 (parameter->getValue())) : 0;
    }
} // namespace

NoteKeyboard::NoteKeyboard (juce::AudioProcessorValueTreeState& state)
    : keyParam (state.getParameter ("tuneKey"))
    , scaleParam (state.getParameter ("tuneScale"))
{
    for (size_t p = 0; p < notes.size(); ++p)
    {
        notes[p] = state.getParameter ("tuneNote" + juce::String ((int) p));
        keyNames[p] = names[p];
    }

    // Host changes of the notes, the key or the scale repaint at once.
    std::vector<juce::RangedAudioParameter*> watched (notes.begin(), notes.end());
    watched.push_back (keyParam);
    watched.push_back (scaleParam);
    // A parameter the state lacks is null and gets no attachment; isOn and choiceIndex read it as
    // off or 0. The callbacks arrive on the message thread, where repaint is allowed.
    for (auto* parameter : watched)
        if (parameter != nullptr)
            attachments.push_back (
                std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float) { repaint(); }));

    setWantsKeyboardFocus (true);
    setName ("Allowed tuning notes");
    setTooltip (juce::String::fromUTF8 (
        "NOTES \xE2\x80\x94 the notes the tuner may target. Lit = in KEY and SCALE and allowed; click a key to "
        "allow or remove it. Dark keys are outside the scale; at least one note stays allowed. Left/Right "
        "selects a note, Enter toggles"));
}

NoteKeyboard::~NoteKeyboard() = default;

void NoteKeyboard::setTextSize (float height)
{
    textSize = height;
    repaint();
}

bool NoteKeyboard::inScale (int pitchClass) const noexcept
{
    const int key = choiceIndex (keyParam);
    // The clamp keeps the row index within 0 to 7 whatever range the parameter has.
    const int scale = juce::jlimit (0, 7, choiceIndex (scaleParam));
    // The mask is indexed by distance above the key. For key 9 and pitch class 2, 2 - 9 leaves -7,
    // and adding 12 gives 5; without that step the C++ remainder would stay negative and index
    // before the row.
    return scaleMask[scale][((pitchClass - key) % 12 + 12) % 12] != 0;
}

bool NoteKeyboard::isNoteOn (int pitchClass) const noexcept
{
    return isOn (notes[(size_t) pitchClass]);
}

int NoteKeyboard::keyAt (juce::Point<float> position) const noexcept
{
    const auto w = (float) getWidth();
    const float kh = std::max ((float) getHeight() - kKeyTop, 0.0f);
    const float x = position.x, y = position.y;
    if (w <= 0.0f || x < 0.0f || x >= w || y < kKeyTop || y >= kKeyTop + kh)
        return -1;

    const float white = w / 7.0f;
    // Black keys overlap the white ones, so they are tested first. In a 140 by 114 keyboard white
    // keys are 20 wide and the black band spans y 14 to 66: with a sharp at boundary 1, x 25 hits
    // it at y 30, but at y 70 falls through to natural 25 / 20 = 1.
    if (y < kKeyTop + kBlackShare * kh)
        for (size_t j = 0; j < sharps.size(); ++j)
        {
            const float left = (float) sharpPos[j] * white - 0.5f * kBlackWidth * white;
            if (x >= left && x < left + kBlackWidth * white)
                return sharps[j];
        }

    const int n = (int) (x / white);
    // Rounding in the division can give 7 for an x just below the right edge, which would run past
    // the last natural.
    return n > 6 ? -1 : naturals[(size_t) n];
}

void NoteKeyboard::toggleNote (int pitchClass)
{
    auto* note = notes[(size_t) pitchClass];
    if (note == nullptr)
        return;

    const bool on = isOn (note);
    // Only switching off a note inside the scale needs the count; notes outside it toggle freely,
    // as they do not count as allowed.
    if (on && inScale (pitchClass))
    {
        int allowed = 0;
        for (int p = 0; p < 12; ++p)
            allowed += inScale (p) && isNoteOn (p) ? 1 : 0;
        // The count includes this note, so 1 means it is the last one allowed and the click is
        // refused, while 2 leaves one after the change.
        if (allowed < 2)
        {
            repaint();
            return;
        }
    }

    // After the write, the keyboard is touched again only when writeAsGesture returns true.
    if (writeAsGesture (*note, on ? 0.0f : 1.0f, this))
        repaint();
}

void NoteKeyboard::mouseExit (const juce::MouseEvent&)
{
    pressed = -1;
}

void NoteKeyboard::mouseDown (const juce::MouseEvent& event)
{
    pressed = -1;
    if (! isEnabled() || ! isPlainPrimaryPress (event))
        return;
    pressed = keyAt (event.position);
    if (pressed < 0)
        return;
    // The selection moves on the press, so dragging away still leaves this key selected though its
    // note is unchanged.
    focusKey = pressed;
    grabKeyboardFocus();
    repaint();
}

void NoteKeyboard::mouseDrag (const juce::MouseEvent& event)
{
    // Once cleared, pressed stays -1 until the next mouse-down, so returning to the key does not
    // arm it again.
    if (keyAt (event.position) != pressed)
        pressed = -1;
}

void NoteKeyboard::mouseUp (const juce::MouseEvent& event)
{
    const int key = std::exchange (pressed, -1);
    if (key >= 0 && keyAt (event.position) == key && isEnabled())
        toggleNote (key);
}

bool NoteKeyboard::keyPressed (const juce::KeyPress& key)
{
    if (! isEnabled() || key.getModifiers().isAnyModifierKeyDown())
        return false;
    if (key == juce::KeyPress::returnKey)
    {
        // The last-allowed-note rule applies here too, and the key press counts as handled even
        // when the toggle is refused.
        toggleNote (focusKey);
        return true;
    }
    // The arrows step by semitone through black and white keys alike and wrap: 11 goes right to 0,
    // and 0 goes left to 11. Adding 11 instead of subtracting 1 keeps the remainder from going
    // negative.
    if (key == juce::KeyPress::rightKey)
        focusKey = (focusKey + 1) % 12;
    else if (key == juce::KeyPress::leftKey)
        focusKey = (focusKey + 11) % 12;
    else
        return false;
    repaint();
    return true;
}

void NoteKeyboard::focusGained (FocusChangeType)
{
    repaint();
}

void NoteKeyboard::focusLost (FocusChangeType)
{
    pressed = -1;
    repaint();
}

// Hatches a key the scale excludes with 45-degree lines. They start one key height to the left so
// the upper left corner is covered too: a key 20 wide and 50 high at x 0 gets lines from x -50 to
// 15, 5 apart. The clip cuts off what runs past the key, and the saved state lifts it on return.
void NoteKeyboard::paintUnavailable (juce::Graphics& g, juce::Rectangle<float> key, int pitchClass, juce::Colour colour)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (key.toNearestInt());
    g.setColour (techFaint.withAlpha ((juce::uint8) 0x73));
    const float x = key.getX(), y = key.getY(), w = key.getWidth(), h = key.getHeight();
    for (float s = x - h; s < x + w; s += 5.0f)
        g.drawLine (s, y + h, s + h, y, 0.6f);
    // Allowed, but the scale gives it no effect.
    if (isNoteOn (pitchClass))
    {
        g.setColour (glow (colour, 0.22f));
        g.fillRect (x + 2.0f, y + h - 2.5f, w - 4.0f, 1.2f);
    }
}

void NoteKeyboard::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto hue = stageHues[(size_t) stationTune]; // the keyboard wears the TUNE hue
    const bool focused = hasKeyboardFocus (false);

    // The title, then the gap, take what height there is, so kh reaches 0 but never goes negative
    // on a short component.
    const float t = std::min (height, 12.0f);
    g.setFont (trelo4::brandFont (textSize, true).withExtraKerningFactor (0.08f));
    g.setColour (techDim);
    g.drawText ("NOTES", juce::Rectangle<float> (0.0f, 0.0f, width, t), juce::Justification::centredLeft, true);

    const float gap = std::min (height - t, 2.0f);
    const float y0 = t + gap;
    const float kh = height - t - gap;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
    g.fillRoundedRectangle (0.0f, y0, width, kh, 3.0f);
    const float w = width / 7.0f;

    g.setFont (trelo4::brandFont (textSize, true).withExtraKerningFactor (0.04f));
    // White keys go first, because the black ones are painted over their upper parts.
    for (size_t n = 0; n < naturals.size(); ++n)
    {
        const int p = naturals[n];
        const bool scale = inScale (p);
        // Lit needs both the scale and the note's own switch; a key in the scale but switched off
        // keeps the plain face.
        const bool lit = scale && isNoteOn (p);
        const float x = (float) n * w + 1.0f;
        const juce::Rectangle<float> key (x, y0 + 1.0f, w - 2.0f, kh - 2.0f);

        g.setColour (lit ? keyFace.brighter (0.25f) : (scale ? keyFace : keyFace.darker (0.55f)));
        g.fillRoundedRectangle (key, 2.0f);
        if (! scale)
            paintUnavailable (g, key, p, hue);
        if (lit)
        {
            const float cx = x + (w - 2.0f) / 2.0f;
            g.setGradientFill (juce::ColourGradient (glow (hue, 0.3f), cx, y0 + kh - 1.0f,
                                                     juce::Colours::transparentBlack, cx, y0 + 4.0f, false));
            g.fillRoundedRectangle (key, 2.0f);
            g.setColour (glow (hue, 0.9f));
            g.fillRect (x + 2.0f, y0 + kh - 3.5f, w - 6.0f, 1.8f);
        }
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0F));
        g.fillRect (x + 1.5f, y0 + 2.0f, w - 5.0f, 1.0f);

        g.setColour (lit ? techHi : (scale ? techDim : techFaint));
        // The name sits at the bottom of the key, below the reach of the black keys.
        g.drawText (keyNames[(size_t) p], juce::Rectangle<float> (x, y0 + 1.0f, w - 2.0f, std::max (kh - 5.0f, 0.0f)),
                    juce::Justification::centredBottom, true);

        if (focused && p == focusKey)
        {
            g.setColour (hue);
            g.drawRoundedRectangle (x + 1.0f, y0 + 2.0f, std::max (w - 4.0f, 0.0f), std::max (kh - 4.0f, 0.0f), 2.0f,
                                    1.0f);
        }
    }

    for (size_t j = 0; j < sharps.size(); ++j)
    {
        const int p = sharps[j];
        const bool scale = inScale (p);
        const bool lit = scale && isNoteOn (p);
        const float bx = (float) sharpPos[j] * w - 0.5f * kBlackWidth * w;
        const float bw = kBlackWidth * w;
        const float bh = kBlackShare * kh;
        const juce::Rectangle<float> key (bx, y0 + 1.0f, bw, bh);

        // A shadow 1.5 units lower than the key, painted first so only its lower edge shows.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
        g.fillRoundedRectangle (bx, y0 + 2.5f, bw, bh, 2.0f);
        g.setColour (juce::Colour (lit ? 0xFF232B36 : (scale ? 0xFF10151C : 0xFF090C10)));
        g.fillRoundedRectangle (key, 2.0f);
        if (! scale)
            paintUnavailable (g, key, p, hue);
        if (lit)
        {
            g.setColour (glow (hue, 0.85f));
            g.fillRect (bx + 2.0f, y0 + bh - 1.0f, bw - 4.0f, 1.6f);
        }
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (lit ? 0x1F : 0x0F)));
        g.fillRect (bx + 1.5f, y0 + 2.0f, bw - 3.0f, 1.0f);

        if (focused && p == focusKey)
        {
            g.setColour (hue);
            g.drawRoundedRectangle (bx + 1.0f, y0 + 2.0f, std::max (bw - 2.0f, 0.0f), std::max (bh - 2.0f, 0.0f), 2.0f,
                                    1.0f);
        }
    }
}
} // namespace vlk::hw
