#pragma once

#include <algorithm>

// Static compression curves: the gain change in dB for a detector level. Stateless and
// allocation-free: safe on any thread.
namespace comp
{
enum Mode : int
{
    fet = 0,   // threshold -20 dB, 4:1, 3 dB knee
    opto = 1,  // threshold -10 dB, 12 dB knee, 2:1 rising toward 5:1 with the overshoot
    manual = 3 // the given threshold, ratio and knee
};

namespace detail
{
    // Quadratic soft knee of width w around an overshoot x (dB), slope s above it.
    inline float kneeCurve (float x, float slope, float width) noexcept
    {
        if (2.0f * x < -width)
            return 0.0f;
        if (2.0f * x > width)
            return -slope * x;
        const float t = x + 0.5f * width;
        return -slope * t * t / (2.0f * width);
    }
} // namespace detail

// Gain change in dB (at most 0) for a level in dB. Threshold, ratio and knee (dB) are read
// only in manual mode; a ratio below 1.0001 counts as 1.0001, a knee under 0.01 dB is hard.
inline float computeGainDb (Mode mode, float levelDb, float thresholdDb, float ratio, float kneeDb) noexcept
{
    if (mode == fet)
        return detail::kneeCurve (levelDb + 20.0f, 0.75f, 3.0f);

    if (mode == opto)
    {
        const float x = levelDb + 10.0f;
        if (2.0f * x < -12.0f)
            return 0.0f;
        const float h = std::max (x, 0.0f);
        const float r = 2.0f + 3.0f * h / (h + 15.0f);
        return detail::kneeCurve (x, 1.0f - 1.0f / std::max (r, 1.0001f), 12.0f);
    }

    const float over = levelDb - thresholdDb;
    const float slope = 1.0f - 1.0f / std::max (ratio, 1.0001f);
    if (kneeDb < 0.01f)
        return over > 0.0f ? -slope * over : 0.0f;
    return detail::kneeCurve (over, slope, kneeDb);
}
} // namespace comp
