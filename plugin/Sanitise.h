#pragma once

#include "engine/dsp/Float4.h"

#include <algorithm>
#include <cmath>

namespace vlk
{
// What the audio callback lets in and out: 0 for a value that is not finite, the rest clamped
// to +-10000.
inline float sanitise (float x) noexcept
{
    return std::isfinite (x) ? std::clamp (x, -10000.0f, 10000.0f) : 0.0f;
}

// sanitise for four products at once: a lane that is not finite (its magnitude's bits above
// those of the largest float) becomes 0, the others are clamped. The same bits as sanitise for
// any input but a subnormal one, which a product under flush-to-zero never is (the minimum and
// maximum instructions read it as 0 where sanitise keeps it).
inline dsp::Float4 sanitiseProduct4 (dsp::Float4 x) noexcept
{
    using namespace dsp;
    const Int4 finite = ((Int4) x & 0x7FFFFFFF) <= 0x7F7FFFFF;
    const Float4 clamped = lesserOf (greaterOf (x, Float4 {} - 10000.0f), Float4 {} + 10000.0f);
    return (Float4) ((Int4) clamped & finite);
}
} // namespace vlk
