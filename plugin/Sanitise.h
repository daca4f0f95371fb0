#pragma once

#include "engine/dsp/Float4.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vlk
{
// What the audio callback lets in and out: 0 for a value that is not finite, the rest clamped
// to +-10000. Decided on the bits, as sanitise4 is: a value within the range keeps its bits, a
// subnormal one too under flush-to-zero, where a clamp that the compiler builds from minimum
// and maximum instructions would read it as a zero of its sign.
inline float sanitise (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude <= 0x461C4000u) // 10000.0f
        return x;
    return magnitude <= 0x7F7FFFFFu ? std::copysign (10000.0f, x) : 0.0f;
}

// sanitise for four samples at once, on the bits alone: a lane within +-10000 (its magnitude's
// bits at most those of 10000) stays as it is, a larger finite one becomes +-10000 and one that
// is not finite becomes 0. The same bits as sanitise for every input, subnormal or not, with or
// without flush-to-zero.
inline dsp::Float4 sanitise4 (dsp::Float4 x) noexcept
{
    using namespace dsp;
    constexpr int limit = 0x461C4000; // 10000.0f
    const Int4 bits = (Int4) x;
    const Int4 magnitude = bits & 0x7FFFFFFF;
    const Int4 within = magnitude <= limit;
    const Int4 finite = magnitude <= 0x7F7FFFFF;
    const Int4 clamped = (bits & (int) 0x80000000) | limit;
    return (Float4) ((bits & within) | (clamped & finite & ~within));
}

// sanitise for four products of the output gain, by the minimum and maximum instructions: the
// same bits as sanitise for any input but a subnormal one (which those instructions read as 0
// under flush-to-zero), and a product under flush-to-zero is never subnormal. Fewer
// instructions than sanitise4 where a loop has no register to spare.
inline dsp::Float4 sanitiseProduct4 (dsp::Float4 x) noexcept
{
    using namespace dsp;
    const Int4 finite = ((Int4) x & 0x7FFFFFFF) <= 0x7F7FFFFF;
    const Float4 clamped = lesserOf (greaterOf (x, Float4 {} - 10000.0f), Float4 {} + 10000.0f);
    return (Float4) ((Int4) clamped & finite);
}
} // namespace vlk
