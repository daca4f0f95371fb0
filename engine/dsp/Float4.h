#pragma once

#include "Smoothing.h"

#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace vlk::dsp
{
// Four floats in one SIMD register (the GCC and Clang vector extension). Lane-wise
// arithmetic gives the same IEEE single-precision results as the scalar operations, so a
// vector path and its scalar reference agree bit for bit.
typedef float Float4 __attribute__ ((vector_size (16)));
typedef int Int4 __attribute__ ((vector_size (16)));

// True when any lane of a comparison's mask is set.
inline bool anyLane (Int4 mask) noexcept
{
#if defined(__SSE__)
    return _mm_movemask_ps ((__m128) mask) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

// Lane-wise square root, correctly rounded like std::sqrt.
inline Float4 sqrt4 (Float4 v) noexcept
{
#if defined(__SSE__)
    return (Float4) _mm_sqrt_ps ((__m128) v);
#elif defined(__ARM_NEON) && defined(__aarch64__)
    return (Float4) vsqrtq_f32 ((float32x4_t) v);
#else
    return Float4 { std::sqrt (v[0]), std::sqrt (v[1]), std::sqrt (v[2]), std::sqrt (v[3]) };
#endif
}

// flushTiny on all four lanes at once: a lane whose square is 1e-30 or less, or that is not
// finite (its magnitude's bits above those of the largest float), becomes 0.
inline void flushTiny4 (Float4& v) noexcept
{
    const Int4 magnitude = (Int4) v & 0x7FFFFFFF;
    const Int4 keep = (v * v > 1e-30f) & (magnitude <= 0x7F7FFFFF);
    v = (Float4) ((Int4) v & keep);
}

// b > a ? b : a and b < a ? b : a, lane by lane, in one instruction where SSE has it (its
// maximum and minimum answer with their second operand when the comparison fails, a NaN
// included).
inline Float4 greaterOf (Float4 b, Float4 a) noexcept
{
#if defined(__SSE__)
    return (Float4) _mm_max_ps ((__m128) b, (__m128) a);
#else
    return b > a ? b : a;
#endif
}

inline Float4 lesserOf (Float4 b, Float4 a) noexcept
{
#if defined(__SSE__)
    return (Float4) _mm_min_ps ((__m128) b, (__m128) a);
#else
    return b < a ? b : a;
#endif
}
} // namespace vlk::dsp
