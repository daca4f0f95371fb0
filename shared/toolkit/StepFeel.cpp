#include "StepFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace trelo4::ui
{
namespace
{
    // The grid index `steps` lines away from grid position p. A value on a line (within 0.001)
    // moves by whole lines; one off the grid lands on the next line in the direction of travel,
    // whatever the count, so a burst of steps never skips the first line it meets.
    double gridIndex (double p, int steps)
    {
        const double k0 = std::round (p); // halves away from zero
        if (std::abs (p - k0) < 0.001)
            return k0 + steps;
        return steps > 0 ? std::ceil (p) : std::floor (p);
    }
} // namespace

double stepOnGrid (double value, int steps, const FeelSpec& feel, bool fine, double min, double max)
{
    const double lo = std::min (min, max);
    const double hi = std::max (min, max);
    const double s = feel.step[fine ? 1 : 0];

    double result = value;
    switch (feel.kind)
    {
        case 0:
            if (hi > lo && s > 0.0)
            {
                const double p = ((value - lo) / (hi - lo)) / s;
                result = std::clamp (s * gridIndex (p, steps), 0.0, 1.0) * (hi - lo) + lo;
            }
            break;
        case 1:
            if (s > 0.0)
                result = s * gridIndex ((value - feel.anchor) / s, steps) + feel.anchor;
            break;
        case 2:
            if (s > 1.0)
            {
                const double m = feel.anchor > 0.0 ? feel.anchor : 1.0;
                const double p = std::log (std::max (value, 1e-6) / m) / std::log (s);
                result = m * std::pow (s, gridIndex (p, steps));
            }
            break;
        default:
            break;
    }

    if (std::isnan (result)) // a NaN value has no grid position; the range still holds
        return lo;
    return std::clamp (result, lo, hi);
}

int WheelStepper::step (const juce::MouseWheelDetails& wheel, juce::Time eventTime)
{
    // A driver can hand over garbage; a non-finite delta would make an undefined step count.
    if (! std::isfinite (wheel.deltaX) || ! std::isfinite (wheel.deltaY))
        return 0;

    // A sideways swipe to the left counts as up.
    float d = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    if (wheel.isReversed)
        d = -d;
    if (d == 0.0f)
        return 0;

    const auto nowMs = eventTime.toMilliseconds();
    if (nowMs - lastEventMs > 500)
        accumulated = 0.0f;
    lastEventMs = nowMs;

    if (wheel.isSmooth)
    {
        constexpr float quantum = 0.06f;
        if (accumulated != 0.0f && (accumulated > 0.0f) != (d > 0.0f))
            accumulated = 0.0f; // a reversal drops the remainder

        const float total = d + accumulated;
        const float whole = std::trunc (total / quantum);
        if (std::abs (whole) > (float) kMaxStepsPerEvent)
        {
            accumulated = 0.0f;
            return whole > 0.0f ? kMaxStepsPerEvent : -kMaxStepsPerEvent;
        }
        const int n = (int) whole;
        accumulated = total - (float) n * quantum;
        return n;
    }

    accumulated = 0.0f;
    const float notches = std::min (std::round (std::abs (d) / 0.42f), (float) kMaxStepsPerEvent);
    const int n = std::max (1, (int) notches);
    return d > 0.0f ? n : -n;
}

bool HostModifiers::isFine (juce::ModifierKeys mods) const noexcept
{
    return mods.testFlags (fine);
}

bool HostModifiers::isReset (juce::ModifierKeys mods) const noexcept
{
    const int keys = mods.getRawFlags() & juce::ModifierKeys::allKeyboardModifiers;
    return keys == reset && ! mods.isPopupMenu();
}

bool isRepeatedWheelEvent (juce::int64& lastHandledMs, const juce::MouseEvent& e) noexcept
{
    const auto eventMs = e.eventTime.toMilliseconds();
    if (eventMs == lastHandledMs)
        return true;
    lastHandledMs = eventMs;
    return false;
}

int arrowKeyStep (const juce::KeyPress& key) noexcept
{
    const auto keys = key.getModifiers().withoutMouseButtons();
    if (keys != juce::ModifierKeys() && keys != juce::ModifierKeys (juce::ModifierKeys::shiftModifier))
        return 0;
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        return 1;
    if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        return -1;
    return 0;
}

HostModifiers modifiersForHost (bool isProTools) noexcept
{
    if (isProTools)
        return { juce::ModifierKeys::commandModifier, juce::ModifierKeys::altModifier };
    return { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::commandModifier };
}

HostModifiers hostModifiers()
{
    // Asked once: the host cannot change while the process runs.
    static const bool isProTools = juce::PluginHostType().isProTools();
    return modifiersForHost (isProTools);
}
} // namespace trelo4::ui
