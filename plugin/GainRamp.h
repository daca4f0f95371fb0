#pragma once

#include "engine/dsp/Smoothing.h"

#include <cmath>

namespace vlk
{
// A linear gain ramp over a fixed number of samples, for the input and output gains.
struct GainRamp
{
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int stepsLeft = 0;
    int length = 0;

    // Linear factor of a gain in dB; -100 dB and below mute.
    static float factorForDb (float db) noexcept { return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f); }

    void setLength (int samples) noexcept { length = samples; }
    void stop() noexcept
    {
        current = target;
        stepsLeft = 0;
    }
    void jumpTo (float value) noexcept
    {
        current = target = value;
        stepsLeft = 0;
    }

    void setTarget (float newTarget) noexcept
    {
        if (! dsp::isDifferent (newTarget, target))
            return;
        target = newTarget;
        if (length <= 0)
        {
            stop();
            return;
        }
        step = (target - current) / (float) length;
        stepsLeft = length;
    }

    float next() noexcept
    {
        if (stepsLeft > 0)
        {
            current = --stepsLeft == 0 ? target : current + step;
        }
        return current;
    }
};
} // namespace vlk
