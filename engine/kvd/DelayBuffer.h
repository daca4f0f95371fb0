#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace kvd
{
// A power-of-two ring of floats with an interpolated read. `write` is the slot the next
// sample goes to, so a delay d reads the sample written d samples ago.
struct DelayBuffer
{
    std::vector<float> data;
    int size = 0;
    int mask = 0;
    int write = 0;

    // Sizes the ring to the next power of two holding at least minSize samples, and clears it.
    // Allocates only when the size changes.
    void prepare (int minSize)
    {
        int n = 1;
        while (n < minSize)
            n <<= 1;
        size = n;
        mask = n - 1;
        data.assign ((size_t) n, 0.0f);
        write = 0;
    }

    void clear() noexcept
    {
        std::fill (data.begin(), data.end(), 0.0f);
        write = 0;
    }

    void push (float x) noexcept
    {
        data[(size_t) write] = x;
        write = (write + 1) & mask;
    }

    float at (int index) const noexcept { return data[(size_t) (index & mask)]; }

    // Four-point Lagrange interpolation at a delay of d samples, d limited to 3 .. size - 6.
    float read (double d) const noexcept
    {
        d = std::clamp (d, 3.0, (double) size - 6.0);
        const double whole = std::floor (d);
        const double t = d - whole;
        const int p = write - (int) whole;
        const double b0 = at (p), b1 = at (p + 1), bm1 = at (p - 1), bm2 = at (p - 2);
        return (float) ((t + 1) * (t - 1) * (t - 2) * 0.5 * b0 - t * (t - 1) * (t - 2) / 6.0 * b1
                        - t * (t + 1) * (t - 2) * 0.5 * bm1 + t * (t + 1) * (t - 1) / 6.0 * bm2);
    }
};
} // namespace kvd
