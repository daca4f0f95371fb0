#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// How a control steps and drags one parameter: the feel record, whole steps on its grid,
// wheel deltas turned into whole steps, and the modifier keys of the current host.
// Message thread only, except hostModifiers(), which any thread may call.
namespace trelo4::ui
{
// Every value is in the parameter's own (denormalised) units, except step of kind 0.
struct FeelSpec
{
    int kind = 0;                              // 0 proportional, 1 linear from anchor, 2 ratio around anchor
    std::array<double, 2> step { 0.05, 0.01 }; // [0] coarse, [1] fine: range fraction, difference or ratio
    double anchor = 0.0;                       // grid origin of kinds 1 and 2
    double fineDragScale = 0.1;                // mouse movement factor while the fine key is held
    double snapInterval = 0.0;                 // drag snap grid; 0 or less: no snapping
    double snapTolerance = 0.15;               // distance within which a drag lands on a snap line
    double detentValue = 0.0;                  // a drag is caught here...
    double detentRadius = 0.0;                 // ...within this radius; 0 or less: no detent
    bool resettable = true;                    // double-click and the reset click set defaultValue
    double defaultValue = 0.0;
};

// Moves value by `steps` whole grid steps (negative: down) with step[1] when fine, else step[0].
// A value off the grid first lands on the neighbouring line in the direction of travel. The
// result always lies between min and max, which may come in either order.
double stepOnGrid (double value, int steps, const FeelSpec& feel, bool fine, double min, double max);

// One control's wheel accumulation. Smooth (trackpad) deltas add up in quanta of 0.06; a
// notched wheel gives one step per 0.42 of delta, at least one per event.
struct WheelStepper
{
    float accumulated = 0.0f;    // smooth delta not yet turned into a step
    juce::int64 lastEventMs = 0; // time of the previous event; a gap above 500 ms drops the remainder

    // The signed whole steps this event is worth (positive: up). A non-finite delta gives 0;
    // one event gives at most kMaxStepsPerEvent either way.
    int step (const juce::MouseWheelDetails& wheel, juce::Time eventTime);

    static constexpr int kMaxStepsPerEvent = 100;
};

// Which modifier key means "fine drag" and which "reset click". Off macOS the framework's
// command key is Ctrl, so outside Pro Tools the reset click is Ctrl alone there.
struct HostModifiers
{
    juce::ModifierKeys::Flags fine;  // fine drag: Cmd in Pro Tools, Shift elsewhere
    juce::ModifierKeys::Flags reset; // reset click: Alt in Pro Tools, Cmd elsewhere

    // The fine key is among the held keys.
    bool isFine (juce::ModifierKeys mods) const noexcept;

    // A reset click: the reset key is the only key held (mouse buttons aside), so Ctrl is not held
    // unless it is the reset key itself, and it is no popup click (right button; Ctrl on macOS).
    bool isReset (juce::ModifierKeys mods) const noexcept;
};

// True for a wheel event with the time stamp of the last one a control handled (some platforms
// deliver one wheel event twice), which the control then ignores; otherwise records its time.
bool isRepeatedWheelEvent (juce::int64& lastHandledMs, const juce::MouseEvent& e) noexcept;

// An arrow key's step: +1 for up and right, -1 for down and left, pressed alone or with Shift
// alone (the fine key of keys in every host); 0 for any other key or modifier.
int arrowKeyStep (const juce::KeyPress& key) noexcept;

// The assignment for a host that is (or is not) Pro Tools. Pure.
HostModifiers modifiersForHost (bool isProTools) noexcept;

// The assignment for the host this process runs in; the host is detected once per process.
HostModifiers hostModifiers();
} // namespace trelo4::ui
