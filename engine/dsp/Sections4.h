#pragma once

#include "Float4.h"
#include "Tdf2Section.h"

namespace vlk::dsp
{
// Four second-order sections side by side, one per lane, each with its own coefficients and
// state. Each lane has the arithmetic of SectionState, so a lane gives what the scalar section
// gives, bit for bit.
struct Sections4
{
    Float4 b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, s1 {}, s2 {};

    Float4 process (Float4 x) noexcept
    {
        const Float4 y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    float processLane (int lane, float x) noexcept
    {
        const float y = b0[lane] * x + s1[lane];
        s1[lane] = b1[lane] * x - a1[lane] * y + s2[lane];
        s2[lane] = b2[lane] * x - a2[lane] * y;
        return y;
    }

    void set (int lane, const SectionCoeffs<float>& coeffs) noexcept
    {
        b0[lane] = coeffs.b0;
        b1[lane] = coeffs.b1;
        b2[lane] = coeffs.b2;
        a1[lane] = coeffs.a1;
        a2[lane] = coeffs.a2;
    }

    // The engine's single-precision rule (flushTiny) on every lane's state.
    void flush() noexcept
    {
        flushTiny4 (s1);
        flushTiny4 (s2);
    }
};
} // namespace vlk::dsp
