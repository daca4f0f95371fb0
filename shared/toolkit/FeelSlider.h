#pragma once

#include "StepFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace trelo4::ui
{
// The toolkit's parameter knob: a framework slider with the feel of one parameter. A fine drag
// under the host's fine key, a one-click reset under its reset key, snap grid and detent while
// dragging, and arrow-key and wheel steps on the feel's grid. Key and wheel steps form one
// drag notification (one host gesture) that ends stepGestureHoldMs after the last step.
// onBeforeGesture runs before the slider opens any gesture; it may disable or delete the slider.
// Paints as the framework slider does. Message thread only.
class FeelSlider : public juce::Slider, private juce::Timer
{
public:
    FeelSlider();
    ~FeelSlider() override;

    // Run before every gesture this slider opens (drag, reset, first key or wheel step, and
    // the framework's own text box and double-click). A copy is called.
    std::function<void()> onBeforeGesture;

    // Copies the feel. Modifier keys never switch to velocity dragging; a resettable feel makes
    // the double-click (and the framework's Alt-click) return to feel.defaultValue.
    void setFeel (const FeelSpec& newFeel);
    const FeelSpec& getFeel() const noexcept { return feel; }

    // The fine and reset keys; hostModifiers() unless replaced (as a test does for Pro Tools).
    void setHostModifiers (HostModifiers keys) noexcept { hostKeys = keys; }

    // Runs the hook once before a gesture; false when the gesture may not start (the slider
    // is disabled now, was deleted, or a preparation is already running).
    bool prepareGesture (bool endPendingSteps);

    // Moves the value by whole grid steps (fine: step[1]) inside the merged step gesture.
    void applyGridSteps (int steps, bool fine);

    // Stops the step timer and ends the merged key and wheel gesture, if one is open.
    void endStepGesture();
    bool isStepGestureOpen() const noexcept { return pendingStepGesture != nullptr; }

    // The left button alone, and no popup click: on macOS Ctrl makes a popup click, elsewhere
    // Ctrl is the command key and may be one of the host's keys.
    static bool isPlainLeftClick (juce::ModifierKeys mods) noexcept;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& details) override;
    bool keyPressed (const juce::KeyPress& key) override;

protected:
    void startedDragging() override;
    double snapValue (double attemptedValue, DragMode dragMode) override;
    void timerCallback() override;

    // A drag notification that ends only while its slider still exists.
    class GuardedDragNotification;

    FeelSpec feel;
    WheelStepper wheel;
    juce::Point<float> virtualPosition;   // position handed to the framework while dragging
    juce::Point<float> lastMousePosition; // raw position of the previous event of this drag
    bool fineActive = false;              // the fine key is held in the current drag
    std::unique_ptr<GuardedDragNotification> pendingStepGesture;
    bool openingStepGesture = false;
    bool preparing = false;        // re-entrancy guard of prepareGesture
    bool suppressDragHook = false; // startedDragging skips the hook (it already ran)
    juce::uint32 lastStepMs = 0;   // millisecond counter at the last key or wheel step
    juce::uint32 stepGestureHoldMs = 400;
    juce::int64 lastWheelEventTime = 0;
    HostModifiers hostKeys = hostModifiers();

private:
    // The press goes to the framework's drag handling, the virtual position starting here.
    void pressFramework (const juce::MouseEvent& e, bool fine);
    double stepOnce (double value, int direction, bool fine);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeelSlider)
};
} // namespace trelo4::ui
