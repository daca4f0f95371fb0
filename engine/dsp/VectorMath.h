#pragma once

#include "Float4.h"

#include <cstdint>

// exp and tanh for four single-precision lanes, for stages that run four samples at once where
// they would call the library once per sample. Both stay within two units in the last place of
// the exact value over the ranges given; they are not the library's results bit for bit (nor is
// the library the same bit for bit on every machine).
namespace vlk::dsp
{
namespace detail
{
    inline Float4 splat (float x) noexcept
    {
        return Float4 { x, x, x, x };
    }

    // x limited to lo .. hi; a NaN becomes lo.
    inline Float4 limit (Float4 x, float lo, float hi) noexcept
    {
        return x >= lo ? (x > hi ? splat (hi) : x) : splat (lo);
    }

    // The nearest whole number (ties to even), for |x| < 2^22.
    inline Float4 nearest (Float4 x) noexcept
    {
        constexpr float shift = 12582912.0f; // 1.5 x 2^23
        return (x + shift) - shift;
    }

    // 2^n for whole n in -126 .. 127.
    inline Float4 powerOfTwo (Float4 n) noexcept
    {
        return (Float4) ((__builtin_convertvector(n, Int4) + 127) << 23);
    }

    // e^r for r in [-ln 2 / 2, ln 2 / 2]: a degree-6 fit, relative error below 2e-9.
    inline Float4 expReduced (Float4 r) noexcept
    {
        return 1.0000000005542908f +
               r * (1.0000000363227610f +
                    r * (0.49999992077680700f +
                         r * (0.16666420171424004f + r * (0.041668226059374870f +
                                                          r * (0.0083748156964074600f + r * 0.0013836818394573486f)))));
    }

    inline Float4 copySign (Float4 magnitude, Float4 sign) noexcept
    {
        const Int4 m = (Int4) magnitude & 0x7FFFFFFF, s = (Int4) sign & (int) 0x80000000;
        return (Float4) (m | s);
    }
} // namespace detail

// e^x for x in -87.3 .. 88.3 (outside, x is first limited to that range); NaN gives NaN.
inline Float4 exp4 (Float4 x) noexcept
{
    // A NaN lane is worked out as the lower limit (converting NaN to an integer is undefined)
    // and given back at the end.
    const Float4 limited = detail::limit (x, -87.3f, 88.3f);
    const Float4 n = detail::nearest (limited * 1.44269504088896341f);
    // x - n ln 2 in two parts (Cody and Waite): the first product is exact.
    const Float4 r = (limited - n * 0.693359375f) - n * -2.12194440e-4f;
    const Float4 y = detail::expReduced (r) * detail::powerOfTwo (n);
    return x == x ? y : x;
}

// tanh x; odd, bounded by 1; NaN gives NaN.
inline Float4 tanh4 (Float4 x) noexcept
{
    const Float4 ax = detail::copySign (x, detail::splat (0.0f));
    // Near 0 an odd fit (relative error below 5e-9), where 1 - 2 / (e^2x + 1) would cancel.
    const Float4 x2 = x * x;
    const Float4 small =
        x + x * x2 *
                (-0.33333281944641510f +
                 x2 * (0.13331442256153742f +
                       x2 * (-0.053739719230481850f + x2 * (0.020639099192858480f + x2 * -0.0057049990350661580f))));
    const Float4 large = detail::copySign (1.0f - 2.0f / (exp4 (2.0f * ax) + 1.0f), x);
    return ax < 0.625f ? small : large;
}

} // namespace vlk::dsp
