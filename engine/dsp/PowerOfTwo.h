#pragma once

namespace vlk::dsp
{
// The smallest power of two that is >= n (1 for n <= 1): ring sizes that wrap with a mask.
inline constexpr int nextPowerOfTwo (int n) noexcept
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}
} // namespace vlk::dsp
