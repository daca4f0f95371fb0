#pragma once

#include "engine/dsp/Float4.h"
#include "engine/dsp/Float4Memory.h"

namespace sorn::dsp
{
using vlk::dsp::anyLane;
using vlk::dsp::Float4;
using vlk::dsp::greaterOf;
using vlk::dsp::Int4;
using vlk::dsp::lesserOf;
using vlk::dsp::load4;
using vlk::dsp::store4;

// The same value in every lane.
inline Float4 splat4 (float x) noexcept
{
    return Float4 { x, x, x, x };
}

// Lane-wise std::clamp (for lo <= hi) and std::max, with the same comparisons: v < lo ? lo :
// (hi < v ? hi : v), and a < b ? b : a; a NaN lane stays NaN.
inline Float4 clamp4 (Float4 v, float lo, float hi) noexcept
{
    return lesserOf (splat4 (hi), greaterOf (splat4 (lo), v));
}

inline Float4 max4 (Float4 a, float b) noexcept
{
    return greaterOf (splat4 (b), a);
}

// vlk::dsp::flushed, four lanes at once: a lane whose magnitude is below 1e-20 becomes +0,
// any other (a NaN included) keeps its bits. One comparison on the magnitude and a mask.
inline Float4 flushed4 (Float4 x) noexcept
{
    const Float4 magnitude = (Float4) ((Int4) x & 0x7FFFFFFF);
#if defined(__SSE__)
    const Int4 keep = (Int4) _mm_cmpnlt_ps ((__m128) magnitude, _mm_set1_ps (1e-20f));
#else
    const Int4 keep = ~(magnitude < 1e-20f);
#endif
    return (Float4) ((Int4) x & keep);
}

// A 4 x 4 transpose of Float4 or Int4 rows: rows[r][c] becomes rows[c][r]. Moves data only,
// so every value keeps its bits.
template <typename Vector> void transpose4 (Vector (&rows)[4]) noexcept
{
    const Vector lo01 = __builtin_shufflevector (rows[0], rows[1], 0, 4, 1, 5);
    const Vector lo23 = __builtin_shufflevector (rows[2], rows[3], 0, 4, 1, 5);
    const Vector hi01 = __builtin_shufflevector (rows[0], rows[1], 2, 6, 3, 7);
    const Vector hi23 = __builtin_shufflevector (rows[2], rows[3], 2, 6, 3, 7);
    rows[0] = __builtin_shufflevector (lo01, lo23, 0, 1, 4, 5);
    rows[1] = __builtin_shufflevector (lo01, lo23, 2, 3, 6, 7);
    rows[2] = __builtin_shufflevector (hi01, hi23, 0, 1, 4, 5);
    rows[3] = __builtin_shufflevector (hi01, hi23, 2, 3, 6, 7);
}
} // namespace sorn::dsp
