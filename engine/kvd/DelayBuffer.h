#pragma once

#include "engine/dsp/PowerOfTwo.h"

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
        const int n = vlk::dsp::nextPowerOfTwo (minSize);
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

    // push for x[0], x[1], ... in turn, count values.
    void pushRun (const float* x, int count) noexcept
    {
        // Only the newest size values would stay in the ring.
        if (count > size)
        {
            x += count - size;
            write = (write + count - size) & mask;
            count = size;
        }
        const int first = std::min (count, size - write);
        std::copy (x, x + first, data.begin() + write);
        std::copy (x + first, x + count, data.begin());
        write = (write + count) & mask;
    }

    float at (int index) const noexcept { return data[(size_t) (index & mask)]; }

    // Where a delay of d samples reads and with which four-point Lagrange weights; a reader
    // of a fixed delay can keep it instead of recomputing it every sample.
    struct Position
    {
        double delay = -1.0;             // as asked, before the limits
        int whole = 3;                   // floor (d): the read centres on write - whole
        double weight[4] { 1, 0, 0, 0 }; // for b[p], b[p + 1], b[p - 1], b[p - 2]
    };

    // d limited to 3 .. size - 6.
    Position locate (double d) const noexcept
    {
        Position pos;
        pos.delay = d;
        d = std::clamp (d, 3.0, (double) size - 6.0);
        const double whole = std::floor (d);
        const double t = d - whole;
        pos.whole = (int) whole;
        pos.weight[0] = (t + 1) * (t - 1) * (t - 2) * 0.5;
        pos.weight[1] = -(t * (t - 1) * (t - 2) / 6.0);
        pos.weight[2] = -(t * (t + 1) * (t - 2) * 0.5);
        pos.weight[3] = t * (t + 1) * (t - 1) / 6.0;
        return pos;
    }

    // Locates pos again only when d is not the delay it was located for.
    void aim (Position& pos, double d) const noexcept
    {
        if (! (d == pos.delay))
            pos = locate (d);
    }

    float read (const Position& pos) const noexcept { return read (pos, 0); }

    // read as it would read `later` pushes from now (later may be negative: pushes ago).
    float read (const Position& pos, int later) const noexcept
    {
        const int p = write + later - pos.whole;
        return (float) (pos.weight[0] * at (p) + pos.weight[1] * at (p + 1) + pos.weight[2] * at (p - 1) +
                        pos.weight[3] * at (p - 2));
    }

    // Four-point Lagrange interpolation at a delay of d samples, d limited to 3 .. size - 6.
    float read (double d) const noexcept { return read (locate (d)); }

    // The last `count` samples as seen through pos, oldest first: dest[j] = read (pos moved
    // back by count - j samples). Runs on contiguous stretches of the ring so that the
    // compiler can vectorise it. pos.whole + count must stay within size - 6.
    void readRun (const Position& pos, int count, float* dest) const noexcept
    {
        const double w0 = pos.weight[0], w1 = pos.weight[1], w2 = pos.weight[2], w3 = pos.weight[3];
        int centre = write - pos.whole - count;
        for (int j = 0; j < count;)
        {
            const int c = centre & mask;
            if (c >= 2 && c + 1 < size)
            {
                const int run = std::min (count - j, size - 1 - c);
                const float* b = data.data() + c;
                float* out = dest + j;
                for (int i = 0; i < run; ++i)
                    out[i] = (float) (w0 * b[i] + w1 * b[i + 1] + w2 * b[i - 1] + w3 * b[i - 2]);
                j += run;
                centre += run;
            }
            else
            {
                dest[j++] =
                    (float) (w0 * at (centre) + w1 * at (centre + 1) + w2 * at (centre - 1) + w3 * at (centre - 2));
                ++centre;
            }
        }
    }
};
} // namespace kvd
