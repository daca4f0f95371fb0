#include "FeelSlider.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace trelo4::ui
{
namespace
{
    constexpr int kStepTimerMs = 60;
} // namespace

// The framework's scoped notification ends the drag in its destructor whatever happened in
// between; a host callback that deleted the slider would make that a use after free. This
// one skips the end once the slider is gone (nobody is left to send it through).
class FeelSlider::GuardedDragNotification
{
public:
    explicit GuardedDragNotification (juce::Slider& s)
        : slider (&s)
        , notification (s)
    {
    }

    ~GuardedDragNotification()
    {
        if (slider != nullptr)
            notification.~ScopedDragNotification();
    }

private:
    juce::Component::SafePointer<juce::Slider> slider;
    union
    {
        juce::Slider::ScopedDragNotification notification;
    };

    JUCE_DECLARE_NON_COPYABLE (GuardedDragNotification)
};

FeelSlider::FeelSlider() = default;

FeelSlider::~FeelSlider()
{
    // The host sees the merged step gesture end before the hook and the bases go.
    endStepGesture();
}

void FeelSlider::setFeel (const FeelSpec& newFeel)
{
    feel = newFeel;
    setVelocityModeParameters (getVelocitySensitivity(), getVelocityThreshold(), getVelocityOffset(), false,
                               juce::ModifierKeys::ctrlAltCommandModifiers);
    if (feel.resettable)
        setDoubleClickReturnValue (true, feel.defaultValue, juce::ModifierKeys::altModifier);
}

bool FeelSlider::isPlainLeftClick (juce::ModifierKeys mods) noexcept
{
    return mods.isLeftButtonDown() && ! mods.isRightButtonDown() && ! mods.isMiddleButtonDown() && ! mods.isPopupMenu();
}

bool FeelSlider::prepareGesture (bool endPendingSteps)
{
    if (preparing)
        return false;

    const SafePointer<FeelSlider> self (this);
    preparing = true;
    if (endPendingSteps)
        endStepGesture();
    if (self != nullptr && onBeforeGesture != nullptr)
    {
        const auto hook = onBeforeGesture;
        hook();
    }
    if (self == nullptr)
        return false;
    preparing = false;
    return isEnabled(); // the hook may have disabled the slider or a parent
}

void FeelSlider::endStepGesture()
{
    stopTimer();
    // Moved out first: ending reaches the host, which may delete this slider.
    auto gesture = std::move (pendingStepGesture);
}

void FeelSlider::pressFramework (const juce::MouseEvent& e, bool fine)
{
    lastMousePosition = virtualPosition = e.position;
    fineActive = fine;
    juce::Slider::mouseDown (e);
}

void FeelSlider::mouseDown (const juce::MouseEvent& e)
{
    if (preparing)
        return;

    const SafePointer<FeelSlider> self (this);
    if (! isPlainLeftClick (e.mods))
    {
        endStepGesture();
        // The right button does nothing: no framework menu, and no framework drag either,
        // which would run the hook and move the value.
        if (self != nullptr && ! e.mods.isPopupMenu())
            pressFramework (e, false);
        return;
    }

    if (! prepareGesture (true))
        return; // the click is swallowed

    const bool hookWasSuppressed = std::exchange (suppressDragHook, true);
    if (isDoubleClickReturnEnabled() && hostKeys.isReset (e.mods))
    {
        const GuardedDragNotification reset (*this);
        if (self != nullptr)
            setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);
    }
    else
    {
        pressFramework (e, hostKeys.isFine (e.mods));
    }
    if (self != nullptr)
        suppressDragHook = hookWasSuppressed;
}

void FeelSlider::mouseDrag (const juce::MouseEvent& e)
{
    // Read on every event, so the fine key may be pressed or released in mid-drag.
    fineActive = hostKeys.isFine (e.mods);
    const auto delta = e.position - lastMousePosition;
    lastMousePosition = e.position;
    virtualPosition += fineActive ? delta * (float) feel.fineDragScale : delta;
    if (isEnabled())
        juce::Slider::mouseDrag (e.withNewPosition (virtualPosition));
}

void FeelSlider::mouseUp (const juce::MouseEvent& e)
{
    const SafePointer<FeelSlider> self (this);
    juce::Slider::mouseUp (e);
    if (self != nullptr)
        fineActive = false;
}

void FeelSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (preparing || e.mods.isPopupMenu())
        return;

    if (! isPlainLeftClick (e.mods))
    {
        if (isEnabled())
            juce::Slider::mouseDoubleClick (e);
        return;
    }

    if (! prepareGesture (true))
        return;
    const SafePointer<FeelSlider> self (this);
    const bool hookWasSuppressed = std::exchange (suppressDragHook, true);
    if (isEnabled())
        juce::Slider::mouseDoubleClick (e); // resets inside its own drag notification
    if (self != nullptr)
        suppressDragHook = hookWasSuppressed;
}

void FeelSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& details)
{
    if (! isEnabled() || ! isScrollWheelEnabled() || isTwoValue() || isThreeValue())
    {
        juce::Slider::mouseWheelMove (e, details);
        return;
    }

    if (isRepeatedWheelEvent (lastWheelEventTime, e))
        return;

    if (e.mods.isAnyMouseButtonDown() || ! (getMinimum() < getMaximum()))
        return;

    const int steps = wheel.step (details, e.eventTime);
    if (steps != 0)
    {
        const SafePointer<FeelSlider> self (this);
        hideTextBox (false);
        if (self != nullptr)
            applyGridSteps (steps, e.mods.isShiftDown()); // Shift is the wheel's fine key in every host
    }
    else if (pendingStepGesture != nullptr)
    {
        lastStepMs = juce::Time::getMillisecondCounter(); // a slow trackpad roll keeps the gesture open
    }
}

bool FeelSlider::keyPressed (const juce::KeyPress& key)
{
    if (! isEnabled())
        return false;

    if (const int direction = arrowKeyStep (key); direction != 0)
    {
        applyGridSteps (direction, key.getModifiers().isShiftDown());
        return true;
    }
    return juce::Slider::keyPressed (key);
}

double FeelSlider::stepOnce (double value, int direction, bool fine)
{
    if (feel.kind != 0)
        return stepOnGrid (value, direction, feel, fine, getMinimum(), getMaximum());
    // Proportional steps are fractions of the knob's travel, so they follow the skew.
    const double proportion = stepOnGrid (valueToProportionOfLength (value), direction, feel, fine, 0.0, 1.0);
    return proportionOfLengthToValue (proportion);
}

void FeelSlider::applyGridSteps (int steps, bool fine)
{
    if (preparing || ! isEnabled())
        return;
    if (pendingStepGesture == nullptr && ! prepareGesture (false))
        return;

    const SafePointer<FeelSlider> self (this);
    const bool hookWasSuppressed = std::exchange (suppressDragHook, true);
    lastStepMs = juce::Time::getMillisecondCounter();

    if (pendingStepGesture == nullptr)
    {
        const bool wasOpening = std::exchange (openingStepGesture, true);
        auto gesture = std::make_unique<GuardedDragNotification> (*this);
        if (self == nullptr)
            return;
        pendingStepGesture = std::move (gesture);
        openingStepGesture = wasOpening;
    }
    if (! isTimerRunning())
        startTimer (kStepTimerMs);

    double v = getValue();
    const long long count = std::llabs ((long long) steps);
    for (long long i = 0; i < count; ++i)
    {
        const double next = stepOnce (v, steps > 0 ? 1 : -1, fine);
        if (next == v)
            break; // a fixed point, such as the end of the range
        v = next;
    }
    setValue (v, juce::sendNotificationSync); // set again even when unchanged
    if (self != nullptr)
        suppressDragHook = hookWasSuppressed;
}

void FeelSlider::timerCallback()
{
    if (juce::Time::getMillisecondCounter() - lastStepMs >= stepGestureHoldMs)
        endStepGesture();
}

void FeelSlider::startedDragging()
{
    if (suppressDragHook)
        return;

    // A gesture the framework opens by itself (its text box, its Alt-click): the merged step
    // gesture ends first, then the owner prepares.
    const SafePointer<FeelSlider> self (this);
    if (! openingStepGesture)
        endStepGesture();
    if (self != nullptr && onBeforeGesture != nullptr)
    {
        const auto hook = onBeforeGesture;
        hook();
    }
}

double FeelSlider::snapValue (double attemptedValue, DragMode dragMode)
{
    if (dragMode == notDragging || fineActive || feel.snapInterval <= 0.0)
        return attemptedValue;
    if (feel.detentRadius > 0.0 && std::abs (attemptedValue - feel.detentValue) <= feel.detentRadius)
        return feel.detentValue;
    const double line = std::round (attemptedValue / feel.snapInterval) * feel.snapInterval;
    return std::abs (attemptedValue - line) <= feel.snapTolerance ? line : attemptedValue;
}
} // namespace trelo4::ui
