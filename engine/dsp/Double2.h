#pragma once

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace vlk::dsp
{
// Two doubles in one SIMD register (the GCC and Clang vector extension). Lane-wise
// arithmetic gives the same IEEE double-precision results as the scalar operations, so a
// two-lane pass and its scalar form agree bit for bit.
typedef double Double2 __attribute__ ((vector_size (16)));

// What a lane-wise comparison of two Double2 gives: all bits set in a lane where it holds.
using Mask2 = decltype (Double2 {} < Double2 {});

// Lane-wise square root, correctly rounded like std::sqrt (and without its errno branch,
// which keeps the scalar loop from running in lanes).
inline Double2 sqrt2 (Double2 v) noexcept
{
#if defined(__SSE2__)
    return (Double2) _mm_sqrt_pd ((__m128d) v);
#elif defined(__ARM_NEON) && defined(__aarch64__)
    return (Double2) vsqrtq_f64 ((float64x2_t) v);
#else
    return Double2 { std::sqrt (v[0]), std::sqrt (v[1]) };
#endif
}
} // namespace vlk::dsp
