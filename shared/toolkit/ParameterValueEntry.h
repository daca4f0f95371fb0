#pragma once

#include "GestureCoalescer.h"
#include "StepFeel.h"
#include "ValueTextEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace trelo4::ui
{
// A typed value box for one host parameter. Shows the value as text; a click or Return opens
// an inline editor whose text, checked against the parameter's range, is written as one host
// gesture (and one undo transaction when an undo manager is given) on Return, or when Tab,
// Shift+Tab or a click elsewhere takes the focus from it. Arrow keys and the wheel step on the
// feel's grid through a gesture coalescer; the host's reset click sets the default. Owners may
// derive to paint it differently. Message thread only.
class ParameterValueEntry : public juce::Component, public juce::SettableTooltipClient
{
public:
    using ValueToText = std::function<juce::String (float)>;
    using TextToValue = std::function<std::optional<float> (const juce::String&)>;

    // The label is the caption, the component's name and its accessibility title.
    ParameterValueEntry (juce::RangedAudioParameter& parameter, juce::String label, juce::String tooltip,
                         juce::UndoManager* undoManager);
    ~ParameterValueEntry() override;

    // Consulted before any edit, step or reset; empty means allowed.
    std::function<bool()> allowEdit;

    // Runs each time the entry is about to open a host gesture (before editing too), so an
    // owner can close a sibling control's gesture on the same parameter. May delete the entry.
    std::function<void()> onBeforeGesture;

    // Ends a coalesced gesture, then copies the feel.
    void setFeel (const FeelSpec& newFeel);
    const FeelSpec& getFeel() const noexcept { return feel; }

    // Cancels an open edit, then installs both functions. Values are in the parameter's units.
    void setValueTextFunctions (ValueToText newValueToText, TextToValue newTextToValue);
    juce::String textForValue (float v) const { return valueToText (v); }

    // Opens the inline editor on the current value's text.
    void beginEdit();

    // Applies the editor's text: true when written, untouched or not editing; false when the
    // permission hook refused or the text was rejected (the editor stays open with an error).
    bool commitEdit();

    // Leaves editing without writing: ends nothing, clears the error, hides the editor.
    void cancelEdit();

    void clearError();

    // Writes one value (parameter units) as begin, set, end, unless it equals the parameter's
    // value to single precision. The end of an opened gesture is always sent.
    static void completeGesture (juce::RangedAudioParameter& parameter, juce::UndoManager* undoManager, float v,
                                 juce::Component::SafePointer<ParameterValueEntry> entry);

    // Runs onBeforeGesture, then asks allowEdit; false when either forbids or the entry is gone.
    bool prepareGesture();

    // Ends the coalesced key and wheel gesture now, then repaints.
    void closeGestureAndRepaint();

    void setTextScale (float scale);
    void setShowLabel (bool shouldShow);
    void setDrawBackground (bool shouldDraw);
    void setJustification (juce::Justification newJustification);
    void setBackgroundColour (juce::Colour colour);
    void setTextColour (juce::Colour colour);
    void setAccentColour (juce::Colour colour);

    // The fine and reset keys; hostModifiers() unless replaced (as a test does for Pro Tools).
    void setHostModifiers (HostModifiers keys) noexcept { hostKeys = keys; }

    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }
    float getCurrentValue() const noexcept { return value; }
    bool isEditing() const noexcept { return editing; }
    bool isShowingError() const noexcept { return hasError; }
    juce::TextEditor& getEditor() noexcept { return editor; }
    GestureCoalescer& getCoalescer() noexcept { return coalescer; }

    static inline const juce::Colour kErrorColour { 0xFFFF8677 };

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& details) override;
    void enablementChanged() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void resized() override;

protected:
    bool editAllowed() const { return allowEdit == nullptr || allowEdit(); }
    void editorTextChanged();
    void editorFocusLost();

    juce::RangedAudioParameter& parameter;
    juce::UndoManager* const undoManager;
    const juce::String label;
    juce::String editStartText; // the text the editor opened with
    juce::String rejectedText;  // the text of the last rejected commit
    float value = 0.0f;         // the parameter's value in its own units, kept by the attachment
    float textScale = 1.0f;     // multiplies every font size and inset
    bool drawBackground = true;
    juce::Justification justification = juce::Justification::centredLeft;
    bool editing = false;
    bool hasError = false;
    bool showLabel = true;
    ValueToText valueToText;
    TextToValue textToValue;
    FeelSpec feel;
    juce::Colour backgroundColour { 0xFF14161A };
    juce::Colour textColour { 0xFFE0E3E8 };
    juce::Colour accentColour { 0xFFFF684E };
    ValueTextEditor editor;
    juce::ParameterAttachment attachment;
    GestureCoalescer coalescer;
    WheelStepper wheel;
    juce::int64 lastWheelEventTime = 0;
    HostModifiers hostKeys = hostModifiers();

private:
    void applyEditorColours();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterValueEntry)
};
} // namespace trelo4::ui
