/*
 * Shows one plugin parameter as a small cell and lets the user change it by drag, click, wheel,
 * keys or typed text. The parameter's type decides whether the cell acts as a toggle, a choice or
 * a continuous value, and only the last has a child entry for its value row. Before a new kind of
 * input starts, beginExternal closes the cell's open gestures and tells the owner through
 * onBeforeGesture, so that host gestures do not overlap. Those calls can run outside code that
 * deletes the cell, which is why SafePointer checks follow them and why several methods return
 * whether the cell still exists. Lock and stored states are copied in by refreshGhost, and
 * painting and input go by these copies.
 */
#include "SoftCellComponent.h"

#include "editor/PanelPalette.h"
#include "editor/PanelValueText.h"
#include "editor/ParameterFeel.h"
#include "editor/StationTips.h"
#include "editor/WidgetCommon.h"
#include "shared/toolkit/BrandFont.h"
#include "shared/toolkit/MenuLook.h"

#include <algorithm>
#include <cmath>

namespace vlk::hw
{
namespace
{
    const char* const kTypingHint = " Click the value or press Enter to type. Escape cancels.";

    // Both directions add up: 32 pixels to the right or 16 pixels up each move the value by a
    // tenth of its range.
    constexpr float kDragWidthPx = 320.0f;  // sideways travel over the whole range
    constexpr float kDragHeightPx = 160.0f; // upward travel over the whole range
    constexpr int kChoiceTextChars = 24;

    const juce::Colour kLampOff { 0xFF181D24 };
} // namespace

// A parameter that is neither bool nor choice counts as continuous. The attachment's callback only
// asks for a repaint, since paint reads the value from the parameter itself. The parameter must
// outlive the cell: it is kept by pointer, and the destructor may still close a gesture on it.
SoftCellComponent::SoftCellComponent (juce::RangedAudioParameter& p, juce::String labelText, juce::Colour accent)
    : parameter (&p)
    , label (std::move (labelText))
    , accentColour (accent)
    , kind (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr     ? Kind::toggle
            : dynamic_cast<juce::AudioParameterChoice*> (&p) != nullptr ? Kind::choice
                                                                        : Kind::continuous)
    , feel (feelFor (p))
    , attachment (p, [this] (float) { repaint(); })
{
    const auto& id = p.paramID;
    setTooltip (stationTip (id, false));
    coalescer.bind (parameter);
    setName (label);
    setTitle (label);
    setWantsKeyboardFocus (true);

    if (kind == Kind::continuous)
    {
        // Toggles and choices leave entry null, so every later use has to test it first. The cell
        // paints the label itself, which is why the entry's own label is switched off.
        entry = std::make_unique<ValueWell> (p, label, stationTip (id, false) + kTypingHint, true);
        entry->setShowLabel (false);
        // The id is copied into these functions, while the parameter is captured by reference and
        // must stay alive as long as the entry.
        entry->setValueTextFunctions ([&p] (float v) { return formatExact (p, v); },
                                      [id] (const juce::String& text) { return parseExact (id, text); });
        entry->displayText = [id] (float v) { return formatDenorm (id, v); };
        entry->setWellColours (keyFaceLo, techHi, accentColour);
        entry->setFeel (feel);
        entry->setHostModifiers (hostKeys);
        // Runs when the entry is about to start a gesture of its own. The cell's drag and wheel
        // gestures end first, then the owner hears of it with the entry as the source.
        entry->onBeforeGesture = [safe = SafePointer<SoftCellComponent> (this)]
        {
            if (safe == nullptr)
                return;
            // The entry's own steps and edit stay open; everything else of the cell closes.
            safe->endGestures (safe->entry.get(), true);
            if (safe == nullptr || safe->onBeforeGesture == nullptr)
                return;
            // The hook is called through a copy, because it may delete the cell and with it the
            // stored function while that is still running.
            const auto hook = safe->onBeforeGesture;
            hook (safe->getParameterId(), safe->entry.get());
        };
        addAndMakeVisible (*entry);
    }

    attachment.sendInitialUpdate();
}

// A cell removed in mid-drag still has to end the change it began, or the host would keep the
// parameter marked as being touched.
SoftCellComponent::~SoftCellComponent()
{
    endGestures (nullptr, true);
}

void SoftCellComponent::setTip (const juce::String& tip)
{
    setTooltip (tip);
    // The entry covers the value row and shows its own tooltip there, so both have to be kept in
    // step.
    if (entry != nullptr)
        entry->setTooltip (tip + kTypingHint);
}

void SoftCellComponent::setTextFloor (float height)
{
    textFloor = height;
}

void SoftCellComponent::setHostModifiers (trelo4::ui::HostModifiers keys)
{
    hostKeys = keys;
    if (entry != nullptr)
        entry->setHostModifiers (keys);
}

// Compares the owner's two answers with the copies last shown and repaints only on a difference,
// so frequent calls are cheap. Without the callbacks the cell counts as neither stored nor locked.
void SoftCellComponent::refreshGhost()
{
    const bool stored = isStored != nullptr && isStored();
    const bool locked = readoutActive != nullptr && readoutActive();
    if (stored != shownStored || locked != shownLocked)
    {
        shownStored = stored;
        shownLocked = locked;
        repaint();
    }
    if (entry == nullptr)
        return;

    const SafePointer<SoftCellComponent> safe (this);
    // An entry that is still enabled means the lock has just begun, so open gestures are ended
    // once, before the entry is disabled. Later calls under the same lock skip this.
    if (locked && entry->isEnabled())
    {
        endGestures (nullptr, true);
        if (safe == nullptr)
            return;
    }
    entry->setEnabled (! locked);
    if (safe != nullptr)
        entry->setVisible (! locked);
}

// Ends the coalesced steps, the drag and the entry's work in turn, and stops as soon as one of
// them has deleted the cell. The except argument spares the entry when the entry itself is the one
// starting. The click flags are cleared too, so a caller that needs one must set it afterwards.
void SoftCellComponent::endGestures (juce::Component* except, bool resetWheel)
{
    const SafePointer<SoftCellComponent> safe (this);
    coalescer.endNow();
    if (safe == nullptr)
        return;
    // beginExternal passes false here, so the fraction of a step left over from a wheel roll is
    // not lost when that roll opens its gesture.
    if (resetWheel)
        wheel.accumulated = 0.0f;
    if (! endDrag())
        return;
    if (entry != nullptr && entry.get() != except)
    {
        entry->getCoalescer().endNow();
        if (safe == nullptr)
            return;
        entry->cancelEdit();
        if (safe == nullptr)
            return;
    }
    resetClicked = false;
    clickPending = false;
}

// Returns false only if the cell was deleted while the gesture ended; having no drag to end counts
// as success.
bool SoftCellComponent::endDrag()
{
    if (! dragging)
        return true;
    const SafePointer<SoftCellComponent> safe (this);
    // Cleared before the host is told, so that a nested call finds no drag and cannot end the same
    // gesture twice.
    dragging = false;
    parameter->endChangeGesture();
    return safe != nullptr;
}

// To be called before any new change by the cell itself. On false the cell is gone, and the caller
// must return without touching a member.
bool SoftCellComponent::beginExternal()
{
    const SafePointer<SoftCellComponent> safe (this);
    endGestures (nullptr, false);
    if (safe != nullptr && onBeforeGesture != nullptr)
    {
        const auto hook = onBeforeGesture;
        hook (getParameterId(), this);
    }
    return safe != nullptr;
}

void SoftCellComponent::writeGesture (float normalised)
{
    normalised = juce::jlimit (0.0f, 1.0f, normalised);
    // Limiting turns an infinity into 0 or 1 but lets NaN through, so the finite test is still
    // needed. An unchanged value sends nothing, which spares the host an empty gesture.
    if (! std::isfinite (normalised) || normalised == parameter->getValue())
        return;

    writeAsGesture (*parameter, normalised, this);
}

void SoftCellComponent::resetToDefault()
{
    if (beginExternal())
        writeGesture (parameter->getDefaultValue());
}

// False for choices and continuous values whatever their position, so paint can use it without
// asking for the kind.
bool SoftCellComponent::isOn() const
{
    return kind == Kind::toggle && parameter->getValue() > 0.5f;
}

juce::String SoftCellComponent::valueText() const
{
    // Under a lock the owner's readout replaces the parameter's value, and a missing readout gives
    // an empty text.
    if (shownLocked)
        return readout != nullptr ? readout() : juce::String();
    if (kind == Kind::toggle)
        return isOn() ? "ENGAGED" : "OFF";
    if (kind == Kind::choice)
        return parameter->getText (parameter->getValue(), kChoiceTextChars);
    return formatDenorm (getParameterId(), parameter->convertFrom0to1 (parameter->getValue()));
}

// Does not call beginExternal: mouseDown has done so for a click, and keyPressed does so before
// calling.
void SoftCellComponent::toggle()
{
    writeGesture (isOn() ? 0.0f : 1.0f);
}

juce::PopupMenu SoftCellComponent::choiceMenu() const
{
    juce::PopupMenu menu;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        for (int i = 0; i < choice->choices.size(); ++i)
            menu.addItem (i + 1, choice->choices[i], true, i == choice->getIndex());
    return menu;
}

void SoftCellComponent::showChoices()
{
    if (kind != Kind::choice || ! beginExternal())
        return;

    auto options = juce::PopupMenu::Options().withTargetComponent (this).withParentComponent (getTopLevelComponent());
    trelo4::ui::showMenuInOpenersLook (choiceMenu(), options,
                                       [safe = SafePointer<SoftCellComponent> (this)] (int result)
                                       {
                                           // The answer may arrive after the cell has gone, hence
                                           // the safe pointer. Result 3 means index 2, which is
                                           // 0.5 in a list of five choices.
                                           if (result > 0 && safe != nullptr)
                                               safe->writeGesture (
                                                   safe->parameter->convertTo0to1 ((float) (result - 1)));
                                       });
}

// Leaving the cell finishes the wheel gesture and drops a partly rolled step. A drag is not
// touched, because it goes on outside the cell's bounds.
void SoftCellComponent::mouseExit (const juce::MouseEvent&)
{
    const SafePointer<SoftCellComponent> safe (this);
    coalescer.endNow();
    if (safe != nullptr)
        wheel.accumulated = 0.0f;
}

void SoftCellComponent::mouseDown (const juce::MouseEvent& e)
{
    // Off macOS a popup click is the right button alone; Ctrl is the reset key there.
    if (shownLocked || ! isEnabled() || ! e.mods.isLeftButtonDown() || e.mods.isPopupMenu())
        return;

    const SafePointer<SoftCellComponent> safe (this);
    if (! beginExternal())
        return;
    // Set after beginExternal, which clears it. mouseUp acts as a click only while this is still
    // set.
    clickPending = true;
    grabKeyboardFocus();
    if (safe == nullptr)
        return;
    coalescer.endNow();
    if (safe == nullptr)
        return;

    if (hostKeys.isReset (e.mods))
    {
        // The reset passes through endGestures, which clears both click flags. resetClicked is
        // therefore set afterwards, and it makes mouseUp ignore the release instead of toggling or
        // opening the menu.
        resetToDefault();
        if (safe != nullptr)
            resetClicked = true;
        return;
    }

    dragValue = parameter->getValue();
    lastMousePosition = e.position;
    if (kind == Kind::continuous)
    {
        // Telling the host may delete the cell. The local reference then still allows the gesture
        // just begun to be ended, without touching a member.
        auto& target = *parameter; // outlives the cell
        target.beginChangeGesture();
        if (safe != nullptr)
            dragging = true;
        else
            target.endChangeGesture();
    }
}

// Turns the raw drag position into the value to send. It pulls towards the nearest grid value only
// within the tolerance: with an interval of 1 and a tolerance of 0.2, 3.15 becomes 3 and 3.4 stays
// as it is. Fine dragging skips this, as does a feel without an interval.
float SoftCellComponent::dragTarget (bool fine) const
{
    if (fine || feel.snapInterval <= 0.0)
        return dragValue;

    const double v = parameter->convertFrom0to1 (dragValue);
    double candidate = v;
    const double grid = feel.snapInterval * std::round (v / feel.snapInterval); // halves away from zero
    if (std::abs (v - grid) <= feel.snapTolerance)
        candidate = grid;
    // Tested after the grid, so the detent wins where both are in reach.
    if (feel.detentRadius > 0.0 && std::abs (v - feel.detentValue) <= feel.detentRadius)
        candidate = feel.detentValue;
    return juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 ((float) candidate));
}

void SoftCellComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    // Movement is measured from the previous event, not from the press, so pressing or releasing
    // the fine key in mid-drag changes the speed without a jump.
    const auto moved = e.position - lastMousePosition;
    lastMousePosition = e.position;
    const bool fine = hostKeys.isFine (e.mods);
    const float d = moved.x / kDragWidthPx - moved.y / kDragHeightPx;
    // dragValue keeps the unsnapped position; otherwise small movements could never leave a snap
    // point. Limiting it at each step makes the value respond at once when the pointer turns back
    // after overshooting an end.
    dragValue = juce::jlimit (0.0f, 1.0f, dragValue + d * (fine ? (float) feel.fineDragScale : 1.0f));
    parameter->setValueNotifyingHost (dragTarget (fine));
}

void SoftCellComponent::mouseUp (const juce::MouseEvent& e)
{
    // A continuous cell drags from the moment it is pressed, so its release always ends here. The
    // code further down serves resets, toggles and choices.
    if (dragging)
    {
        clickPending = false;
        endDrag();
        return;
    }
    if (resetClicked)
    {
        resetClicked = false;
        return;
    }
    if (! clickPending)
        return;

    clickPending = false;
    // Releasing outside the cell calls the click off, and so does a lock that began while the
    // button was down.
    if (! getLocalBounds().contains (e.getPosition()) || shownLocked)
        return;
    if (kind == Kind::toggle)
        toggle();
    else if (kind == Kind::choice)
        showChoices();
}

// Resets continuous cells only. On a toggle or choice, a double click is just two single clicks.
void SoftCellComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (kind != Kind::continuous || ! isEnabled() || shownLocked || ! e.mods.isLeftButtonDown() || e.mods.isPopupMenu())
        return;
    if (beginExternal())
        writeGesture (parameter->getDefaultValue());
}

void SoftCellComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& details)
{
    // A wheel turn during a press is ignored, so it cannot open a second gesture inside a drag.
    if (! isEnabled() || shownLocked || e.mods.isAnyMouseButtonDown())
        return;

    if (trelo4::ui::isRepeatedWheelEvent (lastWheelEventTime, e))
        return;

    const int steps = wheel.step (details, e.eventTime);
    if (steps == 0)
    {
        coalescer.extendGesture(); // a slow trackpad roll keeps an open gesture alive
        return;
    }
    // An open gesture is continued as it is. Calling beginExternal for each step would end it and
    // split one roll into many host gestures.
    if (! coalescer.getState().gestureOpen && ! beginExternal())
        return;
    coalescer.stepBy (steps, feel, e.mods.isShiftDown());
}

bool SoftCellComponent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Combinations with Ctrl, Alt or Command are passed on unhandled, so they stay available as
    // shortcuts elsewhere. Shift is let through because it alters the arrow steps.
    if (! isEnabled() || shownLocked || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    const int code = key.getKeyCode();
    if (code == juce::KeyPress::returnKey)
    {
        if (entry != nullptr)
            entry->beginEdit();
        else if (kind == Kind::toggle)
        {
            if (beginExternal())
                toggle();
        }
        else
            showChoices();
        return true;
    }
    if (code == juce::KeyPress::escapeKey)
    {
        endGestures (nullptr, true);
        return true;
    }
    if (const int direction = trelo4::ui::arrowKeyStep (key); direction != 0)
    {
        // As with the wheel, repeated arrow presses share the open gesture, and only the first has
        // to clear the way.
        if (coalescer.getState().gestureOpen || beginExternal())
            coalescer.stepBy (direction, feel, mods.isShiftDown());
        return true;
    }
    return false;
}

void SoftCellComponent::focusGained (FocusChangeType)
{
    repaint();
}

// Does not use endGestures, because that would cancel an edit in the entry, and the focus may have
// moved from the cell to that very edit.
void SoftCellComponent::focusLost (FocusChangeType)
{
    const SafePointer<SoftCellComponent> safe (this);
    coalescer.endNow();
    if (safe == nullptr)
        return;
    wheel.accumulated = 0.0f;
    if (! endDrag())
        return;
    clickPending = false;
    repaint();
}

void SoftCellComponent::visibilityChanged()
{
    // A hidden cell may not see the mouse release or key that would finish its gesture, so
    // everything is ended here.
    if (! isVisible())
        endGestures (nullptr, true);
}

void SoftCellComponent::enablementChanged()
{
    const SafePointer<SoftCellComponent> safe (this);
    if (! isEnabled())
        endGestures (nullptr, true);
    if (safe != nullptr)
        repaint();
}

void SoftCellComponent::resized()
{
    // Over the value row, so a click on the value types.
    if (entry != nullptr)
        entry->setBounds (9, 14, getWidth() < 19 ? 0 : getWidth() - 18, std::max (getHeight() - 15, 0));
}

void SoftCellComponent::paint (juce::Graphics& g)
{
    // One unit less than the size, drawn from 0.5, puts the one-pixel focus outline on pixel
    // centres and inside the bounds.
    const float W = std::max ((float) getWidth() - 1.0f, 0.0f);
    const float H = std::max ((float) getHeight() - 1.0f, 0.0f);
    const float level = effectsLevelStore();
    const bool on = isOn();

    // Body: the engraved face, its shadowed upper edge and a faint lower lip.
    g.setColour (keyFaceLo);
    g.fillRoundedRectangle ({ 0.5f, 0.5f, W, H }, 3.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x6b), 0.0f, 0.5f,
                                             juce::Colours::transparentBlack, 0.0f, 7.5f, false));
    g.fillRoundedRectangle ({ 0.5f, 0.5f, W, 8.0f }, 3.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0f));
    g.fillRect (juce::Rectangle<float> (3.5f, H - 0.5f, std::max (W - 6.0f, 0.0f), 1.0f));

    // Accent bar: bright while engaged or dragged.
    const float accentAlpha = on || dragging ? 0.95f : kind == Kind::continuous ? 0.55f : 0.22f;
    g.setColour (accentColour.withAlpha (accentAlpha * level));
    g.fillRoundedRectangle ({ 1.5f, 3.5f, 2.2f, std::max (H - 6.0f, 0.0f) }, 1.1f);

    // The label takes up to 12 units and the value gets the rest. A cell 100 by 40 has iw = 75, ih
    // = 31 and lh = 12, so the label runs from 4.5 to 16.5 and the value from there to 35.5.
    const float iw = std::max (W - 24.0f, 0.0f);
    const float ih = std::max (H - 8.0f, 0.0f);
    const float lh = std::min (ih, 12.0f);
    juce::Rectangle<float> labelRow (12.5f, 4.5f, iw, lh);
    juce::Rectangle<float> valueRow (12.5f, lh + 4.5f, iw, ih - lh);

    if (kind == Kind::toggle)
    {
        // The lamp ends flush with the row's right edge, from 81.5 to 87.5 when iw is 75, and is
        // centred on the label's height. Taking 12 units off the label leaves 6 free before it.
        const float x = iw + 6.5f, y = lh / 2.0f + 1.5f;
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
        g.fillRoundedRectangle ({ x - 1.2f, y - 1.2f, 8.4f, 8.4f }, 1.6f);
        g.setColour (on ? accentColour : kLampOff);
        g.fillRoundedRectangle ({ x, y, 6.0f, 6.0f }, 1.2f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (on ? 0x80 : 0x14)));
        g.fillRect (juce::Rectangle<float> (x + 1.0f, y + 1.0f, 4.0f, 1.0f));
        labelRow.removeFromRight (std::min (iw, 12.0f));
    }

    g.setColour (on ? techMid : techDim);
    g.setFont (trelo4::brandFont (textFloor, true).withExtraKerningFactor (0.08f));
    g.drawText (shownStored ? label + " / STORED" : label, labelRow, juce::Justification::centredLeft, true);

    if (kind == Kind::choice)
    {
        // Two arrow boxes after the value: previous and next choice.
        const float boxHeight = std::max (valueRow.getHeight() - 5.0f, 0.0f);
        const float boxY = lh + 6.5f;
        for (const bool left : { true, false })
        {
            // With iw = 75 the boxes run from 59.5 to 70.5 and from 72.5 to 83.5. The 30 units
            // removed from the value row below end the text at 57.5, clear of both.
            const float boxX = left ? iw - 15.5f : iw - 2.5f;
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
            g.fillRoundedRectangle ({ boxX, boxY, 11.0f, boxHeight }, 2.0f);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
            g.fillRect (juce::Rectangle<float> (boxX + 1.5f, boxY + boxHeight - 1.0f, 8.0f, 1.0f));

            // The triangle's base is at from and its tip at to, so swapping their order between
            // the boxes makes the arrows point outwards.
            const float from = boxX + (left ? 8.3f : 2.7f), to = boxX + (left ? 4.3f : 6.7f);
            const float midY = boxY + boxHeight / 2.0f;
            juce::Path arrow;
            arrow.addTriangle (from, midY - 3.2f, from, midY + 3.2f, to, midY);
            g.setColour (techMid);
            g.fillPath (arrow);
        }
        valueRow.removeFromRight (std::min (iw, 30.0f));
    }

    // Continuous values are drawn by the entry, except while it is hidden by the lock.
    if (shownLocked || entry == nullptr)
    {
        g.setColour (shownLocked ? techDim : techHi);
        g.setFont (trelo4::brandFont (12.0f, false).withExtraKerningFactor (0.04f));
        g.drawText (valueText(), valueRow, juce::Justification::centredLeft, true);
    }

    // Asks for the cell's own focus and not a child's, so the outline is absent while the entry's
    // editor has the keyboard.
    if (hasKeyboardFocus (false))
    {
        g.setColour (accentColour);
        g.drawRoundedRectangle ({ 0.5f, 0.5f, W, H }, 3.0f, 1.0f);
    }
}
} // namespace vlk::hw
