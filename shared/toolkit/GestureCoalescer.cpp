#include "GestureCoalescer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace trelo4::ui
{
namespace
{
    constexpr int kTimerMs = 60;

    // The normalised-range counterpart of stepOnGrid's proportional kind: one step from v in
    // fractions of the parameter's 0..1 range, so a skewed range steps evenly on the knob.
    double proportionalStep (const juce::RangedAudioParameter& parameter, double v, int direction, double s)
    {
        const double p = parameter.convertTo0to1 ((float) v) / s;
        const double k0 = std::round (p);
        double k = 0.0;
        if (std::abs (p - k0) < 0.001)
            k = k0 + direction;
        else
            k = direction > 0 ? std::ceil (p) : std::floor (p);
        return parameter.convertFrom0to1 ((float) std::clamp (s * k, 0.0, 1.0));
    }

    // Raises the nesting depth for the duration of one call into the host or the owner.
    struct HostCall
    {
        explicit HostCall (GestureCoalescer::State& s)
            : state (s)
        {
            ++state.depth;
        }
        ~HostCall() { --state.depth; }
        GestureCoalescer::State& state;
    };
} // namespace

void GestureCoalescer::State::closeGesture()
{
    if (depth != 0)
        return; // endPending stays set; drainEnd closes once the host call returns
    endPending = false;
    if (! gestureOpen)
        return;
    gestureOpen = false;
    auto* parameter = std::exchange (gestureParam, nullptr);
    {
        const HostCall call (*this);
        parameter->endChangeGesture();
    }
    endPending = false;
}

void GestureCoalescer::State::requestEnd()
{
    stopTimer();
    ++generation;
    endPending = true;
    closeGesture();
}

void GestureCoalescer::State::drainEnd()
{
    if (endPending && depth == 0)
        closeGesture();
}

void GestureCoalescer::State::timerCallback()
{
    const auto self = weak_from_this().lock();
    if (self == nullptr)
        return;
    if (juce::Time::getMillisecondCounter() - lastStepMs >= holdMs)
        requestEnd();
}

GestureCoalescer::GestureCoalescer()
    : state (std::make_shared<State>())
{
}

GestureCoalescer::~GestureCoalescer()
{
    state->alive = false;
    state->requestEnd();
    // A host call in progress may still hold the state; it finishes the close when it returns.
}

void GestureCoalescer::bind (juce::RangedAudioParameter* parameter)
{
    const auto s = state;
    if (parameter == s->bound)
        return;
    s->bound = parameter;
    s->requestEnd();
}

void GestureCoalescer::endNow()
{
    const auto s = state;
    s->requestEnd();
}

void GestureCoalescer::extendGesture()
{
    const auto s = state;
    if (! s->alive || ! s->gestureOpen || s->endPending)
        return;
    s->lastStepMs = juce::Time::getMillisecondCounter();
    if (! s->isTimerRunning())
        s->startTimer (kTimerMs);
}

void GestureCoalescer::stepBy (int steps, const FeelSpec& feel, bool fine)
{
    // Only `s` is touched from here on: a host callback may destroy this coalescer.
    const auto s = state;
    if (steps == 0 || s->bound == nullptr || ! s->alive || s->depth > 0)
        return;

    auto* const parameter = s->bound;
    const int direction = steps > 0 ? 1 : -1;
    const auto& range = parameter->getNormalisableRange();
    double v = parameter->convertFrom0to1 (parameter->getValue());

    const long long count = std::llabs ((long long) steps);
    for (long long i = 0; i < count; ++i)
    {
        double next = v;
        if (feel.kind == 0)
        {
            const double stepSize = feel.step[fine ? 1 : 0];
            if (stepSize <= 0.0)
                break;
            next = proportionalStep (*parameter, v, direction, stepSize);
        }
        else
        {
            next = stepOnGrid (v, direction, feel, fine, range.start, range.end);
        }
        if (next == v)
            break; // a fixed point, such as the end of the range: further steps change nothing
        v = next;
    }

    if (! std::isfinite ((float) v) || s->bound == nullptr)
        return;
    const float n = parameter->convertTo0to1 ((float) v);
    if (! s->alive || s->bound != parameter || s->depth != 0 || s->endPending)
        return;

    if (! s->gestureOpen)
    {
        if (s->onBefore)
        {
            const auto generation = s->generation;
            const auto hook = s->onBefore;
            {
                const HostCall call (*s);
                hook();
            }
            s->drainEnd();
            if (! s->alive || s->bound != parameter || s->endPending || s->generation != generation)
                return;
        }

        s->gestureParam = parameter;
        s->gestureOpen = true;
        {
            const HostCall call (*s);
            parameter->beginChangeGesture();
        }
        s->drainEnd();
        if (! s->alive || ! s->gestureOpen || s->gestureParam != parameter || s->bound != parameter)
            return;
    }

    if (! s->endPending)
    {
        s->lastStepMs = juce::Time::getMillisecondCounter();
        if (! s->isTimerRunning())
            s->startTimer (kTimerMs);
    }

    if (s->gestureParam == parameter)
    {
        {
            const HostCall call (*s);
            parameter->setValueNotifyingHost (n);
        }
        if (s->depth == 0 && s->endPending)
            s->closeGesture();
    }
}
} // namespace trelo4::ui
