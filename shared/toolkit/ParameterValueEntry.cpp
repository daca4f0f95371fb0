/*
 * Shows one parameter's value in a box and changes it by typing, wheel, arrow keys or a reset
 * click. Changes from outside arrive through the attachment, which stores the value and repaints.
 * Typed values and resets go out as one complete gesture, while wheel and key steps go to the
 * coalescer, whose gesture can stay open between steps; an edit or reset therefore ends that one
 * first. Hooks and parameter calls may delete the component, so code that calls out holds a
 * SafePointer and checks it before touching members again.
 */
#include "ParameterValueEntry.h"

#include "BrandFont.h"
#include "NumberParsing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trelo4::ui
{
namespace
{
    // Rounds to whole pixels. Layout and painting both use it, so their margins round alike: 15 at
    // a text scale of 1.25 is 18.75 and becomes 19.
    float nearest (float x)
    {
        return (float) juce::roundToInt (x);
    }
} // namespace

// The parameter is held by reference, also inside the default text function, so it must outlive
// the component. The default reader knows no suffix and rejects "3 dB"; an entry that shows units
// needs setValueTextFunctions.
ParameterValueEntry::ParameterValueEntry (juce::RangedAudioParameter& p, juce::String labelText, juce::String tooltip,
                                          juce::UndoManager* undo)
    : parameter (p)
    , undoManager (undo)
    , label (std::move (labelText))
    , valueToText ([&p] (float v) { return p.getText (p.convertTo0to1 (v), 64); })
    , textToValue ([] (const juce::String& text) { return parseNumberWithSuffix (text, {}); })
    , attachment (p,
                  [this] (float newValue)
                  {
                      value = newValue;
                      repaint();
                  })
{
    setName (label);
    setTitle (label);
    setWantsKeyboardFocus (true);
    setTooltip (tooltip);

    editor.setName (label + " exact value");
    editor.setFont (brandFont (14.0f * textScale, false));
    editor.setJustification (juce::Justification::centredLeft);
    editor.setMultiLine (false);
    editor.setSelectAllWhenFocused (true);
    editor.setTooltip (tooltip);
    editor.onReturnKey = [this] { commitEdit(); };
    editor.onEscapeKey = [this] { cancelEdit(); };
    editor.onFocusLost = [this] { editorFocusLost(); };
    editor.onTextChange = [this] { editorTextChanged(); };
    applyEditorColours();
    addChildComponent (editor);

    coalescer.bind (&parameter);
    // Runs the attachment's callback with the current value, so the first paint shows the
    // parameter's real state.
    attachment.sendInitialUpdate();
}

ParameterValueEntry::~ParameterValueEntry()
{
    // Closing the window must never commit a half-typed value.
    editing = false;
    // The editor may still lose focus while it is being torn down, and the callback would then
    // reach a half-destroyed object.
    editor.onFocusLost = nullptr;
    // Ends a gesture still open from wheel or key steps, so the host is not left waiting for its
    // end.
    coalescer.endNow();
}

void ParameterValueEntry::applyEditorColours()
{
    editor.setColour (juce::TextEditor::backgroundColourId, backgroundColour);
    editor.setColour (juce::TextEditor::textColourId, textColour);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::highlightColourId, accentColour.withAlpha ((juce::uint8) 0x4c));
    // Setting the text colour affects text added later; what is already in the editor has to be
    // recoloured separately.
    editor.applyColourToAllText (textColour);
}

void ParameterValueEntry::setFeel (const FeelSpec& newFeel)
{
    const SafePointer<ParameterValueEntry> self (this);
    // Steps already made are closed under the old feel before the new one applies.
    coalescer.endNow();
    if (self != nullptr)
        feel = newFeel;
}

void ParameterValueEntry::setValueTextFunctions (ValueToText newValueToText, TextToValue newTextToValue)
{
    // An open text was written by the old functions and the new ones may read it differently, so
    // it is dropped, not committed.
    cancelEdit();
    valueToText = std::move (newValueToText);
    textToValue = std::move (newTextToValue);
    repaint();
}

// Runs the owner's hook before a change and tells whether the change may go on. False can also
// mean that the component is gone, so callers must then return without touching a member.
bool ParameterValueEntry::prepareGesture()
{
    const SafePointer<ParameterValueEntry> self (this);
    if (onBeforeGesture != nullptr)
    {
        // Called through a copy, because the hook may delete this component or replace itself
        // while it runs.
        const auto hook = onBeforeGesture;
        hook();
    }
    return self != nullptr && editAllowed();
}

void ParameterValueEntry::closeGestureAndRepaint()
{
    const SafePointer<ParameterValueEntry> self (this);
    coalescer.endNow();
    if (self != nullptr)
        repaint();
}

void ParameterValueEntry::beginEdit()
{
    if (editing || ! editAllowed() || ! prepareGesture())
        return;

    // Ending the stepping gesture calls out once more, after the hook already did, so both
    // existence and permission are checked again.
    const SafePointer<ParameterValueEntry> self (this);
    coalescer.endNow();
    if (self == nullptr || ! editAllowed())
        return;

    clearError();
    editing = true;
    editStartText = valueToText (value);
    // Set without a notification, so that filling the editor does not count as typing. The editor
    // must be visible before it can take the focus on the next lines.
    editor.setText (editStartText, false);
    editor.setVisible (true);
    editor.grabKeyboardFocus();
    editor.selectAll();
    repaint();
}

// Returns true when no edit is open any more and false when the editor stays open with its text,
// either because editing is not allowed or because the text was refused.
bool ParameterValueEntry::commitEdit()
{
    if (! editing)
        return true;

    const auto text = editor.getText();
    // Texts are compared, not values, because the shown text may be rounded: 0.12345 shown as
    // "0.12" would otherwise be read back as 0.12 and change the parameter.
    if (text == editStartText)
    {
        cancelEdit(); // an untouched edit writes nothing
        return true;
    }
    if (! editAllowed())
        return false;

    const auto typed = textToValue != nullptr ? textToValue (text) : std::nullopt;
    const auto& range = parameter.getNormalisableRange();
    // A value outside the range is refused, not clamped: in a range of -12 to 12, typing 13 keeps
    // the editor open with the message.
    if (! typed.has_value() || ! std::isfinite (*typed) || *typed < range.start || *typed > range.end)
    {
        hasError = true;
        // Remembered so that editorTextChanged can keep the error while the text is still the
        // refused one and clear it once it differs.
        rejectedText = text;
        const auto message = "Invalid value. Enter " + valueToText (range.start) + " to " + valueToText (range.end);
        editor.setTooltip (message);
        setDescription (message);
        resized(); // the error mark takes room
        repaint();
        return false;
    }

    // Moves the value to the range's grid: with steps of 0.5 from 0, 3.3 becomes 3.5.
    const float v = range.snapToLegalValue (*typed);
    // Must come before the editor is hidden: hiding it takes its focus away, and editorFocusLost
    // would otherwise try to commit a second time.
    editing = false;
    clearError();
    editor.setVisible (false);

    const SafePointer<ParameterValueEntry> self (this);
    if (v != value || std::isnan (v) || std::isnan (value))
        completeGesture (parameter, undoManager, v, self);
    if (self != nullptr)
        repaint();
    return true;
}

void ParameterValueEntry::cancelEdit()
{
    // Cleared before hiding for the same reason as in commitEdit. With no edit open, this just
    // clears the error state and repaints.
    editing = false;
    clearError();
    editor.setVisible (false);
    repaint();
}

void ParameterValueEntry::clearError()
{
    const bool wasInError = hasError;
    hasError = false;
    rejectedText.clear();
    setDescription ({});
    editor.setTooltip (getTooltip());
    // Gives the editor back the room the error mark took.
    if (wasInError)
        resized();
}

// Writes `v`, in the parameter's own units, as one gesture. It works on its arguments instead of
// members, so it can finish even if a listener deletes the component halfway.
void ParameterValueEntry::completeGesture (juce::RangedAudioParameter& parameter, juce::UndoManager* undoManager,
                                           float v, juce::Component::SafePointer<ParameterValueEntry> entry)
{
    const float n = parameter.convertTo0to1 (v);
    const float c = parameter.getValue();
    if (! std::isfinite (n))
        return; // nothing that is not a number reaches the host
    if (std::isfinite (c))
    {
        // Differences within float rounding count as no change and leave no gesture or undo step:
        // near 0.5 that is about 0.00000006. A current value that is not finite is always
        // overwritten.
        const float difference = std::abs (c - n);
        if (difference <= std::numeric_limits<float>::min() ||
            difference <= std::max (std::abs (n), std::abs (c)) * std::numeric_limits<float>::epsilon())
            return;
    }

    // A new transaction first, so this change does not merge into the previous undo step.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    // Nothing has been opened yet, so a vanished component can simply end the call here.
    if (entry == nullptr)
        return;

    parameter.beginChangeGesture();
    // If the component went away during the begin call, the write is skipped, but the gesture is
    // still ended because every begin needs its end.
    if (entry != nullptr)
        parameter.setValueNotifyingHost (n);
    parameter.endChangeGesture();
}

void ParameterValueEntry::editorTextChanged()
{
    if (! hasError || editor.getText() != rejectedText)
        clearError(); // also puts the entry's tooltip back on the editor
    repaint();
}

void ParameterValueEntry::editorFocusLost()
{
    // The loss arrives as a posted message: a press on the box's margin hands the focus back
    // before it does (focusGained).
    if (! editing || editor.hasKeyboardFocus (false))
        return;
    // Without this, commitEdit would refuse and the lines below would throw the typed text away.
    // An untouched edit goes on and closes normally.
    if (editor.getText() != editStartText && ! editAllowed())
        return; // keep editing
    const SafePointer<ParameterValueEntry> self (this);
    if (! commitEdit() && self != nullptr)
        cancelEdit(); // leaving the box with an invalid text drops the edit
}

void ParameterValueEntry::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void ParameterValueEntry::mouseExit (const juce::MouseEvent&)
{
    // Leaving the box ends a run of wheel steps, so the next run starts its own gesture.
    closeGestureAndRepaint();
}

void ParameterValueEntry::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled() || e.mods.isPopupMenu() || ! editAllowed())
        return;

    // Tested before the left-button check, as the modifiers decide what counts as a reset.
    if (hostKeys.isReset (e.mods))
    {
        if (! prepareGesture())
            return;
        const SafePointer<ParameterValueEntry> self (this);
        // Drops any open text, so that it cannot be committed over the default when the editor
        // loses focus.
        cancelEdit();
        coalescer.endNow();
        // The default comes normalised from 0 to 1 while completeGesture expects real units: in a
        // linear range of -12 to 12, 0.5 is passed on as 0.
        if (self != nullptr && editAllowed())
            completeGesture (parameter, undoManager, parameter.convertFrom0to1 (parameter.getDefaultValue()), self);
        return;
    }

    if (! e.mods.isLeftButtonDown())
        return;
    if (! editing)
        beginEdit();
    else if (e.getNumberOfClicks() > 1)
        editor.selectAll(); // the margin around the open editor takes a multiple click as the editor does
}

void ParameterValueEntry::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& details)
{
    if (! isEnabled() || editing || e.mods.isAnyMouseButtonDown() || ! editAllowed())
        return;

    // Checked before the steps are counted, so an event taken for a repeat adds nothing to them.
    if (isRepeatedWheelEvent (lastWheelEventTime, e))
        return;

    const int steps = wheel.step (details, e.eventTime);
    if (steps == 0)
    {
        coalescer.extendGesture(); // a slow trackpad roll keeps an open gesture alive
        return;
    }
    // The hook runs just for events that yield a whole step, not for every small movement of the
    // wheel.
    if (prepareGesture())
        coalescer.stepBy (steps, feel, e.mods.isShiftDown());
}

bool ParameterValueEntry::keyPressed (const juce::KeyPress& key)
{
    if (! isEnabled())
        return false;

    // With no edit open, Escape falls through to false, and a parent can still use it.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && editing)
    {
        cancelEdit();
        return true;
    }
    if (key.isKeyCode (juce::KeyPress::tabKey) && key.getModifiers().isShiftDown() && editing)
    {
        // The framework's order puts this box just before its own editor: moving back from the
        // editor would land here, and focusGained would hand the focus straight back. Moving back
        // from the box leaves the editor as Tab does, and its focus loss commits.
        moveKeyboardFocusToSibling (false);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        beginEdit();
        return true;
    }

    // An arrow key counts as used even when editing is not allowed, so it does not travel on to a
    // parent.
    if (const int direction = arrowKeyStep (key); direction != 0)
    {
        if (editAllowed() && prepareGesture())
            coalescer.stepBy (direction, feel, key.getModifiers().isShiftDown());
        return true;
    }
    return false;
}

void ParameterValueEntry::focusGained (FocusChangeType)
{
    // A press on the margin around the open editor keeps the typing in the editor.
    if (editing && editor.isVisible())
        editor.grabKeyboardFocus();
    repaint();
}

void ParameterValueEntry::focusLost (FocusChangeType)
{
    closeGestureAndRepaint();
}

void ParameterValueEntry::enablementChanged()
{
    repaint();
    if (isEnabled())
        return;
    // Disabling drops a half-typed text. Ending the gesture comes last because it may delete the
    // component.
    cancelEdit();
    closeGestureAndRepaint();
}

void ParameterValueEntry::setTextScale (float scale)
{
    textScale = scale;
    editor.setFont (brandFont (14.0f * textScale, false));
    // The editor's margins depend on the text scale, so it has to be placed again.
    resized();
    repaint();
}

void ParameterValueEntry::setShowLabel (bool shouldShow)
{
    showLabel = shouldShow;
    resized();
    repaint();
}

void ParameterValueEntry::setDrawBackground (bool shouldDraw)
{
    drawBackground = shouldDraw;
    repaint();
}

void ParameterValueEntry::setJustification (juce::Justification newJustification)
{
    justification = newJustification;
    repaint();
}

void ParameterValueEntry::setBackgroundColour (juce::Colour colour)
{
    backgroundColour = colour;
    applyEditorColours();
    repaint();
}

void ParameterValueEntry::setTextColour (juce::Colour colour)
{
    textColour = colour;
    applyEditorColours();
    repaint();
}

void ParameterValueEntry::setAccentColour (juce::Colour colour)
{
    accentColour = colour;
    applyEditorColours();
    repaint();
}

void ParameterValueEntry::resized()
{
    const float s = textScale;
    const int top = showLabel ? (int) nearest (15.0f * s) : 0;
    // With a label the error mark sits in the caption row; without one it needs room beside the
    // editor.
    const int errorRoom = ! showLabel && hasError ? (int) nearest (16.0f * s) : 0;
    const int padX = (int) nearest (5.0f * s);
    const int padY = (int) nearest (3.0f * s);
    // At scale 1, a labelled box of 100 by 40 gives the editor x 5, y 18, width 90 and height 19.
    // In an unlabelled box an error narrows it to 74. The zero limits keep tiny boxes from giving
    // negative sizes.
    editor.setBounds (padX, top + padY, std::max (std::max (getWidth() - 2 * padX, 0) - errorRoom, 0),
                      std::max (std::max (getHeight() - 2 * padY, 0) - top, 0));
}

void ParameterValueEntry::paint (juce::Graphics& g)
{
    const float s = textScale;
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const juce::Rectangle<float> r (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f));
    // Counts focus in the child editor too, so the frame stays lit while typing.
    const bool focused = hasKeyboardFocus (true);
    const bool enabled = isEnabled();

    if (drawBackground)
    {
        g.setColour (backgroundColour);
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x47));
        g.drawLine (4.5f, 1.5f, w - 4.5f, 1.5f, 1.0f);
        g.setColour (textColour.withAlpha ((juce::uint8) 0x0d));
        g.drawLine (4.5f, h - 1.5f, w - 4.5f, h - 1.5f, 1.0f);

        if (hasError)
            g.setColour (kErrorColour);
        else if (focused)
            g.setColour (accentColour);
        else
            g.setColour (textColour.withAlpha ((juce::uint8) (isMouseOver (true) ? 0x73 : 0x29)));
        g.drawRoundedRectangle (r, 4.0f, hasError || focused ? 1.4f : 1.0f);
    }
    else if (focused || hasError)
    {
        g.setColour (hasError ? kErrorColour : accentColour.withAlpha ((juce::uint8) 0xcc));
        g.drawRoundedRectangle ({ 2.0f, 2.0f, std::max (w - 4.0f, 0.0f), std::max (h - 4.0f, 0.0f) }, 3.0f, 1.0f);
    }

    const float padX = nearest (9.0f * s);
    const float padY = nearest (4.0f * s);
    auto valueArea =
        juce::Rectangle<float> (padX, padY, std::max (w - 2.0f * padX, 0.0f), std::max (h - 2.0f * padY, 0.0f));
    // Kept whole, because taking the caption off the top shrinks valueArea and the error mark is
    // placed from the full area.
    const auto inner = valueArea;
    const float markRoom = nearest (16.0f * s);

    if (showLabel)
    {
        // In a box 40 high at scale 1, the inner height of 32 splits into 14 for the caption and
        // 18 for the value.
        auto caption = valueArea.removeFromTop (std::min (valueArea.getHeight(), nearest (14.0f * s)));
        if (hasError)
            caption.removeFromRight (markRoom);
        g.setColour (textColour.withAlpha ((juce::uint8) (enabled ? 0xa6 : 0x4c)));
        g.setFont (brandFont (10.0f * s, false).withExtraKerningFactor (0.06f));
        g.drawText (label.toUpperCase(), caption, juce::Justification::centredLeft, false);
    }

    if (hasError)
    {
        // The mark shares the caption's row when there is a label, and is otherwise centred over
        // the full inner height.
        const auto markRow = showLabel ? inner.withHeight (std::min (inner.getHeight(), nearest (14.0f * s))) : inner;
        const float markWidth = std::min (markRow.getWidth(), nearest (14.0f * s));
        g.setColour (textColour);
        g.setFont (brandFont (12.0f * s, false));
        g.drawText ("!", markRow.withLeft (markRow.getRight() - markWidth), juce::Justification::centred, false);
    }

    // During an edit the editor shows the text in this place, so the stored value is not painted
    // as well.
    if (! editing)
    {
        if (hasError && ! showLabel)
            valueArea.removeFromRight (markRoom);
        g.setColour (textColour.withAlpha ((juce::uint8) (enabled ? 0xff : 0x66)));
        g.setFont (brandFont (14.0f * s, false));
        g.drawText (valueToText (value), valueArea, justification, false);
    }
}
} // namespace trelo4::ui
