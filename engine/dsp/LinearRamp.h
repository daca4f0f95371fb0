#pragma once

namespace vlk::dsp
{
// A value that moves linearly to its target over a set number of samples, one step per
// advance. Audio thread only.
struct LinearRamp
{
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int remaining = 0;

    // Jumps to the value and stops.
    void snap (float value) noexcept
    {
        current = target = value;
        step = 0.0f;
        remaining = 0;
    }

    // Heads for value over length samples from where it is now (at once when length < 1);
    // the same target again changes nothing.
    void retarget (float value, int length) noexcept
    {
        if (value == target)
            return;
        if (length < 1)
        {
            snap (value);
            return;
        }
        target = value;
        remaining = length;
        step = (target - current) / (float) length;
    }

    void advance() noexcept
    {
        if (remaining <= 0)
            return;
        --remaining;
        current = remaining == 0 ? target : current + step;
    }

    bool running() const noexcept { return remaining > 0; }
};
} // namespace vlk::dsp
