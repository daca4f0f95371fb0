#pragma once

#include "DelayBuffer.h"

#include <algorithm>
#include <cmath>

namespace kvd
{
// A DelayBuffer that clears in constant time. Zeroing a long ring costs megabytes of writes
// in one audio block; instead, clear() zeroes a few slots behind the write index and counts
// the samples pushed since. A read that would reach slots older than those returns 0, which
// is exactly what a zeroed ring would give, so the output is the same bit for bit.
// Audio thread only (prepare may allocate).
struct LazyRing
{
    static constexpr int kPad = 8;

    DelayBuffer buffer;
    int fresh = 0; // samples pushed since the last clear, saturating at the ring size

    // Sizes the ring for at least minSize samples. A new size allocates a zeroed ring; the
    // same size only clears lazily, so a re-prepare on the audio thread stays cheap.
    void prepare (int minSize)
    {
        int n = 1;
        while (n < minSize)
            n <<= 1;
        if (n != buffer.size)
        {
            buffer.prepare (n);
            fresh = n;
        }
        else
        {
            clear();
        }
    }

    void clear() noexcept
    {
        for (int k = 1; k <= kPad; ++k)
            buffer.data[(size_t) ((buffer.write - k) & buffer.mask)] = 0.0f;
        fresh = 0;
    }

    void push (float x) noexcept
    {
        buffer.push (x);
        if (fresh < buffer.size)
            ++fresh;
    }

    // True when every slot up to `distance` samples behind the write index holds a sample
    // pushed since the clear or a zero.
    bool reaches (int distance) const noexcept { return distance <= fresh + kPad; }

    // DelayBuffer::read (four-point Lagrange, d limited to 3 .. size - 6).
    float lagrange (double d) const noexcept
    {
        const double limited = std::clamp (d, 3.0, (double) buffer.size - 6.0);
        return reaches ((int) limited + 2) ? buffer.read (limited) : 0.0f;
    }

    // Four-point Hermite read at a delay of d samples (at least 1), counted like
    // DelayBuffer::read plus one: d = 1 is the newest sample.
    float hermite (float d) const noexcept
    {
        d = std::max (d, 1.0f);
        const float whole = std::floor (d);
        const int back = (int) whole;
        if (! reaches (back + 3))
            return 0.0f;
        const float t = d - whole;
        const int q = buffer.write - 1 - back;
        const float y0 = buffer.at (q), y1 = buffer.at (q - 1), ym1 = buffer.at (q + 1), y2 = buffer.at (q - 2);
        const float c1 = 0.5f * (y1 - ym1);
        const float w = c1 + y0 - y1;
        const float a = w + (y0 - y1) + 0.5f * (y2 - y0);
        return ((a * t - (w + a)) * t + c1) * t + y0;
    }
};
} // namespace kvd
