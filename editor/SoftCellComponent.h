#pragma once

#include "editor/ValueWell.h"
#include "shared/toolkit/GestureCoalescer.h"
#include "shared/toolkit/StepFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vlk::hw
{
// One secondary parameter on the screen's station panel: an engraved cell with its label, its
// value and a lamp (switches) or arrows (choices). It drags, steps with keys and the wheel,
// resets on the host's reset click, toggles a switch on release, opens a choice's menu, and
// types continuous values in a cell-style value well over its value row. It can be drawn as
// stored (no effect in the current settings, still usable) or locked to a computed readout
// (no input, no entry); the frame loop re-evaluates both each frame through refreshGhost().
// Message thread only. Every step after a call into the host or the screen re-checks that the
// cell still exists.
class SoftCellComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    SoftCellComponent (juce::RangedAudioParameter& parameter, juce::String label, juce::Colour accent);
    ~SoftCellComponent() override;

    // Called with the parameter id and the cell (or its entry) before either opens a gesture.
    std::function<void (const juce::String& parameterId, juce::Component* source)> onBeforeGesture;
    // Dormant: drawn as stored, still usable.
    std::function<bool()> isStored;
    // Locked: shows readout() and ignores input while true.
    std::function<bool()> readoutActive;
    std::function<juce::String()> readout;

    // The cell's tooltip; the entry's adds how to type.
    void setTip (const juce::String& tip);

    // Re-evaluates the stored and locked predicates; repaints when either changed, and shows the
    // entry exactly while unlocked.
    void refreshGhost();

    // Closes every gesture of the cell: key and wheel steps, a drag, and the entry's steps and
    // edit unless the entry is `except`. `resetWheel` also drops the wheel remainder.
    void endGestures (juce::Component* except, bool resetWheel);

    // Closes the cell's own gestures and asks onBeforeGesture; false once the cell is gone.
    bool beginExternal();

    void resetToDefault();
    // The choices as a menu, the current one ticked; opens asynchronously, and the item picked
    // is written as one gesture.
    void showChoices();
    // The menu showChoices() opens: the choice names as items 1..n.
    juce::PopupMenu choiceMenu() const;

    void setTextFloor (float height);
    float getTextFloor() const noexcept { return textFloor; }

    // The fine and reset keys; hostModifiers() unless replaced (as a test does for Pro Tools).
    void setHostModifiers (trelo4::ui::HostModifiers keys);

    juce::RangedAudioParameter& getParameter() const noexcept { return *parameter; }
    const juce::String& getParameterId() const noexcept { return parameter->paramID; }
    const juce::String& getLabel() const noexcept { return label; }
    const trelo4::ui::FeelSpec& getFeel() const noexcept { return feel; }
    ValueWell* getEntry() const noexcept { return entry.get(); }
    bool isSwitch() const noexcept { return kind == Kind::toggle; }
    bool isChoice() const noexcept { return kind == Kind::choice; }
    bool isShownStored() const noexcept { return shownStored; }
    bool isLocked() const noexcept { return shownLocked; }
    bool isDragging() const noexcept { return dragging; }

    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibilityChanged() override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void resized() override;

private:
    enum class Kind
    {
        toggle,
        choice,
        continuous
    };

    juce::RangedAudioParameter* parameter;
    juce::String label;
    juce::Colour accentColour;
    Kind kind;
    trelo4::ui::FeelSpec feel;
    juce::ParameterAttachment attachment;
    trelo4::ui::WheelStepper wheel;
    trelo4::ui::GestureCoalescer coalescer;
    juce::Point<float> lastMousePosition;
    juce::int64 lastWheelEventTime = 0;
    float dragValue = 0.0f; // normalised, unsnapped
    float textFloor = 9.5f;
    bool dragging = false;
    bool resetClicked = false;
    bool clickPending = false;
    bool shownStored = false, shownLocked = false;
    trelo4::ui::HostModifiers hostKeys = trelo4::ui::hostModifiers();
    std::unique_ptr<ValueWell> entry; // last, so it goes first

    // Closes an open drag gesture; false when the host's answer destroyed the cell.
    bool endDrag();
    bool isOn() const;
    juce::String valueText() const;
    // The value under a drag: snapped to the feel's grid and detent unless fine.
    float dragTarget (bool fine) const;
    // Writes one normalised value as begin, set, end; nothing when it is already the value.
    void writeGesture (float normalised);
    void toggle();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoftCellComponent)
};
} // namespace vlk::hw
