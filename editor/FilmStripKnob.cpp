/*
 * Shows a slider's value as one frame of a photographed knob and lets only plain left presses
 * start a drag in the base slider. mouseDown and mouseDrag keep the latest event, so
 * endInteraction can replay it as a release when the knob is hidden, loses focus or goes dormant.
 * Ending a gesture can run host code that deletes the knob, so methods that carry on afterwards
 * check a SafePointer before they touch a member.
 */
#include "FilmStripKnob.h"

#include "KnobFrames.h"
#include "PanelPalette.h"
#include "PanelPhotos.h"

namespace vlk::hw
{
namespace
{
    // Just short of 1.25 pi and 2.75 pi; the frame, not the angles, shows the position.
    constexpr float kStartAngle = 3.9271855f;
    constexpr float kEndAngle = 8.639185f;

    // Where the knob's face sits in every frame: centred at (0.5, 0.48524) of the image, with a
    // radius of 0.3301 of its width.
    constexpr float kFaceCentreY = 0.48524f;
    constexpr float kFaceRadius = 0.3301f;
} // namespace

FilmStripKnob::FilmStripKnob (bool isHeroStyle)
    : hero (isHeroStyle)
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRotaryParameters (kStartAngle, kEndAngle, true);
    setWantsKeyboardFocus (true);
}

FilmStripKnob::~FilmStripKnob()
{
    onValueText = nullptr; // the last value changes of a closing knob reach nobody
}

void FilmStripKnob::setDormant (bool shouldBeDormant)
{
    if (dormant == shouldBeDormant)
        return;
    dormant = shouldBeDormant;

    // The flag is set before the interaction ends and read again after it, so a nested setDormant
    // call from a callback has the last word. The knob is still enabled while the release runs.
    const SafePointer<FilmStripKnob> self (this);
    endInteraction();
    if (self == nullptr)
        return;
    setEnabled (! dormant);
    setInterceptsMouseClicks (! dormant, ! dormant);
    setWantsKeyboardFocus (! dormant);
    repaint();
}

bool FilmStripKnob::setStandby (const juce::String& word)
{
    if (standby == word.isNotEmpty() && standbyWord == word)
        return false;
    standby = word.isNotEmpty();
    standbyWord = word;
    repaint();
    return true;
}

void FilmStripKnob::endInteraction()
{
    const SafePointer<FilmStripKnob> self (this);
    endStepGesture();
    if (self == nullptr || ! dragging || ! lastMouseEvent.has_value())
        return;

    // The drag state is cleared before the base class hears the release, so a nested
    // endInteraction finds no drag to close twice. The event is copied because reset destroys the
    // stored one.
    dragging = false;
    const juce::MouseEvent release (*lastMouseEvent);
    lastMouseEvent.reset();
    FeelSlider::mouseUp (release); // closes the drag's host gesture
}

void FilmStripKnob::mouseDown (const juce::MouseEvent& e)
{
    const SafePointer<FilmStripKnob> self (this);
    // An open key, wheel or drag gesture is closed before a new drag starts, so host gestures do
    // not overlap.
    endInteraction();
    if (self == nullptr || ! isEnabled() || ! isPlainLeftClick (e.mods))
        return; // no framework behaviour, no popup

    lastMouseEvent.emplace (e);
    dragging = true;
    FeelSlider::mouseDown (e);
}

void FilmStripKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    lastMouseEvent.emplace (e);
    FeelSlider::mouseDrag (e);
}

void FilmStripKnob::mouseUp (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    dragging = false;
    lastMouseEvent.reset();
    FeelSlider::mouseUp (e);
}

void FilmStripKnob::visibilityChanged()
{
    if (! isShowing())
        endInteraction();
}

void FilmStripKnob::focusGained (FocusChangeType)
{
    repaint();
}

void FilmStripKnob::focusLost (FocusChangeType)
{
    const SafePointer<FilmStripKnob> self (this);
    endInteraction();
    if (self != nullptr)
        repaint();
}

bool FilmStripKnob::keyPressed (const juce::KeyPress& key)
{
    if (dormant)
        return false;
    return FeelSlider::keyPressed (key);
}

void FilmStripKnob::valueChanged()
{
    if (onValueText == nullptr || ! (dragging || isMouseOver()))
        return;
    const auto sink = onValueText; // the owner may replace it while it runs
    sink (getTextFromValue (getValue()));
}

void FilmStripKnob::paint (juce::Graphics& g)
{
    const double minimum = getMinimum(), maximum = getMaximum();
    // The frame follows the value's linear share of the range: 75 in 0 to 150 gives 0.5. An empty
    // range would divide by zero, so it shows the lowest frame.
    const float proportion =
        ! dormant && maximum > minimum ? (float) ((getValue() - minimum) / (maximum - minimum)) : 0.0f;
    const auto frame = assets::knobFrame (hero, proportion);

    const float r = (float) getWidth() * 0.5f / 1.5f; // the face spans two thirds of the width
    const float cx = (float) (getWidth() / 2), cy = (float) (getHeight() / 2);
    if (frame.isValid())
    {
        const auto iw = (float) frame.getWidth(), ih = (float) frame.getHeight();
        g.setOpacity (dormant ? 0.45f : (standby ? 0.55f : 1.0f));
        // The photo is moved so that its face centre is the origin, scaled until the face radius
        // equals r, then moved to the knob's centre. At 58 wide r is 19.3; a frame 200 wide has a
        // face radius of 66.02, so the scale is 0.293.
        photo.draw (g, frame,
                    juce::AffineTransform::translation (-0.5f * iw, -kFaceCentreY * ih)
                        .scaled (r / (iw * kFaceRadius))
                        .translated (cx, cy),
                    getLocalBounds());
        g.setOpacity (1.0f);
    }

    if (dormant)
        return;
    if (hasKeyboardFocus (false))
    {
        g.setColour (vlk::theme::light);
        g.drawEllipse (cx - r - 3.0f, cy - r - 3.0f, 2.0f * r + 6.0f, 2.0f * r + 6.0f, 1.0f);
    }
    if (dragging || isMouseOver())
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0A));
        g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    }
}
} // namespace vlk::hw
