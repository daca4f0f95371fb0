#pragma once

#include "Smoothing.h"

#include <algorithm>
#include <cmath>

namespace vlk::dsp
{
// A value moving linearly toward its target at a rate set when the target is set, so that it
// arrives in `steps` samples from wherever the new target finds it. Audio thread only.
struct Slew
{
    float current = 0.0f, target = 0.0f, rate = 0.0f, steps = 1.0f;

    void setTarget (float newTarget) noexcept
    {
        target = newTarget;
        rate = std::max (std::abs (target - current) / steps, 1e-9f);
    }

    void snap (float value) noexcept
    {
        current = target = value;
        rate = 0.0f;
    }

    // One sample; the last step lands on the target exactly.
    void advance() noexcept { current = moveToward (current, target, rate); }

    // One sample by the clamped difference to the target. Its last step can land an ulp
    // beside the target where advance lands on it; the space stage's feedback and width move
    // this way, and its output depends on that rounding.
    void advanceByDifference() noexcept { current += std::clamp (target - current, -rate, rate); }
};
} // namespace vlk::dsp
