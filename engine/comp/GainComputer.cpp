/*
 * Turns a detector level in dB into a gain change by reducing each mode to an overshoot, a slope
 * and a knee width.
 */
#include "GainComputer.h"

#include <algorithm>

namespace comp
{
namespace
{
    // Quadratic soft knee of width w around an overshoot x (dB), slope s above it.
    float kneeCurve (float x, float slope, float width) noexcept
    {
        if (2.0f * x < -width)
            return 0.0f;
        if (2.0f * x > width)
            return -slope * x;
        // t runs from 0 to width across the knee, so the curve meets 0 at the lower edge and
        // -slope * width / 2 at the upper, joining both straight parts.
        const float t = x + 0.5f * width;
        return -slope * t * t / (2.0f * width);
    }
} // namespace

float computeGainDb (Mode mode, float levelDb, float thresholdDb, float ratio, float kneeDb) noexcept
{
    if (mode == fet)
        return kneeCurve (levelDb + 20.0f, 0.75f, 3.0f);

    if (mode == opto)
    {
        const float x = levelDb + 10.0f;
        if (2.0f * x < -12.0f)
            return 0.0f;
        const float h = std::max (x, 0.0f);
        // At 15 dB of overshoot r is 3.5, the slope about 0.714 and the gain about -10.7 dB.
        const float r = 2.0f + 3.0f * h / (h + 15.0f);
        return kneeCurve (x, 1.0f - 1.0f / std::max (r, 1.0001f), 12.0f);
    }

    const float over = levelDb - thresholdDb;
    const float slope = 1.0f - 1.0f / std::max (ratio, 1.0001f);
    // This branch also keeps a zero width out of the knee's division.
    if (kneeDb < 0.01f)
        return over > 0.0f ? -slope * over : 0.0f;
    return kneeCurve (over, slope, kneeDb);
}
} // namespace comp
