#pragma once

// One second-order section (a0 normalised to 1) in transposed direct form II, in the
// precision T. Plain state: safe on any thread.
namespace vlk::dsp
{
template <typename T> struct Tdf2Section
{
    T b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    T z1 = 0, z2 = 0;

    T process (T x) noexcept
    {
        const T y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { z1 = z2 = 0; }
};
} // namespace vlk::dsp
