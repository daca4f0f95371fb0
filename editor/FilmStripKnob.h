#pragma once

#include "editor/PanelPhotos.h"
#include "shared/toolkit/FeelSlider.h"

#include <functional>
#include <optional>

namespace vlk::hw
{
// The panel's photographic rotary knob: the film-strip frame that shows the value, drawn over
// the feel slider's input. The hero style is a deck knob (91 frames), the small style the dock's
// MATCH knob (61 frames). Only a plain left click drags (Ctrl-click is the feel slider's reset
// where Ctrl is the reset key); every other click does nothing. Message thread only.
class FilmStripKnob : public trelo4::ui::FeelSlider
{
public:
    explicit FilmStripKnob (bool hero);
    ~FilmStripKnob() override;

    // Receives the knob's value text (the slider's text-from-value function) at each value change
    // while the knob is hovered or dragged.
    std::function<void (const juce::String&)> onValueText;

    bool isHero() const noexcept { return hero; }

    // Dormant: disabled, drawn greyed at the lowest frame, passing clicks and keys on. A change
    // ends the interaction first.
    void setDormant (bool shouldBeDormant);
    bool isDormant() const noexcept { return dormant; }

    // Standby: usable, but without effect now; the word is engraved after the knob's label, and an
    // empty word leaves standby. Repaints and gives true only when the flag or the word changed.
    bool setStandby (const juce::String& word);
    bool isStandby() const noexcept { return standby; }
    const juce::String& getStandbyWord() const noexcept { return standbyWord; }

    // Ends whatever the user is doing on the knob: the merged key and wheel gesture, then a drag.
    // The host hears the gestures end, and may delete the knob meanwhile.
    void endInteraction();
    bool isDragging() const noexcept { return dragging; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void valueChanged() override;

private:
    bool dragging = false;                          // a plain left-button drag began here and goes on
    std::optional<juce::MouseEvent> lastMouseEvent; // of that drag, to end it from here
    const bool hero;
    bool dormant = false;
    bool standby = false;
    juce::String standbyWord;
    KeptPhoto photo; // the frame shown, at the display's pixels: the level strip's glow repaints over it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmStripKnob)
};
} // namespace vlk::hw
